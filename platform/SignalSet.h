#pragma once

#include <chrono>
#include <initializer_list>

#include "platform/File.h"

namespace platform {

// Signals that arrive as readable data on a descriptor (a signalfd) instead of interrupting whichever
// thread happens to run. They are blocked in the calling thread, and threads it starts later inherit the
// mask, so the set is made before any other thread starts. They stay blocked when the set is gone: one
// that arrives while the program ends is ignored rather than killing it half way.
class SignalSet {
public:
    // SIGINT and SIGTERM: the requests to end the program.
    static SignalSet Termination();
    // SIGHUP: for a service, the request to open its log file again after rotation.
    static SignalSet Hangup();
    // A write to a pipe or socket whose reader has gone fails with EPIPE instead of ending the process: a
    // closed standard output must not kill a service in the middle of a job. For the whole process.
    static void IgnoreBrokenPipe();

    // The signals by number (SIGINT, ...).
    explicit SignalSet(std::initializer_list<int> numbers);
    ~SignalSet();
    SignalSet(SignalSet&&) noexcept = default;
    SignalSet& operator=(SignalSet&&) noexcept = default;

    // Delivers the signal to this process as the system would: a service manager's stop request on
    // Windows arrives this way as SIGTERM.
    static void Raise(int number);

    // False when the descriptor could not be made; the signals are blocked all the same.
    explicit operator bool() const { return static_cast<bool>(m_file); }
    // For an event loop to watch: readable while one of the signals is pending.
    NativeHandle Native() const { return m_file.Native(); }

    // True when one of the signals is pending, or arrives within the time-out; nothing is consumed. False
    // also when the wait was cut short by a signal outside the set.
    bool Wait(std::chrono::milliseconds timeout) const;
    // Consumes every pending signal of the set: the number of the last one, 0 when none was pending.
    int Take();

private:
    File m_file;
};

}  // namespace platform
