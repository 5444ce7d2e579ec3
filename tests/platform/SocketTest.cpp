#include "platform/Socket.h"

#include <gtest/gtest.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

using namespace std::chrono_literals;
using platform::Socket;

namespace {

// A port that has just served a connection the server side closed first: that side lingers in TIME_WAIT.
uint16_t PortInTimeWait() {
    Socket listener = Socket::Tcp(false);
    EXPECT_TRUE(listener.SetReuseAddress());
    EXPECT_TRUE(listener.Bind(Socket::kLoopbackAddress, 0) && listener.Listen(1)) << Socket::ErrorText(errno);
    const uint16_t port = listener.LocalPort();
    Socket client = Socket::Tcp(false);
    EXPECT_TRUE(client.Connect(Socket::kLoopbackAddress, port)) << Socket::ErrorText(errno);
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

}  // namespace

TEST(SocketTest, ReuseAddressLetsAListenerBindAPortInTimeWait) {
    const uint16_t port = PortInTimeWait();
    ASSERT_NE(port, 0);
    Socket plain = Socket::Tcp(false);
    EXPECT_FALSE(plain.Bind(Socket::kLoopbackAddress, port));
    EXPECT_EQ(errno, EADDRINUSE);

    Socket reusing = Socket::Tcp(false);
    ASSERT_TRUE(reusing.SetReuseAddress());
    EXPECT_TRUE(reusing.Bind(Socket::kAnyAddress, port)) << Socket::ErrorText(errno);
    EXPECT_TRUE(reusing.Listen(1));
    EXPECT_EQ(reusing.LocalPort(), port);
}

TEST(SocketTest, ReceiveBufferSizeIsAskedOfTheKernel) {
    Socket socket = Socket::Tcp(false);
    ASSERT_TRUE(socket.SetReceiveBufferSize(256 << 10));
    int size = 0;
    socklen_t length = sizeof size;
    ASSERT_EQ(::getsockopt(socket.Fd(), SOL_SOCKET, SO_RCVBUF, &size, &length), 0);
    EXPECT_GE(size, 256 << 10);  // the kernel doubles what it is asked for, for its own bookkeeping
    EXPECT_FALSE(Socket().SetReceiveBufferSize(1 << 16));
    EXPECT_EQ(errno, EBADF);
}
