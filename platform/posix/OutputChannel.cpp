/*
 * Writes output to a descriptor so that a full pipe or socket holds the writer only as long as the
 * caller's patience. ForDescriptor sorts the target. A regular file is written directly, and a
 * socket is written with MSG_DONTWAIT. A pipe or terminal is written through a non-blocking
 * descriptor of its own, reopened from /proc/self/fd; when that reopen fails, the shared
 * descriptor is used with a poll before each write if it is blocking. AppendTo opens a file for
 * appending. Write loops over partial writes until its deadline, and HasRoomFor lets a caller
 * check a pipe's free space before starting a line.
 */
#include "platform/OutputChannel.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

bool IsNonBlocking(int fd) {
    const int flags = ::fcntl(fd, F_GETFL);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

}  // namespace

OutputChannel OutputChannel::ForStream(std::FILE* stream) {
    return stream ? ForDescriptor(::fileno(stream)) : OutputChannel();
}

OutputChannel OutputChannel::ForDescriptor(int fd) {
    OutputChannel channel;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return channel;
    channel.m_fd = fd;
    if (S_ISREG(st.st_mode)) return channel;
    if (S_ISSOCK(st.st_mode)) {
        channel.m_socket = true;
        return channel;
    }
    // Opening the pipe or terminal again gives a description of our own whose non-blocking mode nobody
    // else sees. It fails for a pipe that has lost its reader; writing then fails too, which is right.
    channel.m_pipe = S_ISFIFO(st.st_mode);
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    channel.m_own = File(::open(self.c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (channel.m_own) {
        channel.m_fd = channel.m_own.Native();
        return channel;
    }
    // The shared descriptor is left in its own mode, and m_blocking makes Write poll for room
    // before each write.
    channel.m_blocking = !IsNonBlocking(fd);
    return channel;
}

OutputChannel OutputChannel::AppendTo(const std::filesystem::path& path) {
    OutputChannel channel;
    channel.m_own =
        File(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0644));
    channel.m_fd = channel.m_own.Native();
    return channel;
}

bool OutputChannel::Write(std::string_view piece, std::chrono::milliseconds patience) {
    if (m_fd < 0) return false;
    // The patience covers the whole piece, not each separate write; with zero patience Write takes
    // only what fits right now.
    const Clock::time_point deadline = Clock::now() + patience;
    while (!piece.empty()) {
        if (m_blocking && !WaitWritable(deadline)) return false;
        const ssize_t n = m_socket ? ::send(m_fd, piece.data(), piece.size(), MSG_DONTWAIT | MSG_NOSIGNAL)
                                   : ::write(m_fd, piece.data(), piece.size());
        if (n > 0) {
            piece.remove_prefix(static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && WaitWritable(deadline)) continue;
        return false;
    }
    return true;
}

bool OutputChannel::WaitWritable(Clock::time_point deadline) const {
    for (;;) {
        // Rounded up, so that 0.3 ms left waits 1 ms instead of polling with 0; once past the
        // deadline it polls once without waiting.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd pfd{m_fd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready < 0 && errno == EINTR) continue;
        // An error or a hang-up is left to the write, which then fails and says why.
        return ready > 0;
    }
}

bool OutputChannel::HasRoomFor(size_t bytes) const {
    // Only pipes are measured; files, sockets and terminals always report room.
    if (!m_pipe) return true;
    const int capacity = ::fcntl(m_fd, F_GETPIPE_SZ);
    int unread = 0;
    // If either query fails, the answer is that there is room, so the line is still attempted.
    if (capacity < 0 || ::ioctl(m_fd, FIONREAD, &unread) != 0) return true;
    // For example, a 65536-byte pipe holding 64800 unread bytes has room for 736 more, so a
    // request for 1024 is refused.
    return static_cast<size_t>(capacity) >= static_cast<size_t>(unread) + bytes;
}

bool OutputChannel::IsAt(const std::filesystem::path& path) const {
    struct stat open {
    }, named{};
    if (m_fd < 0 || ::fstat(m_fd, &open) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    // Same device and inode means the name still leads to the file being written; after a rename
    // or removal the answer is false.
    return open.st_dev == named.st_dev && open.st_ino == named.st_ino;
}

}  // namespace platform
