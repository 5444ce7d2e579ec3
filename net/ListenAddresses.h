#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/IpAddress.h"

// Where the network print server listens: the addresses of ListenAddress in Tessarin.ini ("127.0.0.1,
// ::1"), or every address of the machine, IPv6 and IPv4, without the key.
class CListenAddresses {
public:
    // Every address.
    CListenAddresses() = default;
    // Entries separated by commas and/or blanks, each an IPv4 or IPv6 address as written in figures. An entry
    // that is none is told in `problems` and left out: the server then listens on the others, or nowhere
    // when none is left, and never on more than the list names.
    static CListenAddresses Parse(std::string_view list, std::vector<std::string>& problems);
    // Only this one address.
    static CListenAddresses Only(const platform::IpAddress& address);

    bool Everywhere() const { return m_everywhere; }
    // The addresses to listen on, each once; empty with Everywhere false when the list named no usable one.
    const std::vector<platform::IpAddress>& Addresses() const { return m_addresses; }

private:
    std::vector<platform::IpAddress> m_addresses;
    bool m_everywhere = true;
};
