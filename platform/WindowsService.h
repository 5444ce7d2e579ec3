#pragma once

#include <functional>
#include <string>

namespace platform {

// Runs the program as a service of the system's service manager: on Windows under the service control
// manager (its dispatcher, start, stop, shutdown and status reports). `body` is the program; a stop or a
// shutdown reaches it as SIGTERM (SignalSet::Raise), and its result is the service's exit code. While it
// runs, lines of the trace at warning and error go to the Event Log under `name`, and the whole trace to
// <program directory>\<name>.log (a service has no console).
//
// False when there is no such manager or the program was not started by it (run from a console): nothing
// ran then, and `error` says why.
bool RunAsService(const std::string& name, const std::function<int()>& body, int& status, std::string& error);

}  // namespace platform
