// Clients of the network print server that wait, trickle or send too much, against the real service: none
// of them holds up a good client for longer than the receive time-out allows, and none of them is answered
// with a reset.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <iostream>
#include <thread>
#include <vector>

#include "support/JobFiles.h"
#include "support/ServiceProcess.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Client = testsupport::LoopbackClient;
using e2e::ServiceProcess;
using testsupport::StreamJob;

namespace {

constexpr auto kReceiveTimeout = 3000ms;

// How long a good client waits, from its connect to the server's close, for a small job to print whole.
std::chrono::milliseconds GoodClientWait(ServiceProcess& s, int session) {
    const std::string job = StreamJob(64, 3, 2, 0x600D);
    const auto begin = Clock::now();
    Client good(s.Port());
    EXPECT_TRUE(good.Send(job));
    EXPECT_TRUE(good.WaitClosedByServer(30s));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin);
    EXPECT_TRUE(s.WaitSessionEnded(session)) << s.Stderr();
    EXPECT_EQ(s.SessionEnd(session), "EndRipData");
    EXPECT_EQ(testsupport::ReadFile(s.Session(session) / "data.bin"), job.substr(48));
    return waited;
}

// True when the server ended the connection with an orderly close rather than a reset.
bool EndsInOrder(Client& client) {
    char sink[4096];
    const auto deadline = Clock::now() + 20s;
    while (Clock::now() < deadline) {
        pollfd pfd{client.Fd(), POLLIN, 0};
        if (::poll(&pfd, 1, 1000) < 0) return false;
        const ssize_t n = ::recv(client.Fd(), sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN) return false;
    }
    return false;
}

class NetworkClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_s.AddIni("ReceiveTimeoutMs=" + std::to_string(kReceiveTimeout.count()) + "\n");
        ASSERT_TRUE(m_s.Start()) << m_s.Stderr();
    }
    ServiceProcess m_s;
};

}  // namespace

TEST_F(NetworkClientsTest, GoodClientIsNotHeldUpBySilentConnections) {
    std::vector<Client> silent;
    for (int i = 0; i < 5; ++i) silent.emplace_back(m_s.Port());
    const auto waited = GoodClientWait(m_s, 1);
    std::cout << "good client behind 5 silent connections waited " << waited.count() << " ms\n";
    EXPECT_LT(waited, 1500ms);
    EXPECT_TRUE(m_s.Alive());
}

TEST_F(NetworkClientsTest, TricklerHoldingThePrinterIsAbortedWithinTheTimeout) {
    // Announces a large job, then sends a byte every 200 ms: it never completes a raster line in time.
    Client trickler(m_s.Port());
    const std::string job = StreamJob(4096, 1000, 4);
    ASSERT_TRUE(trickler.Send(job.substr(0, 48 + 10)));
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_s.SessionCount() >= 1; }, 10s));
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (size_t i = 58; !stop && i < job.size(); ++i) {
            if (!trickler.Send(job.substr(i, 1))) return;
            std::this_thread::sleep_for(200ms);
        }
    });
    const auto waited = GoodClientWait(m_s, 2);
    stop = true;
    trickle.join();
    std::cout << "good client behind a one-byte trickler waited " << waited.count() << " ms\n";
    EXPECT_LT(waited, kReceiveTimeout + 1500ms);
    ASSERT_TRUE(m_s.WaitSessionEnded(1));
    EXPECT_EQ(m_s.SessionEnd(1), "AbortPrint");
    EXPECT_NE(m_s.Stderr().find("did not complete raster line"), std::string::npos) << m_s.Stderr();
}

TEST_F(NetworkClientsTest, BytesAfterTheJobAreDroppedWithoutAReset) {
    const std::string job = StreamJob(64, 3, 2, 0x7E57);
    for (const std::string& rest : {std::string(5000, 'x'), job}) {
        Client client(m_s.Port());
        std::thread sender([&] { client.Send(job + rest); });
        EXPECT_TRUE(EndsInOrder(client)) << "a RIP that retries on a reset would print the job twice";
        sender.join();
    }
    ASSERT_TRUE(m_s.WaitSessionEnded(2));
    EXPECT_EQ(m_s.SessionCount(), 2) << "the second job on one connection is not printed";
    EXPECT_EQ(m_s.SessionEnd(1), "EndRipData");
    EXPECT_EQ(m_s.SessionEnd(2), "EndRipData");
}

TEST(NetworkClientsConfigTest, ReceiveTimeoutBelowATenthOfASecondIsRefused) {
    ServiceProcess s;
    s.AddIni("ReceiveTimeoutMs=0\n");
    ASSERT_TRUE(s.Start()) << s.Stderr();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return s.Stderr().find("ReceiveTimeoutMs") != std::string::npos; }, 5s))
        << s.Stderr();
    // A client that pauses inside its header, as any may on a busy network, still prints.
    const std::string job = StreamJob(64, 3, 2);
    Client client(s.Port());
    ASSERT_TRUE(client.Send(job.substr(0, 20)));
    std::this_thread::sleep_for(200ms);  // the client's own pace
    ASSERT_TRUE(client.Send(job.substr(20)));
    EXPECT_TRUE(client.WaitClosedByServer());
    ASSERT_TRUE(s.WaitSessionEnded(1));
    EXPECT_EQ(s.SessionEnd(1), "EndRipData");
}

// AllowFrom: a client from a network not listed is closed at once, its address in the log, and never
// reaches the printer; one from a listed network prints. A mistyped entry is told and lets nobody in.
TEST(NetworkAccessTest, OnlyTheListedNetworksMayPrint) {
    struct Case {
        const char* allowFrom;
        bool prints;
    } cases[] = {
        {"192.0.2.0/24, 2001:db8::/32", false},
        {"10.0.0.0/8 127.0.0.0/8", true},
        {"127.0.0.1", true},
        {"127.0.0.1/40", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.allowFrom);
        ServiceProcess s;
        s.AddIni(std::string("AllowFrom=") + c.allowFrom + "\n");
        ASSERT_TRUE(s.Start()) << s.Stderr();
        if (c.prints) {
            const std::string job = StreamJob(64, 3, 2, 0xA11);
            Client client(s.Port());
            ASSERT_TRUE(client.Send(job));
            EXPECT_TRUE(client.WaitClosedByServer());
            ASSERT_TRUE(s.WaitSessionEnded(1)) << s.Stderr();
            EXPECT_EQ(testsupport::ReadFile(s.Session(1) / "data.bin"), job.substr(48));
            continue;
        }
        Client client(s.Port());
        EXPECT_TRUE(client.WaitClosedByServer());
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return s.Stderr().find("Refused a connection from 127.0.0.1") != std::string::npos; }, 5s))
            << s.Stderr();
        EXPECT_EQ(s.SessionCount(), 0);
        if (std::string(c.allowFrom).find("/40") != std::string::npos) {
            EXPECT_NE(s.Stderr().find("AllowFrom: \"127.0.0.1/40\" is no network"), std::string::npos) << s.Stderr();
        }
    }
}
