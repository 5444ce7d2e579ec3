#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/IpAddress.h"
#include "platform/PeerAddress.h"
#include "platform/Socket.h"
#include "platform/SystemError.h"

using namespace std::chrono_literals;
using platform::IpAddress;
using platform::PeerAddress;
using platform::Socket;

namespace {

// A port that has just served a connection the server side closed first: that side lingers in TIME_WAIT.
uint16_t PortInTimeWait() {
    Socket listener = Socket::Tcp(false);
    EXPECT_TRUE(listener.SetReuseAddress());
    EXPECT_TRUE(listener.Bind(Socket::kLoopbackAddress, 0) && listener.Listen(1))
        << platform::SystemError::Last().Text();
    const uint16_t port = listener.LocalPort();
    Socket client = Socket::Tcp(false);
    EXPECT_TRUE(client.Connect(Socket::kLoopbackAddress, port)) << platform::SystemError::Last().Text();
    Socket served = listener.Accept();
    EXPECT_TRUE(served);
    listener.Close();
    served.Close();
    // The client's close completes the server side's close, which then waits in TIME_WAIT.
    char byte;
    EXPECT_EQ(client.WaitReadable(10s), Socket::Readiness::Readable);
    EXPECT_EQ(client.Receive(&byte, 1), 0);
    client.Close();
    return port;
}

// Whether the IPv6 loopback address ::1 can be bound here; a machine without IPv6 has none.
bool HasIpv6Loopback() {
    Socket probe = Socket::Tcp(false, true);
    return probe && probe.Bind(IpAddress::Loopback(true), 0);
}

// A connection to the port over `address`: the client's end and the listener's.
struct Connection {
    Socket client;
    Socket served;
};

Connection ConnectOver(Socket& listener, const IpAddress& address, uint16_t port) {
    Connection c{Socket::Tcp(false, address.v6), {}};
    EXPECT_TRUE(c.client.Connect(address, port))
        << address.Text() << ": " << platform::SystemError::Last().Text();
    c.served = listener.Accept();
    EXPECT_TRUE(c.served) << address.Text();
    return c;
}

// True when nobody listens on the port of `address`: the connection is refused.
bool RefusedOver(const IpAddress& address, uint16_t port) {
    Socket client = Socket::Tcp(false, address.v6);
    return !client.Connect(address, port) && errno == ECONNREFUSED;
}

}  // namespace

TEST(SocketTest, ReuseAddressLetsAListenerBindAPortInTimeWait) {
    const uint16_t port = PortInTimeWait();
    ASSERT_NE(port, 0);
    Socket plain = Socket::Tcp(false);
    EXPECT_FALSE(plain.Bind(Socket::kLoopbackAddress, port));
    EXPECT_EQ(errno, EADDRINUSE);

    Socket reusing = Socket::Tcp(false);
    ASSERT_TRUE(reusing.SetReuseAddress());
    EXPECT_TRUE(reusing.Bind(Socket::kAnyAddress, port)) << platform::SystemError::Last().Text();
    EXPECT_TRUE(reusing.Listen(1));
    EXPECT_EQ(reusing.LocalPort(), port);
}

TEST(SocketTest, ReceiveBufferSizeIsAskedOfTheKernel) {
    Socket socket = Socket::Tcp(false);
    ASSERT_TRUE(socket.SetReceiveBufferSize(256 << 10));
    int size = 0;
    socklen_t length = sizeof size;
    ASSERT_EQ(::getsockopt(socket.Native(), SOL_SOCKET, SO_RCVBUF, &size, &length), 0);
    EXPECT_GE(size, 256 << 10);  // the kernel doubles what it is asked for, for its own bookkeeping
    EXPECT_FALSE(Socket().SetReceiveBufferSize(1 << 16));
    EXPECT_EQ(errno, EBADF);
}

// One listener on :: that is not IPv6-only serves both families; an IPv4 client is known by its IPv4
// address, not as ::ffff:127.0.0.1, so that AllowFrom, the job history and the operator see the same.
TEST(SocketTest, ADualStackListenerTakesBothFamiliesAndKnowsEachClientByItsOwnAddress) {
    if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address ::1";
    Socket listener = Socket::Tcp(true, true);
    ASSERT_TRUE(listener.SetV6Only(false));
    ASSERT_TRUE(listener.Bind(IpAddress::Any(true), 0) && listener.Listen(4))
        << platform::SystemError::Last().Text();
    const uint16_t port = listener.LocalPort();
    ASSERT_NE(port, 0);
    struct Case {
        IpAddress over;
        const char* address;
        const char* text;  // before the port
    } cases[] = {{IpAddress::Loopback(false), "127.0.0.1", "127.0.0.1:"},
                 {IpAddress::Loopback(true), "::1", "[::1]:"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        ASSERT_EQ(listener.WaitReadable(0ms), Socket::Readiness::TimedOut);
        Socket client = Socket::Tcp(false, c.over.v6);
        ASSERT_TRUE(client.Connect(c.over, port)) << platform::SystemError::Last().Text();
        ASSERT_EQ(listener.WaitReadable(5s), Socket::Readiness::Readable);
        const Socket served = listener.Accept();
        ASSERT_TRUE(served);
        const auto peer = PeerAddress::Of(served);
        ASSERT_TRUE(peer.has_value());
        EXPECT_EQ(peer->address, c.address);
        EXPECT_EQ(peer->port, client.LocalPort());
        EXPECT_EQ(peer->Text(), c.text + std::to_string(client.LocalPort()));
    }
}

// A listener on one address takes no client of another; an IPv6 listener that is IPv6-only shares its port
// with an IPv4 one (ListenAddress "0.0.0.0, ::"); an address this machine does not have cannot be bound.
TEST(SocketTest, AListenerOnNamedAddressesServesThoseOnly) {
    Socket v4 = Socket::Tcp(false);
    ASSERT_TRUE(v4.Bind(IpAddress::Loopback(false), 0) && v4.Listen(4))
        << platform::SystemError::Last().Text();
    const uint16_t port = v4.LocalPort();
    Connection over4 = ConnectOver(v4, IpAddress::Loopback(false), port);
    EXPECT_EQ(PeerAddress::Of(over4.served)->address, "127.0.0.1");

    Socket elsewhere = Socket::Tcp(false);
    EXPECT_FALSE(elsewhere.Bind(*IpAddress::Parse("192.0.2.1"), 0)) << "192.0.2.1 is a documentation address";
    EXPECT_EQ(errno, EADDRNOTAVAIL);

    if (!HasIpv6Loopback())
        GTEST_SKIP() << "this machine has no IPv6 loopback address ::1: its part is not tried";
    EXPECT_TRUE(RefusedOver(IpAddress::Loopback(true), port)) << "an IPv4 listener took an IPv6 client";
    Socket v6 = Socket::Tcp(false, true);
    ASSERT_TRUE(v6.SetV6Only(true));
    ASSERT_TRUE(v6.Bind(IpAddress::Any(true), port) && v6.Listen(4)) << platform::SystemError::Last().Text();
    Connection over6 = ConnectOver(v6, IpAddress::Loopback(true), port);
    EXPECT_EQ(PeerAddress::Of(over6.served)->address, "::1");
    // IPv4 clients still reach the IPv4 listener, not the IPv6-only one.
    Connection again4 = ConnectOver(v4, IpAddress::Loopback(false), port);
    EXPECT_EQ(v6.WaitReadable(100ms), Socket::Readiness::TimedOut);
}
