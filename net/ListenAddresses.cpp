/*
 * Turns the comma- or blank-separated ListenAddress list into the set of addresses to listen on,
 * or builds a set of exactly one address; a default-made object stands for every address.
 */
#include "net/ListenAddresses.h"

#include <algorithm>

#include "net/SettingList.h"

CListenAddresses CListenAddresses::Parse(std::string_view list, std::vector<std::string>& problems) {
    CListenAddresses addresses;
    for (std::string_view entry : CSettingList::Entries(list)) {
        // Any entry at all turns off listening everywhere, even one that does not parse. So a list
        // made only of bad entries yields an empty set with Everywhere false, and the server
        // listens nowhere.
        addresses.m_everywhere = false;
        const auto address = platform::IpAddress::Parse(entry);
        if (!address) {
            problems.push_back("ListenAddress: \"" + std::string(entry) +
                               "\" is no address (an IPv4 or IPv6 address in figures, such as 192.168.1.5 or "
                               "::1); the network print server does not listen on it.");
            continue;
        }
        // A second socket on the same address would only fail as a port in use.
        if (std::find(addresses.m_addresses.begin(), addresses.m_addresses.end(), *address) ==
            addresses.m_addresses.end())
            addresses.m_addresses.push_back(*address);
    }
    return addresses;
}

CListenAddresses CListenAddresses::Only(const platform::IpAddress& address) {
    CListenAddresses addresses;
    addresses.m_everywhere = false;
    addresses.m_addresses.push_back(address);
    return addresses;
}
