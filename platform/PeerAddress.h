#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

class Socket;

// The address and port of the other end of a connected socket, as the job history records a client.
struct PeerAddress {
    // Dotted IPv4 or textual IPv6. An IPv4 client of a listener for both families is its IPv4 address, not
    // ::ffff:a.b.c.d: the operator and the job history know it by the address it has.
    std::string address;
    uint16_t port = 0;

    // Empty when the socket is not a connected internet socket (SystemError::Last() tells why).
    static std::optional<PeerAddress> Of(const Socket& socket);
    // address:port, an IPv6 address in brackets ([::1]:5000) so that its port stands apart.
    std::string Text() const;
};

}  // namespace platform
