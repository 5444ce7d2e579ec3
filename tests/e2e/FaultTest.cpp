// Faults around the headless service: a printer library whose entries fail, a slow printer, clients that
// misbehave, hot-folder files that are not what they seem, configuration files that are broken. Whatever
// happens, the service goes on (a following good job prints), the operator is told on standard error, no
// job file is lost, and no descriptor or thread is left behind.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "engine/JobHistory.h"
#include "support/JobFiles.h"
#include "support/ServiceProcess.h"

using namespace std::chrono_literals;
using Client = testsupport::LoopbackClient;
using e2e::ServiceProcess;
using testsupport::StreamJob;
using testsupport::WaitUntil;
namespace fs = std::filesystem;

namespace {

int SessionLines(const ServiceProcess& s, int session) {
    return testsupport::SessionSummaryInt(s.Session(session), "Lines");
}

// Messages for the operator: every one starts with the program's name.
size_t MessageCount(const ServiceProcess& s) {
    const std::string err = s.Stderr();
    size_t n = 0;
    for (size_t at = err.find("Tessarin: "); at != std::string::npos; at = err.find("Tessarin: ", at + 1))
        ++n;
    return n;
}

// A service with the hot folder and a short receive time-out, and what it used once it had printed a job.
class FaultTest : public ::testing::Test {
protected:
    void StartService(const std::string& extraIni = {}) {
        m_s.AddIni("ReceiveTimeoutMs=400\n" + extraIni);
        ASSERT_TRUE(m_s.Start()) << m_s.Stderr();
        ExpectGoodJobPrints();
        // After one job: the server's library binding is made, the engine's released, and the good client's
        // connection, which the server closes only once the client has closed its end, is gone. The engine's
        // worker starts after the server and opens its folder watch on its first cycle, which on a loaded
        // machine can come after that job.
        m_baseline = testsupport::SettledHandlesOf(m_s.Pid());
        ASSERT_GT(m_baseline.threads, 0u);
    }

    // A network job after the fault prints whole.
    void ExpectGoodJobPrints() {
        const int before = m_s.SessionCount();
        const std::string job = StreamJob(64, 3, 2, 0x600D);
        {
            Client good(m_s.Port());
            ASSERT_TRUE(good.Send(job));
            EXPECT_TRUE(good.WaitClosedByServer());
        }
        ASSERT_TRUE(m_s.WaitSessionEnded(before + 1)) << m_s.Stderr();
        EXPECT_EQ(m_s.SessionEnd(before + 1), "EndRipData");
        EXPECT_EQ(m_s.SessionData(before + 1), job.substr(48));
        EXPECT_TRUE(m_s.Alive());
    }

    // The network job of the session failed in the library's entry: its row says so, and the session was
    // closed with AbortPrint after the failure.
    void ExpectNetworkJobFailed(int session, const std::string& entry) {
        ASSERT_TRUE(m_s.WaitSessionEnded(session));
        EXPECT_EQ(m_s.SessionEnd(session), "AbortPrint");
        const std::string calls = m_s.SessionCalls(session);
        const size_t failed = calls.find("(injected failure)");
        EXPECT_NE(failed, std::string::npos) << calls;
        EXPECT_NE(calls.rfind(entry, failed), std::string::npos) << calls;
        EXPECT_NE(calls.find("AbortPrint", failed), std::string::npos) << calls;
        std::vector<JobRecord> rows;
        EXPECT_TRUE(WaitUntil([&] {
            std::string error;
            const auto read = CJobHistory::Read(m_s / CJobHistory::kFileName, {}, error);
            rows = read ? *read : std::vector<JobRecord>{};
            return !rows.empty() && rows.back().outcome != JobOutcome::Printing;
        }));
        ASSERT_FALSE(rows.empty());
        EXPECT_EQ(rows.back().job.source, JobSource::Network);
        EXPECT_EQ(rows.back().outcome, JobOutcome::Failed) << rows.back().reason;
    }

    void ExpectNothingLeaked() { EXPECT_EQ(testsupport::LeakedSince(m_s.Pid(), m_baseline), ""); }

    bool WaitMoved(const std::string& name, const char* to = "Finished") {
        return WaitUntil([&] { return !fs::exists(m_s.Hot() / name) && fs::exists(m_s.Hot() / to / name); });
    }

    ServiceProcess m_s;
    testsupport::ProcessHandles m_baseline;
};

enum class Route { Network, NetworkCut, HotFolder };

// A job sent the given way; returns when the service is done with it.
void SendJob(ServiceProcess& s, Route route, const std::string& name) {
    const std::string job = StreamJob(100, 5, 2);
    switch (route) {
        case Route::Network: {
            Client c(s.Port());
            ASSERT_TRUE(c.Send(job));
            ASSERT_TRUE(c.WaitClosedByServer());
            return;
        }
        case Route::NetworkCut: {
            Client c(s.Port());
            ASSERT_TRUE(c.Send(job.substr(0, 48 + 300)));  // a line and a half, then the end
            c.ShutdownWrite();
            ASSERT_TRUE(c.WaitClosedByServer());
            return;
        }
        case Route::HotFolder:
            testsupport::WriteFile(s.Hot() / name, job);
            ASSERT_TRUE(WaitUntil([&] {
                return fs::exists(s.Hot() / "Finished" / name) || fs::exists(s.Hot() / "Failed" / name);
            })) << s.Stderr();
            return;
    }
}

}  // namespace

TEST_F(FaultTest, AFailingLibraryEntryEndsOnlyItsJob) {
    struct Case {
        const char* entry;
        int atCall;
        int result;
        Route route;
        bool told;  // the job was lost, so the operator must hear of it
    } cases[] = {
        {"InitPrinter", 1, 0, Route::Network, true},
        {"InitPrinter", 1, -1, Route::HotFolder, true},
        {"StartPrint", 1, 0, Route::Network, true},
        {"StartPrint", 1, 0, Route::HotFolder, true},
        {"WriteRipData", 1, -1, Route::Network, true},
        {"WriteRipData", 1, 0, Route::Network, true},
        {"WriteRipData", 3, -1, Route::Network, true},
        {"WriteRipData", 1, 0, Route::HotFolder, true},
        {"WriteRipData", 3, -1, Route::HotFolder, true},
        {"WriteRipData", 3, 0, Route::HotFolder, true},
        {"EndRipData", 1, 0, Route::Network, true},
        {"EndRipData", 1, -1, Route::HotFolder, true},
        {"AbortPrint", 1, 0, Route::NetworkCut, true},
        // Entries a headless job does not call: failing, they change nothing.
        {"PausePrint", 1, 0, Route::Network, false},
        {"ResumePrint", 1, 0, Route::Network, false},
        {"SkipLines", 1, 0, Route::HotFolder, false},
        {"EndPrint", 1, 0, Route::HotFolder, false},
        {"ChangeFeedingData", 1, 0, Route::Network, false},
        {"ChangeBidData", 1, 0, Route::Network, false},
        {"GetCurrentPass", 1, -1, Route::Network, false},
        {"GetCurrentInkmode", 1, -1, Route::Network, false},
    };
    StartService();
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry) + " call " + std::to_string(c.atCall) + " route " +
                     std::to_string(static_cast<int>(c.route)));
        const int session = m_s.SessionCount() + 1;
        m_s.SetPrinterIni("[VirtualPrinter]\nFailEntry=" + std::string(c.entry) + "\nFailAtCall=" +
                          std::to_string(c.atCall) + "\nFailResult=" + std::to_string(c.result) +
                          "\nFailSession=" + std::to_string(session) + "\n");
        const size_t told = MessageCount(m_s);
        const std::string name = "job " + std::to_string(++number) + ".prn";
        SendJob(m_s, c.route, name);
        EXPECT_EQ(m_s.SessionCount(), session) << "the job was tried once";
        if (c.told) {
            EXPECT_TRUE(WaitUntil([&] { return MessageCount(m_s) > told; }, 10s)) << m_s.Stderr();
        }
        // Failing inside the session the server opened, the job must close it and end failed.
        const std::string entry = c.entry;
        if (c.route == Route::Network && (entry == "WriteRipData" || entry == "EndRipData"))
            ExpectNetworkJobFailed(session, entry);
        if (c.route == Route::HotFolder) {
            // A job the operator must hear of did not print: its file is kept in Failed.
            EXPECT_TRUE(WaitMoved(name, c.told ? "Failed" : "Finished")) << "the file was tried, then kept";
        }
        ExpectGoodJobPrints();
        ExpectNothingLeaked();
    }
    EXPECT_EQ(m_s.SessionCount(), 1 + 2 * static_cast<int>(std::size(cases)));
}

// A network job that the printer library fails counts in the exit status of a service that ends when idle,
// as an engine job does: whoever runs it learns that not everything printed.
TEST(FaultExitTest, AFailedNetworkJobCountsInTheExitStatus) {
    for (const char* entry : {"WriteRipData", "EndRipData"}) {
        SCOPED_TRACE(entry);
        ServiceProcess s;
        // The job file keeps the service busy until the network job has come; the network job's session
        // fails.
        s.SetPrinterIni("[VirtualPrinter]\nLinesPerSecond=40\nFailEntry=" + std::string(entry) +
                        "\nFailAtCall=1\nFailResult=0\nFailSession=2\n");
        const fs::path file = s.Path() / "a.prn";
        testsupport::WriteJob(file, testsupport::TestHead(64, 40, 256, 1), 1);
        ASSERT_TRUE(s.Start({"--exit-when-idle", file.string()})) << s.Stderr();
        {
            Client client(s.Port());
            ASSERT_TRUE(client.Send(StreamJob(64, 3, 2)));
            EXPECT_TRUE(client.WaitClosedByServer(20s));
        }
        const auto status = s.WaitExit();
        ASSERT_TRUE(status.has_value());
        EXPECT_EQ(*status, 1) << s.Stderr();
        EXPECT_EQ(s.SessionEnd(1), "EndRipData") << "the job file printed";
        EXPECT_EQ(s.SessionEnd(2), "AbortPrint");
        EXPECT_NE(s.Stderr().find("Tessarin: Printing"), std::string::npos) << s.Stderr();
    }
}

TEST_F(FaultTest, ASlowPrinterDelaysButLosesNothing) {
    // The printer answers InitPrinter after 600 ms and prints 40 line sets a second, longer than the
    // receive time-out: the clients that wait their turn meanwhile must not be given up.
    m_s.SetPrinterIni("[VirtualPrinter]\nHoldInitMs=600\nLinesPerSecond=40\n");
    StartService();
    // Told apart by their lengths: the data pattern does not depend on the signature.
    const std::string a = StreamJob(64, 20, 1, 1), b = StreamJob(64, 21, 1, 2);
    testsupport::WriteJob(m_s.Hot() / "slow.prn", testsupport::TestHead(64, 20, 256, 3), 1);
    {
        Client first(m_s.Port()), second(m_s.Port());
        ASSERT_TRUE(first.Send(a));
        ASSERT_TRUE(second.Send(b));
        EXPECT_TRUE(first.WaitClosedByServer(20s));
        EXPECT_TRUE(second.WaitClosedByServer(20s));
    }
    ASSERT_TRUE(WaitMoved("slow.prn"));
    ASSERT_TRUE(m_s.WaitSessionEnded(4, 20s));
    std::multiset<std::string> data;
    for (int n = 2; n <= 4; ++n) {
        EXPECT_EQ(m_s.SessionEnd(n), "EndRipData") << n;
        data.insert(m_s.SessionData(n));
    }
    EXPECT_EQ(data.count(a.substr(48)), 1u);
    EXPECT_EQ(data.count(b.substr(48)), 1u);
    m_s.SetPrinterIni("[VirtualPrinter]\n");
    ExpectGoodJobPrints();
    ExpectNothingLeaked();
}

TEST_F(FaultTest, HostileClientsEndOnlyTheirOwnConnection) {
    using Action = std::function<void(ServiceProcess&, const std::string& job)>;
    struct Case {
        const char* name;
        Action act;
        bool told;
    } cases[] = {
        {"reset inside the header",
         [&](ServiceProcess& s, const std::string& job) {
             Client c(s.Port());
             c.Send(job.substr(0, 30));
             std::this_thread::sleep_for(50ms);
             c.Reset();
         },
         false},
        {"reset inside a line",
         [&](ServiceProcess& s, const std::string& job) {
             Client c(s.Port());
             c.Send(job.substr(0, 48 + 250));
             std::this_thread::sleep_for(100ms);
             c.Reset();
         },
         true},
        {"stall inside the header",
         [](ServiceProcess& s, const std::string& job) {
             Client c(s.Port());
             c.Send(job.substr(0, 47));
             EXPECT_TRUE(c.WaitClosedByServer(15s));
         },
         false},
        {"connect and send nothing",
         [](ServiceProcess& s, const std::string&) {
             Client c(s.Port());
             EXPECT_TRUE(c.WaitClosedByServer(15s));
         },
         false},
        {"stall after the header, then close",
         [](ServiceProcess& s, const std::string& job) {
             Client c(s.Port());
             c.Send(job.substr(0, 48));
             EXPECT_TRUE(c.WaitClosedByServer(15s));
         },
         true},
        {"a crowd that connects and sends nothing",
         [](ServiceProcess& s, const std::string&) {
             std::vector<std::unique_ptr<Client>> crowd;
             for (int i = 0; i < 10; ++i) crowd.push_back(std::make_unique<Client>(s.Port()));
             std::this_thread::sleep_for(200ms);
         },
         false},
    };
    StartService();
    const std::string job = StreamJob(100, 5, 2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int sessions = m_s.SessionCount();
        const size_t told = MessageCount(m_s);
        c.act(m_s, job);
        if (c.told) {
            EXPECT_TRUE(WaitUntil([&] { return MessageCount(m_s) > told; }, 10s)) << m_s.Stderr();
            ASSERT_TRUE(m_s.WaitSessionEnded(sessions + 1));
            EXPECT_EQ(m_s.SessionEnd(sessions + 1), "AbortPrint");
        }
        ExpectGoodJobPrints();
        ExpectNothingLeaked();
    }
}

TEST_F(FaultTest, HotFolderFilesThatAreNotWhatTheySeem) {
    StartService();
    const RipHead head = testsupport::TestHead(64, 4, 256, 5);
    const std::string bytes = testsupport::JobBytes(head, 2);

    // Still being written: held open across several settle times, then completed.
    {
        const fs::path path = m_s.Hot() / "growing.prn";
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), 100);
        out.flush();
        std::this_thread::sleep_for(700ms);
        EXPECT_FALSE(fs::exists(m_s.Hot() / "Finished" / "growing.prn")) << "taken while still written";
        out.write(bytes.data() + 100, static_cast<std::streamsize>(bytes.size() - 100));
    }
    ASSERT_TRUE(WaitMoved("growing.prn"));
    ASSERT_TRUE(m_s.WaitSessionEnded(m_s.SessionCount()));
    EXPECT_EQ(m_s.SessionEnd(m_s.SessionCount()), "EndRipData");
    EXPECT_EQ(SessionLines(m_s, m_s.SessionCount()), 4) << "printed whole, not as far as it was written";

    // Empty for ever: reported, left in place, never printed (an unreadable file is a failed job: see below).
    const size_t told = MessageCount(m_s);
    const int sessions = m_s.SessionCount();
    testsupport::WriteFile(m_s.Hot() / "empty.prn", "");
    EXPECT_TRUE(WaitUntil([&] { return MessageCount(m_s) >= told + 1; }, 15s)) << m_s.Stderr();
    EXPECT_NE(m_s.Stderr().find("empty.prn stays empty"), std::string::npos);
    EXPECT_TRUE(fs::exists(m_s.Hot() / "empty.prn"));
    EXPECT_EQ(m_s.SessionCount(), sessions);
    // Filled at last, the empty file prints.
    testsupport::WriteFile(m_s.Hot() / "empty.prn", bytes);
    ASSERT_TRUE(WaitMoved("empty.prn"));

    // Names with blanks and letters beyond ASCII keep their names in Finished.
    for (const char* name : {"two words.prn", "Größe ü.PRT", "作业 一.prn"}) {
        SCOPED_TRACE(name);
        testsupport::WriteFile(m_s.Hot() / name, bytes);
        ASSERT_TRUE(WaitMoved(name)) << m_s.Stderr();
    }
    ExpectGoodJobPrints();
    ExpectNothingLeaked();
}

// A job file the service may not read is a job that failed, not one still being written: it goes to
// Failed at once with the reason, told once, and nothing reaches the printer. Root reads any file, so
// there the service runs as another user.
TEST_F(FaultTest, AnUnreadableHotFolderFileGoesToFailedWithItsReasonOnce) {
    // Made unreadable beside the hot folder and moved in whole, so the service never sees it readable.
    const fs::path staged = m_s.Path() / "locked.prn";
    testsupport::WriteFile(staged, testsupport::JobBytes(testsupport::TestHead(64, 4, 256, 5), 2));
    if (::geteuid() == 0 && !e2e::RunAsAnotherUserThan(m_s, staged))
        GTEST_SKIP() << "run as root, and the service cannot be run as another user here";
    fs::permissions(staged, fs::perms::none);
    StartService();
    const size_t told = MessageCount(m_s);
    const int sessions = m_s.SessionCount();
    fs::rename(staged, m_s.Hot() / "locked.prn");
    ASSERT_TRUE(WaitMoved("locked.prn", "Failed")) << m_s.Stderr();
    EXPECT_TRUE(WaitUntil([&] { return MessageCount(m_s) > told; })) << m_s.Stderr();
    std::this_thread::sleep_for(1s);  // several watch cycles
    EXPECT_EQ(MessageCount(m_s), told + 1) << m_s.Stderr();
    EXPECT_NE(m_s.Stderr().find(
                  (m_s.Hot() / "locked.prn").string() +
                  " did not print (it cannot be opened for reading: Permission denied); it was moved to " +
                  (m_s.Hot() / "Failed" / "locked.prn").string()),
              std::string::npos)
        << m_s.Stderr();
    EXPECT_EQ(m_s.SessionCount(), sessions);
    ExpectGoodJobPrints();
    ExpectNothingLeaked();
}

TEST_F(FaultTest, AHotFolderFileDeletedWhilePrintingEndsCleanly) {
    m_s.SetPrinterIni("[VirtualPrinter]\nLinesPerSecond=50\n");
    StartService();
    const RipHead head = testsupport::TestHead(64, 40, 256, 6);
    // Counted before the file lands: the service may open its session before this thread looks again.
    const int session = m_s.SessionCount() + 1;
    testsupport::WriteJob(m_s.Hot() / "doomed.prn", head, 1);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_s.Session(session) / "calls.log"); }));
    // Where the service claimed it, out of the hot folder, as it was found.
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(m_s.Hot() / "Claimed", error))
        if (entry.path().filename() == "doomed.prn") fs::remove(entry.path());
    // The open file still reads to its end: the job prints whole, and nothing is left to move.
    ASSERT_TRUE(m_s.WaitSessionEnded(session));
    EXPECT_EQ(m_s.SessionEnd(session), "EndRipData");
    EXPECT_EQ(SessionLines(m_s, session), 40);
    EXPECT_FALSE(fs::exists(m_s.Hot() / "Finished" / "doomed.prn"));
    m_s.SetPrinterIni("[VirtualPrinter]\n");
    ExpectGoodJobPrints();
    ExpectNothingLeaked();
}

TEST_F(FaultTest, AnUnmovableHotFolderFileIsPrintedOnceAndReported) {
    StartService();
    testsupport::WriteFile(m_s.Hot() / "Finished", "a file where the folder should be");
    const size_t told = MessageCount(m_s);
    const int sessions = m_s.SessionCount();
    testsupport::WriteJob(m_s.Hot() / "stuck.prn", testsupport::TestHead(64, 2, 256, 8), 1);
    ASSERT_TRUE(WaitUntil([&] { return MessageCount(m_s) > told; })) << m_s.Stderr();
    EXPECT_NE(m_s.Stderr().find("could not be moved"), std::string::npos);
    std::this_thread::sleep_for(1s);  // several watch cycles
    EXPECT_EQ(m_s.SessionCount(), sessions + 1) << "printed once, not again and again";
    EXPECT_TRUE(fs::exists(m_s.Hot() / "stuck.prn")) << "and still there";
    ExpectGoodJobPrints();
    ExpectNothingLeaked();
}

TEST_F(FaultTest, AThousandHotFolderFilesAtOncePrintEachOnce) {
    StartService("DeleteListSource=1\n");
    m_s.SetPrinterIni("[VirtualPrinter]\nKeepData=0\nKeepSessions=0\n");
    constexpr int kFiles = 1000;
    const std::string bytes = testsupport::JobBytes(testsupport::TestHead(16, 1, 64, 9), 1);
    // Written elsewhere and moved in, so that they arrive complete and together.
    const fs::path staging = m_s.Path() / "staging";
    fs::create_directories(staging);
    for (int i = 0; i < kFiles; ++i)
        testsupport::WriteFile(staging / ("f" + std::to_string(10000 + i) + ".prn"), bytes);
    const int before = m_s.SessionCount();
    for (const auto& entry : fs::directory_iterator(staging))
        fs::rename(entry.path(), m_s.Hot() / entry.path().filename());
    ASSERT_TRUE(WaitUntil([&] { return testsupport::CountEntries(m_s.Hot()) == 0; }, 90s))
        << testsupport::CountEntries(m_s.Hot()) << " left";
    ASSERT_TRUE(m_s.WaitSessionEnded(before + kFiles));
    EXPECT_EQ(m_s.SessionCount(), before + kFiles) << "each file printed exactly once";
    for (int n = before + 1; n <= before + kFiles; n += 97) EXPECT_EQ(m_s.SessionEnd(n), "EndRipData") << n;
    m_s.SetPrinterIni("[VirtualPrinter]\nKeepSessions=0\n");
    ExpectGoodJobPrints();
    ExpectNothingLeaked();
}

TEST_F(FaultTest, BrokenConfigurationFilesNeverStopPrinting) {
    std::mt19937 random(20261210);
    std::string binary(4096, '\0');
    for (char& c : binary) c = static_cast<char>(random());
    const std::string huge = std::string(8 << 20, ';') + "\n";
    const std::string settings = "[setting]\nPrinterDll=VirtualPrinter\nHotFolder=hot\n";
    struct Case {
        const char* name;
        const char* file;
        std::optional<std::string> text;  // nothing: the file is missing
        bool starts;  // Tessarin.ini names the printer library; without it the service must refuse to start
    } cases[] = {
        {"Tessarin.ini missing", "Tessarin.ini", std::nullopt, false},
        {"Tessarin.ini empty", "Tessarin.ini", "", false},
        {"Tessarin.ini binary", "Tessarin.ini", binary, false},
        // Larger than any profile may be: unreadable, so it names no library either.
        {"Tessarin.ini huge, settings after the bulk", "Tessarin.ini", huge + settings, false},
        {"Tessarin.ini settings, then binary", "Tessarin.ini", settings + binary, true},
        {"vkconfig.ini empty", "Config/vkconfig.ini", "", true},
        {"language files missing", "Language/english.ini", std::nullopt, true},
        {"vkconfig.ini binary", "Config/vkconfig.ini", binary, true},
        {"Language.ini binary", "Language/Language.ini", binary, true},
        {"language file empty", "Language/english.ini", "", true},
        {"language file binary", "Language/english.ini", binary, true},
        {"language file huge", "Language/english.ini", "[MENU]\n" + huge + "IDS_X=y\n", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ServiceProcess s;
        const fs::path job = s.Path() / "a.prn";
        testsupport::WriteJob(job, testsupport::TestHead(64, 2, 256), 1);
        if (std::string_view(c.file) != "Tessarin.ini") {
            testsupport::WriteFile(s.Path() / "Tessarin.ini", settings);
            if (c.text)
                testsupport::WriteFile(s.Path() / "Language/Language.ini", "[LAN]\nLanguage=english\n");
        }
        if (c.text) testsupport::WriteFile(s.Path() / c.file, *c.text);
        ASSERT_TRUE(s.Spawn({testsupport::kTessarinProgram.string(), "--headless", "--home",
                             s.Path().string(), "--port", "0", "--exit-when-idle", job.string()}));
        const auto status = s.WaitExit();
        ASSERT_TRUE(status.has_value());
        if (!c.starts) {
            EXPECT_EQ(*status, 2);
            EXPECT_NE(s.Stderr().find("PrinterDll"), std::string::npos) << s.Stderr();
            continue;
        }
        EXPECT_EQ(*status, 0) << s.Stderr();
        EXPECT_EQ(s.SessionEnd(1), "EndRipData");
    }
}

TEST_F(FaultTest, ConfigurationBrokenWhileRunningIsReadAgainHarmlessly) {
    StartService();
    std::mt19937 random(7);
    std::string binary(2048, '\0');
    for (char& c : binary) c = static_cast<char>(random());
    testsupport::WriteFile(m_s.Path() / "Tessarin.ini", binary);
    testsupport::WriteFile(m_s.Path() / "Language" / "Language.ini", binary);
    testsupport::WriteJob(m_s.Hot() / "late.prn", testsupport::TestHead(64, 2, 256), 1);
    ASSERT_TRUE(WaitMoved("late.prn")) << "DeleteListSource unreadable: the file is kept in Finished";
    ExpectGoodJobPrints();
    ExpectNothingLeaked();
}
