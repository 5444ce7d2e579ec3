#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/IpAddress.h"
#include "platform/NativeHandle.h"
#include "platform/SystemError.h"

namespace platform {

// A socket that closes itself. The calls retry on interruption; a failing call returns false (or an
// empty socket, or -1) and leaves SystemError::Last() telling why.
class Socket {
public:
    // What ended a wait for data.
    enum class Readiness {
        Readable,  // data, or the peer's close, is waiting
        Woken,     // the wake-up socket became readable first
        TimedOut,
        Failed,
    };

    Socket() = default;
    explicit Socket(NativeHandle handle) : m_fd(handle) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    // A stream socket of IPv4 or of IPv6; a non-blocking one never makes accept or connect wait.
    static Socket Tcp(bool nonBlocking, bool v6 = false);
    // Whether a failure to make or bind an IPv6 socket means that this machine has no IPv6 at all.
    static bool NoIpv6(const SystemError& error);
    // Two connected non-blocking local sockets: writing to one wakes whoever polls the other.
    static bool Pair(Socket& first, Socket& second);

    explicit operator bool() const { return m_fd != kNoHandle; }
    // The system's socket, for the layer itself (and tests that look at what the system sees).
    NativeHandle Native() const { return m_fd; }
    void Close();

    // IPv4 addresses in host byte order: every local address, and the loopback address 127.0.0.1.
    static constexpr uint32_t kAnyAddress = 0x00000000;
    static constexpr uint32_t kLoopbackAddress = 0x7F000001;

    // Any option that takes an int, by the operating system's level and name.
    bool SetIntOption(int level, int name, int value);
    // Lets a listener bind its port while connections of an earlier one linger in TIME_WAIT.
    bool SetReuseAddress();
    // The size of the kernel's receive buffer asked for; the kernel caps it at its own maximum.
    bool SetReceiveBufferSize(int bytes);
    // An IPv6 socket that is not IPv6-only also takes IPv4 clients on the same port, as ::ffff:a.b.c.d.
    bool SetV6Only(bool only);
    // Addresses are in host byte order (kAnyAddress, kLoopbackAddress).
    bool Bind(uint32_t address, uint16_t port);
    // The socket's family must be the address's.
    bool Bind(const IpAddress& address, uint16_t port);
    bool Listen(int backlog);
    bool Connect(uint32_t address, uint16_t port);
    bool Connect(const IpAddress& address, uint16_t port);
    // The port the socket is bound to; 0 when it cannot be told.
    uint16_t LocalPort() const;

    // The next pending connection, as a blocking socket; empty when there is none or accept failed.
    Socket Accept();
    // Takes what is waiting, up to `count` bytes, without waiting: the byte count, 0 once the peer has
    // closed, -1 on an error (WouldBlock: nothing is waiting yet).
    ptrdiff_t Receive(void* buffer, size_t count);
    // Sends every byte unless the socket fails (a non-blocking socket also fails when it is full).
    bool SendAll(const void* data, size_t count);
    bool ShutdownWrite();

    // Waits until data is waiting, `wake` (if given) is readable, or the time-out passes; a negative
    // time-out waits for ever. The wake-up socket wins when both are ready.
    Readiness WaitReadable(std::chrono::milliseconds timeout, const Socket* wake = nullptr) const;

private:
    NativeHandle m_fd = kNoHandle;
};

}  // namespace platform
