#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

#include "platform/NativeHandle.h"

namespace platform {

class Socket;
class WakeFd;

// One wait for readability over many sockets and wake-up signals: a thread that keeps many connections
// open watches them all at once instead of spending a thread on each. They are added again before every
// wait, so a set always names exactly what is open at that moment.
class PollSet {
public:
    // What a wait came to.
    enum class Result { Ready, TimedOut, Failed };

    void Clear() { m_fds.clear(); }
    // Watches the socket for data, a peer's close or an error; the index tells Readable after the wait.
    size_t Add(const Socket& socket);
    // Watches the signal for being signalled.
    size_t Add(const WakeFd& wake);
    size_t Size() const { return m_fds.size(); }

    // Waits until one of them is readable or the time-out passes (negative: for ever). Retries on
    // interruption; Failed leaves SystemError::Last() telling why.
    Result Wait(std::chrono::milliseconds timeout);
    // After a Ready wait: whether the one at `index` has something to tell (data, end, error, a signal).
    bool Readable(size_t index) const;

private:
    struct Entry {
        NativeHandle fd;
        short events;
        short revents;
    };
    std::vector<Entry> m_fds;
};

}  // namespace platform
