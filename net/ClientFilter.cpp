/*
 * Turns the AllowFrom list into networks, each a base address and a prefix length, and lets a peer
 * in when its address lies in one of them.
 */
#include "net/ClientFilter.h"

#include <algorithm>
#include <charconv>

#include "net/SettingList.h"

CClientFilter CClientFilter::Parse(std::string_view list, std::vector<std::string>& problems) {
    CClientFilter filter;
    for (std::string_view entry : CSettingList::Entries(list)) {
        // Any entry, even one refused below, ends the open default. A list of only bad entries
        // admits nobody, while an empty list keeps everyone allowed.
        filter.m_everyone = false;
        const size_t slash = entry.find('/');
        const auto base = platform::IpAddress::Parse(entry.substr(0, slash));
        // A bare address gets the address's full length in bits, so it matches only that host.
        int bits = base ? static_cast<int>(base->Size() * 8) : 0;
        bool sound = base.has_value();
        if (sound && slash != std::string_view::npos) {
            const std::string_view length = entry.substr(slash + 1);
            int parsed = -1;
            const auto [end, error] = std::from_chars(length.data(), length.data() + length.size(), parsed);
            sound =
                error == std::errc() && end == length.data() + length.size() && parsed >= 0 && parsed <= bits;
            bits = parsed;
        }
        if (!sound) {
            problems.push_back(
                "AllowFrom: \"" + std::string(entry) +
                "\" is no network (an address, or an address/prefix length); it lets nobody in.");
            continue;
        }
        filter.m_networks.push_back({*base, bits});
    }
    return filter;
}

bool CClientFilter::Allows(std::string_view address) const {
    if (m_everyone) return true;
    const auto client = platform::IpAddress::Parse(address);
    if (!client) return false;
    for (const Network& network : m_networks)
        if (Contains(network, *client)) return true;
    return false;
}

bool CClientFilter::Contains(const Network& network, const platform::IpAddress& address) {
    // Addresses of the other family never match.
    if (network.base.v6 != address.v6) return false;
    const int whole = network.prefixBits / 8;
    for (int i = 0; i < whole; ++i)
        if (network.base.bytes[static_cast<size_t>(i)] != address.bytes[static_cast<size_t>(i)]) return false;
    const int rest = network.prefixBits % 8;
    if (rest == 0) return true;
    // For /20, whole is 2 and rest is 4, and 0xFF00 >> 4 = 0x0FF0 cut to 8 bits gives the mask
    // 0xF0 for the third byte.
    const uint8_t mask = static_cast<uint8_t>(0xFF00 >> rest);
    return (network.base.bytes[static_cast<size_t>(whole)] & mask) ==
           (address.bytes[static_cast<size_t>(whole)] & mask);
}
