// Faults around the process itself: output streams nobody reads or nobody holds, signals sent by the
// system, and a configuration the service cannot use. Whatever it writes, the service prints on and ends
// when told; a configuration it cannot use is refused with a message that says why.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "support/JobFiles.h"
#include "support/ServiceProcess.h"

using namespace std::chrono_literals;
using Client = testsupport::LoopbackClient;
using e2e::ServiceProcess;
using testsupport::WaitUntil;
namespace fs = std::filesystem;

namespace {

// A FIFO where the service's output file would be, held open by the test, which never reads it: the
// service writes into a pipe of one page that fills at once. Closing the reader leaves the service a pipe
// nobody holds.
class UnreadPipe {
public:
    explicit UnreadPipe(const fs::path& path) {
        if (::mkfifo(path.c_str(), 0600) != 0) return;
        m_fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (m_fd >= 0) ::fcntl(m_fd, F_SETPIPE_SZ, 4096);
    }
    ~UnreadPipe() { CloseReader(); }
    explicit operator bool() const { return m_fd >= 0; }
    void CloseReader() {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = -1;
    }

private:
    int m_fd = -1;
};

// A pseudo-terminal as an operator's terminal window: the test is the window (the master side), reading
// whatever the service writes until the operator presses Ctrl+S, which stops the terminal's output (the
// line discipline's IXON), and Ctrl+Q, which lets it go on.
class Terminal {
public:
    Terminal() {
        m_master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) return;
        const char* name = ::ptsname(m_master);
        if (!name) return;
        m_slavePath = name;
        // Held open by the test as well, so the terminal lives on between the service's runs.
        m_slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode{};
        if (m_slave < 0 || ::tcgetattr(m_slave, &mode) != 0) return;
        mode.c_iflag |= IXON;
        if (::tcsetattr(m_slave, TCSANOW, &mode) != 0) return;
        m_reader = std::thread([this] { Read(); });
    }
    ~Terminal() {
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
        if (m_slave >= 0) ::close(m_slave);
        if (m_master >= 0) ::close(m_master);
    }
    explicit operator bool() const { return m_reader.joinable(); }
    const fs::path& SlavePath() const { return m_slavePath; }

    bool CtrlS() { return ::write(m_master, "\x13", 1) == 1; }
    bool CtrlQ() { return ::write(m_master, "\x11", 1) == 1; }
    // Whether the terminal takes output now (a stopped one refuses a non-blocking write) and shows it.
    bool Flows() {
        const size_t before = Shown().size();
        const int fd = ::open(m_slavePath.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        const bool written = ::write(fd, "~", 1) == 1;
        ::close(fd);
        return written && WaitUntil([&] { return Shown().size() > before; }, 2s);
    }
    std::string Shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    void Read() {
        char buffer[4096];
        while (!m_stop) {
            pollfd pfd{m_master, POLLIN, 0};
            if (::poll(&pfd, 1, 20) <= 0 || !(pfd.revents & POLLIN)) continue;
            const ssize_t n = ::read(m_master, buffer, sizeof buffer);
            if (n <= 0) continue;
            std::lock_guard lock(m_mutex);
            m_shown.append(buffer, static_cast<size_t>(n));
        }
    }

    int m_master = -1;
    int m_slave = -1;
    fs::path m_slavePath;
    std::thread m_reader;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::string m_shown;
};

// The environment of the services this test starts.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, const std::string& value) : m_name(name) {
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() { ::unsetenv(m_name); }

private:
    const char* m_name;
};

// A network job; true when it printed whole.
bool PrintJob(ServiceProcess& s, int session) {
    const std::string job = testsupport::StreamJob(64, 3, 2, 0x600D);
    {
        Client client(s.Port());
        if (!client.Send(job)) return false;
        client.WaitClosedByServer();
    }
    return s.WaitSessionEnded(session, 5s) && s.SessionEnd(session) == "EndRipData" &&
           testsupport::ReadFile(s.Session(session) / "data.bin") == job.substr(48);
}

void ExpectHandlesAsAtStart(ServiceProcess& s, const testsupport::ProcessHandles& baseline) {
    EXPECT_EQ(testsupport::LeakedSince(s.Pid(), baseline), "");
}

// SIGTERM ends the service promptly, as a stop asked for (status 0), not killed by some other signal.
void ExpectEndsOnSigterm(ServiceProcess& s) {
    s.Signal(SIGTERM);
    const auto status = s.WaitExit(3s);
    ASSERT_TRUE(status.has_value()) << "SIGTERM did not end the service within 3 s";
    EXPECT_EQ(*status, 0);
}

}  // namespace

// Standard error (the trace, the operator's messages) or standard output (progress) into a pipe nobody
// reads: every job prints, nothing is left open, and SIGTERM still ends the service.
class FullOutputTest : public ::testing::TestWithParam<const char*> {};

TEST_P(FullOutputTest, EveryJobPrintsAndSigtermEndsTheService) {
    ServiceProcess s;
    UnreadPipe pipe(s.Path() / GetParam());
    ASSERT_TRUE(pipe);
    ASSERT_TRUE(s.Start());
    constexpr int kJobs = 40;
    testsupport::ProcessHandles baseline;
    int printed = 0;
    while (printed < kJobs && PrintJob(s, printed + 1)) {
        // Once the first jobs have made what the service keeps (the server's binding, its threads).
        if (++printed == 3) baseline = testsupport::SettledHandlesOf(s.Pid());
    }
    std::printf("[ measure  ] %s on a full pipe: %d of %d jobs printed\n", GetParam(), printed, kJobs);
    EXPECT_EQ(printed, kJobs);
    if (printed >= 3) ExpectHandlesAsAtStart(s, baseline);
    ExpectEndsOnSigterm(s);
}

INSTANTIATE_TEST_SUITE_P(Streams, FullOutputTest, ::testing::Values("stderr.txt", "stdout.txt"),
                         [](const auto& info) { return std::string(info.param).substr(0, 6); });

// Standard output and error on a terminal the operator paused with Ctrl+S: the terminal takes nothing,
// yet every job prints and SIGTERM ends the service; once it is let go (Ctrl+Q) it is told how many lines
// it lost.
TEST(ProcessFaultTest, ATerminalPausedWithCtrlSDoesNotStopPrinting) {
    Terminal terminal;
    ASSERT_TRUE(terminal);
    ServiceProcess s;
    // The service's output files are the terminal (s.Stdout() and s.Stderr() would read from it: not used).
    fs::create_symlink(terminal.SlavePath(), s.Path() / "stdout.txt");
    fs::create_symlink(terminal.SlavePath(), s.Path() / "stderr.txt");
    ASSERT_TRUE(s.Start());
    int session = 0;
    for (; session < 3; ++session) ASSERT_TRUE(PrintJob(s, session + 1)) << terminal.Shown();
    const auto baseline = testsupport::SettledHandlesOf(s.Pid());
    ASSERT_TRUE(WaitUntil([&] { return !terminal.Shown().empty(); })) << "the service writes to its terminal";

    ASSERT_TRUE(terminal.Flows());
    ASSERT_TRUE(terminal.CtrlS());
    // The terminal reads its input, and so the Ctrl+S, a moment later.
    ASSERT_TRUE(WaitUntil([&] { return !terminal.Flows(); }, 3s)) << "Ctrl+S did not stop the terminal";
    const size_t shownWhenPaused = terminal.Shown().size();
    constexpr int kJobs = 20;
    int printed = 0;
    while (printed < kJobs && PrintJob(s, session + 1)) {
        ++printed;
        ++session;
    }
    std::printf("[ measure  ] on a terminal paused with Ctrl+S: %d of %d jobs printed\n", printed, kJobs);
    EXPECT_EQ(printed, kJobs);
    EXPECT_EQ(terminal.Shown().size(), shownWhenPaused) << "the terminal was not paused after all";
    ExpectHandlesAsAtStart(s, baseline);

    // Let go, the terminal shows the next job's lines and the count of those lost meanwhile.
    ASSERT_TRUE(terminal.CtrlQ());
    ASSERT_TRUE(PrintJob(s, ++session));
    EXPECT_TRUE(WaitUntil(
        [&] { return terminal.Shown().find("lines lost: the output was full") != std::string::npos; }, 3s))
        << terminal.Shown().substr(shownWhenPaused);

    // Paused again, SIGTERM still ends it.
    ASSERT_TRUE(terminal.CtrlS());
    ASSERT_TRUE(WaitUntil([&] { return !terminal.Flows(); }, 3s));
    ASSERT_TRUE(PrintJob(s, ++session));
    s.Signal(SIGTERM);
    const auto status = s.WaitExit(3s);
    std::printf("[ measure  ] exit status after SIGTERM on a paused terminal: %d\n", status.value_or(-1));
    EXPECT_EQ(status, 0);
}

TEST(ProcessFaultTest, AClosedStandardOutputDoesNotKillTheService) {
    ServiceProcess s;
    UnreadPipe pipe(s.Path() / "stdout.txt");
    ASSERT_TRUE(pipe);
    ASSERT_TRUE(s.Start());
    pipe.CloseReader();
    for (int session = 1; session <= 3; ++session) ASSERT_TRUE(PrintJob(s, session)) << s.Stderr();
    const auto baseline = testsupport::SettledHandlesOf(s.Pid());
    for (int session = 4; session <= 6; ++session) EXPECT_TRUE(PrintJob(s, session)) << s.Stderr();
    EXPECT_TRUE(s.Alive());
    ExpectHandlesAsAtStart(s, baseline);
    s.Signal(SIGTERM);
    const auto status = s.WaitExit(3s);
    std::printf("[ measure  ] exit status with standard output closed, after SIGTERM: %d\n",
                status.value_or(-1));
    EXPECT_EQ(status, 0) << "141 is death by SIGPIPE";
}

// Standard output a pipe whose reader is gone before the service starts, as in `tessarind | head -0`: the
// start-up line is its first write, and the service must not die of SIGPIPE there. It listens, prints and
// ends on SIGTERM.
TEST(ProcessFaultTest, AStandardOutputWhoseReaderIsGoneBeforeTheStartDoesNotKillTheService) {
    ServiceProcess s;
    s.WriteIni();
    const uint16_t port = testsupport::FreePort();
    const std::vector<std::string> args = {testsupport::kTessarinProgram.string(),
                                           "--headless",
                                           "--home",
                                           s.Path().string(),
                                           "--port",
                                           std::to_string(port)};
    const fs::path err = s / "stderr.txt";
    testsupport::ChildProcess service;
    ASSERT_TRUE(service.Fork([&] {
        int pipe[2];
        if (::pipe(pipe) != 0) return 126;
        ::close(pipe[0]);
        const int errFd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (::dup2(pipe[1], 1) < 0 || errFd < 0 || ::dup2(errFd, 2) < 0) return 126;
        ::closefrom(3);
        ::signal(SIGPIPE, SIG_DFL);  // as a service manager or a shell starts it
        std::vector<char*> argv;
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        return 127;
    }));
    const bool listening =
        WaitUntil([&] { return service.Exited() || Client(port).Connected(); }, 10s) && !service.Exited();
    const auto early = listening ? std::nullopt : service.WaitExit(0s);
    ASSERT_TRUE(listening) << "ended with status " << early.value_or(-1) << " (141 is death by SIGPIPE)\n"
                           << testsupport::ReadFile(err);
    const std::string job = testsupport::StreamJob(64, 3, 2, 0x5197);
    {
        Client client(port);
        ASSERT_TRUE(client.Send(job));
        EXPECT_TRUE(client.WaitClosedByServer());
    }
    EXPECT_TRUE(s.WaitSessionEnded(1)) << testsupport::ReadFile(err);
    service.Signal(SIGTERM);
    EXPECT_EQ(service.WaitExit(3s), 0);
}

// Log rotation: the trace file is renamed, SIGHUP makes the service open a new one under the name, and
// it prints on.
TEST(ProcessFaultTest, SighupReopensTheTraceFileAndTheServiceGoesOn) {
    ServiceProcess s;
    const fs::path trace = s.Path() / "trace.log";
    const fs::path rotated = s.Path() / "trace.log.1";
    {
        ScopedEnvironment environment("TESSARIN_TRACE_FILE", trace.string());
        ASSERT_TRUE(s.Start());
    }
    for (int session = 1; session <= 3; ++session) ASSERT_TRUE(PrintJob(s, session)) << s.Stderr();
    const auto baseline = testsupport::SettledHandlesOf(s.Pid());
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(trace) && fs::file_size(trace) > 0; }));
    fs::rename(trace, rotated);
    s.Signal(SIGHUP);
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(trace); }, 3s)) << "no new trace file after SIGHUP";
    EXPECT_TRUE(PrintJob(s, 4)) << s.Stderr();
    EXPECT_TRUE(WaitUntil([&] { return fs::exists(trace) && fs::file_size(trace) > 0; }, 3s));
    EXPECT_TRUE(s.Alive());
    ExpectHandlesAsAtStart(s, baseline);
    s.Signal(SIGTERM);
    const auto status = s.WaitExit(3s);
    std::printf("[ measure  ] exit status after SIGHUP, then SIGTERM: %d\n", status.value_or(-1));
    EXPECT_EQ(status, 0) << "129 is death by SIGHUP";
}

// The configuration as it is written, without the server: for the cases the service must refuse.
class RefusedConfigurationTest : public ::testing::Test {
protected:
    std::optional<int> Run(const std::string& ini) {
        if (!ini.empty()) testsupport::WriteFile(m_s.Path() / "Tessarin.ini", ini);
        return RunAsItIs();
    }
    std::optional<int> RunAsItIs() {
        EXPECT_TRUE(m_s.Spawn({testsupport::kTessarinProgram.string(), "--headless", "--home",
                               m_s.Path().string(), "--port", "0", "--exit-when-idle"}));
        return m_s.WaitExit(10s);
    }

    ServiceProcess m_s;
};

// Whatever the path names, even the very library the program directory holds, a name with a folder in it
// is not loaded.
TEST_F(RefusedConfigurationTest, APrinterLibraryNameWithAFolderIsRefused) {
    const std::string home = m_s.Path().string();
    const std::string names[] = {
        home + "/VirtualPrinter",                                    // absolute
        "../" + m_s.Path().filename().string() + "/VirtualPrinter",  // up and back in
        "sub/../VirtualPrinter",
        "..\\VirtualPrinter",
        "..",
    };
    fs::create_directories(m_s.Path() / "sub");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Run("[setting]\nPrinterDll=" + name + "\nPrinterSettingDll=VirtualPrinterSetting\n"), 2);
        const std::string err = m_s.Stderr();
        EXPECT_NE(err.find("PrinterDll \"" + name + "\""), std::string::npos) << err;
        EXPECT_NE(err.find("is refused"), std::string::npos) << err;
    }
}

// The settings library is not used without a window: the service runs, and the operator hears of it.
TEST_F(RefusedConfigurationTest, ASettingsLibraryNameWithAFolderIsRefusedAndTheServiceRuns) {
    EXPECT_EQ(Run("[setting]\nPrinterDll=VirtualPrinter\nPrinterSettingDll=" + m_s.Path().string() +
                  "/VirtualPrinterSetting\n"),
              0);
    const std::string err = m_s.Stderr();
    EXPECT_NE(err.find("PrinterSettingDll \"" + m_s.Path().string() + "/VirtualPrinterSetting\" in "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("is refused"), std::string::npos) << err;
}

TEST_F(RefusedConfigurationTest, ATessarinIniLargerThanOneMebibyteIsUnreadable) {
    std::string ini = "[setting]\nPrinterDll=VirtualPrinter\nPrinterSettingDll=VirtualPrinterSetting\n";
    const std::string filler = "; " + std::string(1021, '-') + "\n";
    while (ini.size() <= (1u << 20)) ini += filler;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(ini), 2);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    const std::string err = m_s.Stderr();
    EXPECT_NE(err.find("Tessarin.ini cannot be read (it is larger than 1 MiB)"), std::string::npos) << err;
    EXPECT_EQ(err.find("no library name is configured"), std::string::npos) << err;
}

TEST_F(RefusedConfigurationTest, ATessarinIniThatIsAFolderIsReportedAsUnreadable) {
    fs::create_directories(m_s.Path() / "Tessarin.ini");
    EXPECT_EQ(RunAsItIs(), 2);
    const std::string err = m_s.Stderr();
    EXPECT_NE(err.find("Tessarin.ini cannot be read (it is a folder)"), std::string::npos) << err;
    EXPECT_EQ(err.find("no library name is configured"), std::string::npos) << err;
}

// Root reads a file without permission all the same: there the service runs as another user.
TEST_F(RefusedConfigurationTest, ATessarinIniWithoutPermissionIsReportedAsUnreadable) {
    testsupport::WriteFile(m_s.Path() / "Tessarin.ini", "[setting]\nPrinterDll=VirtualPrinter\n");
    if (::geteuid() == 0 && !e2e::RunAsAnotherUserThan(m_s, m_s.Path() / "Tessarin.ini"))
        GTEST_SKIP() << "run as root, and the service cannot be run as another user here";
    fs::permissions(m_s.Path() / "Tessarin.ini", fs::perms::none);
    EXPECT_EQ(RunAsItIs(), 2);
    const std::string err = m_s.Stderr();
    EXPECT_NE(err.find("Tessarin.ini cannot be read (Permission denied)"), std::string::npos) << err;
    EXPECT_EQ(err.find("no library name is configured"), std::string::npos) << err;
}
