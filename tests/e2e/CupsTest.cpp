// CUPS as a client of the print service: its own socket backend program, run the way the scheduler runs
// it, and a real cupsd with a raw queue pointing at the service. Either way the virtual printer must
// receive the job byte for byte. Skipped where CUPS is not installed (scripts/install-deps.sh installs it).

#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/JobFiles.h"
#include "support/ServiceProcess.h"

using namespace std::chrono_literals;
using e2e::ServiceProcess;

namespace {

const std::filesystem::path kSocketBackend = "/usr/lib/cups/backend/socket";
const std::filesystem::path kCupsd = "/usr/sbin/cupsd";

std::string Data(const ServiceProcess& s, int session) {
    return testsupport::ReadFile(s.Session(session) / "data.bin");
}

// Runs a program to its end with the given environment; its exit status, or -1.
int RunToEnd(const std::vector<std::string>& args, const std::filesystem::path& log,
             std::vector<std::string> environment = {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"}) {
    testsupport::ChildProcess child;
    if (!child.Spawn(args, {.out = log, .err = {}, .environment = std::move(environment)})) return -1;
    return child.WaitExit(30s).value_or(-1);
}

}  // namespace

TEST(CupsTest, TheSocketBackendPrintsAJobByteForByte) {
    if (!std::filesystem::exists(kSocketBackend)) GTEST_SKIP() << kSocketBackend << " missing: install cups";
    ServiceProcess s;
    ASSERT_TRUE(s.Start());
    const std::string job = testsupport::StreamJob(300, 50, 4);
    testsupport::WriteFile(s.Path() / "job.prn", job);
    // What the scheduler passes: job id, user, title, copies, options, and the file to print; the device
    // URI in the environment.
    const int status =
        RunToEnd({kSocketBackend.string(), "17", "tester", "proof", "1", "", (s.Path() / "job.prn").string()},
                 s.Path() / "backend.log",
                 {"DEVICE_URI=socket://127.0.0.1:" + std::to_string(s.Port()), "PATH=/usr/bin:/bin"});
    EXPECT_EQ(status, 0) << "CUPS_BACKEND_OK; the backend said:\n"
                         << testsupport::ReadFile(s.Path() / "backend.log");
    ASSERT_TRUE(s.WaitSessionEnded(1, 30s))
        << testsupport::ReadFile(s.Path() / "backend.log") << s.Stdout() << s.Stderr();
    EXPECT_EQ(s.SessionEnd(1), "EndRipData");
    EXPECT_EQ(Data(s, 1), job.substr(48));
}

// A scheduler of the test's own: its configuration, spool and logs in a folder of the test, listening on a
// loopback port of its own, so it meets no CUPS the machine may run.
class Scheduler {
public:
    explicit Scheduler(const std::filesystem::path& dir) : m_dir(dir), m_port(testsupport::FreePort()) {}

    bool Start(std::string& why) {
        const group* lp = ::getgrnam("lp");
        if (::geteuid() != 0 || lp == nullptr) {
            why = "cupsd needs root and the group lp";
            return false;
        }
        for (const char* sub : {"conf", "spool", "cache", "state", "log"})
            std::filesystem::create_directories(m_dir / sub);
        // As the package makes them: the backends run as lp and reach the spool through its group.
        std::filesystem::permissions(m_dir, std::filesystem::perms(0755));
        if (::chown((m_dir / "spool").c_str(), 0, lp->gr_gid) != 0) return false;
        std::filesystem::permissions(m_dir / "spool", std::filesystem::perms(0710));
        testsupport::WriteFile(
            m_dir / "conf/cupsd.conf",
            "Listen 127.0.0.1:" + std::to_string(m_port) +
                "\nBrowsing Off\nWebInterface No\nLogLevel warn\nDefaultAuthType None\n"
                "<Location />\n  Order allow,deny\n  Allow 127.0.0.1\n</Location>\n"
                "<Policy default>\n  <Limit All>\n    Order deny,allow\n  </Limit>\n</Policy>\n");
        const std::string d = m_dir.string();
        testsupport::WriteFile(m_dir / "conf/cups-files.conf",
                               "ServerRoot " + d + "/conf\nRequestRoot " + d + "/spool\nCacheDir " + d +
                                   "/cache\nStateDir " + d + "/state\nErrorLog " + d +
                                   "/log/error_log\nAccessLog " + d + "/log/access_log\nPageLog " + d +
                                   "/log/page_log\nServerBin /usr/lib/cups\n"
                                   "DataDir /usr/share/cups\nUser lp\nGroup lp\nSystemGroup root\n");
        if (!m_cupsd.Spawn(
                {kCupsd.string(), "-f", "-c", d + "/conf/cupsd.conf", "-s", d + "/conf/cups-files.conf"},
                {.out = m_dir / "log/cupsd.out"})) {
            why = "cupsd does not start";
            return false;
        }
        m_spawned = true;
        if (!testsupport::WaitUntil(
                [&] { return !m_cupsd.Exited() && testsupport::LoopbackClient(m_port).Connected(); })) {
            why = "cupsd does not listen: " + testsupport::ReadFile(m_dir / "log/error_log");
            return false;
        }
        return true;
    }

    ~Scheduler() {
        if (!m_spawned) return;
        m_cupsd.Signal(SIGTERM);
        m_cupsd.WaitExit(10s);
    }
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    std::string Server() const { return "127.0.0.1:" + std::to_string(m_port); }
    std::string ErrorLog() const { return testsupport::ReadFile(m_dir / "log/error_log"); }

private:
    std::filesystem::path m_dir;
    uint16_t m_port;
    testsupport::ChildProcess m_cupsd;
    bool m_spawned = false;
};

TEST(CupsTest, ARawQueueOfARealSchedulerPrintsAJobByteForByte) {
    for (const char* program : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp"})
        if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " missing: install cups";
    if (!std::filesystem::exists(kSocketBackend)) GTEST_SKIP() << kSocketBackend << " missing: install cups";
    ServiceProcess s;
    ASSERT_TRUE(s.Start());
    testsupport::TempDir cupsDir;
    Scheduler cups(cupsDir.Path());
    std::string why;
    if (!cups.Start(why)) GTEST_SKIP() << why;

    // The recipe of docs/packaging.md, against this scheduler.
    const std::string uri = "socket://127.0.0.1:" + std::to_string(s.Port());
    ASSERT_EQ(
        RunToEnd({"/usr/sbin/lpadmin", "-h", cups.Server(), "-p", "tessarin", "-E", "-v", uri, "-m", "raw"},
                 s.Path() / "lpadmin.log"),
        0)
        << testsupport::ReadFile(s.Path() / "lpadmin.log");
    const std::string job = testsupport::StreamJob(256, 40, 4, 9);
    testsupport::WriteFile(s.Path() / "job.prn", job);
    ::chmod((s.Path() / "job.prn").c_str(), 0644);
    ASSERT_EQ(RunToEnd({"/usr/bin/lp", "-h", cups.Server(), "-d", "tessarin", "-o", "raw",
                        (s.Path() / "job.prn").string()},
                       s.Path() / "lp.log"),
              0)
        << testsupport::ReadFile(s.Path() / "lp.log");
    ASSERT_TRUE(s.WaitSessionEnded(1, 30s)) << cups.ErrorLog();
    EXPECT_EQ(s.SessionEnd(1), "EndRipData");
    EXPECT_EQ(Data(s, 1), job.substr(48));
}

// Two services behind a CUPS class: CUPS gives each job to a member that is idle, so while one printer
// prints the first job the second job goes to the other. The recipe of docs/web-console.md.
TEST(CupsTest, AClassOverTwoServicesSharesTheJobs) {
    for (const char* program : {"/usr/sbin/cupsd", "/usr/sbin/lpadmin", "/usr/bin/lp"})
        if (!std::filesystem::exists(program)) GTEST_SKIP() << program << " missing: install cups";
    if (!std::filesystem::exists(kSocketBackend)) GTEST_SKIP() << kSocketBackend << " missing: install cups";
    ServiceProcess first, second;
    for (ServiceProcess* s : {&first, &second}) {
        // Slow enough that the first job still prints when the second is handed out.
        s->SetPrinterIni("[VirtualPrinter]\nLinesPerSecond=20\n");
        ASSERT_TRUE(s->Start());
    }
    testsupport::TempDir cupsDir;
    Scheduler cups(cupsDir.Path());
    std::string why;
    if (!cups.Start(why)) GTEST_SKIP() << why;
    int n = 0;
    for (ServiceProcess* s : {&first, &second}) {
        const std::string name = "tessarin-" + std::to_string(++n);
        const std::string uri = "socket://127.0.0.1:" + std::to_string(s->Port());
        ASSERT_EQ(
            RunToEnd({"/usr/sbin/lpadmin", "-h", cups.Server(), "-p", name, "-E", "-v", uri, "-m", "raw"},
                     s->Path() / "lpadmin.log"),
            0)
            << testsupport::ReadFile(s->Path() / "lpadmin.log");
        ASSERT_EQ(RunToEnd({"/usr/sbin/lpadmin", "-h", cups.Server(), "-p", name, "-c", "tessarin-shop"},
                           s->Path() / "class.log"),
                  0)
            << testsupport::ReadFile(s->Path() / "class.log");
    }
    for (const char* command : {"/usr/sbin/cupsenable", "/usr/sbin/cupsaccept"})
        ASSERT_EQ(RunToEnd({command, "-h", cups.Server(), "tessarin-shop"}, first.Path() / "enable.log"), 0)
            << testsupport::ReadFile(first.Path() / "enable.log");
    const std::string jobs[] = {testsupport::StreamJob(256, 40, 4, 21),
                                testsupport::StreamJob(256, 40, 4, 22)};
    for (int i = 0; i < 2; ++i) {
        const auto file = first.Path() / ("job" + std::to_string(i) + ".prn");
        testsupport::WriteFile(file, jobs[i]);
        ::chmod(file.c_str(), 0644);
        ASSERT_EQ(
            RunToEnd({"/usr/bin/lp", "-h", cups.Server(), "-d", "tessarin-shop", "-o", "raw", file.string()},
                     first.Path() / "lp.log"),
            0)
            << testsupport::ReadFile(first.Path() / "lp.log");
    }
    ASSERT_TRUE(first.WaitSessionEnded(1, 30s)) << cups.ErrorLog();
    ASSERT_TRUE(second.WaitSessionEnded(1, 30s)) << cups.ErrorLog();
    // One job each, whole, whichever went where.
    const std::string a = Data(first, 1), b = Data(second, 1);
    EXPECT_TRUE((a == jobs[0].substr(48) && b == jobs[1].substr(48)) ||
                (a == jobs[1].substr(48) && b == jobs[0].substr(48)));
    EXPECT_FALSE(first.SessionEnded(2));
    EXPECT_FALSE(second.SessionEnded(2));
}
