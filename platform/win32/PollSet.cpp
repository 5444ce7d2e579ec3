/*
 * Keeps a list of sockets, including a WakeFd's reading socket, to wait on with WSAPoll for
 * readability. Add returns the entry's index, which Readable later takes; Wait copies each entry's
 * returned events back, so Readable reflects only the latest Wait.
 */
#include "platform/PollSet.h"

#include <algorithm>
#include <cstdint>

#include "platform/Socket.h"
#include "platform/WakeFd.h"
#include "platform/win32/Win32.h"

namespace platform {

size_t PollSet::Add(const Socket& socket) {
    m_fds.push_back({socket.Native(), POLLRDNORM, 0});
    return m_fds.size() - 1;
}

size_t PollSet::Add(const WakeFd& wake) {
    return Add(wake.m_reader);
}

PollSet::Result PollSet::Wait(std::chrono::milliseconds timeout) {
    std::vector<WSAPOLLFD> fds(m_fds.size());
    std::transform(m_fds.begin(), m_fds.end(), fds.begin(), [](const Entry& e) {
        return WSAPOLLFD{win32::AsSocket(e.fd), e.events, 0};
    });
    // A negative timeout waits forever (-1); longer timeouts are capped at INT32_MAX milliseconds,
    // since WSAPoll takes an int.
    const int wait = timeout < std::chrono::milliseconds::zero()
                         ? -1
                         : static_cast<int>(std::min<int64_t>(timeout.count(), INT32_MAX));
    const int n = ::WSAPoll(fds.data(), static_cast<ULONG>(fds.size()), wait);
    if (n < 0) return Result::Failed;
    for (size_t i = 0; i < fds.size(); ++i) m_fds[i].revents = fds[i].revents;
    return n == 0 ? Result::TimedOut : Result::Ready;
}

bool PollSet::Readable(size_t index) const {
    // Any returned event counts, an error or hang-up included, so the caller's read discovers it;
    // an index past the end reads as not readable.
    return index < m_fds.size() && m_fds[index].revents != 0;
}

}  // namespace platform
