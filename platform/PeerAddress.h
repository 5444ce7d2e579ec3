#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace platform {

// The address and port of the other end of a connected socket, as the job history records a client.
struct PeerAddress {
    std::string address;  // dotted IPv4 or textual IPv6
    uint16_t port = 0;

    // Empty when the descriptor is not a connected internet socket (errno tells why).
    static std::optional<PeerAddress> Of(int fd);
};

}  // namespace platform
