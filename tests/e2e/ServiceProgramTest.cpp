// tessarind, the print service without a window, and the command line both programs share: run as the
// real executables, with the virtual printer, and with a stand-in for systemd's notification socket.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "support/JobFiles.h"
#include "support/ServiceProcess.h"
#include "tessarin/Version.h"

using namespace std::chrono_literals;
using e2e::ServiceProcess;

namespace {

// The headless program, found in the build folder whose path is compiled in as a string literal.
const std::filesystem::path kService = TESSARIN_BINARY_DIR "/tessarind";

// A status of -1 stands both for a program that could not be spawned and for one that did not exit
// within the 20 s RunProgram waits.
struct Outcome {
    int status = -1;
    std::string out, err;
};

// One program run to its end, in `folder`, with standard output and error kept apart.
Outcome RunProgram(const std::vector<std::string>& args, const std::filesystem::path& folder,
                   std::optional<std::vector<std::string>> environment = std::nullopt) {
    // Output goes to out.txt and err.txt in the folder, so each run in one folder replaces the
    // files of the run before it; they are read back whether or not the spawn succeeded.
    testsupport::ChildProcess child;
    Outcome run;
    // Designated initializers must follow the declaration order of the options' members, so these
    // keep out, err, environment, folder in that order.
    if (child.Spawn(args, {.out = folder / "out.txt",
                           .err = folder / "err.txt",
                           .environment = environment,
                           .folder = folder}))
        run.status = child.WaitExit(20s).value_or(-1);
    run.out = testsupport::ReadFile(folder / "out.txt");
    run.err = testsupport::ReadFile(folder / "err.txt");
    return run;
}

// systemd's side of Type=notify: a datagram socket whose path the service finds in NOTIFY_SOCKET.
class NotifySocket {
public:
    // A failed bind is only recorded, so the test checks Bound() before it relies on the socket.
    explicit NotifySocket(const std::filesystem::path& path) : m_path(path) {
        // SOCK_CLOEXEC keeps the descriptor out of the spawned service, which reaches the socket
        // by its path only.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // The address is zeroed and at most sizeof sun_path - 1 bytes are copied, so its last byte
        // stays the terminator.
        std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
        m_bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~NotifySocket() { ::close(m_fd); }
    // Not copyable: two copies would close the same descriptor twice.
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    bool Bound() const { return m_bound; }
    // The next message, or empty when none comes in time.
    std::string Receive(std::chrono::milliseconds timeout) {
        pollfd pfd{m_fd, POLLIN, 0};
        // poll gives 0 on timeout and a negative value on error; both give the empty string.
        if (::poll(&pfd, 1, static_cast<int>(timeout.count())) <= 0) return {};
        char buffer[4096];
        // One datagram per call; with SOCK_DGRAM any bytes past the 4096 of the buffer are
        // dropped.
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

private:
    std::filesystem::path m_path;
    int m_fd = -1;
    bool m_bound = false;
};

}  // namespace

// Every case is expected to end at once: status 0 for help and version, 2 for a bad option, with
// its message on standard error.
TEST(ServiceProgramTest, HelpVersionAndBadOptionsNeverStartAnything) {
    const std::string version = TESSARIN_VERSION;
    struct Case {
        std::filesystem::path program;
        std::vector<std::string> args;
        int status;
        std::string out;  // what standard output starts with
        std::string err;  // what standard error holds
    } cases[] = {
        {kService, {"--version"}, 0, "tessarind " + version + "\n", ""},
        {kService, {"-v"}, 0, "tessarind " + version + "\n", ""},
        {kService, {"-h"}, 0, "usage: tessarind ", ""},
        {kService, {"--help", "--port", "x"}, 2, "", "--port needs a whole number"},
        {kService, {"--bogus"}, 2, "", "unknown option --bogus"},
        {kService, {"-x"}, 2, "", "unknown option -x"},
        {kService, {"--port=70000"}, 2, "", "--port needs a whole number from 0 to 65535"},
        {kService, {"--headless=1"}, 2, "", "--headless takes no value"},
        // The window program answers these without a display: no window is ever opened for them.
        {testsupport::kTessarinProgram, {"-v"}, 0, "Tessarin " + version + "\n", ""},
        {testsupport::kTessarinProgram, {"--version"}, 0, "Tessarin " + version + "\n", ""},
        {testsupport::kTessarinProgram, {"-h"}, 0, "usage: Tessarin ", ""},
        {testsupport::kTessarinProgram, {"-q"}, 2, "", "unknown option -q"},
    };
    // One folder for all cases; each run overwrites its out.txt and err.txt.
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        // The trace names the program and only the first argument.
        SCOPED_TRACE(c.program.filename().string() + " " + c.args.front());
        std::vector<std::string> args = {c.program.string()};
        args.insert(args.end(), c.args.begin(), c.args.end());
        // No display: a window program that tried to open one would fail here.
        const Outcome run = RunProgram(args, dir.Path(), std::vector<std::string>{"PATH=/usr/bin:/bin"});
        EXPECT_EQ(run.status, c.status) << run.err;
        // An empty expected text passes trivially: starts_with("") is true and find("") gives 0,
        // so a case with "" checks only the other stream.
        EXPECT_TRUE(run.out.starts_with(c.out)) << run.out;
        EXPECT_NE(run.err.find(c.err), std::string::npos) << run.err;
        if (c.program == kService) {
            // Neither stream of the headless program may mention a window at all.
            EXPECT_EQ((run.out + run.err).find("window"), std::string::npos) << "tessarind has none";
        }
    }
}

// A job file named "-v" after "--": had it been read as the option, the run would print the
// version and make no session, so one finished session shows it was printed.
TEST(ServiceProgramTest, AfterADoubleDashADashIsAJobFile) {
    ServiceProcess s;
    // The virtual printer records each session in the home folder, where SessionCount and
    // SessionEnd read it.
    testsupport::WriteFile(s.Path() / "Tessarin.ini", "[setting]\nPrinterDll=VirtualPrinter\n");
    testsupport::WriteJob(s.Path() / "-v", testsupport::TestHead(100, 3, 400), 1);
    const Outcome run = RunProgram(
        {kService.string(), "--home", s.Path().string(), "--port", "0", "--exit-when-idle", "--", "-v"},
        s.Path());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(s.SessionCount(), 1);
    EXPECT_EQ(s.SessionEnd(1), "EndRipData");
}

TEST(ServiceProgramTest, TellsSystemdItIsReadyOnceTheServerListens) {
    ServiceProcess s;
    // Bound before the service is spawned, so the READY datagram finds someone listening on the
    // path.
    NotifySocket notify(s.Path() / "notify.sock");
    ASSERT_TRUE(notify.Bound());
    testsupport::WriteFile(s.Path() / "Tessarin.ini",
                           "[setting]\nPrinterDll=VirtualPrinter\nHotFolder=hot\n");
    // A known free port rather than 0, so the STATUS text can be matched against its number.
    const uint16_t port = testsupport::FreePort();
    testsupport::ChildProcess service;
    ASSERT_TRUE(service.Spawn(
        {kService.string(), "--home", s.Path().string(), "--port", std::to_string(port)},
        {.out = s.Path() / "out.txt",
         .err = s.Path() / "err.txt",
         .environment = std::vector<std::string>{"NOTIFY_SOCKET=" + (s.Path() / "notify.sock").string()}}));
    // READY=1 and STATUS are expected in the same first datagram.
    const std::string message = notify.Receive(10s);
    EXPECT_NE(message.find("READY=1"), std::string::npos) << message;
    EXPECT_NE(message.find("STATUS=listening on TCP port " + std::to_string(port)), std::string::npos)
        << message;
    // Ready means ready: a client is served from the moment the manager is told.
    EXPECT_TRUE(testsupport::LoopbackClient(port).Connected());
    service.Signal(SIGTERM);
    // SIGTERM is expected to send STOPPING=1 before the exit.
    EXPECT_NE(notify.Receive(5s).find("STOPPING=1"), std::string::npos);
    EXPECT_EQ(service.WaitExit(5s), 0) << testsupport::ReadFile(s.Path() / "err.txt");
}

// Each case gives a printer ini; an empty one keeps the defaults of 50 sessions in
// VirtualPrinterOutput, and KeepSessions=0 turns the count into "every session".
TEST(ServiceProgramTest, TheStartUpLineSaysWhereTheSessionsGoAndHowManyAreKept) {
    struct Case {
        std::string printerIni;
        std::string says;              // after "the virtual printer keeps "
        std::filesystem::path output;  // below the program directory
    } cases[] = {
        {"", "the last 50 sessions in ", "VirtualPrinterOutput"},
        {"[VirtualPrinter]\nKeepSessions=7\nOutputFolder=proofs\n", "the last 7 sessions in ", "proofs"},
        {"[VirtualPrinter]\nKeepSessions=0\n", "every session in ", "VirtualPrinterOutput"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.says);
        ServiceProcess s;
        // Left unset for the first case, so the line shows the defaults.
        if (!c.printerIni.empty()) s.SetPrinterIni(c.printerIni);
        testsupport::WriteFile(s.Path() / "Tessarin.ini", "[setting]\nPrinterDll=VirtualPrinter\n");
        testsupport::WriteJob(s.Path() / "a.prn", testsupport::TestHead(100, 2, 400), 1);
        const Outcome run = RunProgram({kService.string(), "--home", s.Path().string(), "--port", "0",
                                        "--exit-when-idle", (s.Path() / "a.prn").string()},
                                       s.Path());
        ASSERT_EQ(run.status, 0) << run.err;
        // With no newline, find gives npos and substr keeps the whole output.
        const std::string first = run.out.substr(0, run.out.find('\n'));
        EXPECT_TRUE(first.starts_with("tessarind " TESSARIN_VERSION " starting: program directory " +
                                      s.Path().string()))
            << first;
        // The folder is named absolutely, below the program directory given with --home.
        EXPECT_TRUE(first.ends_with("the virtual printer keeps " + c.says + (s.Path() / c.output).string()))
            << first;
        // The line tells where the virtual printer really put the session.
        EXPECT_TRUE(
            std::filesystem::exists(testsupport::SessionFolder(s.Path() / c.output, 1) / "summary.ini"));
    }
}
