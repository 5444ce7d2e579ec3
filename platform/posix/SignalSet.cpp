/*
 * Blocks chosen signals in the calling thread and reads them from a signalfd, so they can be
 * waited on like input instead of running a handler.
 */
#include "platform/SignalSet.h"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

SignalSet SignalSet::Termination() {
    return SignalSet{SIGINT, SIGTERM};
}

SignalSet SignalSet::Hangup() {
    return SignalSet{SIGHUP};
}

void SignalSet::IgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

void SignalSet::Raise(int number) {
    ::kill(::getpid(), number);
}

SignalSet::~SignalSet() = default;

SignalSet::SignalSet(std::initializer_list<int> numbers) {
    sigset_t set;
    sigemptyset(&set);
    for (int number : numbers) sigaddset(&set, number);
    // The block must come before the signalfd, or a signal arriving in between would take its
    // default action; threads started afterwards inherit the mask.
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_file = File(::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK));
}

bool SignalSet::Wait(std::chrono::milliseconds timeout) const {
    pollfd pfd{m_file.Native(), POLLIN, 0};
    // A negative time-out waits with no limit; an interrupted poll gives false.
    return ::poll(&pfd, 1, static_cast<int>(timeout.count())) > 0;
}

int SignalSet::Take() {
    int last = 0;
    signalfd_siginfo info;
    // The descriptor is non-blocking, so the loop drains every queued signal and stops once none
    // is left; it returns the last one, or 0 if none was waiting.
    while (m_file.Read(&info, sizeof info) == static_cast<ptrdiff_t>(sizeof info)) {
        last = static_cast<int>(info.ssi_signo);
    }
    return last;
}

}  // namespace platform
