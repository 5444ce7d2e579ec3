#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/IpAddress.h"

// Who may print: the client networks of AllowFrom in Tessarin.ini ("10.0.0.0/8, 192.168.1.7 2001:db8::/32";
// a bare address is that one host). Without any entry everybody may, as with a printer on the network.
class CClientFilter {
public:
    // Everybody may print.
    CClientFilter() = default;
    // Entries separated by commas and/or blanks. An entry that is no network is told in `problems` and
    // lets nobody in: a mistyped list must not leave the printer open to all.
    static CClientFilter Parse(std::string_view list, std::vector<std::string>& problems);

    bool AllowsEveryone() const { return m_everyone; }
    // `address` as the peer's address is written (dotted IPv4 or textual IPv6).
    bool Allows(std::string_view address) const;

private:
    struct Network {
        platform::IpAddress base;
        int prefixBits = 0;
    };
    static bool Contains(const Network& network, const platform::IpAddress& address);

    std::vector<Network> m_networks;
    bool m_everyone = true;
};
