/*
 * Wraps a Winsock TCP socket behind the platform Socket interface, owning the SOCKET in m_fd and
 * closing it on Close or on move-assignment. Addresses of either family are turned into sockaddr
 * structures by SocketAddress, and plain 32-bit host-order addresses become an IpAddress through
 * Ipv4 first. Since Windows has no socketpair, Pair connects two sockets through a short-lived
 * loopback listener. Receive and WaitReadable ask WSAPoll first, so that a blocking socket can be
 * read or waited on without blocking past the caller's limit.
 */
#include "platform/Socket.h"

#include <algorithm>
#include <utility>

#include "platform/win32/Win32.h"

namespace platform {
namespace {

// The header's address constants can then be used directly as host-order INADDR values, and a
// failed socket compares equal to kNoHandle.
static_assert(Socket::kAnyAddress == INADDR_ANY && Socket::kLoopbackAddress == INADDR_LOOPBACK);
static_assert(kNoHandle == static_cast<NativeHandle>(INVALID_SOCKET));

SOCKET Raw(NativeHandle handle) {
    return win32::AsSocket(handle);
}

// The socket address of either family, and its length.
struct SocketAddress {
    sockaddr_storage storage{};
    int length = 0;

    // For IPv4 only the first four bytes are used, already in network order; length is the
    // family's structure size, which bind and connect need.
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

// The address arrives in host order: 0x7F000001 becomes the bytes 127, 0, 0, 1 after htonl.
IpAddress Ipv4(uint32_t address) {
    IpAddress ip;
    const uint32_t network = htonl(address);
    std::copy_n(reinterpret_cast<const uint8_t*>(&network), 4, ip.bytes.begin());
    return ip;
}

// FIONBIO takes nonzero for non-blocking, hence the inverted flag.
bool SetBlocking(SOCKET socket, bool blocking) {
    u_long nonBlocking = blocking ? 0 : 1;
    return ::ioctlsocket(socket, FIONBIO, &nonBlocking) == 0;
}

// Rounding up keeps 0.4 ms left from polling with 0 and spinning; a deadline already passed gives
// 0.
int PollTimeout(std::chrono::steady_clock::time_point deadline, bool forever) {
    if (forever) return -1;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    return static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT32_MAX));
}

}  // namespace

Socket::Socket(Socket&& other) noexcept : m_fd(std::exchange(other.m_fd, kNoHandle)) {}

Socket& Socket::operator=(Socket&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = std::exchange(other.m_fd, kNoHandle);
    }
    return *this;
}

// Winsock is started before any socket call; WSA_FLAG_NO_HANDLE_INHERIT keeps the socket out of
// child processes.
Socket Socket::Tcp(bool nonBlocking, bool v6) {
    win32::StartWinsock();
    const SOCKET s = ::WSASocketW(v6 ? AF_INET6 : AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                  WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET) return Socket();
    Socket socket(static_cast<NativeHandle>(s));
    if (nonBlocking && !SetBlocking(s, false)) return Socket();
    return socket;
}

// These errors mean the system cannot make or use IPv6 sockets, so the caller can fall back to
// IPv4.
bool Socket::NoIpv6(const SystemError& failure) {
    const int error = failure.Code();
    return error == WSAEAFNOSUPPORT || error == WSAEPROTONOSUPPORT || error == WSAEADDRNOTAVAIL;
}

// No socketpair on Windows: a listener on the loopback address for the moment of one connection.
bool Socket::Pair(Socket& first, Socket& second) {
    // Port 0 lets the system pick a free port, which LocalPort reads back; with a backlog of 1,
    // the blocking connect completes before accept takes it.
    Socket listener = Tcp(false);
    if (!listener || !listener.Bind(kLoopbackAddress, 0) || !listener.Listen(1)) return false;
    Socket client = Tcp(false);
    if (!client || !client.Connect(kLoopbackAddress, listener.LocalPort())) return false;
    Socket served = listener.Accept();
    if (!served || !SetBlocking(Raw(client.m_fd), false) || !SetBlocking(Raw(served.m_fd), false))
        return false;
    // Small wake-up writes go out at once rather than waiting to be joined with more.
    client.SetIntOption(IPPROTO_TCP, TCP_NODELAY, 1);
    served.SetIntOption(IPPROTO_TCP, TCP_NODELAY, 1);
    // The accepted end becomes first and the connecting end second.
    first = std::move(served);
    second = std::move(client);
    return true;
}

void Socket::Close() {
    if (m_fd != kNoHandle) ::closesocket(Raw(std::exchange(m_fd, kNoHandle)));
}

bool Socket::SetIntOption(int level, int name, int value) {
    return ::setsockopt(Raw(m_fd), level, name, reinterpret_cast<const char*>(&value), sizeof value) == 0;
}

// SO_REUSEADDR on Windows would let a second program take a port that is in use; connections lingering in
// TIME_WAIT do not keep a listener from its port here anyway. Exclusive use is what the option means on
// Linux: nobody else binds the port while it listens.
bool Socket::SetReuseAddress() {
    return SetIntOption(SOL_SOCKET, SO_EXCLUSIVEADDRUSE, 1);
}

bool Socket::SetReceiveBufferSize(int bytes) {
    return SetIntOption(SOL_SOCKET, SO_RCVBUF, bytes);
}

// With the option off, an IPv6 socket also serves IPv4 peers as mapped addresses.
bool Socket::SetV6Only(bool only) {
    return SetIntOption(IPPROTO_IPV6, IPV6_V6ONLY, only ? 1 : 0);
}

bool Socket::Bind(uint32_t address, uint16_t port) {
    return Bind(Ipv4(address), port);
}

bool Socket::Bind(const IpAddress& address, uint16_t port) {
    const SocketAddress sa(address, port);
    return ::bind(Raw(m_fd), sa.Get(), sa.length) == 0;
}

bool Socket::Listen(int backlog) {
    return ::listen(Raw(m_fd), backlog) == 0;
}

bool Socket::Connect(uint32_t address, uint16_t port) {
    return Connect(Ipv4(address), port);
}

bool Socket::Connect(const IpAddress& address, uint16_t port) {
    const SocketAddress sa(address, port);
    return ::connect(Raw(m_fd), sa.Get(), sa.length) == 0;
}

uint16_t Socket::LocalPort() const {
    sockaddr_storage sa{};
    int length = sizeof sa;
    if (::getsockname(Raw(m_fd), reinterpret_cast<sockaddr*>(&sa), &length) != 0) return 0;
    // The port sits at the same offset in both structures, so reading it through sockaddr_in works
    // for either family.
    static_assert(offsetof(sockaddr_in, sin_port) == offsetof(sockaddr_in6, sin6_port));
    return ntohs(reinterpret_cast<const sockaddr_in&>(sa).sin_port);
}

Socket Socket::Accept() {
    // The peer's address is not asked for here; PeerAddress::Of reads it from the socket later.
    const SOCKET s = ::accept(Raw(m_fd), nullptr, nullptr);
    if (s == INVALID_SOCKET) return Socket();
    Socket client(static_cast<NativeHandle>(s));
    // A socket accepted here inherits the listener's non-blocking mode; the caller wants a blocking one.
    SetBlocking(s, true);
    return client;
}

ptrdiff_t Socket::Receive(void* buffer, size_t count) {
    // Windows has no receive that does not wait on a blocking socket: look first whether something (data,
    // the peer's close, an error) waits, which a receive then takes without waiting.
    WSAPOLLFD pfd{Raw(m_fd), POLLRDNORM, 0};
    // A zero timeout only looks; when nothing waits, WSAEWOULDBLOCK is set so the caller sees what
    // a non-blocking socket would report.
    const int ready = ::WSAPoll(&pfd, 1, 0);
    if (ready < 0) return -1;
    if (ready == 0) {
        ::WSASetLastError(WSAEWOULDBLOCK);
        return -1;
    }
    const int n = ::recv(Raw(m_fd), static_cast<char*>(buffer),
                         static_cast<int>(std::min<size_t>(count, INT32_MAX)), 0);
    // recv returns 0 when the peer has closed, which passes through as 0.
    return n == SOCKET_ERROR ? -1 : n;
}

bool Socket::SendAll(const void* data, size_t count) {
    const auto* p = static_cast<const char*>(data);
    while (count > 0) {
        // send may take fewer bytes than asked, so the loop resends the rest; each call is capped
        // at INT32_MAX bytes.
        const int n = ::send(Raw(m_fd), p, static_cast<int>(std::min<size_t>(count, INT32_MAX)), 0);
        if (n == SOCKET_ERROR) return false;
        p += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool Socket::ShutdownWrite() {
    return ::shutdown(Raw(m_fd), SD_SEND) == 0;
}

Socket::Readiness Socket::WaitReadable(std::chrono::milliseconds timeout, const Socket* wake) const {
    const bool forever = timeout < std::chrono::milliseconds::zero();
    const auto deadline =
        std::chrono::steady_clock::now() + (forever ? std::chrono::milliseconds{} : timeout);
    // The second slot is ignored when there is no wake socket, since count is then 1.
    WSAPOLLFD fds[2] = {{Raw(m_fd), POLLRDNORM, 0}, {wake ? Raw(wake->m_fd) : INVALID_SOCKET, POLLRDNORM, 0}};
    const ULONG count = wake ? 2 : 1;
    const int n = ::WSAPoll(fds, count, PollTimeout(deadline, forever));
    if (n < 0) return Readiness::Failed;
    if (n == 0) return Readiness::TimedOut;
    // The wake socket is checked first, so a wake-up wins when both are ready.
    if (wake && fds[1].revents != 0) return Readiness::Woken;
    // POLLNVAL means m_fd is no open socket, reported as a failure with WSAENOTSOCK.
    if (fds[0].revents & POLLNVAL) {
        ::WSASetLastError(WSAENOTSOCK);
        return Readiness::Failed;
    }
    return Readiness::Readable;
}

}  // namespace platform
