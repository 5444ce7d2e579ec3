#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// An IPv4 or IPv6 address as its bytes, for telling whether it lies in a network. An IPv4 address mapped
// into IPv6 (::ffff:a.b.c.d, as a listener for both families sees an IPv4 client) is the IPv4 address it
// carries, so one network entry serves both ways a client may arrive.
struct IpAddress {
    bool v6 = false;
    std::array<uint8_t, 16> bytes{};  // IPv4: the first four

    size_t Size() const { return v6 ? 16 : 4; }
    // Dotted IPv4 or textual IPv6; empty for anything else.
    static std::optional<IpAddress> Parse(std::string_view text);
    // 0.0.0.0 or ::, and 127.0.0.1 or ::1.
    static IpAddress Any(bool v6);
    static IpAddress Loopback(bool v6);
    // As Parse reads it back: dotted IPv4, textual IPv6.
    std::string Text() const;

    bool operator==(const IpAddress&) const = default;
};

}  // namespace platform
