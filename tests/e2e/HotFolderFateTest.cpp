// A hot-folder file's place tells what happened to it: Finished (or deleted) only when every copy printed
// whole, Failed when it failed, still in the hot folder when the service stopped under it or when it was
// replaced while it printed. Whatever the folder holds (a read-only or full file system, links, FIFOs), a
// file prints once and a problem is told once; no second service shares the program directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>

#include "platform/DirectoryLock.h"
#include "support/JobFiles.h"
#include "support/ServiceProcess.h"

using namespace std::chrono_literals;
using Client = testsupport::LoopbackClient;
using e2e::RunAsAnotherUserThan;
using e2e::ServiceProcess;
using testsupport::WaitUntil;
namespace fs = std::filesystem;

namespace {

size_t MessageCount(const ServiceProcess& s) {
    const std::string err = s.Stderr();
    size_t n = 0;
    for (size_t at = err.find("Tessarin: "); at != std::string::npos; at = err.find("Tessarin: ", at + 1))
        ++n;
    return n;
}

bool Run(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0;
}

// A file system of the test's own mounted on a folder, gone (lazily, whatever still looks at it) with this.
class Mount {
public:
    bool Make(const std::string& command, const fs::path& point) {
        m_point = point;
        m_mounted = Run(command);
        return m_mounted;
    }
    ~Mount() {
        if (m_mounted) Run("umount -l '" + m_point.string() + "'");
    }

private:
    fs::path m_point;
    bool m_mounted = false;
};

std::string JobOf(uint32_t height, uint32_t signature) {
    return testsupport::JobBytes(testsupport::TestHead(64, height, 256, signature), 1);
}

// What the printer receives of a hot-folder job of JobOf: one X copy without spacing, so each 64-byte row
// without its last 8 bytes.
std::string PrintedOf(const std::string& job) {
    std::string rows;
    for (size_t at = 48; at + 64 <= job.size(); at += 64) rows += job.substr(at, 56);
    return rows;
}

// A service with a hot folder, and what it used once it had printed a job.
struct HotService {
    void StartService(const std::string& extraIni = {}) {
        m_s.AddIni(extraIni);
        ASSERT_TRUE(m_s.Start()) << m_s.Stderr();
        // Two jobs, then a moment of rest: the threads and files the service keeps for good are all there.
        ExpectGoodJobPrints();
        ExpectGoodJobPrints();
        m_baseline = testsupport::SettledHandlesOf(m_s.Pid());
    }
    void ExpectGoodJobPrints() {
        const int before = m_s.SessionCount();
        const std::string job = testsupport::StreamJob(64, 3, 2, 0x600D);
        {
            Client good(m_s.Port());
            ASSERT_TRUE(good.Send(job));
            EXPECT_TRUE(good.WaitClosedByServer());
        }
        ASSERT_TRUE(m_s.WaitSessionEnded(before + 1)) << m_s.Stderr();
        EXPECT_EQ(m_s.SessionEnd(before + 1), "EndRipData");
    }
    void ExpectNothingLeaked() { EXPECT_EQ(testsupport::LeakedSince(m_s.Pid(), m_baseline), ""); }
    bool WaitGone(const fs::path& path) {
        return WaitUntil([&] { return !fs::exists(path); });
    }

    ServiceProcess m_s;
    testsupport::ProcessHandles m_baseline;
};

class HotFolderFateTest : public ::testing::Test, public HotService {};

}  // namespace

// Finished cannot be had: the job prints once, the operator hears of it once, and the file stays where it is
// (and is not printed again while it is unchanged).
TEST_F(HotFolderFateTest, AFinishedThatCannotBeMadePrintsTheJobOnceAndSaysSoOnce) {
    struct Case {
        const char* name;
        // Prepares the hot folder before the service starts; false when the machine cannot (not root).
        std::function<bool(HotService&, Mount&)> prepare;
        // Where the job is written so that it appears in the hot folder.
        fs::path (*drop)(const ServiceProcess&);
    } cases[] = {
        {"read-only file system",
         [](HotService& t, Mount& m) {
             fs::create_directories(t.m_s.Path() / "writable");
             return m.Make("mount --bind '" + (t.m_s.Path() / "writable").string() + "' '" +
                               t.m_s.Hot().string() + "' && mount -o remount,bind,ro '" +
                               t.m_s.Hot().string() + "'",
                           t.m_s.Hot());
         },
         [](const ServiceProcess& s) { return s.Path() / "writable"; }},
        {"full file system (no inode left for Finished)",
         [](HotService& t, Mount& m) {
             return m.Make("mount -t tmpfs -o size=512k,nr_inodes=2 tmpfs '" + t.m_s.Hot().string() + "'",
                           t.m_s.Hot());
         },
         [](const ServiceProcess& s) { return s.Hot(); }},
        {"a hot folder the service may not write",
         [](HotService& t, Mount&) { return RunAsAnotherUserThan(t.m_s, t.m_s.Hot()); },
         [](const ServiceProcess& s) { return s.Hot(); }},
        {"Finished a plain file",
         [](HotService& t, Mount&) {
             testsupport::WriteFile(t.m_s.Hot() / "Finished", "a file where the folder should be");
             return true;
         },
         [](const ServiceProcess& s) { return s.Hot(); }},
        {"Finished a link to a folder",
         [](HotService& t, Mount&) {
             fs::create_directories(t.m_s.Path() / "elsewhere");
             fs::create_directory_symlink(t.m_s.Path() / "elsewhere", t.m_s.Hot() / "Finished");
             return true;
         },
         [](const ServiceProcess& s) { return s.Hot(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HotService t;
        Mount mount;
        if (!c.prepare(t, mount)) {
            std::printf(
                "[ skipped case ] %s: cannot be made here (needs root, mounts, a program others may run)\n",
                c.name);
            continue;
        }
        t.StartService();
        const int sessions = t.m_s.SessionCount();
        const size_t told = MessageCount(t.m_s);
        testsupport::WriteFile(c.drop(t.m_s) / "stuck.prn", JobOf(2, 8));
        ASSERT_TRUE(WaitUntil([&] { return MessageCount(t.m_s) > told; })) << t.m_s.Stderr();
        std::this_thread::sleep_for(2s);  // many watch cycles
        const int printed = t.m_s.SessionCount() - sessions;
        std::printf("[ measured ] %s: %d session(s) for one job\n", c.name, printed);
        EXPECT_EQ(printed, 1) << "printed once, not again and again";
        EXPECT_EQ(MessageCount(t.m_s), told + 1) << t.m_s.Stderr();
        EXPECT_NE(t.m_s.Stderr().find("could not be moved to Finished"), std::string::npos) << t.m_s.Stderr();
        EXPECT_EQ(t.m_s.SessionEnd(sessions + 1), "EndRipData");
        EXPECT_TRUE(fs::exists(t.m_s.Hot() / "stuck.prn")) << "and still there";
        if (fs::exists(t.m_s.Path() / "elsewhere")) {
            EXPECT_TRUE(fs::is_empty(t.m_s.Path() / "elsewhere")) << "the link was followed";
        }
        t.ExpectGoodJobPrints();
        t.ExpectNothingLeaked();
    }
}

// SIGTERM while a hot-folder job prints, or while it waits for the printer a network job holds: the file
// stays in the hot folder, and the next start prints it whole.
TEST_F(HotFolderFateTest, AJobCutShortByTheServiceStoppingIsPrintedWholeAtTheNextStart) {
    for (const bool waiting : {false, true}) {
        SCOPED_TRACE(waiting ? "waiting for the printer" : "printing");
        HotService t;
        t.m_s.SetPrinterIni("[VirtualPrinter]\nLinesPerSecond=20\n");
        t.StartService("ReceiveTimeoutMs=10000\n");
        const std::string bytes = JobOf(30, 0x51);
        Client holder(t.m_s.Port());
        const int first = t.m_s.SessionCount() + 1;
        if (waiting) {
            const std::string net = testsupport::StreamJob(64, 100, 1, 3);
            ASSERT_TRUE(holder.Send(net.substr(0, 48 + 64)));  // the printer is the network job's now
            ASSERT_TRUE(WaitUntil([&] { return fs::exists(t.m_s.Session(first) / "calls.log"); }));
        }
        testsupport::WriteFile(t.m_s.Hot() / "cut.prn", bytes);
        if (waiting) {
            std::this_thread::sleep_for(1500ms);  // seen, taken, waiting for the printer
        } else {
            ASSERT_TRUE(WaitUntil([&] { return fs::exists(t.m_s.Session(first) / "calls.log"); }));
            std::this_thread::sleep_for(300ms);  // some lines printed, most not
        }
        t.m_s.Signal(SIGTERM);
        ASSERT_TRUE(t.m_s.WaitExit(5s).has_value()) << "SIGTERM ends the service";
        holder.Reset();
        EXPECT_TRUE(fs::exists(t.m_s.Hot() / "cut.prn")) << "kept for the next start";
        EXPECT_FALSE(fs::exists(t.m_s.Hot() / "Finished" / "cut.prn"));
        EXPECT_FALSE(fs::exists(t.m_s.Hot() / "Failed" / "cut.prn"));

        t.m_s.SetPrinterIni("[VirtualPrinter]\n");
        const int next = t.m_s.SessionCount() + 1;
        ASSERT_TRUE(t.m_s.Start()) << t.m_s.Stderr();
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(t.m_s.Hot() / "Finished" / "cut.prn"); }))
            << t.m_s.Stderr();
        ASSERT_TRUE(t.m_s.WaitSessionEnded(next));
        EXPECT_EQ(t.m_s.SessionEnd(next), "EndRipData");
        EXPECT_EQ(testsupport::SessionSummaryInt(t.m_s.Session(next), "Lines"), 30) << "printed whole";
        EXPECT_TRUE(testsupport::ReadFile(t.m_s.Session(next) / "data.bin") == PrintedOf(bytes));
    }
}

// Renamed over while it prints: the old content prints (the file was claimed out of the hot folder before it
// printed, so the rename lands beside it), the new file is a new job, printed in turn.
TEST_F(HotFolderFateTest, AFileReplacedWhileItPrintsIsLeftForItsOwnTurn) {
    m_s.SetPrinterIni("[VirtualPrinter]\nLinesPerSecond=40\n");
    StartService();
    const std::string oldJob = JobOf(30, 0x01), newJob = JobOf(5, 0x02);
    const int session = m_s.SessionCount() + 1;
    testsupport::WriteFile(m_s.Hot() / "job.prn", oldJob);
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_s.Session(session) / "calls.log"); }));
    testsupport::WriteFile(m_s.Path() / "job.prn.new", newJob);
    fs::rename(m_s.Path() / "job.prn.new", m_s.Hot() / "job.prn");
    ASSERT_TRUE(m_s.WaitSessionEnded(session, 15s));
    EXPECT_TRUE(testsupport::ReadFile(m_s.Session(session) / "data.bin") == PrintedOf(oldJob))
        << "the old content";
    ASSERT_TRUE(m_s.WaitSessionEnded(session + 1, 15s)) << "the new file printed in turn";
    EXPECT_TRUE(testsupport::ReadFile(m_s.Session(session + 1) / "data.bin") == PrintedOf(newJob))
        << "the new content";
    ASSERT_TRUE(WaitGone(m_s.Hot() / "job.prn"));
    EXPECT_TRUE(WaitUntil([&] {
        return testsupport::ReadFile(m_s.Hot() / "Finished" / "job.prn") == newJob;
    })) << "the new file is the last one finished";
    ExpectNothingLeaked();
}

// A job that fails goes to Failed, beside an earlier file of its name, with the reason; only a job whose
// every copy ended with EndRipData succeeding is taken as printed.
TEST_F(HotFolderFateTest, AFailedJobGoesToFailedWithItsReason) {
    struct Case {
        const char* name;
        std::string printerIni;
        std::string bytes;
        const char* reason;
        const char* sessionEnd;  // empty: no session
    } cases[] = {
        {"refused header", "", std::string(20, 'x'), "shorter than", ""},
        {"print failure", "FailEntry=WriteRipData\nFailAtCall=2\nFailResult=0\n", JobOf(4, 3),
         "failed to print", "AbortPrint"},
        {"EndRipData refused", "FailEntry=EndRipData\nFailAtCall=1\nFailResult=0\n", JobOf(4, 4),
         "EndRipData", "AbortPrint"},
        {"StartPrint refused", "FailEntry=StartPrint\nFailAtCall=1\nFailResult=0\n", JobOf(4, 5),
         "did not start", "AbortPrint"},
    };
    StartService();
    testsupport::WriteFile(m_s.Hot() / "Failed" / "job.prn", "an earlier failure, kept");
    int number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int session = m_s.SessionCount() + 1;
        m_s.SetPrinterIni("[VirtualPrinter]\n" + c.printerIni +
                          (c.printerIni.empty() ? "" : "FailSession=" + std::to_string(session) + "\n"));
        const size_t told = MessageCount(m_s);
        testsupport::WriteFile(m_s.Hot() / "job.prn", c.bytes);
        const fs::path failed = m_s.Hot() / "Failed" / ("job (" + std::to_string(++number) + ").prn");
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(failed) && !fs::exists(m_s.Hot() / "job.prn"); }))
            << m_s.Stderr();
        EXPECT_EQ(testsupport::ReadFile(failed), c.bytes);
        EXPECT_FALSE(fs::exists(m_s.Hot() / "Finished" / "job.prn"));
        EXPECT_EQ(testsupport::ReadFile(m_s.Hot() / "Failed" / "job.prn"), "an earlier failure, kept");
        ASSERT_TRUE(WaitUntil([&] { return m_s.Stderr().find(failed.string()) != std::string::npos; }))
            << m_s.Stderr();
        EXPECT_GT(MessageCount(m_s), told);
        const std::string err = m_s.Stderr();
        EXPECT_NE(err.find(c.reason, err.rfind("did not print")), std::string::npos) << err;
        if (*c.sessionEnd) {
            ASSERT_TRUE(m_s.WaitSessionEnded(session)) << "the session is closed, not left open";
            EXPECT_EQ(m_s.SessionEnd(session), c.sessionEnd);
        }
        m_s.SetPrinterIni("[VirtualPrinter]\n");
        ExpectGoodJobPrints();
    }
    ExpectNothingLeaked();
}

TEST(HotFolderFateExitTest, AnEndRipDataThatFailsCountsInTheExitStatus) {
    ServiceProcess s;
    s.SetPrinterIni("[VirtualPrinter]\nFailEntry=EndRipData\nFailAtCall=1\nFailResult=0\n");
    const fs::path job = s.Path() / "a.prn";
    testsupport::WriteFile(job, JobOf(3, 1));
    testsupport::WriteFile(s.Path() / "Tessarin.ini", "[setting]\nPrinterDll=VirtualPrinter\n");
    ASSERT_TRUE(s.Spawn({testsupport::kTessarinProgram.string(), "--headless", "--home", s.Path().string(),
                         "--port", "0", "--exit-when-idle", job.string()}));
    const auto status = s.WaitExit();
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 1) << s.Stderr();
    EXPECT_EQ(s.SessionEnd(1), "AbortPrint") << "the open session is closed";
}

// Links and special files in the hot folder are never opened: a FIFO put in place of a file that was about
// to print cannot stall the engine, and a link cannot make the service print a file of somebody else's.
TEST_F(HotFolderFateTest, LinksAndSpecialFilesAreNeverOpened) {
    m_s.SetPrinterIni("[VirtualPrinter]\nLinesPerSecond=40\n");
    StartService();
    const fs::path secret = m_s.Path() / "secret.prn";
    testsupport::WriteFile(secret, JobOf(2, 0x5EC));
    fs::permissions(secret, fs::perms::owner_read);
    const int sessions = m_s.SessionCount();
    const size_t told = MessageCount(m_s);
    // Two files land together; while the first prints, the second becomes a FIFO.
    const fs::path staging = m_s.Path() / "staging";
    testsupport::WriteFile(staging / "a.prn", JobOf(20, 0xA));
    testsupport::WriteFile(staging / "b.prn", JobOf(2, 0xB));
    fs::rename(staging / "a.prn", m_s.Hot() / "a.prn");
    fs::rename(staging / "b.prn", m_s.Hot() / "b.prn");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_s.Session(sessions + 1) / "calls.log"); }));
    fs::remove(m_s.Hot() / "b.prn");
    ASSERT_EQ(::mkfifo((m_s.Hot() / "b.prn").c_str(), 0666), 0);
    fs::create_symlink(secret, m_s.Hot() / "link.prn");
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_s.Hot() / "Finished" / "a.prn"); }, 15s)) << m_s.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return MessageCount(m_s) >= told + 2; })) << m_s.Stderr();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(MessageCount(m_s), told + 2) << "each told once: " << m_s.Stderr();
    EXPECT_NE(m_s.Stderr().find("b.prn is not a plain file"), std::string::npos) << m_s.Stderr();
    EXPECT_NE(m_s.Stderr().find("link.prn is a symbolic link"), std::string::npos) << m_s.Stderr();
    // b.prn was claimed out of the hot folder as it was found, beside a.prn, unless the swap came first:
    // either way the FIFO and the link never print, and whatever printed as b is b's own content.
    EXPECT_GE(m_s.SessionCount(), sessions + 1);
    EXPECT_LE(m_s.SessionCount(), sessions + 2) << "neither the FIFO nor the link printed";
    if (m_s.SessionCount() == sessions + 2) {
        EXPECT_TRUE(m_s.SessionData(sessions + 2) == PrintedOf(JobOf(2, 0xB))) << "the claimed b.prn, whole";
    }
    EXPECT_TRUE(fs::is_symlink(m_s.Hot() / "link.prn"));
    EXPECT_TRUE(fs::exists(secret));
    // The engine is not stuck: a good hot file prints, and SIGTERM ends the service at once.
    testsupport::WriteFile(m_s.Hot() / "c.prn", JobOf(2, 0xC));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(m_s.Hot() / "Finished" / "c.prn"); })) << m_s.Stderr();
    ExpectNothingLeaked();
    m_s.Signal(SIGTERM);
    EXPECT_TRUE(m_s.WaitExit(3s).has_value());
}

// A Failed that is a link is not followed either: the failed file stays, told once, not printed again.
TEST_F(HotFolderFateTest, AFailedThatIsALinkIsNotFollowed) {
    StartService();
    fs::create_directories(m_s.Path() / "elsewhere");
    fs::create_directory_symlink(m_s.Path() / "elsewhere", m_s.Hot() / "Failed");
    const int sessions = m_s.SessionCount();
    const size_t told = MessageCount(m_s);
    testsupport::WriteFile(m_s.Hot() / "bad.prn", std::string(20, 'x'));
    ASSERT_TRUE(WaitUntil([&] {
        return m_s.Stderr().find("could not be moved to Failed") != std::string::npos;
    })) << m_s.Stderr();
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(MessageCount(m_s), told + 2) << "the failure and the move, each once: " << m_s.Stderr();
    EXPECT_EQ(m_s.SessionCount(), sessions);
    EXPECT_TRUE(fs::exists(m_s.Hot() / "bad.prn"));
    EXPECT_TRUE(fs::is_empty(m_s.Path() / "elsewhere"));
    ExpectNothingLeaked();
}

TEST(HotFolderFateMissingTest, AMissingHotFolderIsToldAndWatchedFromTheMomentItAppears) {
    ServiceProcess s;
    fs::remove_all(s.Hot());
    ASSERT_TRUE(s.Start()) << s.Stderr();
    ASSERT_TRUE(WaitUntil([&] { return s.Stderr().find("does not exist") != std::string::npos; }))
        << s.Stderr();
    EXPECT_EQ(s.Stdout().find("watching the hot folder"), std::string::npos) << s.Stdout();
    fs::create_directories(s.Hot());
    testsupport::WriteFile(s.Hot() / "late.prn", JobOf(2, 0x1A7E));
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(s.Hot() / "Finished" / "late.prn"); })) << s.Stderr();
    EXPECT_EQ(s.SessionEnd(1), "EndRipData");
}

namespace {

// The window program, offscreen, with a runtime folder of the test's own (where it finds an earlier window).
bool SpawnWindow(testsupport::ChildProcess& window, const ServiceProcess& s, const fs::path& runtime,
                 const std::string& log) {
    std::vector<std::string> env = {"QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + runtime.string(),
                                    "HOME=" + runtime.string(), "PATH=/usr/bin:/bin"};
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all);
    return window.Spawn(
        {testsupport::kTessarinProgram.string(), "--home", s.Path().string(), "--port", "0"},
        {.out = s.Path() / (log + ".out"), .err = s.Path() / (log + ".err"), .environment = env});
}

std::string LockHolder(const ServiceProcess& s) {
    return testsupport::ReadFile(s.Path() / platform::DirectoryLock::kFileName);
}

}  // namespace

TEST(ProgramDirectoryLockTest, OneServiceOrWindowPerProgramDirectory) {
    ServiceProcess s;
    ASSERT_TRUE(s.Start()) << s.Stderr();
    const std::string holder = "a headless service, process " + std::to_string(s.Pid());

    // Another headless service on the same directory.
    testsupport::ChildProcess second;
    ASSERT_TRUE(second.Spawn(
        {testsupport::kTessarinProgram.string(), "--headless", "--home", s.Path().string(), "--port", "0"},
        {.out = s.Path() / "second.out", .err = s.Path() / "second.err"}));
    EXPECT_EQ(second.WaitExit(10s), 2);
    EXPECT_NE(testsupport::ReadFile(s.Path() / "second.err").find(holder), std::string::npos)
        << testsupport::ReadFile(s.Path() / "second.err");

    // A window beside the service.
    testsupport::TempDir runtime;
    testsupport::ChildProcess window;
    ASSERT_TRUE(SpawnWindow(window, s, runtime / "a", "window"));
    EXPECT_EQ(window.WaitExit(15s), 2);
    EXPECT_NE(testsupport::ReadFile(s.Path() / "window.err").find(holder), std::string::npos)
        << testsupport::ReadFile(s.Path() / "window.err");
    EXPECT_TRUE(s.Alive());
}

TEST(ProgramDirectoryLockTest, AWindowHoldsTheDirectoryAndASecondWindowHandsOverToIt) {
    ServiceProcess s;
    testsupport::WriteFile(s.Path() / "Tessarin.ini", "[setting]\nPrinterDll=VirtualPrinter\n");
    testsupport::TempDir runtime;
    testsupport::ChildProcess first;
    ASSERT_TRUE(SpawnWindow(first, s, runtime / "r", "first"));
    if (!WaitUntil(
            [&] { return LockHolder(s).find("the window program") != std::string::npos || first.Exited(); },
            15s) ||
        first.Exited()) {
        GTEST_SKIP() << "the window program does not start here: "
                     << testsupport::ReadFile(s.Path() / "first.err");
    }
    // The same user's second window hands over and ends well; the directory lock is not its business.
    testsupport::ChildProcess second;
    ASSERT_TRUE(SpawnWindow(second, s, runtime / "r", "second"));
    EXPECT_EQ(second.WaitExit(15s), 0) << testsupport::ReadFile(s.Path() / "second.err");
    // A headless service beside the window.
    ASSERT_TRUE(s.Spawn(
        {testsupport::kTessarinProgram.string(), "--headless", "--home", s.Path().string(), "--port", "0"}));
    EXPECT_EQ(s.WaitExit(10s), 2);
    EXPECT_NE(s.Stderr().find("the window program, process " + std::to_string(first.Pid())),
              std::string::npos)
        << s.Stderr();
    EXPECT_TRUE(first.Alive());
}
