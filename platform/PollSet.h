#pragma once

#include <chrono>
#include <cstddef>
#include <vector>

namespace platform {

// One wait for readability over many descriptors: a thread that keeps many connections open watches
// them all at once instead of spending a thread on each. Descriptors are added again before every wait,
// so a set always names exactly what is open at that moment.
class PollSet {
public:
    // What a wait came to.
    enum class Result { Ready, TimedOut, Failed };

    void Clear() { m_fds.clear(); }
    // Watches `fd` for data, a peer's close or an error; the index tells Readable after the wait.
    size_t Add(int fd);
    size_t Size() const { return m_fds.size(); }

    // Waits until one of the descriptors is readable or the time-out passes (negative: for ever). Retries
    // on interruption; Failed leaves errno telling why.
    Result Wait(std::chrono::milliseconds timeout);
    // After a Ready wait: whether the descriptor at `index` has something to tell (data, end, error).
    bool Readable(size_t index) const;

private:
    struct Entry {
        int fd;
        short events;
        short revents;
    };
    std::vector<Entry> m_fds;
};

}  // namespace platform
