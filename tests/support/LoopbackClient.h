#pragma once

// Connections over the loopback interface, as a RIP makes them: to the print server of a test, of the
// headless service or of the window, and to a benchmark's receivers.

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/IpAddress.h"
#include "platform/Socket.h"

namespace testsupport {

// A loopback port nobody listens on right now (0 when none could be had).
inline uint16_t FreePort() {
    platform::Socket probe = platform::Socket::Tcp(false);
    if (!probe || !probe.Bind(INADDR_LOOPBACK, 0)) return 0;
    return probe.LocalPort();
}

// Whether this machine has the IPv6 loopback address ::1: without it, IPv6 cannot be tried here.
inline bool HasIpv6Loopback() {
    platform::Socket probe = platform::Socket::Tcp(false, true);
    return probe && probe.Bind(platform::IpAddress::Loopback(true), 0);
}

// A blocking client connection to a loopback port.
class LoopbackClient {
public:
    // A socket that is not connected yet: made now, while descriptors are to be had.
    LoopbackClient() = default;
    explicit LoopbackClient(uint16_t port,
                            const platform::IpAddress& address = platform::IpAddress::Loopback(false)) {
        Connect(port, address);
    }

    // Over 127.0.0.1, or ::1 or another address of this machine.
    bool Connect(uint16_t port, const platform::IpAddress& address = platform::IpAddress::Loopback(false)) {
        if (address.v6) m_socket = platform::Socket::Tcp(false, true);
        m_connected = m_socket && m_socket.Connect(address, port);
        // Pieces sent one after the other travel as segments of their own.
        if (m_connected) m_socket.SetIntOption(IPPROTO_TCP, TCP_NODELAY, 1);
        return m_connected;
    }
    bool Connected() const { return m_connected; }
    explicit operator bool() const { return static_cast<bool>(m_socket); }
    platform::NativeHandle Native() const { return m_socket.Native(); }
    // The client's own port, as the server sees it.
    uint16_t LocalPort() const { return m_socket.LocalPort(); }

    bool Send(const void* data, size_t count) { return m_socket.SendAll(data, count); }
    bool Send(std::string_view bytes) { return Send(bytes.data(), bytes.size()); }
    bool Send(const std::vector<uint8_t>& bytes) { return Send(bytes.data(), bytes.size()); }
    // Sends in pieces of the given sizes, pausing between them so that they arrive as separate segments.
    bool SendSplit(std::string_view bytes, const std::vector<size_t>& pieces) {
        for (size_t piece : pieces) {
            if (!Send(bytes.substr(0, piece))) return false;
            bytes.remove_prefix(std::min(piece, bytes.size()));
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return Send(bytes);
    }
    // Ends the sending side: the server sees the end of the job's bytes.
    bool ShutdownWrite() { return m_socket.ShutdownWrite(); }

    // True once the server has closed the connection within the time-out (a negative one waits for ever):
    // in order, or with a reset when it left data unread. Whatever the server sends is read and dropped.
    bool WaitClosedByServer(std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        std::array<uint8_t, 4096> drain;
        const bool unbounded = timeout < std::chrono::milliseconds::zero();
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const auto left = unbounded ? timeout
                                        : std::chrono::ceil<std::chrono::milliseconds>(
                                              deadline - std::chrono::steady_clock::now());
            if (!unbounded && left.count() <= 0) return false;
            if (m_socket.WaitReadable(left) != platform::Socket::Readiness::Readable) return false;
            const ptrdiff_t n = m_socket.Receive(drain.data(), drain.size());
            if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
            if (n < 0 && errno != EAGAIN) return false;
        }
    }

    // Closes with a reset instead of an orderly end, as a RIP that crashes does; false when the socket
    // would not be told to (it is closed all the same).
    bool Reset() {
        const linger abortive{1, 0};
        const bool told =
            ::setsockopt(m_socket.Native(), SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive) == 0;
        Close();
        return told;
    }
    void Close() { m_socket.Close(); }

private:
    platform::Socket m_socket = platform::Socket::Tcp(false);
    bool m_connected = false;
};

}  // namespace testsupport
