#include "platform/SignalSet.h"

#include <signal.h>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/win32/Win32.h"

namespace platform {
namespace {

// Windows has no signals to block: the console's control events (Ctrl+C, closing the console, logging
// off, shutting down) and a service manager's stop stand for SIGINT and SIGTERM. Each set is an event
// that the console's handler sets; the set's pending signal is kept beside it.
struct Registered {
    HANDLE event;
    std::vector<int> numbers;
    int pending = 0;
};

std::mutex& RegistryMutex() {
    static std::mutex mutex;
    return mutex;
}

std::vector<Registered>& Registry() {
    static std::vector<Registered> sets;
    return sets;
}

void Deliver(int number) {
    std::lock_guard lock(RegistryMutex());
    for (Registered& set : Registry()) {
        if (std::ranges::find(set.numbers, number) == set.numbers.end()) continue;
        set.pending = number;
        ::SetEvent(set.event);
    }
}

BOOL WINAPI ConsoleControl(DWORD type) {
    Deliver(type == CTRL_C_EVENT ? SIGINT : SIGTERM);
    // Closing, logging off and shutting down end the process once the handler returns: give the program
    // the moment it needs to stop its jobs (the system allows a few seconds).
    if (type == CTRL_CLOSE_EVENT || type == CTRL_LOGOFF_EVENT || type == CTRL_SHUTDOWN_EVENT) ::Sleep(5000);
    return TRUE;
}

Registered* Find(HANDLE event) {
    for (Registered& set : Registry())
        if (set.event == event) return &set;
    return nullptr;
}

}  // namespace

SignalSet SignalSet::Termination() {
    return SignalSet{SIGINT, SIGTERM};
}

SignalSet SignalSet::Hangup() {
    return SignalSet{};  // no log rotation asks for anything here
}

void SignalSet::IgnoreBrokenPipe() {}

void SignalSet::Raise(int number) {
    Deliver(number);
}

SignalSet::SignalSet(std::initializer_list<int> numbers) {
    const HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!event) return;
    m_file = File(win32::FromHandle(event));
    std::lock_guard lock(RegistryMutex());
    Registry().push_back({event, numbers, 0});
    static const bool handled = ::SetConsoleCtrlHandler(ConsoleControl, TRUE) != 0;
    (void)handled;
}

SignalSet::~SignalSet() {
    std::lock_guard lock(RegistryMutex());
    std::erase_if(Registry(),
                  [&](const Registered& set) { return set.event == win32::AsHandle(m_file.Native()); });
}

bool SignalSet::Wait(std::chrono::milliseconds timeout) const {
    return m_file && ::WaitForSingleObject(win32::AsHandle(m_file.Native()),
                                           static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
}

int SignalSet::Take() {
    if (!m_file) return 0;
    std::lock_guard lock(RegistryMutex());
    Registered* set = Find(win32::AsHandle(m_file.Native()));
    if (!set) return 0;
    ::ResetEvent(set->event);
    return std::exchange(set->pending, 0);
}

}  // namespace platform
