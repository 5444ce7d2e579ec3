// Clients of the network print server that wait, trickle or send too much, against the real service: none
// of them holds up a good client for longer than the receive time-out allows, and none of them is answered
// with a reset.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "engine/JobHistory.h"
#include "engine/PrintJob.h"
#include "platform/SystemError.h"
#include "support/JobFiles.h"
#include "support/ServiceProcess.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Client = testsupport::LoopbackClient;
using e2e::ServiceProcess;
using platform::IpAddress;
using testsupport::StreamJob;
using testsupport::WaitUntil;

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

// Reads and drops what the server sends until it ends its side: true at that end; false on a reset or any
// other failure (errno tells which), or when the end does not come within the time-out.
bool ReadUntilEnd(Client& client, std::chrono::milliseconds timeout) {
    char sink[4096];
    const auto deadline = Clock::now() + timeout;
    while (Clock::now() < deadline) {
        pollfd pfd{client.Native(), POLLIN, 0};
        if (::poll(&pfd, 1, 100) < 0) return false;
        const ssize_t n = ::recv(client.Native(), sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0) return true;
        if (n < 0 && errno != EAGAIN) return false;
    }
    errno = ETIMEDOUT;
    return false;
}

// The error the connection holds and has not yet told (0: none), as a close would meet it.
int PendingError(const Client& client) {
    int error = 0;
    socklen_t length = sizeof error;
    return ::getsockopt(client.Native(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 ? error : errno;
}

// The rows of the job history in the order it lists them (arrival).
std::vector<JobRecord> HistoryRows(const ServiceProcess& s) {
    std::string error;
    const auto rows = CJobHistory::Read(s / CJobHistory::kFileName, {}, error);
    return rows ? *rows : std::vector<JobRecord>{};
}

// A service with a short receive time-out, and what it held once it had printed a job: whatever a client
// does, the service holds no more afterwards.
class NetworkClientsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_s.AddIni("ReceiveTimeoutMs=" + std::to_string(kReceiveTimeout.count()) + "\n");
        ASSERT_TRUE(m_s.Start()) << m_s.Stderr();
        GoodClientWait(m_s, 1);
        m_baseline = testsupport::SettledHandlesOf(m_s.Pid());
    }
    void ExpectNothingLeaked() { EXPECT_EQ(testsupport::LeakedSince(m_s.Pid(), m_baseline), ""); }

    ServiceProcess m_s;
    testsupport::ProcessHandles m_baseline;
};

}  // namespace

TEST_F(NetworkClientsTest, GoodClientIsNotHeldUpBySilentConnections) {
    {
        std::vector<Client> silent;
        for (int i = 0; i < 5; ++i) silent.emplace_back(m_s.Port());
        const auto waited = GoodClientWait(m_s, 2);
        std::printf("[ measured ] good client behind 5 silent connections waited %lld ms\n",
                    static_cast<long long>(waited.count()));
        EXPECT_LT(waited, 1500ms);
        EXPECT_TRUE(m_s.Alive());
    }
    ExpectNothingLeaked();
}

TEST_F(NetworkClientsTest, TricklerHoldingThePrinterIsAbortedWithinTheTimeout) {
    // Announces a large job, then sends a byte every 200 ms: it never completes a raster line in time.
    Client trickler(m_s.Port());
    const std::string job = StreamJob(4096, 1000, 4);
    ASSERT_TRUE(trickler.Send(job.substr(0, 48 + 10)));
    ASSERT_TRUE(WaitUntil([&] { return m_s.SessionCount() >= 2; }, 10s));
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        for (size_t i = 58; !stop && i < job.size(); ++i) {
            if (!trickler.Send(job.substr(i, 1))) return;
            std::this_thread::sleep_for(200ms);
        }
    });
    const auto waited = GoodClientWait(m_s, 3);
    stop = true;
    trickle.join();
    std::printf("[ measured ] good client behind a one-byte trickler waited %lld ms\n",
                static_cast<long long>(waited.count()));
    EXPECT_LT(waited, kReceiveTimeout + 1500ms);
    ASSERT_TRUE(m_s.WaitSessionEnded(2));
    EXPECT_EQ(m_s.SessionEnd(2), "AbortPrint");
    EXPECT_NE(m_s.Stderr().find("did not complete raster line"), std::string::npos) << m_s.Stderr();
    trickler.Close();
    ExpectNothingLeaked();
}

// A RIP that sends more than its job (padding, a second job on the same connection) sees an orderly end, not
// a reset, which a RIP that retries on a reset would answer by sending the job again: every send goes
// through, the rest is read to the client's end and dropped, and the second job is not printed.
TEST_F(NetworkClientsTest, BytesAfterTheJobAreDroppedWithoutAReset) {
    const std::string job = StreamJob(64, 3, 2, 0x7E57);
    const std::string padding(5000, 'x');
    const std::string second = StreamJob(64, 3, 2, 0x7E58);
    Client client(m_s.Port());
    ASSERT_TRUE(client.Send(job)) << platform::SystemError::Last().Text();
    // The server ends its side once the job is printed: what follows arrives after that.
    ASSERT_TRUE(ReadUntilEnd(client, 10s)) << platform::SystemError::Last().Text();
    ASSERT_TRUE(m_s.WaitSessionEnded(2));
    EXPECT_TRUE(client.Send(padding)) << platform::SystemError::Last().Text();
    EXPECT_TRUE(client.Send(second)) << platform::SystemError::Last().Text();
    ASSERT_TRUE(client.ShutdownWrite()) << platform::SystemError::Last().Text();
    const std::string dropped = "Dropped " + std::to_string(padding.size() + second.size()) +
                                " bytes received after the end of the job\n";
    EXPECT_TRUE(WaitUntil([&] { return m_s.Stderr().find(dropped) != std::string::npos; }, 10s))
        << m_s.Stderr();
    // Read to the client's end and closed by then: a reset would have come.
    EXPECT_TRUE(ReadUntilEnd(client, 1s)) << "a RIP that retries on a reset would print the job twice: "
                                          << platform::SystemError::Last().Text();
    EXPECT_EQ(PendingError(client), 0) << platform::SystemError::FromCode(PendingError(client)).Text();
    client.Close();
    EXPECT_EQ(m_s.SessionCount(), 2) << "the second job on one connection is not printed";
    EXPECT_EQ(m_s.SessionEnd(2), "EndRipData");
    EXPECT_EQ(m_s.SessionData(2), job.substr(48));
    ExpectNothingLeaked();
}

// A client that keeps sending after its job is not read from for ever: its connection is closed about the
// receive time-out after the job's end.
TEST_F(NetworkClientsTest, AClientThatSendsOnAfterItsJobIsClosedAfterTheReceiveTimeout) {
    Client client(m_s.Port());
    ASSERT_TRUE(client.Send(StreamJob(64, 3, 2, 0x7E59)));
    ASSERT_TRUE(ReadUntilEnd(client, 10s)) << platform::SystemError::Last().Text();
    const auto ended = Clock::now();
    const std::string more(1024, 'y');
    bool cut = false;
    while (!cut && Clock::now() < ended + kReceiveTimeout + 5s) {
        cut = !client.Send(more);
        std::this_thread::sleep_for(50ms);  // the client's own pace
    }
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - ended);
    std::printf("[ measured ] a client sending on after its job was cut off after %lld ms\n",
                static_cast<long long>(waited.count()));
    EXPECT_TRUE(cut) << "still taken " << waited.count() << " ms after the job";
    EXPECT_GE(waited, kReceiveTimeout - 200ms);
    EXPECT_LT(waited, kReceiveTimeout + 1500ms);
    EXPECT_NE(m_s.Stderr().find("the client did not end its stream"), std::string::npos) << m_s.Stderr();
    client.Close();
    EXPECT_EQ(m_s.SessionCount(), 2);
    ExpectNothingLeaked();
}

// The printer is handed out first come, first served, whichever way a job came: three job files named at the
// start, then a network job while the first of them prints. The network job prints fourth, and the job list
// and the job history have the jobs in the order they arrived.
TEST(NetworkArrivalTest, ANetworkJobPrintsAfterTheJobsThatCameBeforeIt) {
    ServiceProcess s;
    s.SetPrinterIni("[VirtualPrinter]\nLinesPerSecond=40\n");
    std::vector<std::string> files;
    for (uint32_t i = 0; i < 3; ++i) {
        files.push_back((s.Path() / ("job " + std::to_string(i + 1) + ".prn")).string());
        testsupport::WriteJob(files.back(), testsupport::TestHead(64, 20 + i, 256, 0xF00 + i), 1);
    }
    ASSERT_TRUE(s.Start(files)) << s.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(s.Session(1) / "calls.log"); }));
    const std::string job = StreamJob(64, 5, 2, 0xF03);
    Client client(s.Port());
    ASSERT_TRUE(client.Send(job));
    ASSERT_TRUE(WaitUntil([&] {
        return s.Stdout().find(std::string("received ") + kNetworkJobName) != std::string::npos;
    })) << s.Stdout();
    EXPECT_FALSE(s.SessionEnded(1)) << "the network job came too late to wait";
    EXPECT_TRUE(client.WaitClosedByServer(30s));
    ASSERT_TRUE(s.WaitSessionEnded(4, 30s)) << s.Stderr();
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(testsupport::SessionSummaryInt(s.Session(n), "Lines"), 19 + n) << n;
    EXPECT_EQ(s.SessionData(4), job.substr(48)) << "the network job printed fourth";

    std::vector<std::string> arrived = files;
    arrived.push_back(kNetworkJobName);
    const std::string out = s.Stdout();
    size_t at = 0;
    for (const std::string& name : arrived) {
        at = out.find("received " + name, at);
        EXPECT_NE(at, std::string::npos) << name << " in the job list, in its turn:\n" << out;
    }
    std::vector<JobRecord> rows;
    ASSERT_TRUE(WaitUntil([&] {
        rows = HistoryRows(s);
        return rows.size() == 4 && std::all_of(rows.begin(), rows.end(), [](const JobRecord& r) {
                   return r.outcome != JobOutcome::Printing;
               });
    }));
    std::vector<std::string> recorded;
    for (const JobRecord& row : rows) recorded.push_back(row.job.name);
    EXPECT_EQ(recorded, arrived);
}

TEST(NetworkClientsConfigTest, ReceiveTimeoutBelowATenthOfASecondIsRefused) {
    ServiceProcess s;
    s.AddIni("ReceiveTimeoutMs=0\n");
    ASSERT_TRUE(s.Start()) << s.Stderr();
    EXPECT_TRUE(
        testsupport::WaitUntil([&] { return s.Stderr().find("ReceiveTimeoutMs") != std::string::npos; }, 5s))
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
            EXPECT_NE(s.Stderr().find("AllowFrom: \"127.0.0.1/40\" is no network"), std::string::npos)
                << s.Stderr();
        }
    }
}

// Without ListenAddress the service listens on every address, IPv6 and IPv4 alike; each client is known by
// its own address (an IPv4 one not as ::ffff:127.0.0.1) on the console and in the job history.
TEST(NetworkAccessTest, ByDefaultClientsOfBothFamiliesPrint) {
    if (!testsupport::HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address ::1";
    ServiceProcess s;
    ASSERT_TRUE(s.Start()) << s.Stderr();
    struct Case {
        IpAddress over;
        const char* address;
        const char* shown;  // on the console, before the client's port
    } cases[] = {{IpAddress::Loopback(true), "::1", "from [::1]:"},
                 {IpAddress::Loopback(false), "127.0.0.1", "from 127.0.0.1:"}};
    std::vector<uint16_t> ports;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const int session = s.SessionCount() + 1;
        const std::string job = StreamJob(64, 3, 2, 0xD0 + static_cast<uint32_t>(session));
        Client client(s.Port(), c.over);
        ASSERT_TRUE(client.Connected()) << platform::SystemError::Last().Text();
        ports.push_back(client.LocalPort());
        ASSERT_TRUE(client.Send(job));
        EXPECT_TRUE(client.WaitClosedByServer());
        ASSERT_TRUE(s.WaitSessionEnded(session)) << s.Stderr();
        EXPECT_EQ(s.SessionData(session), job.substr(48));
        EXPECT_NE(s.Stdout().find(c.shown + std::to_string(ports.back())), std::string::npos) << s.Stdout();
    }
    std::vector<JobRecord> rows;
    ASSERT_TRUE(WaitUntil([&] { return (rows = HistoryRows(s)).size() == 2; }));
    for (size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].job.peerAddress, cases[i].address);
        EXPECT_EQ(rows[i].job.peerPort, ports[i]);
    }
}

// ListenAddress: the service listens on the addresses named and on no other. An entry that is no address is
// told and left out; it never makes the service listen more widely. A list the service cannot listen on
// (no address left, or one this machine does not have) is told as a port in use is, and ends the service.
TEST(NetworkAccessTest, ListenAddressNamesWhereTheServiceListens) {
    const bool ipv6 = testsupport::HasIpv6Loopback();
    const IpAddress v4 = IpAddress::Loopback(false), v6 = IpAddress::Loopback(true);
    struct Case {
        const char* list;
        bool needsIpv6;
        const char* told;  // on standard error; null: nothing
        bool listens;      // false: the service refuses to start
        IpAddress over, notOver;
    } cases[] = {
        {"127.0.0.1", false, nullptr, true, v4, v6},
        {"127.0.0.1, localhost", false, "ListenAddress: \"localhost\" is no address", true, v4, v6},
        {"::1", true, nullptr, true, v6, v4},
        {"::1 0.0.0.0/0", true, "ListenAddress: \"0.0.0.0/0\" is no address", true, v6, v4},
        {"localhost", false, "listens nowhere", false, v4, v6},
        {"192.0.2.1", false, "cannot listen on 192.0.2.1 port", false, v4, v6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        if (c.needsIpv6 && !ipv6) {
            std::printf("[ skipped  ] ListenAddress=%s: this machine has no IPv6 loopback address ::1\n",
                        c.list);
            continue;
        }
        ServiceProcess s;
        s.AddIni(std::string("ListenAddress=") + c.list + "\n");
        s.SetProbeAddress(c.over);
        if (!c.listens) {
            EXPECT_FALSE(s.Start());
            EXPECT_EQ(s.WaitExit(), 2) << "as a port in use ends it";
            EXPECT_NE(s.Stderr().find(c.told), std::string::npos) << s.Stderr();
            if (std::string_view(c.told) == "listens nowhere") {
                EXPECT_NE(s.Stderr().find("ListenAddress: \"localhost\" is no address"), std::string::npos);
            }
            continue;
        }
        ASSERT_TRUE(s.Start()) << s.Stderr();
        if (c.told) {
            EXPECT_NE(s.Stderr().find(c.told), std::string::npos) << s.Stderr();
        }
        EXPECT_FALSE(Client(s.Port(), c.notOver).Connected()) << "listening on " << c.notOver.Text();
        const std::string job = StreamJob(64, 3, 2, 0x11);
        Client client(s.Port(), c.over);
        ASSERT_TRUE(client.Send(job));
        EXPECT_TRUE(client.WaitClosedByServer());
        ASSERT_TRUE(s.WaitSessionEnded(1)) << s.Stderr();
        EXPECT_EQ(s.SessionData(1), job.substr(48));
    }
}

// A list longer than 254 characters is read whole. Cut there, AllowFrom's last entry "126.0.0.0/16" would be
// "126.0.0.0/1", a network that holds 127.0.0.1, and ListenAddress's "127.0.0.12" would be 127.0.0.1.
TEST(NetworkAccessTest, ALongListIsReadWholeNeverCutIntoAWiderOne) {
    // The entries, then blanks up to where a cut at 254 characters would end the last one a character short.
    const auto longList = [](std::string list, const std::string& last) {
        list.append(254 - list.size() - (last.size() - 1), ' ');
        return list + last;
    };
    std::string networks;
    for (int host = 1; host <= 12; ++host) networks += "192.0.2." + std::to_string(host) + ", ";
    const std::string allow = longList(networks, "126.0.0.0/16");
    ASSERT_TRUE(allow.substr(0, 254).ends_with(" 126.0.0.0/1"));
    {
        ServiceProcess s;
        s.AddIni("AllowFrom=" + allow + "\n");
        ASSERT_TRUE(s.Start()) << s.Stderr();
        Client client(s.Port());
        client.Send(StreamJob(64, 3, 2, 0xA12));
        EXPECT_TRUE(client.WaitClosedByServer());
        EXPECT_TRUE(WaitUntil(
            [&] { return s.Stderr().find("Refused a connection from 127.0.0.1") != std::string::npos; }, 5s))
            << s.Stderr();
        EXPECT_EQ(s.SessionCount(), 0) << "a client outside the list printed";
    }
    const std::string listen = longList("127.0.0.13, ", "127.0.0.12");
    ASSERT_TRUE(listen.substr(0, 254).ends_with(" 127.0.0.1"));
    ServiceProcess s;
    s.AddIni("ListenAddress=" + listen + "\n");
    s.SetProbeAddress(*IpAddress::Parse("127.0.0.12"));
    ASSERT_TRUE(s.Start()) << s.Stderr();
    EXPECT_FALSE(Client(s.Port()).Connected()) << "listening on 127.0.0.1, which the list does not name";
    EXPECT_TRUE(Client(s.Port(), *IpAddress::Parse("127.0.0.13")).Connected());
}

// A header of height 0 is refused as a job file with that header is, for the same reason and before the
// printer library is called: no session is opened, and the job is in the history as failed, not printed.
TEST(NetworkHeaderTest, AHeaderOfHeightZeroIsRefusedAsInAFile) {
    ServiceProcess s;
    ASSERT_TRUE(s.Start()) << s.Stderr();
    const std::string empty = StreamJob(100, 0, 4);
    ASSERT_EQ(empty.size(), 48u);
    {
        Client client(s.Port());
        ASSERT_TRUE(client.Send(empty));
        client.ShutdownWrite();
        EXPECT_TRUE(client.WaitClosedByServer());
    }
    testsupport::WriteFile(s.Hot() / "empty.prn", empty);
    std::vector<JobRecord> rows;
    ASSERT_TRUE(WaitUntil([&] {
        rows = HistoryRows(s);
        return rows.size() == 2 && std::none_of(rows.begin(), rows.end(), [](const JobRecord& r) {
                   return r.outcome == JobOutcome::Printing;
               });
    })) << s.Stderr();
    const std::string why = "the header's bytes per line or height is 0";
    for (const JobRecord& row : rows) {
        SCOPED_TRACE(JobSourceName(row.job.source));
        EXPECT_EQ(row.outcome, JobOutcome::Failed);
        EXPECT_EQ(row.reason, why);
        EXPECT_EQ(row.progress.lineSetsSent, 0u);
    }
    EXPECT_EQ(rows[0].job.source, JobSource::Network);
    EXPECT_EQ(rows[0].job.peerAddress, "127.0.0.1");
    EXPECT_EQ(s.SessionCount(), 0) << "the printer library was called";
    EXPECT_NE(s.Stderr().find("Tessarin: A network job was refused: " + why + "."), std::string::npos)
        << s.Stderr();
}
