/*
 * Parses address text into bytes, folding IPv4-mapped IPv6 into plain IPv4, makes the any and
 * loopback addresses, and formats bytes back into text.
 */
#include "platform/IpAddress.h"

#ifdef _WIN32
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>

namespace platform {

std::optional<IpAddress> IpAddress::Parse(std::string_view text) {
    // inet_pton needs a zero-terminated string, which a string_view need not be.
    const std::string zeroEnded(text);
    IpAddress address;
    // IPv4 is tried first; its four bytes land at the front of the array.
    if (::inet_pton(AF_INET, zeroEnded.c_str(), address.bytes.data()) == 1) return address;
    if (::inet_pton(AF_INET6, zeroEnded.c_str(), address.bytes.data()) != 1) return std::nullopt;
    static constexpr std::array<uint8_t, 12> kMappedPrefix = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    if (std::equal(kMappedPrefix.begin(), kMappedPrefix.end(), address.bytes.begin())) {
        std::copy(address.bytes.begin() + 12, address.bytes.end(), address.bytes.begin());
        std::fill(address.bytes.begin() + 4, address.bytes.end(), uint8_t{0});
        return address;
    }
    address.v6 = true;
    return address;
}

IpAddress IpAddress::Any(bool v6) {
    IpAddress address;
    address.v6 = v6;
    return address;
}

IpAddress IpAddress::Loopback(bool v6) {
    IpAddress address = Any(v6);
    // ::1 is fifteen zero bytes followed by a 1.
    if (v6)
        address.bytes[15] = 1;
    else
        address.bytes = {127, 0, 0, 1};
    return address;
}

std::string IpAddress::Text() const {
    char text[INET6_ADDRSTRLEN] = {};
    // The buffer fits either family's longest text; a failure gives an empty string.
    if (!::inet_ntop(v6 ? AF_INET6 : AF_INET, bytes.data(), text, sizeof text)) return {};
    return text;
}

}  // namespace platform
