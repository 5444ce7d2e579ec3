/*
 * Checks CClientFilter, which parses an allow list of IPv4 and IPv6 networks and single addresses,
 * separated by commas or spaces, and decides for each client address whether it may print. Parse
 * reports every unusable entry in problems and keeps the usable ones.
 */
#include <gtest/gtest.h>

#include "net/ClientFilter.h"

namespace {

struct Case {
    const char* allowFrom;
    const char* client;
    bool allowed;
};

}  // namespace

TEST(ClientFilterTest, AClientMayPrintWhenItsAddressLiesInAListedNetwork) {
    const Case cases[] = {
        {"", "203.0.113.9", true},
        {" , ", "203.0.113.9", true},
        {"192.168.1.0/24", "192.168.1.77", true},
        {"192.168.1.0/24", "192.168.2.77", false},
        {"192.168.1.7", "192.168.1.7", true},
        {"192.168.1.7", "192.168.1.8", false},
        {"10.0.0.0/8,172.16.0.0/12", "172.31.255.1", true},
        {"10.0.0.0/8,172.16.0.0/12", "172.32.0.1", false},
        {"0.0.0.0/0", "198.51.100.1", true},
        {"192.168.1.128/25", "192.168.1.127", false},
        {"192.168.1.128/25", "192.168.1.200", true},
        // An IPv4 client arriving on an IPv6 listener is still the IPv4 address it carries.
        {"192.168.1.0/24", "::ffff:192.168.1.9", true},
        {"2001:db8::/32", "2001:db8:1::5", true},
        {"2001:db8::/32", "2001:db9::5", false},
        {"::1", "::1", true},
        {"::1", "127.0.0.1", false},
        {"2001:db8::/32", "192.0.2.1", false},
        {"10.0.0.0/8", "not an address", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> problems;
        const CClientFilter filter = CClientFilter::Parse(c.allowFrom, problems);
        EXPECT_TRUE(problems.empty()) << c.allowFrom;
        EXPECT_EQ(filter.Allows(c.client), c.allowed) << c.allowFrom << " / " << c.client;
    }
}

// A list with an entry that is no network is told, and what it meant lets nobody in.
TEST(ClientFilterTest, AnEntryThatIsNoNetworkIsToldAndLetsNobodyIn) {
    // Each entry yields exactly one problem naming it. A list left with nothing usable does not
    // fall back to allowing everyone.
    for (const char* bad :
         {"192.168.1.0/33", "192.168.1/24", "printers", "10.0.0.0/", "10.0.0.0/8x", "::1/129"}) {
        std::vector<std::string> problems;
        const CClientFilter filter = CClientFilter::Parse(bad, problems);
        ASSERT_EQ(problems.size(), 1u) << bad;
        EXPECT_NE(problems[0].find(bad), std::string::npos) << problems[0];
        EXPECT_FALSE(filter.AllowsEveryone()) << bad;
        EXPECT_FALSE(filter.Allows("192.168.1.1")) << bad;
    }
    std::vector<std::string> problems;
    const CClientFilter filter = CClientFilter::Parse("bogus 10.0.0.0/8", problems);
    EXPECT_EQ(problems.size(), 1u);
    EXPECT_TRUE(filter.Allows("10.1.2.3")) << "the sound entries still count";
}
