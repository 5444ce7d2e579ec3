/*
 * End-to-end tests of the headless service, each driving one service process through
 * ServiceProcess: jobs are given as files on the command line, dropped into the hot folder, or
 * streamed over loopback TCP. Each streamed job starts with a 48-byte header, and the tests
 * compare the printer library's recorded session data with the bytes after it. Sessions are
 * numbered from 1 in the order the service opens them, and their end call is EndRipData for a job
 * that printed or AbortPrint for one given up. The exit statuses checked are 0 when every job
 * printed, 1 when a job failed, and 2 when start-up is refused.
 */
#include <gtest/gtest.h>

#include <random>

#include "support/JobFiles.h"
#include "support/ServiceProcess.h"

using namespace std::chrono_literals;
using Client = testsupport::LoopbackClient;
using e2e::ServiceProcess;
using testsupport::StreamJob;

TEST(HeadlessServiceTest, PrintsJobFilesAndExitsWhenIdle) {
    ServiceProcess s;
    auto job = s.Path() / "a.prn";
    testsupport::WriteJob(job, testsupport::TestHead(100, 5, 400), 2);
    // With two Y copies the one file still makes only two sessions, checked next.
    ASSERT_TRUE(s.Start({"--exit-when-idle", "--y-copies", "2", job.string()}, false));
    EXPECT_EQ(s.WaitExit(), 0) << s.Stderr();
    EXPECT_EQ(s.SessionCount(), 2);
    EXPECT_EQ(s.SessionEnd(2), "EndRipData");
    // Default layout: one X copy, no spacing, so each 100-byte row is sent as its first 92 bytes.
    EXPECT_EQ(s.SessionData(1).size(), 5u * 2 * 92);
    EXPECT_NE(s.Stdout().find("输出结束"), std::string::npos) << s.Stdout();
}

// The good file prints as session 1; the missing one is reported by name and makes the status 1
// rather than 0.
TEST(HeadlessServiceTest, ExitStatusTellsWhetherEveryJobPrinted) {
    ServiceProcess s;
    auto good = s.Path() / "good.prn";
    testsupport::WriteJob(good, testsupport::TestHead(100, 2, 400), 1);
    ASSERT_TRUE(s.Start({"--exit-when-idle", good.string(), (s.Path() / "missing.prn").string()}, false));
    EXPECT_EQ(s.WaitExit(), 1);
    EXPECT_NE(s.Stderr().find("missing.prn"), std::string::npos);
    EXPECT_EQ(s.SessionCount(), 1);
}

TEST(HeadlessServiceTest, StartUpErrorsAreClearAndNonZero) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string ini;
        const char* says;
    } cases[] = {
        {"bad option", {"--x-copies", "0"}, "", "--x-copies"},
        {"unknown option", {"--colour"}, "", "unknown option"},
        {"no printer library", {}, "[setting]\nPrinterDll=NoSuchPrinter\n", "NoSuchPrinter"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceProcess s;
        if (!c.ini.empty()) testsupport::WriteFile(s.Path() / "Tessarin.ini", c.ini);
        // The command line is built by hand rather than through Start, so each case's own
        // arguments and ini are all the service gets.
        std::vector<std::string> args = {
            testsupport::kTessarinProgram.string(), "--headless", "--home", s.Path().string(), "--port", "0"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ASSERT_TRUE(s.Spawn(args));
        // Start-up refusals exit with 2, which sets them apart from the 1 of a job that failed
        // once running.
        EXPECT_EQ(s.WaitExit(), 2);
        EXPECT_NE(s.Stderr().find(c.says), std::string::npos) << s.Stderr();
    }
}

TEST(HeadlessServiceTest, APortInUseIsAClearError) {
    ServiceProcess first;
    ASSERT_TRUE(first.Start());
    ServiceProcess second;
    testsupport::WriteFile(second.Path() / "Tessarin.ini", "[setting]\nPrinterDll=VirtualPrinter\n");
    // The second service asks for the port the first is already listening on.
    ASSERT_TRUE(second.Spawn({testsupport::kTessarinProgram.string(), "--headless", "--home",
                              second.Path().string(), "--port", std::to_string(first.Port())}));
    EXPECT_EQ(second.WaitExit(), 2);
    EXPECT_FALSE(second.Stderr().empty());
}

TEST(HeadlessServiceTest, NetworkJobsArriveWhateverTheSegments) {
    ServiceProcess s;
    ASSERT_TRUE(s.Start());
    std::string job = StreamJob(100, 2, 4);
    {
        Client c(s.Port());
        // The pieces add up to 448 bytes: 10 and 38 make the 48-byte header, and 150, 1 and 249
        // cut the 400 data bytes at odd places.
        ASSERT_TRUE(c.SendSplit(job, {10, 38, 150, 1, 249}));  // header 10 + 38, lines cut anywhere
        EXPECT_TRUE(c.WaitClosedByServer());
    }
    ASSERT_TRUE(s.WaitSessionEnded(1));
    EXPECT_EQ(s.SessionEnd(1), "EndRipData");
    EXPECT_EQ(s.SessionData(1), job.substr(48));
    // 400 bytes per call, twice, matches the data cut in the stream.
    EXPECT_NE(s.SessionCalls(1).find("WriteRipData(400) = 400 x 2"), std::string::npos) << s.SessionCalls(1);
    const RipHead sent = testsupport::HeadFromBytes(testsupport::ReadFile(s.Session(1) / "header.bin"));
    // The header the library got keeps the reserved bytes the test helper writes and a zero paper
    // width.
    EXPECT_EQ(sent.reserved, testsupport::TestHead(1, 1, 1).reserved);
    EXPECT_EQ(sent.fpaperwidth, 0u);
}

TEST(HeadlessServiceTest, ClientsAreServedOneAfterTheOther) {
    ServiceProcess s;
    s.SetPrinterIni("[VirtualPrinter]\nLinesPerSecond=50\n");
    ASSERT_TRUE(s.Start());
    std::string a = StreamJob(64, 10, 1, 1), b = StreamJob(64, 10, 1, 2);
    Client first(s.Port()), second(s.Port());
    ASSERT_TRUE(first.Send(a));
    ASSERT_TRUE(second.Send(b));  // waits in the backlog while the first prints
    EXPECT_TRUE(first.WaitClosedByServer());
    EXPECT_TRUE(second.WaitClosedByServer());
    ASSERT_TRUE(s.WaitSessionEnded(2));
    EXPECT_EQ(s.SessionData(1), a.substr(48));
    EXPECT_EQ(s.SessionData(2), b.substr(48));
}

TEST(HeadlessServiceTest, BrokenClientsEndOnlyTheirOwnJob) {
    ServiceProcess s;
    // 300 ms is short enough for the stalled client below to be given up well inside its 5 s wait.
    s.AddIni("ReceiveTimeoutMs=300\n");
    ASSERT_TRUE(s.Start());
    std::string job = StreamJob(100, 4, 2);
    {
        // Twenty bytes is less than the 48-byte header, so no session is opened; the count of 3 at
        // the end depends on this.
        Client shortHeader(s.Port());
        ASSERT_TRUE(shortHeader.Send(job.substr(0, 20)));
    }
    {
        Client truncated(s.Port());
        // A full header and 450 of the data bytes, then the client closes: session 1 opens and
        // must end in AbortPrint.
        ASSERT_TRUE(truncated.Send(job.substr(0, 48 + 450)));
    }
    ASSERT_TRUE(s.WaitSessionEnded(1));
    EXPECT_EQ(s.SessionEnd(1), "AbortPrint");
    {
        Client stalled(s.Port());
        ASSERT_TRUE(stalled.Send(job.substr(0, 48 + 100)));
        EXPECT_TRUE(stalled.WaitClosedByServer(5s));  // the time-out gives the job up
    }
    ASSERT_TRUE(s.WaitSessionEnded(2));
    EXPECT_EQ(s.SessionEnd(2), "AbortPrint");
    {
        Client good(s.Port());
        ASSERT_TRUE(good.Send(job));
        EXPECT_TRUE(good.WaitClosedByServer());
    }
    ASSERT_TRUE(s.WaitSessionEnded(3));
    EXPECT_EQ(s.SessionEnd(3), "EndRipData");
    EXPECT_EQ(s.SessionCount(), 3) << "the 20-byte client made no job";
    EXPECT_TRUE(s.Alive());
}

TEST(HeadlessServiceTest, RefusedHeadersAndRandomBytesNeverReachThePrinter) {
    ServiceProcess s;
    s.AddIni("ReceiveTimeoutMs=200\n");
    ASSERT_TRUE(s.Start());
    struct Case {
        uint32_t byteperline, width, color;
    } refused[] = {{100, 0, 4}, {0, 400, 4}, {100, 400, 0x100}, {0x2000000, 8, 9}};
    for (const Case& c : refused) {
        RipHead head = testsupport::TestHead(c.byteperline, 1000000, c.width);
        head.color = c.color;
        Client client(s.Port());
        ASSERT_TRUE(client.Send(testsupport::HeadBytes(head)));
        EXPECT_TRUE(client.WaitClosedByServer());
    }
    // A fixed seed makes the noise the same on every run; lengths run from 0 to 199 bytes.
    std::mt19937 random(20261209);
    for (int i = 0; i < 40; ++i) {
        std::string noise(random() % 200, '\0');
        for (char& ch : noise) ch = static_cast<char>(random());
        Client client(s.Port());
        client.Send(noise);
    }
    ASSERT_TRUE(s.Alive());
    std::string job = StreamJob(16, 3, 1);
    int before = s.SessionCount();
    {
        Client good(s.Port());
        ASSERT_TRUE(good.Send(job));
        EXPECT_TRUE(good.WaitClosedByServer());
    }
    ASSERT_TRUE(s.WaitSessionEnded(before + 1));
    EXPECT_EQ(s.SessionData(before + 1), job.substr(48));
    // Whatever sessions the noise opened, none may have ended as a printed job.
    for (int n = 1; n <= before; ++n) EXPECT_NE(s.SessionEnd(n), "EndRipData") << "noise printed as a job";
}

TEST(HeadlessServiceTest, ANetworkJobWaitsForTheQueueJobPrinting) {
    ServiceProcess s;
    s.SetPrinterIni("[VirtualPrinter]\nLinesPerSecond=40\n");
    auto file = s.Path() / "a.prn";
    // At 40 lines a second these 20 lines take about half a second, long enough for the network
    // job to arrive while they print.
    testsupport::WriteJob(file, testsupport::TestHead(100, 20, 400, 1), 1);
    ASSERT_TRUE(s.Start({file.string()}));
    // The network job is sent only after the file's session is open, so it must wait and come out
    // as session 2.
    testsupport::WaitUntil([&] { return s.SessionCount() >= 1; });
    std::string job = StreamJob(100, 2, 1, 2);
    Client c(s.Port());
    ASSERT_TRUE(c.Send(job));
    EXPECT_TRUE(c.WaitClosedByServer());
    ASSERT_TRUE(s.WaitSessionEnded(2));
    EXPECT_EQ(s.SessionEnd(1), "EndRipData");
    EXPECT_EQ(s.SessionData(2), job.substr(48));
    // The file job finished on its own, not cut short by the network job.
    EXPECT_EQ(s.SessionCalls(1).find("abandoned"), std::string::npos);
}

TEST(HeadlessServiceTest, HotFolderFilesPrintAndMove) {
    ServiceProcess s;
    // b.prt is written first; a.PRN must still print first.
    testsupport::WriteJob(s.Hot() / "b.prt", testsupport::TestHead(100, 2, 400, 2), 1);
    testsupport::WriteJob(s.Hot() / "a.PRN", testsupport::TestHead(100, 2, 400, 1), 1);
    ASSERT_TRUE(s.Start());
    // Waiting for b.prt to reach Finished means both files have been taken.
    testsupport::WaitUntil([&] { return std::filesystem::exists(s.Hot() / "Finished" / "b.prt"); });
    ASSERT_TRUE(s.WaitSessionEnded(2));
    std::string first = testsupport::ReadFile(s.Session(1) / "header.bin");
    // The first header byte is the last TestHead argument, 1 for a.PRN and 2 for b.prt.
    EXPECT_EQ(first[0], 1) << "a.PRN before b.prt";
    EXPECT_TRUE(std::filesystem::exists(s.Hot() / "Finished" / "a.PRN"));
}

TEST(HeadlessServiceTest, TerminationCancelsThePrintingJobPromptly) {
    ServiceProcess s;
    s.SetPrinterIni("[VirtualPrinter]\nLinesPerSecond=20\n");
    auto file = s.Path() / "a.prn";
    // 200 lines at 20 a second would take about 10 s, so the signal lands mid-job and only a
    // cancel can end it within 1.5 s.
    testsupport::WriteJob(file, testsupport::TestHead(100, 200, 400), 1);
    ASSERT_TRUE(s.Start({file.string()}));
    testsupport::WaitUntil([&] { return s.SessionCount() >= 1; });
    std::this_thread::sleep_for(200ms);
    auto before = std::chrono::steady_clock::now();
    s.Signal(SIGTERM);
    auto status = s.WaitExit(5s);
    ASSERT_TRUE(status.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1500ms);
    EXPECT_EQ(*status, 0) << "a stop asked for by the service manager is no failure";
    ASSERT_TRUE(s.WaitSessionEnded(1, 1s));
    EXPECT_EQ(s.SessionEnd(1), "AbortPrint");
}

TEST(HeadlessServiceTest, AThirdPartyClientCanSendAJob) {
    if (std::system("command -v nc >/dev/null 2>&1") != 0) GTEST_SKIP() << "nc is not installed";
    ServiceProcess s;
    ASSERT_TRUE(s.Start());
    std::string job = StreamJob(200, 30, 4);
    testsupport::WriteFile(s.Path() / "net.prn", job);
    // -N shuts the socket down once the file is sent, so the service sees the end of the job.
    std::string command =
        "nc -N 127.0.0.1 " + std::to_string(s.Port()) + " < " + (s.Path() / "net.prn").string();
    ASSERT_EQ(std::system(command.c_str()), 0);
    ASSERT_TRUE(s.WaitSessionEnded(1));
    EXPECT_EQ(s.SessionData(1), job.substr(48));
}
