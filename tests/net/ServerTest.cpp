/*
 * Drives CServer end to end over loopback TCP. A client sends a RipHead header and then raster
 * lines, each line being byteperline times the planes in the low byte of color. Once the server
 * holds the shared PrinterLock, it calls the recording printer library: InitPrinter, StartPrint,
 * one WriteRipData per line, then EndRipData or AbortPrint, posting each job state to the
 * RecordingHost. Tests compare the library's recorded calls and data, the host's posts,
 * adjustments and messages, and the trace. Most end by proving the server still prints a fresh
 * job.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "net/Server.h"
#include "platform/SystemError.h"
#include "support/JobFiles.h"
#include "support/LoopbackClient.h"
#include "support/RecordingHost.h"
#include "support/RecordingLibrary.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::kRecordingPrinter;
using testsupport::LoopbackClient;
using testsupport::RecordingHost;

namespace {

// One post as the tests compare it: state, progress in percent and copy number. The defaulted ==
// lets EXPECT_EQ compare whole vectors of them.
struct PostRecord {
    int32_t state;
    int32_t progress;
    int32_t copy;
    bool operator==(const PostRecord&) const = default;
};

// gtest finds this through argument-dependent lookup, so a failed comparison prints the three
// fields instead of raw bytes.
void PrintTo(const PostRecord& p, std::ostream* os) {
    *os << "{state " << p.state << ", progress " << p.progress << ", copy " << p.copy << "}";
}

// END, CANCEL and FAIL end a job; every other state is on the way to one of them.
bool IsFinal(int32_t state) {
    return state == JOB_OUTPUT_END || state == JOB_OUTPUT_CANCEL || state == JOB_OUTPUT_FAIL;
}

// What the program around the server was told, in the terms these tests compare: each post with what the
// job showed at that moment.
struct Record {
    std::vector<PostRecord> posts;
    std::vector<std::shared_ptr<CPrintJob>> jobs;
    std::vector<std::string> adjustments;
    std::vector<RipHead> heads;
    std::vector<std::string> messages;

    // Keeps only end states, so a test can check that each job ended once and how, whatever
    // progress it posted.
    std::vector<int32_t> FinalStates() const {
        std::vector<int32_t> states;
        for (const PostRecord& p : posts)
            if (IsFinal(p.state)) states.push_back(p.state);
        return states;
    }
};

// Copies everything the host recorded at one moment, so later checks see one consistent set even
// while the server goes on.
Record Snapshot(const RecordingHost& host) {
    Record r{{}, host.Added(), host.Adjustments(), host.Heads(), host.Messages()};
    for (const RecordingHost::Post& p : host.Posts()) r.posts.push_back({p.state, p.progress, p.copy});
    return r;
}

// Leaves the process no free descriptor until it goes out of scope.
class DescriptorShortage {
public:
    // Opening /dev/null returns the lowest free descriptor. Setting the soft limit to that number
    // forbids any descriptor at or above it, and every lower one is already taken, so the next
    // socket or accept fails. For example, if 0 to 9 are open, open returns 10, the limit becomes
    // 10, and nothing more can open. If even that open fails, nothing is lowered and Applied stays
    // false.
    DescriptorShortage() {
        ::getrlimit(RLIMIT_NOFILE, &m_saved);
        const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (lowestFree < 0) return;
        ::close(lowestFree);
        rlimit lowered = m_saved;
        lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
        m_applied = ::setrlimit(RLIMIT_NOFILE, &lowered) == 0;
    }
    ~DescriptorShortage() {
        // The saved limit is restored only if it was lowered.
        if (m_applied) ::setrlimit(RLIMIT_NOFILE, &m_saved);
    }
    DescriptorShortage(const DescriptorShortage&) = delete;
    DescriptorShortage& operator=(const DescriptorShortage&) = delete;

    bool Applied() const { return m_applied; }

private:
    rlimit m_saved{};
    bool m_applied = false;
};

// The stream header from test support, with a fixed signature value.
RipHead Head(uint32_t byteperline, uint32_t height, uint32_t color) {
    return testsupport::StreamHead(byteperline, height, color, 0x4E525054);
}

using Bytes = std::vector<uint8_t>;

Bytes HeadBytes(const RipHead& h) {
    auto a = h.ToBytes();
    return Bytes(a.begin(), a.end());
}

// Bytes that differ from line to line and from job to job, so that a line sent twice or out of place shows.
Bytes Pattern(size_t count, uint8_t seed) {
    // Each byte is the seed plus 31 times its index, plus one for every 251 bytes. The last term
    // keeps the pattern from repeating every 256 bytes, so a misplaced slice of a long job differs
    // from the right one.
    Bytes bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 31 + i / 251);
    return bytes;
}

// Returns count bytes starting at from. Nothing is checked, so the caller keeps both ends within
// the vector.
Bytes Slice(const Bytes& bytes, size_t from, size_t count) {
    return Bytes(bytes.begin() + static_cast<ptrdiff_t>(from),
                 bytes.begin() + static_cast<ptrdiff_t>(from + count));
}

Bytes Concat(const Bytes& a, const Bytes& b) {
    Bytes all = a;
    all.insert(all.end(), b.begin(), b.end());
    return all;
}

// On failure, the errno text tells why the socket refused.
void Send(LoopbackClient& client, const Bytes& bytes) {
    EXPECT_TRUE(client.Send(bytes)) << platform::SystemError::Last().Text();
}

// Every test talks to a server on the loopback interface through the recording printer library, loaded
// here from the same path as the server so that both see the same record.
class ServerTest : public ::testing::Test {
protected:
    // Every test needs the recording library; without it the test stops here with its error.
    void SetUp() override { ASSERT_TRUE(m_lib.State()) << m_lib.Error(); }

    void TearDown() override {
        m_server.reset();  // before the hooks, which may reach into the test, are dropped
        if (m_lib.State()) m_lib->Reset();
    }

    // Any earlier server is destroyed first, so only one exists at a time. Port 0 lets the system
    // pick a free port, read back through Port(), and loopback-only keeps the listener off other
    // interfaces. The receive time-out is how long the server waits for a header or a line before
    // it gives up on the client.
    CServer& Start(std::chrono::milliseconds receiveTimeout = CServer::kDefaultReceiveTimeout) {
        m_server.reset();
        m_server = std::make_unique<CServer>(0, kRecordingPrinter, m_host, m_lock);
        m_server->SetLoopbackOnly(true);
        m_server->SetReceiveTimeout(receiveTimeout);
        std::string error;
        EXPECT_TRUE(m_server->StartServer(error)) << error;
        EXPECT_NE(m_server->Port(), 0);
        return *m_server;
    }

    // Needs a started server; a failed connect adds the errno text.
    LoopbackClient Connect() const {
        LoopbackClient client;
        EXPECT_TRUE(client.Connect(m_server->Port())) << platform::SystemError::Last().Text();
        return client;
    }

    // The server calls the library from its own thread, so the hook is swapped under the library's
    // mutex. Tests use it to act when the first write is made, with n equal to 1.
    void OnWrite(std::function<void(int32_t)> hook) {
        std::lock_guard lock(m_lib->mutex);
        m_lib->onWrite = std::move(hook);
    }

    // Blocks until at least count WriteRipData calls are recorded, and returns false if they do
    // not come.
    bool WaitForWrites(size_t count) { return m_lib.WaitForCalls("WriteRipData", count); }

    // Each write's count argument must match the bytes recorded, so every line is checked both
    // ways.
    std::vector<Bytes> Writes() const {
        std::vector<Bytes> writes;
        for (const RecordedCall& call : m_lib.CallsOf("WriteRipData")) {
            EXPECT_EQ(static_cast<size_t>(call.arg), call.data.size());
            writes.push_back(call.data);
        }
        return writes;
    }

    // The server is still there for the next RIP: a small job prints from start to end.
    void ExpectServesAnotherJob() {
        // An 8-byte line in 2 planes is 16 bytes, and two of them make 32. Earlier steps of the
        // calling test may have left writes in the record, so only the last two are compared, and
        // the job count is measured against the count before.
        const size_t jobsBefore = m_host.Added().size();
        const RipHead head = Head(8, 2, 2);
        const Bytes data = Pattern(32, 0x5A);
        LoopbackClient client = Connect();
        Send(client, Concat(HeadBytes(head), data));
        ASSERT_TRUE(client.WaitClosedByServer());
        const Record r = Snapshot(m_host);
        ASSERT_EQ(r.jobs.size(), jobsBefore + 1);
        EXPECT_EQ(r.jobs.back()->GetStatus(), JOB_OUTPUT_END);
        const std::vector<Bytes> writes = Writes();
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[writes.size() - 2], Slice(data, 0, 16));
        EXPECT_EQ(writes.back(), Slice(data, 16, 16));
    }

    testsupport::TraceCapture m_trace;
    testsupport::RecordingLibrary m_lib;
    RecordingHost m_host;
    std::shared_ptr<PrinterLock> m_lock = std::make_shared<PrinterLock>();
    std::unique_ptr<CServer> m_server;
};

using Entries = std::vector<std::string>;

}  // namespace

TEST_F(ServerTest, PrintsAJobLineByLineAsItArrives) {
    CServer& server = Start();
    // 100 bytes in 4 planes make a 400-byte line, so 800 bytes give exactly two writes of 400.
    const RipHead head = Head(100, 2, 4);
    const Bytes data = Pattern(800, 1);
    LoopbackClient client = Connect();
    Send(client, Concat(HeadBytes(head), data));

    ASSERT_TRUE(client.WaitClosedByServer());
    EXPECT_FALSE(server.IsBusy());
    EXPECT_EQ(m_lib->Entries(),
              (Entries{"InitPrinter", "StartPrint", "WriteRipData", "WriteRipData", "EndRipData"}));
    EXPECT_EQ(m_lib->Calls().front().arg, 1);
    EXPECT_EQ(Writes(), (std::vector<Bytes>{Slice(data, 0, 400), Slice(data, 400, 400)}));

    const Record r = Snapshot(m_host);
    ASSERT_EQ(r.jobs.size(), 1u);
    EXPECT_EQ(r.jobs[0]->GetName(), kNetworkJobName);
    EXPECT_EQ(r.jobs[0]->GetCopies(), 1);
    // The row made when the header was complete learns first that the job now prints.
    EXPECT_EQ(r.posts,
              (std::vector<PostRecord>{
                  {JOB_OUTPUT, 0, 1}, {JOB_OUTPUT, 50, 1}, {JOB_OUTPUT, 100, 1}, {JOB_OUTPUT_END, 100, 1}}));
    // A job that ends normally, or fails after it started, closes its adjustments with End(save);
    // a cancelled job closes with plain End.
    EXPECT_EQ(r.adjustments, (Entries{"Begin", "End(save)"}));
    ASSERT_EQ(r.heads.size(), 1u);
    EXPECT_EQ(r.heads[0].color, 4u);
    EXPECT_TRUE(r.messages.empty());
    EXPECT_TRUE(m_trace.Contains("Start to print"));
}

TEST_F(ServerTest, HeaderIsDerivedForTheStreamAndOtherwisePassedOnUnchanged) {
    Start();
    RipHead sent = Head(3, 1, 0x104);  // only the low byte counts planes over TCP
    sent.width = 10;
    sent.fpaperwidth = 999;
    sent.bit = 77;
    sent.reserved = {0xDEADBEEF, 7, 0xFFFFFFFF};
    // Only three fields change: fpaperwidth becomes 0, color keeps its low byte, and bit is
    // recomputed in whole numbers as byteperline times 8 over width, 24 over 10 giving 2.
    // Everything else, the reserved words included, must reach StartPrint and the host byte for
    // byte.
    RipHead expected = sent;
    expected.fpaperwidth = 0;
    expected.color = 4;
    expected.bit = 3 * 8 / 10;
    // One line of 3 bytes in 4 planes: 12 bytes and one write.
    const Bytes data = Pattern(12, 9);

    LoopbackClient client = Connect();
    Send(client, Concat(HeadBytes(sent), data));
    ASSERT_TRUE(client.WaitClosedByServer());

    const std::vector<RecordedCall> calls = m_lib->Calls();
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[1].entry, "StartPrint");
    EXPECT_EQ(calls[1].data, HeadBytes(expected));
    EXPECT_EQ(Writes(), std::vector<Bytes>{data});
    const Record r = Snapshot(m_host);
    ASSERT_EQ(r.heads.size(), 1u);
    EXPECT_EQ(r.heads[0], expected);
    EXPECT_TRUE(m_trace.Contains("color = 4, height = 1, width = 10, xdpi = 720, ydpi = 1440"));
}

TEST_F(ServerTest, AssemblesHeaderAndLinesAcrossSegments) {
    Start();
    const RipHead head = Head(100, 2, 4);
    // The header is 48 bytes. The first send stops inside it, and the second completes it and
    // carries 550 data bytes: one 400-byte line and 150 bytes of the next. The last two sends
    // finish that line in pieces of 100 and 150.
    const Bytes header = HeadBytes(head);
    // Each piece is sent once the server has had what came before and is about to wait for more. Where it
    // stands exactly cannot be seen from here, so several jobs make sure some pieces arrive on their own.
    for (int job = 0; job < 20; ++job) {
        SCOPED_TRACE(job);
        // Reset leaves only this job's lines in Writes.
        m_lib->Reset();
        const Bytes data = Pattern(800, static_cast<uint8_t>(job));
        LoopbackClient client = Connect();
        Send(client, Slice(header, 0, 10));
        // The trace is not cleared between jobs, so this waits for the job's own connect line,
        // counting job plus one; the double space must match the server's text.
        ASSERT_TRUE(m_trace.WaitFor("Connect to  a client", static_cast<size_t>(job + 1)));
        Send(client, Concat(Slice(header, 10, 38), Slice(data, 0, 550)));
        // Waits until this job has posted 50 percent, its first line written, before sending the
        // rest, so the later pieces arrive while the server waits inside a line.
        ASSERT_TRUE(m_host.WaitFor([&] {
            const std::vector<PostRecord> posts = Snapshot(m_host).posts;
            return std::count(posts.begin(), posts.end(), PostRecord{JOB_OUTPUT, 50, 1}) > job;
        }));
        Send(client, Slice(data, 550, 100));
        Send(client, Slice(data, 650, 150));

        ASSERT_TRUE(client.WaitClosedByServer());
        EXPECT_EQ(Writes(), (std::vector<Bytes>{Slice(data, 0, 400), Slice(data, 400, 400)}));
    }
    EXPECT_EQ(Snapshot(m_host).FinalStates(), std::vector<int32_t>(20, JOB_OUTPUT_END));
}

TEST_F(ServerTest, ClientsConnectingTogetherAreServedOneAfterTheOther) {
    Start();
    const RipHead head = Head(50, 2, 2);
    const Bytes a = Pattern(200, 10), b = Pattern(200, 20);

    LoopbackClient first = Connect();
    Send(first, Concat(HeadBytes(head), Slice(a, 0, 100)));
    ASSERT_TRUE(WaitForWrites(1));
    // The second client connects and sends its whole job while the first is between lines. The
    // first still gets both its writes before any of the second's, and each job has its own
    // InitPrinter and EndRipData.
    LoopbackClient second = Connect();
    Send(second, Concat(HeadBytes(head), b));
    Send(first, Slice(a, 100, 100));

    ASSERT_TRUE(first.WaitClosedByServer());
    ASSERT_TRUE(second.WaitClosedByServer());
    EXPECT_EQ(m_lib->Entries(),
              (Entries{"InitPrinter", "StartPrint", "WriteRipData", "WriteRipData", "EndRipData",
                       "InitPrinter", "StartPrint", "WriteRipData", "WriteRipData", "EndRipData"}));
    EXPECT_EQ(Writes(), (std::vector<Bytes>{Slice(a, 0, 100), Slice(a, 100, 100), Slice(b, 0, 100),
                                            Slice(b, 100, 100)}));
    EXPECT_EQ(Snapshot(m_host).FinalStates(), (std::vector<int32_t>{JOB_OUTPUT_END, JOB_OUTPUT_END}));
}

TEST_F(ServerTest, ClientClosingInsideTheHeaderLeavesNoJob) {
    Start();
    LoopbackClient client = Connect();
    // 20 of the 48 header bytes, then a half-close. The server reads the end before a full header
    // and drops the connection with no job and no library call.
    Send(client, Slice(HeadBytes(Head(100, 2, 4)), 0, 20));
    ASSERT_TRUE(client.ShutdownWrite());

    ASSERT_TRUE(client.WaitClosedByServer());
    EXPECT_TRUE(m_trace.WaitFor("recv() failed, connection closed prematurely"));
    EXPECT_TRUE(m_lib->Calls().empty());
    EXPECT_TRUE(Snapshot(m_host).jobs.empty());
    ExpectServesAnotherJob();
}

TEST_F(ServerTest, UnusableHeadersAreRefusedBeforeThePrinterIsTouched) {
    struct Case {
        const char* name;
        RipHead head;
        HeadError why;
    };
    RipHead noWidth = Head(100, 2, 4);
    noWidth.width = 0;
    // A line is byteperline times planes, so 64 MiB plus 1 times 4 is 4 bytes over 256 MiB. A
    // height of 0 is reported as ZeroLineBytes, and a color of 0x100 has no plane in its low byte.
    // Each case must leave the library untouched and create no job row, yet still tell the
    // operator why.
    const Case cases[] = {
        {"width 0", noWidth, HeadError::ZeroWidth},
        {"byteperline 0", Head(0, 2, 4), HeadError::ZeroLineBytes},
        {"height 0: no line to print", Head(100, 0, 4), HeadError::ZeroLineBytes},
        {"no plane in the low byte of color", Head(100, 2, 0x100), HeadError::ZeroPlanes},
        {"one line beyond 256 MiB", Head((64u << 20) + 1, 2, 4), HeadError::LineTooLarge},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoopbackClient client = Connect();
        Send(client, Concat(HeadBytes(c.head), Pattern(64, 0)));
        EXPECT_TRUE(client.WaitClosedByServer());
        EXPECT_TRUE(m_trace.WaitFor(HeadErrorText(c.why)));
        EXPECT_TRUE(m_lib->Calls().empty());
        EXPECT_TRUE(Snapshot(m_host).jobs.empty());
        const auto messages = Snapshot(m_host).messages;
        ASSERT_FALSE(messages.empty()) << "the operator hears why the RIP's job went nowhere";
        EXPECT_NE(messages.back().find(HeadErrorText(c.why)), std::string::npos) << messages.back();
    }
    ExpectServesAnotherJob();
}

TEST_F(ServerTest, PrinterRefusingToStartFailsTheJobAndSaysSo) {
    struct Case {
        const char* name;
        int32_t initResult, startResult;
        Entries calls;
    } cases[] = {
        {"InitPrinter refuses", 0, 1, {"InitPrinter"}},
        {"StartPrint refuses", 1, 0, {"InitPrinter", "StartPrint", "AbortPrint"}},
    };
    Start();
    // When InitPrinter refuses, nothing more is called; when StartPrint refuses, AbortPrint
    // follows. Either way the job row exists and fails, and no adjustment begins.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_lib->Reset();
        {
            std::lock_guard lock(m_lib->mutex);
            m_lib->initResult = c.initResult;
            m_lib->startResult = c.startResult;
        }
        LoopbackClient client = Connect();
        Send(client, Concat(HeadBytes(Head(10, 1, 1)), Pattern(10, 0)));
        EXPECT_TRUE(client.WaitClosedByServer());
        EXPECT_EQ(m_lib->Entries(), c.calls);
        const Record r = Snapshot(m_host);
        ASSERT_FALSE(r.jobs.empty());
        EXPECT_EQ(r.jobs.back()->GetStatus(), JOB_OUTPUT_FAIL);
        EXPECT_TRUE(r.adjustments.empty());
        ASSERT_FALSE(r.messages.empty()) << "a job the printer would not start is not dropped silently";
        EXPECT_NE(r.messages.back().find("did not start"), std::string::npos) << r.messages.back();
    }
}

TEST_F(ServerTest, JobCutShortFailsAloneAndTheServerServesTheNextClient) {
    struct Case {
        const char* name;
        bool reset;  // the RIP's end: an orderly close, or a reset
        const char* cause;
    } cases[] = {
        {"closed", false, "closed the connection after 1 of 3 raster lines"},
        {"reset", true, "failed"},
    };
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_lib->Reset();
        m_host.Clear();
        const Bytes data = Pattern(300, 4);
        LoopbackClient client = Connect();
        // Head(50, 3, 2) makes three 100-byte lines; 150 bytes are one full line and half the
        // next. A close is reported with the count of complete lines, a reset only as a failure.
        Send(client, Concat(HeadBytes(Head(50, 3, 2)), Slice(data, 0, 150)));
        ASSERT_TRUE(WaitForWrites(1));
        if (c.reset) {
            ASSERT_TRUE(client.Reset());
        } else {
            ASSERT_TRUE(client.ShutdownWrite());
        }

        ASSERT_TRUE(m_host.WaitForState(JOB_OUTPUT_FAIL));
        // Only after an orderly close does the test wait for the server's own close; after a reset
        // the client socket is already broken.
        if (!c.reset) {
            EXPECT_TRUE(client.WaitClosedByServer());
        }
        // The message is waited for on its own, apart from the FAIL post.
        ASSERT_TRUE(m_host.WaitFor([&] { return !m_host.Messages().empty(); }));
        EXPECT_EQ(m_lib->Entries(), (Entries{"InitPrinter", "StartPrint", "WriteRipData", "AbortPrint"}));
        const Record r = Snapshot(m_host);
        EXPECT_EQ(r.FinalStates(), std::vector<int32_t>{JOB_OUTPUT_FAIL});
        EXPECT_EQ(r.adjustments, (Entries{"Begin", "End(save)"}));
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_NE(r.messages[0].find(kNetworkJobName), std::string::npos) << r.messages[0];
        EXPECT_NE(r.messages[0].find(c.cause), std::string::npos) << r.messages[0];
        ExpectServesAnotherJob();
    }
}

TEST_F(ServerTest, ClientThatStopsSendingIsGivenUpAfterTheReceiveTimeout) {
    Start(200ms);
    const RipHead head = Head(50, 3, 2);

    // Inside the header: the connection is simply closed.
    LoopbackClient early = Connect();
    // 10 header bytes, then silence: the server closes after the 200 ms time-out. The 190 ms lower
    // bound allows 10 ms of timing slack.
    Send(early, Slice(HeadBytes(head), 0, 10));
    auto sent = Clock::now();
    ASSERT_TRUE(early.WaitClosedByServer());
    EXPECT_GE(Clock::now() - sent, 190ms);
    EXPECT_TRUE(m_lib->Calls().empty());
    EXPECT_TRUE(Snapshot(m_host).jobs.empty());

    // Inside the job: the job fails and the printer is given back.
    LoopbackClient late = Connect();
    Send(late, Concat(HeadBytes(head), Pattern(130, 5)));
    sent = Clock::now();
    ASSERT_TRUE(late.WaitClosedByServer());
    EXPECT_GE(Clock::now() - sent, 190ms);
    EXPECT_EQ(m_lib->Entries(), (Entries{"InitPrinter", "StartPrint", "WriteRipData", "AbortPrint"}));
    const Record r = Snapshot(m_host);
    EXPECT_EQ(r.FinalStates(), std::vector<int32_t>{JOB_OUTPUT_FAIL});
    ASSERT_EQ(r.messages.size(), 1u);
    EXPECT_NE(r.messages[0].find("did not complete raster line 2 of 3 within 200 ms"), std::string::npos)
        << r.messages[0];
    ExpectServesAnotherJob();
}

TEST_F(ServerTest, PrinterLibraryFailureFailsTheJobAndAbortsTheSession) {
    struct Case {
        const char* name;
        int32_t writeFailAt;  // 0: no WriteRipData fails
        int32_t writeResult;
        int32_t endResult;
        Entries calls;
    } cases[] = {
        {"WriteRipData negative", 1, -1, 1, {"InitPrinter", "StartPrint", "WriteRipData", "AbortPrint"}},
        {"WriteRipData 0",
         2,
         0,
         1,
         {"InitPrinter", "StartPrint", "WriteRipData", "WriteRipData", "AbortPrint"}},
        {"EndRipData 0",
         0,
         1,
         0,
         {"InitPrinter", "StartPrint", "WriteRipData", "WriteRipData", "WriteRipData", "EndRipData",
          "AbortPrint"}},
    };
    // writeFailAt counts WriteRipData calls from 1. In the first case the first write returns -1
    // and AbortPrint follows at once; in the second, the second write returns 0. In the third, all
    // three writes succeed, yet EndRipData returning 0 still fails the job and is followed by
    // AbortPrint.
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_lib->Reset();
        m_host.Clear();
        {
            std::lock_guard lock(m_lib->mutex);
            m_lib->writeFailAt = c.writeFailAt;
            // writeResult is set only where a write is meant to fail.
            if (c.writeFailAt) m_lib->writeResult = c.writeResult;
            m_lib->endResult = c.endResult;
        }
        LoopbackClient client = Connect();
        Send(client, Concat(HeadBytes(Head(50, 3, 2)), Pattern(300, 6)));

        ASSERT_TRUE(client.WaitClosedByServer());
        ASSERT_TRUE(m_host.WaitForState(JOB_OUTPUT_FAIL));
        EXPECT_EQ(m_lib->Entries(), c.calls);
        const Record r = Snapshot(m_host);
        EXPECT_EQ(r.FinalStates(), std::vector<int32_t>{JOB_OUTPUT_FAIL});
        EXPECT_EQ(r.adjustments, (Entries{"Begin", "End(save)"}));
        EXPECT_EQ(r.messages.size(), 1u);
    }
    {
        std::lock_guard lock(m_lib->mutex);
        // EndRipData must succeed again for the closing job.
        m_lib->endResult = 1;
    }
    ExpectServesAnotherJob();
}

TEST_F(ServerTest, CancelAbortsAtTheNextLine) {
    Start();
    // The hook cancels the job while its first write is made. The server notices at the next line,
    // so exactly one write precedes AbortPrint, and progress stays at 33, one line of three in
    // whole percent.
    OnWrite([this](int32_t n) {
        if (n == 1) m_host.FirstAdded()->Cancel();
    });
    LoopbackClient client = Connect();
    Send(client, Concat(HeadBytes(Head(50, 3, 2)), Pattern(300, 7)));

    ASSERT_TRUE(client.WaitClosedByServer());
    EXPECT_EQ(m_lib->Entries(), (Entries{"InitPrinter", "StartPrint", "WriteRipData", "AbortPrint"}));
    const Record r = Snapshot(m_host);
    EXPECT_EQ(r.posts,
              (std::vector<PostRecord>{{JOB_OUTPUT, 0, 1}, {JOB_OUTPUT, 33, 1}, {JOB_OUTPUT_CANCEL, 33, 1}}));
    EXPECT_EQ(r.adjustments, (Entries{"Begin", "End"}));
    EXPECT_TRUE(r.messages.empty());
}

// A job whose header is complete has its row at once, waiting, with the client's address, while the
// printer is busy; a cancel while it waits ends it without touching the printer.
TEST_F(ServerTest, AJobWaitingForThePrinterHasItsRowAndCanBeCancelled) {
    Start();
    ASSERT_TRUE(m_lock->Acquire(nullptr));
    LoopbackClient client = Connect();
    Send(client, Concat(HeadBytes(Head(50, 3, 2)), Pattern(150, 9)));
    ASSERT_TRUE(m_host.WaitFor([&] { return m_host.FirstAdded() != nullptr; }));
    const auto job = m_host.FirstAdded();
    EXPECT_EQ(job->GetStatus(), JOB_WAIT);
    EXPECT_TRUE(job->Client().starts_with("127.0.0.1:")) << job->Client();
    job->Cancel();
    EXPECT_TRUE(m_host.WaitForState(job, JOB_OUTPUT_CANCEL));
    m_lock->Unlock();
    EXPECT_TRUE(client.WaitClosedByServer());
    EXPECT_TRUE(m_lib->Calls().empty());
    ExpectServesAnotherJob();
}

TEST_F(ServerTest, CancelReachesAJobWaitingForData) {
    Start();  // the default minute of patience with a silent RIP: only the cancel can end this job
    LoopbackClient client = Connect();
    // 120 bytes are one line and 20 bytes of the next, so after the first write the server waits
    // for data under the minute-long default.
    Send(client, Concat(HeadBytes(Head(50, 3, 2)), Pattern(120, 8)));
    ASSERT_TRUE(WaitForWrites(1));
    m_host.FirstAdded()->Cancel();

    ASSERT_TRUE(client.WaitClosedByServer());
    EXPECT_EQ(m_lib->Entries(), (Entries{"InitPrinter", "StartPrint", "WriteRipData", "AbortPrint"}));
    EXPECT_EQ(Snapshot(m_host).FinalStates(), std::vector<int32_t>{JOB_OUTPUT_CANCEL});
}

TEST_F(ServerTest, PauseRestsBetweenLinesUntilResumed) {
    Start();
    // The job is paused while its first write is made.
    OnWrite([this](int32_t n) {
        if (n == 1) m_host.FirstAdded()->Pause();
    });
    LoopbackClient client = Connect();
    Send(client, Concat(HeadBytes(Head(50, 3, 2)), Pattern(300, 11)));

    ASSERT_TRUE(m_host.WaitForState(JOB_PAUSE));
    // The pause takes effect before the second line: PausePrint follows the first write, and
    // nothing is written while paused.
    EXPECT_EQ(m_lib->Entries(), (Entries{"InitPrinter", "StartPrint", "WriteRipData", "PausePrint"}));
    m_host.FirstAdded()->Resume();

    ASSERT_TRUE(client.WaitClosedByServer());
    EXPECT_EQ(m_lib->Entries(), (Entries{"InitPrinter", "StartPrint", "WriteRipData", "PausePrint",
                                         "ResumePrint", "WriteRipData", "WriteRipData", "EndRipData"}));
    const Record r = Snapshot(m_host);
    // Resuming posts JOB_OUTPUT again at the same 33 percent before progress moves on to 66 and
    // 100.
    EXPECT_EQ(r.posts, (std::vector<PostRecord>{{JOB_OUTPUT, 0, 1},
                                                {JOB_OUTPUT, 33, 1},
                                                {JOB_PAUSE, 33, 1},
                                                {JOB_OUTPUT, 33, 1},
                                                {JOB_OUTPUT, 66, 1},
                                                {JOB_OUTPUT, 100, 1},
                                                {JOB_OUTPUT_END, 100, 1}}));
    // Begin is recorded at the start and again at the resume, and End(save) once at the end.
    EXPECT_EQ(r.adjustments, (Entries{"Begin", "Begin", "End(save)"}));
}

TEST_F(ServerTest, CancelWhilePausedAbortsWithoutResuming) {
    Start();
    OnWrite([this](int32_t n) {
        if (n == 1) m_host.FirstAdded()->Pause();
    });
    LoopbackClient client = Connect();
    Send(client, Concat(HeadBytes(Head(50, 3, 2)), Pattern(300, 12)));
    ASSERT_TRUE(m_host.WaitForState(JOB_PAUSE));
    m_host.FirstAdded()->Cancel();

    ASSERT_TRUE(client.WaitClosedByServer());
    // Cancelling a paused job goes straight to AbortPrint, with no ResumePrint first, and closes
    // with plain End.
    EXPECT_EQ(m_lib->Entries(),
              (Entries{"InitPrinter", "StartPrint", "WriteRipData", "PausePrint", "AbortPrint"}));
    const Record r = Snapshot(m_host);
    EXPECT_EQ(r.FinalStates(), std::vector<int32_t>{JOB_OUTPUT_CANCEL});
    EXPECT_EQ(r.adjustments, (Entries{"Begin", "End"}));
}

TEST_F(ServerTest, PrinterLockIsHeldFromInitPrinterToTheEndOfTheJob) {
    Start();
    // An Acquire whose give-up test always says yes does not wait. It returns false while the lock
    // is held and true once it is free.
    const auto giveUp = [] { return true; };
    const RipHead head = Head(50, 2, 2);
    const Bytes data = Pattern(200, 13);

    // Someone else prints: the network job waits with the printer untouched.
    ASSERT_TRUE(m_lock->Acquire(nullptr));
    LoopbackClient client = Connect();
    Send(client, Concat(HeadBytes(head), Slice(data, 0, 100)));
    // The signature trace marks the header as parsed. For the next 300 ms the library must see no
    // call at all while the test holds the lock.
    ASSERT_TRUE(m_trace.WaitFor("signature = "));
    {
        std::unique_lock lock(m_lib->mutex);
        EXPECT_FALSE(m_lib->changed.wait_for(lock, 300ms, [&] { return !m_lib->calls.empty(); }));
    }
    m_lock->Unlock();

    // Now the network job prints, and holds the printer until it ends.
    ASSERT_TRUE(WaitForWrites(1));
    // While the job prints it holds the lock; after its end the lock is free again.
    EXPECT_FALSE(m_lock->Acquire(giveUp));
    Send(client, Slice(data, 100, 100));
    ASSERT_TRUE(client.WaitClosedByServer());
    EXPECT_EQ(Snapshot(m_host).FinalStates(), std::vector<int32_t>{JOB_OUTPUT_END});
    ASSERT_TRUE(m_lock->Acquire(giveUp));
    m_lock->Unlock();
}

TEST_F(ServerTest, StopEndsTheServerWithinASecondWhateverItWaitsFor) {
    enum Waiting { ForAClient, InsideTheHeader, ForThePrinter, ForALine, WhilePaused };
    const RipHead head = Head(50, 3, 2);
    // For each place the server can be waiting, Stop must return within a second. Only jobs that
    // reached the printer call AbortPrint; a job waiting for the lock is cancelled untouched, and
    // where no header was complete there is no job at all.
    for (Waiting waiting : {ForAClient, InsideTheHeader, ForThePrinter, ForALine, WhilePaused}) {
        SCOPED_TRACE(static_cast<int>(waiting));
        m_lib->Reset();
        m_host.Clear();
        m_trace.Clear();
        CServer& server = Start();
        LoopbackClient client;
        // For ForAClient the client stays unconnected, so the close check below is skipped.
        if (waiting != ForAClient) client = Connect();
        if (waiting == InsideTheHeader) {
            Send(client, Slice(HeadBytes(head), 0, 10));
            ASSERT_TRUE(m_trace.WaitFor("Connect to  a client"));
        } else if (waiting == ForThePrinter) {
            ASSERT_TRUE(m_lock->Acquire(nullptr));
            Send(client, HeadBytes(head));
            ASSERT_TRUE(m_trace.WaitFor("signature = "));
        } else if (waiting == ForALine) {
            Send(client, Concat(HeadBytes(head), Pattern(120, 14)));
            ASSERT_TRUE(WaitForWrites(1));
        } else if (waiting == WhilePaused) {
            OnWrite([this](int32_t n) {
                if (n == 1) m_host.FirstAdded()->Pause();
            });
            Send(client, Concat(HeadBytes(head), Pattern(300, 14)));
            ASSERT_TRUE(m_host.WaitForState(JOB_PAUSE));
        }

        const auto begin = Clock::now();
        server.Stop();
        EXPECT_LT(Clock::now() - begin, 1s);
        // The lock is released only after Stop, so Stop is timed while the job still waits for it.
        if (waiting == ForThePrinter) m_lock->Unlock();

        if (client.Connected()) {
            EXPECT_TRUE(client.WaitClosedByServer());
        }
        const Record r = Snapshot(m_host);
        if (waiting == ForALine || waiting == WhilePaused) {
            Entries expected{"InitPrinter", "StartPrint", "WriteRipData", "AbortPrint"};
            // PausePrint goes just before AbortPrint, the last entry.
            if (waiting == WhilePaused) expected.insert(expected.end() - 1, "PausePrint");
            EXPECT_EQ(m_lib->Entries(), expected);
            EXPECT_EQ(r.FinalStates(), std::vector<int32_t>{JOB_OUTPUT_CANCEL});
            EXPECT_EQ(r.adjustments, (Entries{"Begin", "End"}));
        } else if (waiting == ForThePrinter) {
            // Its row came with its header; the stop ends it before it reached the printer.
            EXPECT_TRUE(m_lib->Calls().empty());
            EXPECT_EQ(r.FinalStates(), std::vector<int32_t>{JOB_OUTPUT_CANCEL});
        } else {
            EXPECT_TRUE(m_lib->Calls().empty());
            EXPECT_TRUE(r.jobs.empty());
        }
    }
}

TEST_F(ServerTest, FailedAcceptIsRetriedAtAGentlePace) {
    CServer& server = Start();
    LoopbackClient client;  // its descriptor made before the shortage
    ASSERT_TRUE(client);
    {
        DescriptorShortage shortage;
        // Without a lowered limit, accept would not fail and the test cannot run.
        ASSERT_TRUE(shortage.Applied());
        ASSERT_TRUE(client.Connect(server.Port()));
        ASSERT_TRUE(m_trace.WaitFor("accept() failed"));
        const auto first = Clock::now();
        // The pending connection makes accept fail again and again. Four failures, three gaps
        // after the first, taking at least 150 ms means the server waits between tries instead of
        // spinning.
        ASSERT_TRUE(m_trace.WaitFor("accept() failed", 4));
        EXPECT_GE(Clock::now() - first, 150ms);
    }
    // Once the limit is restored, the same pending connection is accepted and its job prints: two
    // 10-byte lines of one plane.
    const Bytes data = Pattern(20, 15);
    Send(client, Concat(HeadBytes(Head(10, 2, 1)), data));
    ASSERT_TRUE(client.WaitClosedByServer());
    EXPECT_EQ(Snapshot(m_host).FinalStates(), std::vector<int32_t>{JOB_OUTPUT_END});
    EXPECT_EQ(Writes(), (std::vector<Bytes>{Slice(data, 0, 10), Slice(data, 10, 10)}));
}

TEST_F(ServerTest, StartServerReportsAnUnusableLibraryAndGivesThePortBack) {
    struct Case {
        const char* name;
        std::filesystem::path library;
        const char* mentioned;
    } cases[] = {
        {"no library configured", "", "path is empty"},
        {"library missing", kRecordingPrinter.parent_path() / "NoSuchPrinter.so", "NoSuchPrinter.so"},
    };
    // With no library or a missing one, StartServer fails and names the cause, yet the port was
    // bound, since Port is not 0. A connect there must be refused, so the listener is closed
    // rather than left with a backlog.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CServer server(0, c.library, m_host, m_lock);
        server.SetLoopbackOnly(true);
        std::string error;
        EXPECT_FALSE(server.StartServer(error));
        EXPECT_NE(error.find(c.mentioned), std::string::npos) << error;
        ASSERT_NE(server.Port(), 0);
        // A RIP is refused at once rather than left waiting in a backlog nobody accepts from.
        EXPECT_FALSE(LoopbackClient(server.Port()).Connected());
    }
    EXPECT_TRUE(m_trace.Contains("打印机DLL路径为空"));
}

TEST_F(ServerTest, StartServerReportsAPortInUse) {
    CServer& first = Start();
    // A second server on the first one's port fails at bind(), and the error names the port; the
    // first keeps serving.
    CServer second(first.Port(), kRecordingPrinter, m_host, m_lock);
    second.SetLoopbackOnly(true);
    std::string error;
    EXPECT_FALSE(second.StartServer(error));
    EXPECT_NE(error.find(std::to_string(first.Port())), std::string::npos) << error;
    EXPECT_NE(error.find("bind()"), std::string::npos) << error;
    ExpectServesAnotherJob();
}

// ListenAddress: the server listens on the addresses named, each on the one port, and on no other; a list it
// cannot listen on in full is refused whole, naming the address, and a list without a usable address
// listens nowhere rather than everywhere.
TEST_F(ServerTest, ListensOnTheNamedAddressesOnly) {
    // Whether ::1 works decides which cases can run and whether reaching the server over IPv6 is
    // checked at all.
    const bool ipv6 = testsupport::HasIpv6Loopback();
    const platform::IpAddress v4 = platform::IpAddress::Loopback(false),
                              v6 = platform::IpAddress::Loopback(true);
    struct Case {
        const char* list;
        bool needsIpv6;
        const char* refused;  // what the error names; null: the server starts
        bool over4, over6;    // the server is reached over 127.0.0.1, over ::1
    } cases[] = {
        {"127.0.0.1", false, nullptr, true, false},
        {"::1", true, nullptr, false, true},
        {"127.0.0.1, ::1 127.0.0.1", true, nullptr, true, true},
        {"192.0.2.1", false,
         "cannot listen on 192.0.2.1 port 0: bind() failed: the address is not one of this machine's", false,
         false},
        {"127.0.0.1 192.0.2.1", false, "192.0.2.1", false, false},
        {"localhost", false, "listens nowhere: ListenAddress names no address", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list);
        if (c.needsIpv6 && !ipv6) {
            // Printed in gtest's own format, so the skipped case shows while the others run.
            std::printf("[ skipped  ] ListenAddress %s: this machine has no IPv6 loopback address ::1\n",
                        c.list);
            continue;
        }
        std::vector<std::string> problems;
        CServer server(0, kRecordingPrinter, m_host, m_lock);
        server.SetListenAddresses(CListenAddresses::Parse(c.list, problems));
        std::string error;
        const bool started = server.StartServer(error);
        if (c.refused) {
            EXPECT_FALSE(started);
            EXPECT_NE(error.find(c.refused), std::string::npos) << error;
            continue;
        }
        ASSERT_TRUE(started) << error;
        EXPECT_TRUE(problems.empty());
        // The server must answer over exactly the families named and refuse the other.
        EXPECT_EQ(LoopbackClient(server.Port(), v4).Connected(), c.over4);
        if (ipv6) {
            EXPECT_EQ(LoopbackClient(server.Port(), v6).Connected(), c.over6);
        }
    }
    std::vector<std::string> problems;
    const CListenAddresses bad =
        CListenAddresses::Parse("127.0.0.1, localhost 10.0.0.1:9100 ::1%lo", problems);
    EXPECT_EQ(bad.Addresses(), std::vector<platform::IpAddress>{v4});
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find("ListenAddress: \"localhost\" is no address"), std::string::npos)
        << problems[0];
}

TEST_F(ServerTest, RandomStreamsNeverUpsetTheServer) {
    Start();
    // A fixed seed makes any failure repeat on the next run.
    std::mt19937 random(20240611);
    const auto randomBytes = [&](size_t count) {
        Bytes bytes(count);
        for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
        return bytes;
    };
    for (int session = 0; session < 300; ++session) {
        Bytes stream;
        if (random() % 2 == 0) {
            stream = randomBytes(random() % 120);
        } else {
            // Plausible enough to start a job now and then; the data rarely matches what it announces.
            RipHead head = Head(1 + random() % 64, random() % 6, random() % 5 | (random() % 3) << 8);
            head.width = random() % 4 == 0 ? 0 : 1 + random() % 512;
            const uint64_t announced = uint64_t{head.byteperline} * (head.color & 0xFF) * head.height;
            stream = Concat(HeadBytes(head), randomBytes(random() % (announced + 40)));
        }
        LoopbackClient client = Connect();
        client.Send(stream);  // the server may have closed already
        // The half-close ends any job still waiting for data.
        client.ShutdownWrite();
        ASSERT_TRUE(client.WaitClosedByServer()) << "session " << session;
    }
    const Record r = Snapshot(m_host);
    // At least one random header must have started a job, and each job ended as END or FAIL, never
    // left waiting or cancelled.
    EXPECT_FALSE(r.jobs.empty());
    for (const auto& job : r.jobs) {
        EXPECT_TRUE(job->GetStatus() == JOB_OUTPUT_END || job->GetStatus() == JOB_OUTPUT_FAIL)
            << job->GetStatus();
    }
    ExpectServesAnotherJob();
}

namespace {

// How a connection ended as the client saw it, once it had read everything the server sent.
enum class End { Orderly, Reset, Open };

End WaitForEnd(LoopbackClient& client, std::chrono::milliseconds timeout = 10s) {
    // Reads and discards what the server sends until recv returns 0, an orderly close, or fails
    // with ECONNRESET, a reset. Other errors only loop again, and a poll time-out or error ends
    // the wait as Open. The remaining time is rounded up so the last poll does not become a 0 ms
    // busy poll.
    const auto deadline = Clock::now() + timeout;
    uint8_t sink[256];
    while (Clock::now() < deadline) {
        pollfd pfd{client.Native(), POLLIN, 0};
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = ::recv(client.Native(), sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0) return End::Orderly;
        if (n < 0 && errno == ECONNRESET) return End::Reset;
    }
    return End::Open;
}

// Sends one byte at a time, `pause` apart, until every byte is out or the server has closed.
void Trickle(LoopbackClient& client, const Bytes& bytes, std::chrono::milliseconds pause) {
    for (uint8_t byte : bytes) {
        // A failed send means the server closed, so the trickle stops there.
        if (!client.Send(&byte, 1)) return;
        std::this_thread::sleep_for(pause);
    }
}

}  // namespace

TEST_F(ServerTest, SilentAndTricklingConnectionsDoNotHoldUpAGoodClient) {
    Start();  // a minute of patience: only reading side by side lets the good client through in time
    std::vector<LoopbackClient> silent;
    // Five connections that send nothing and one stuck inside its header all occupy the server
    // before the good client arrives.
    for (int i = 0; i < 5; ++i) silent.push_back(Connect());
    LoopbackClient trickler = Connect();
    Send(trickler, Slice(HeadBytes(Head(50, 2, 2)), 0, 7));
    ASSERT_TRUE(m_trace.WaitFor("Connect to  a client", 6));

    const auto begin = Clock::now();
    const Bytes data = Pattern(200, 30);
    LoopbackClient good = Connect();
    Send(good, Concat(HeadBytes(Head(50, 2, 2)), data));
    ASSERT_TRUE(good.WaitClosedByServer(5s));
    EXPECT_LT(Clock::now() - begin, 2s);
    EXPECT_EQ(Writes(), (std::vector<Bytes>{Slice(data, 0, 100), Slice(data, 100, 100)}));
    EXPECT_EQ(Snapshot(m_host).FinalStates(), std::vector<int32_t>{JOB_OUTPUT_END});
    EXPECT_TRUE(m_server->IsBusy()) << "the silent connections are still held";
}

TEST_F(ServerTest, HeaderNotCompleteWithinTheTimeoutIsClosedHoweverItTrickles) {
    Start(300ms);
    LoopbackClient client = Connect();
    const auto begin = Clock::now();
    // 48 header bytes, one every 40 ms, take about 1.9 s. The 300 ms time-out covers the whole
    // header, not each byte, so the server closes near 300 ms even though bytes keep arriving.
    std::thread trickle([&] { Trickle(client, HeadBytes(Head(50, 2, 2)), 40ms); });
    const bool closed = client.WaitClosedByServer(5s);
    const auto took = Clock::now() - begin;
    // Joined before asserting, so the thread never outlives client.
    trickle.join();
    ASSERT_TRUE(closed);
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 1500ms) << "48 bytes 40 ms apart would have made a header after 1.9 s";
    EXPECT_TRUE(m_trace.Contains("recv() timed out before the header was complete"));
    EXPECT_TRUE(m_lib->Calls().empty());
    EXPECT_TRUE(Snapshot(m_host).jobs.empty());
    ExpectServesAnotherJob();
}

TEST_F(ServerTest, JobThatTricklesIsAbortedWhenALineTakesLongerThanTheTimeout) {
    Start(300ms);
    const Bytes data = Pattern(200, 31);
    LoopbackClient client = Connect();
    // Head(50, 4, 2) makes four 100-byte lines. After the first is written, the second trickles a
    // byte every 20 ms, about 2 s for the line against a 300 ms time-out.
    Send(client, Concat(HeadBytes(Head(50, 4, 2)), Slice(data, 0, 100)));
    ASSERT_TRUE(WaitForWrites(1));
    const auto begin = Clock::now();
    std::thread trickle([&] { Trickle(client, Slice(data, 100, 100), 20ms); });
    ASSERT_TRUE(m_host.WaitForState(JOB_OUTPUT_FAIL, 5s));
    const auto took = Clock::now() - begin;
    trickle.join();
    EXPECT_LT(took, 1500ms) << "a byte every 20 ms must not keep the printer";
    EXPECT_EQ(m_lib->Entries(), (Entries{"InitPrinter", "StartPrint", "WriteRipData", "AbortPrint"}));
    ASSERT_TRUE(m_host.WaitFor([&] { return !m_host.Messages().empty(); }));
    const std::string message = m_host.Messages().front();
    EXPECT_NE(message.find("did not complete raster line 2 of 4 within 300 ms"), std::string::npos)
        << message;
    ExpectServesAnotherJob();
}

TEST_F(ServerTest, JobsPrintInTheOrderTheirHeadersCameComplete) {
    Start();
    const RipHead head = Head(10, 1, 1);
    ASSERT_TRUE(m_lock->Acquire(nullptr));  // the printer is busy while the line forms
    // Connected in one order, complete in the other.
    std::vector<LoopbackClient> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(Connect());
        Send(clients.back(), Slice(HeadBytes(head), 0, 20));
    }
    ASSERT_TRUE(m_trace.WaitFor("Connect to  a client", 3));
    // The headers complete in the order 2, 1, 0, each waited for through its signature trace
    // before the next. The writes follow that order once the lock is released, not the order of
    // connection.
    for (int i = 2; i >= 0; --i) {
        Send(clients[static_cast<size_t>(i)],
             Concat(Slice(HeadBytes(head), 20, 28), Pattern(10, static_cast<uint8_t>(i))));
        ASSERT_TRUE(m_trace.WaitFor("signature = ", static_cast<size_t>(3 - i)));
    }
    m_lock->Unlock();
    for (LoopbackClient& c : clients) ASSERT_TRUE(c.WaitClosedByServer());
    EXPECT_EQ(Writes(), (std::vector<Bytes>{Pattern(10, 2), Pattern(10, 1), Pattern(10, 0)}));
}

TEST_F(ServerTest, BytesAfterTheJobAreDroppedAndTheConnectionEndsInOrder) {
    struct Case {
        const char* name;
        size_t trailing;
        bool secondJob;
    } cases[] = {
        {"a few trailing bytes", 100, false},
        {"more than the socket buffers", 24u << 20, false},
        {"a second job on the same connection", 0, true},
    };
    // 24 MiB is more than the socket buffers hold, so the server must read and discard it; closing
    // with unread data would reach the client as a reset instead of an orderly end.
    Start();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_lib->Reset();
        m_host.Clear();
        m_trace.Clear();
        const Bytes job = Concat(HeadBytes(Head(50, 2, 2)), Pattern(200, 32));
        const Bytes rest = c.secondJob ? job : Pattern(c.trailing, 33);
        LoopbackClient client = Connect();
        // Sent from a thread, because a send this large blocks until the server reads, while this
        // thread watches for the end.
        std::thread sender([&] { client.Send(Concat(job, rest)); });
        const End end = WaitForEnd(client);
        sender.join();
        EXPECT_EQ(end, End::Orderly);
        client.Close();
        // The trace counts the dropped bytes. A second job on the same connection is dropped too,
        // so only two writes happen.
        EXPECT_TRUE(m_trace.WaitFor("Dropped " + std::to_string(rest.size()) + " bytes"));
        EXPECT_EQ(Snapshot(m_host).FinalStates(), std::vector<int32_t>{JOB_OUTPUT_END});
        EXPECT_EQ(m_lib.Count("WriteRipData"), 2u);
    }
}

TEST_F(ServerTest, ReceiveTimeoutBelowATenthOfASecondIsRefused) {
    struct Case {
        std::chrono::milliseconds timeout;
        bool taken;
    } cases[] = {{-5ms, false}, {0ms, false}, {1ms, false}, {99ms, false}, {100ms, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeout.count());
        m_host.Clear();
        CServer server(0, kRecordingPrinter, m_host, m_lock);
        EXPECT_EQ(server.SetReceiveTimeout(c.timeout), c.taken);
        const auto messages = Snapshot(m_host).messages;
        if (c.taken) {
            EXPECT_TRUE(messages.empty());
        } else {
            ASSERT_EQ(messages.size(), 1u);
            // The message names the setting and the 60000 ms default the server keeps instead.
            EXPECT_NE(messages[0].find("ReceiveTimeoutMs"), std::string::npos) << messages[0];
            EXPECT_NE(messages[0].find("60000 ms"), std::string::npos) << messages[0];
        }
    }
    // The default it falls back on serves a client with pauses far longer than the refused value.
    m_server = std::make_unique<CServer>(0, kRecordingPrinter, m_host, m_lock);
    m_server->SetLoopbackOnly(true);
    // A refused 0 ms leaves the default in force: a 150 ms pause inside the header, far past the
    // refused values, does not end the connection.
    m_server->SetReceiveTimeout(0ms);
    std::string error;
    ASSERT_TRUE(m_server->StartServer(error)) << error;
    LoopbackClient client = Connect();
    const Bytes header = HeadBytes(Head(8, 2, 2));
    Send(client, Slice(header, 0, 10));
    ASSERT_TRUE(m_trace.WaitFor("Connect to  a client"));
    std::this_thread::sleep_for(150ms);  // the client's own pace: longer than the refused time-outs
    Send(client, Concat(Slice(header, 10, 38), Pattern(32, 34)));
    ASSERT_TRUE(client.WaitClosedByServer());
    EXPECT_EQ(Snapshot(m_host).FinalStates(), std::vector<int32_t>{JOB_OUTPUT_END});
}
