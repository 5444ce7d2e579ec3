/*
 * Keeps a list of sockets and wake descriptors, each watched for input, and hands back each one's
 * index in the order it was added. Wait copies the list into a pollfd array, polls until something
 * is ready, the time runs out or poll fails, and then copies each result back into the list.
 * Readable then answers by index from the copied results.
 */
#include "platform/PollSet.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "platform/Socket.h"
#include "platform/WakeFd.h"

namespace platform {

size_t PollSet::Add(const Socket& socket) {
    m_fds.push_back({socket.Native(), POLLIN, 0});
    return m_fds.size() - 1;
}

size_t PollSet::Add(const WakeFd& wake) {
    m_fds.push_back({wake.m_fd, POLLIN, 0});
    return m_fds.size() - 1;
}

PollSet::Result PollSet::Wait(std::chrono::milliseconds timeout) {
    std::vector<pollfd> fds(m_fds.size());
    std::transform(m_fds.begin(), m_fds.end(), fds.begin(), [](const Entry& e) {
        return pollfd{e.fd, e.events, 0};
    });
    // A negative time-out waits with no limit; the deadline is fixed once, so a poll cut short by
    // a signal does not restart the full wait.
    const bool forever = timeout < std::chrono::milliseconds::zero();
    const auto deadline =
        std::chrono::steady_clock::now() + (forever ? std::chrono::milliseconds{} : timeout);
    for (;;) {
        int wait = -1;
        if (!forever) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            // Rounding up keeps a short remainder from spinning: 2.3 ms left waits 3 ms, not 2; a
            // deadline already passed clamps to 0, and poll then only checks.
            wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
        }
        const int n = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Result::Failed;
        }
        // The results are copied back on a time-out too, so readiness from an earlier Wait does
        // not linger.
        for (size_t i = 0; i < fds.size(); ++i) m_fds[i].revents = fds[i].revents;
        return n == 0 ? Result::TimedOut : Result::Ready;
    }
}

bool PollSet::Readable(size_t index) const {
    // Any result counts, error or hang-up included; an index past the end gives false.
    return index < m_fds.size() && m_fds[index].revents != 0;
}

}  // namespace platform
