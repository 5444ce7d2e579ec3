#pragma once

#include <chrono>

#include "platform/Socket.h"

namespace platform {

// A wake-up signal that can be waited on together with sockets and folder watches (PollSet,
// DirectoryWatch): a thread that waits for a folder or a socket also wakes when another thread signals
// it. An eventfd here; on Windows a pair of connected loopback sockets, since only sockets can be waited
// on together with sockets there.
class WakeFd {
public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;

    void Signal();
    // Consumes pending signals; true when there were any.
    bool Clear();
    // Waits up to the time-out for a signal (and consumes it).
    bool Wait(std::chrono::milliseconds timeout);

private:
    friend class PollSet;
    friend class DirectoryWatch;

#ifdef _WIN32
    Socket m_reader;
    Socket m_writer;
#else
    int m_fd;
#endif
};

}  // namespace platform
