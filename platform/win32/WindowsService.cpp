/*
 * Runs the program as a Windows service. RunAsService hands the dispatcher a one-entry table and
 * blocks in it. The dispatcher calls ServiceMain, which registers Control, reports start and
 * running, and routes debug output to a log file and the Event Log. It then runs the body and
 * reports the service stopped with the body's exit code. All this state lives in the single
 * Service object because the callbacks get no context. A stop or shutdown request becomes SIGTERM
 * through SignalSet.
 */
#include "platform/WindowsService.h"

#include <signal.h>

#include <mutex>
#include <string_view>

#include "platform/DebugOutput.h"
#include "platform/ProgramDirectory.h"
#include "platform/SignalSet.h"
#include "platform/SystemError.h"
#include "platform/TraceStream.h"
#include "platform/win32/Win32.h"

namespace platform {
namespace {

// One service per process: the dispatcher calls back into functions without a context.
struct Service {
    std::wstring name;
    // Points at the caller's function, which stays alive while RunAsService waits inside the
    // dispatcher.
    const std::function<int()>* body = nullptr;
    SERVICE_STATUS_HANDLE handle = nullptr;
    SERVICE_STATUS status{};
    int exitCode = 0;
    HANDLE eventLog = nullptr;
    std::mutex traceMutex;
    std::unique_ptr<TraceStream> trace;
    // Passed to every Write so the stream keeps its place in the current line from one piece to
    // the next.
    TraceStream::LineState line = TraceStream::LineState::Start;
    std::string pending;  // the current line's pieces, for the Event Log
};

Service& TheService() {
    static Service service;
    return service;
}

void Report(DWORD state, DWORD exitCode = NO_ERROR) {
    Service& s = TheService();
    s.status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    s.status.dwCurrentState = state;
    s.status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    // A non-zero body result is reported as a service-specific error carrying that value: 3 gives
    // ERROR_SERVICE_SPECIFIC_ERROR with specific code 3.
    s.status.dwWin32ExitCode = exitCode == 0 ? NO_ERROR : ERROR_SERVICE_SPECIFIC_ERROR;
    s.status.dwServiceSpecificExitCode = exitCode;
    // Pending states promise progress within 30 s. Each report also bumps the checkpoint.
    s.status.dwWaitHint = state == SERVICE_RUNNING || state == SERVICE_STOPPED ? 0 : 30000;
    ++s.status.dwCheckPoint;
    ::SetServiceStatus(s.handle, &s.status);
}

DWORD WINAPI Control(DWORD control, DWORD, void*, void*) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            // Stop pending is reported before the signal goes out. Once the body reacts and
            // returns, ServiceMain reports stopped, and that report must come last.
            Report(SERVICE_STOP_PENDING);
            SignalSet::Raise(SIGTERM);
            return NO_ERROR;
        // Interrogate needs no action; NO_ERROR is the whole answer.
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

// The trace's lines begin with their priority ("<4>"), as for the journal: warnings (4) and worse go to
// the Event Log as well.
void ToEventLog(std::string_view line) {
    Service& s = TheService();
    // Only lines shaped "<N>text" with N from 0 to 4 are passed on. "<3>disk full" is logged as an
    // error reading "disk full", while "<5>..." or an unprefixed line is dropped.
    if (!s.eventLog || line.size() < 3 || line[0] != '<' || line[2] != '>') return;
    const int priority = line[1] - '0';
    if (priority < 0 || priority > 4) return;
    const std::wstring text = win32::Wide(line.substr(3));
    const wchar_t* strings[] = {text.c_str()};
    const WORD type = priority == 4 ? EVENTLOG_WARNING_TYPE : EVENTLOG_ERROR_TYPE;
    ::ReportEventW(s.eventLog, type, 0, 0, nullptr, 1, 0, strings, nullptr);
}

void Trace(std::string_view piece) {
    Service& s = TheService();
    // Pieces can arrive from several threads. The lock keeps the file writes and pending in step.
    std::lock_guard lock(s.traceMutex);
    if (s.trace) s.trace->Write(piece, s.line);
    s.pending += piece;
    // Each complete line goes on without its newline. A trailing partial line waits in pending
    // until a later piece ends it.
    for (size_t end; (end = s.pending.find('\n')) != std::string::npos;) {
        ToEventLog(std::string_view(s.pending).substr(0, end));
        s.pending.erase(0, end + 1);
    }
}

void WINAPI ServiceMain(DWORD, wchar_t**) {
    Service& s = TheService();
    // Without a handle no status can be reported at all.
    s.handle = ::RegisterServiceCtrlHandlerExW(s.name.c_str(), Control, nullptr);
    if (!s.handle) return;
    Report(SERVICE_START_PENDING);
    s.eventLog = ::RegisterEventSourceW(nullptr, s.name.c_str());
    // The log file is the service name plus ".log" in the program's own folder.
    s.trace = std::make_unique<TraceStream>(ProgramDirectory() / (s.name + L".log"));
    SetDebugSink(Trace, true);
    // Running from here on: the program opens its ways in for jobs at once, and a job that comes before
    // they are open waits in the system's backlog.
    Report(SERVICE_RUNNING);
    s.exitCode = (*s.body)();
    // The sink is removed before the Event Log handle is closed, so no trace line reaches a closed
    // handle.
    SetDebugSink({});
    if (s.eventLog) ::DeregisterEventSource(s.eventLog);
    Report(SERVICE_STOPPED, static_cast<DWORD>(s.exitCode));
}

}  // namespace

bool RunAsService(const std::string& name, const std::function<int()>& body, int& status,
                  std::string& error) {
    Service& s = TheService();
    s.name = win32::Wide(name);
    s.body = &body;
    // The dispatcher reads up to the null entry. The name's data is used because the field takes a
    // non-const pointer.
    SERVICE_TABLE_ENTRYW table[] = {{s.name.data(), ServiceMain}, {nullptr, nullptr}};
    if (!::StartServiceCtrlDispatcherW(table)) {
        // This code means the process was not started by the service control manager, for example
        // when run from a console.
        error = ::GetLastError() == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT
                    ? "not started by the service control manager (sc start " + name + ")"
                    : SystemError::Last().Text();
        return false;
    }
    status = s.exitCode;
    return true;
}

}  // namespace platform
