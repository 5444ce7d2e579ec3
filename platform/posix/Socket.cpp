/*
 * Wraps a socket descriptor that one object owns at a time, with -1 meaning none. Tcp and Pair
 * make sockets; Bind and Connect accept either a host-order IPv4 number or an IpAddress of either
 * family, turned into a socket address by SocketAddress. Receive never blocks on its own, SendAll
 * loops until all is sent, and WaitReadable polls with an optional second socket that can cut the
 * wait short. Each call retries on EINTR, except Close, and otherwise leaves errno for the caller.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <utility>

namespace platform {

namespace {

// The public constants are host-order values, as Ipv4 converts them with htonl.
static_assert(Socket::kAnyAddress == INADDR_ANY && Socket::kLoopbackAddress == INADDR_LOOPBACK);

sockaddr_in Ipv4(uint32_t address, uint16_t port) {
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(address);
    sa.sin_port = htons(port);
    return sa;
}

// The socket address of either family, and its length.
struct SocketAddress {
    sockaddr_storage storage{};
    socklen_t length = 0;

    // The bytes of an IpAddress are taken as they stand, in network order; for IPv4 only the first
    // four are used, and length tells bind or connect which family's size to read.
    SocketAddress(const IpAddress& address, uint16_t port) {
        if (address.v6) {
            auto& sa = reinterpret_cast<sockaddr_in6&>(storage);
            sa.sin6_family = AF_INET6;
            std::copy(address.bytes.begin(), address.bytes.end(), sa.sin6_addr.s6_addr);
            sa.sin6_port = htons(port);
            length = sizeof sa;
        } else {
            auto& sa = reinterpret_cast<sockaddr_in&>(storage);
            sa.sin_family = AF_INET;
            std::copy_n(address.bytes.begin(), 4, reinterpret_cast<uint8_t*>(&sa.sin_addr.s_addr));
            sa.sin_port = htons(port);
            length = sizeof sa;
        }
    }
    const sockaddr* Get() const { return reinterpret_cast<const sockaddr*>(&storage); }
};

// poll's time-out argument for what is left of a wait; -1 waits for ever.
int PollTimeout(std::chrono::steady_clock::time_point deadline, bool forever) {
    if (forever) return -1;
    // Rounds up, so 0.4 ms left still waits 1 ms; a passed deadline clamps to 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

}  // namespace

// The source is left holding -1, so its own Close later does nothing.
Socket::Socket(Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    // Without the guard a self-move would close the descriptor it is about to keep.
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

// A failed socket() gives a Socket holding -1, with errno left for the caller.
Socket Socket::Tcp(bool nonBlocking, bool v6) {
    return Socket(
        ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), 0));
}

bool Socket::NoIpv6(const SystemError& failure) {
    const int error = failure.Code();
    // No IPv6 in the kernel (EAFNOSUPPORT), or IPv6 turned off for the machine, which leaves it no
    // address to bind (EADDRNOTAVAIL).
    return error == EAFNOSUPPORT || error == EPROTONOSUPPORT || error == EADDRNOTAVAIL;
}

// Both ends are non-blocking; on failure first and second are left as they were.
bool Socket::Pair(Socket& first, Socket& second) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) return false;
    first = Socket(fds[0]);
    second = Socket(fds[1]);
    return true;
}

void Socket::Close() {
    // Not retried on EINTR: on Linux the descriptor is gone whatever close reports.
    if (m_fd >= 0) ::close(std::exchange(m_fd, -1));
}

bool Socket::SetIntOption(int level, int name, int value) {
    return ::setsockopt(m_fd, level, name, &value, sizeof value) == 0;
}

bool Socket::SetReuseAddress() {
    return SetIntOption(SOL_SOCKET, SO_REUSEADDR, 1);
}

bool Socket::SetReceiveBufferSize(int bytes) {
    return SetIntOption(SOL_SOCKET, SO_RCVBUF, bytes);
}

// Passing false lets an IPv6 socket also accept IPv4 peers as mapped addresses.
bool Socket::SetV6Only(bool only) {
    return SetIntOption(IPPROTO_IPV6, IPV6_V6ONLY, only ? 1 : 0);
}

bool Socket::Bind(uint32_t address, uint16_t port) {
    sockaddr_in sa = Ipv4(address, port);
    return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&sa), sizeof sa) == 0;
}

bool Socket::Bind(const IpAddress& address, uint16_t port) {
    const SocketAddress sa(address, port);
    return ::bind(m_fd, sa.Get(), sa.length) == 0;
}

bool Socket::Listen(int backlog) {
    return ::listen(m_fd, backlog) == 0;
}

// Converts the host-order number into the four bytes of network order: 0x0A000001 becomes
// 10.0.0.1.
bool Socket::Connect(uint32_t address, uint16_t port) {
    IpAddress ip;
    const uint32_t network = htonl(address);
    std::copy_n(reinterpret_cast<const uint8_t*>(&network), 4, ip.bytes.begin());
    return Connect(ip, port);
}

bool Socket::Connect(const IpAddress& address, uint16_t port) {
    const SocketAddress sa(address, port);
    if (::connect(m_fd, sa.Get(), sa.length) == 0) return true;
    // An interrupted connect goes on in the background; waiting for writability tells how it ended.
    if (errno != EINTR) return false;
    // Only reached after EINTR; a non-blocking socket's EINPROGRESS returns false with errno set
    // at once.
    pollfd pfd{m_fd, POLLOUT, 0};
    while (::poll(&pfd, 1, -1) < 0) {
        if (errno != EINTR) return false;
    }
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) return false;
    // The connect's own error is put into errno, so the caller sees why it failed, not the poll's
    // result.
    errno = error;
    return error == 0;
}

uint16_t Socket::LocalPort() const {
    sockaddr_storage sa{};
    socklen_t length = sizeof sa;
    // 0 when the socket has no local address.
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&sa), &length) != 0) return 0;
    // The port lies at the same place in the addresses of both families.
    static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
    return ntohs(reinterpret_cast<const sockaddr_in&>(sa).sin_port);
}

Socket Socket::Accept() {
    for (;;) {
        // The accepted socket is blocking; a failure other than EINTR gives a Socket holding -1.
        int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0 || errno != EINTR) return Socket(fd);
    }
}

ptrdiff_t Socket::Receive(void* buffer, size_t count) {
    for (;;) {
        // MSG_DONTWAIT makes each call non-blocking whatever the socket's mode: -1 with EAGAIN
        // when nothing waits, 0 once the peer has closed.
        ssize_t n = ::recv(m_fd, buffer, count, MSG_DONTWAIT);
        if (n >= 0 || errno != EINTR) return n;
    }
}

bool Socket::SendAll(const void* data, size_t count) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of SIGPIPE; partial sends
        // move p on until count reaches 0, and a count of 0 returns true at once.
        ssize_t n = ::send(m_fd, p, count, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool Socket::ShutdownWrite() {
    return ::shutdown(m_fd, SHUT_WR) == 0;
}

Socket::Readiness Socket::WaitReadable(std::chrono::milliseconds timeout, const Socket* wake) const {
    const bool forever = timeout < std::chrono::milliseconds::zero();
    const auto deadline =
        std::chrono::steady_clock::now() + (forever ? std::chrono::milliseconds{} : timeout);
    // A negative time-out waits with no limit; when no wake socket is given, count leaves the
    // second entry out of the poll.
    pollfd fds[2] = {{m_fd, POLLIN, 0}, {wake ? wake->m_fd : -1, POLLIN, 0}};
    const nfds_t count = wake ? 2 : 1;
    for (;;) {
        int n = ::poll(fds, count, PollTimeout(deadline, forever));
        if (n < 0) {
            if (errno == EINTR) continue;
            return Readiness::Failed;
        }
        if (n == 0) return Readiness::TimedOut;
        // The wake socket is checked first, so it wins even when both are ready.
        if (wake && fds[1].revents != 0) return Readiness::Woken;
        // An error or hang-up is reported as readable: the next receive tells what happened.
        if (fds[0].revents & POLLNVAL) {
            errno = EBADF;
            return Readiness::Failed;
        }
        return Readiness::Readable;
    }
}

}  // namespace platform
