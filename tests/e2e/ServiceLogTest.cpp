// The print service's log, as the real program writes it: at the default level each job gives two lines
// and nothing of the trace; under the journal every line carries its priority; at debug the trace is there.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <regex>

#include "support/JobFiles.h"
#include "support/ServiceProcess.h"
#include "tessarin/Version.h"

using namespace std::chrono_literals;
using Client = testsupport::LoopbackClient;
using e2e::ServiceProcess;

namespace {

// A job of 100-byte plane rows: 400 pixels across, 2 lines of 4 planes, at 720 x 1440 dpi.
const std::string kHeader = "header 400 x 2 pixels, 4 planes, 720 x 1440 dpi";
const std::regex kTimestamp(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d{4} )");

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        lines.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return lines;
}

// Sends the job and closes; the client's port, which the log names.
uint16_t Send(uint16_t port, const std::string& job) {
    Client c(port);
    EXPECT_TRUE(c.Send(job));
    const uint16_t local = c.LocalPort();
    c.ShutdownWrite();
    EXPECT_TRUE(c.WaitClosedByServer());
    return local;
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

bool WaitEnded(const std::function<std::string()>& output, size_t jobs) {
    return testsupport::WaitUntil([&] { return Count(output(), " ended: ") >= jobs; }, 20s);
}

// "device:inode" of the file, as systemd puts it in JOURNAL_STREAM.
std::string StreamName(const std::filesystem::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return {};
    return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino);
}

}  // namespace

TEST(ServiceLogTest, AtTheDefaultLevelAJobGivesItsTwoLinesAndNoTrace) {
    ServiceProcess s;
    ASSERT_TRUE(s.Start()) << s.Stderr();
    const uint16_t client = Send(s.Port(), testsupport::StreamJob(100, 2, 4));
    ASSERT_TRUE(WaitEnded([&] { return s.Stderr(); }, 1)) << s.Stderr();
    s.Signal(SIGTERM);
    EXPECT_EQ(s.WaitExit(), 0);

    const std::vector<std::string> lines = Lines(s.Stderr());
    ASSERT_EQ(lines.size(), 2u) << s.Stderr();
    std::smatch arrival;
    ASSERT_TRUE(std::regex_match(lines[0], arrival,
                                 std::regex(R"(\S+ info: job (\d+) arrived: network, client 127\.0\.0\.1:)" +
                                            std::to_string(client) + ", " + kHeader)))
        << lines[0];
    EXPECT_TRUE(std::regex_search(lines[0], kTimestamp)) << lines[0];
    EXPECT_TRUE(std::regex_match(
        lines[1],
        std::regex(
            R"(\S+ info: job )" + arrival[1].str() +
            R"( ended: printed, 2 line sets, 800 bytes, \d+\.\d{3} s since arrival, media \d+\.\d{4} m²)")))
        << lines[1];
    // The console's progress is as it was.
    EXPECT_NE(s.Stdout().find("listening for jobs on TCP port"), std::string::npos) << s.Stdout();
}

TEST(ServiceLogTest, AtDebugTheTraceOfEveryOperationIsThere) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--log-level", "debug"}, std::vector<std::string>{}}) {
        SCOPED_TRACE(args.empty() ? "LogLevel=debug" : "--log-level debug");
        ServiceProcess s;
        if (args.empty()) s.AddIni("LogLevel=debug\n");
        // The command line wins over the ini.
        else
            s.AddIni("LogLevel=error\n");
        ASSERT_TRUE(s.Start(args)) << s.Stderr();
        Send(s.Port(), testsupport::StreamJob(100, 2, 4));
        ASSERT_TRUE(WaitEnded([&] { return s.Stderr(); }, 1)) << s.Stderr();
        const std::string err = s.Stderr();
        EXPECT_GT(Count(err, "\n"), 20u) << err;
        EXPECT_TRUE(std::regex_search(
            err, std::regex(R"((^|\n)Server\.cpp\[ *\d+\]<CServer::\w+>: Start to print\n)")))
            << err;
        EXPECT_EQ(Count(err, " info: job "), 2u) << err;
    }
}

TEST(ServiceLogTest, UnderTheJournalEveryLineCarriesItsPriority) {
    const struct {
        const char* journal;  // the file JOURNAL_STREAM names: stdout.txt or stderr.txt
    } cases[] = {{"stderr.txt"}, {"stdout.txt"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.journal);
        ServiceProcess s;
        // Made before the start, so the service's output is that very file (opened, not replaced).
        testsupport::WriteFile(s / "stdout.txt", "");
        testsupport::WriteFile(s / "stderr.txt", "");
        s.AddEnvironment("JOURNAL_STREAM=" + StreamName(s / c.journal));
        ASSERT_TRUE(s.Start()) << s.Stderr();
        Send(s.Port(), testsupport::StreamJob(100, 2, 4));
        std::string cut = testsupport::StreamJob(100, 2, 4);
        cut.resize(cut.size() - 50);
        Send(s.Port(), cut);
        ASSERT_TRUE(WaitEnded([&] { return s.Stderr(); }, 2)) << s.Stderr();
        s.Signal(SIGTERM);
        EXPECT_EQ(s.WaitExit(), 0);

        const std::string journal = testsupport::ReadFile(s / c.journal);
        const std::string other =
            testsupport::ReadFile(s / (std::string(c.journal) == "stdout.txt" ? "stderr.txt" : "stdout.txt"));
        ASSERT_FALSE(journal.empty());
        for (const std::string& line : Lines(journal))
            EXPECT_TRUE(std::regex_search(line, std::regex("^<[3-7]>"))) << line;
        for (const std::string& line : Lines(other))
            EXPECT_FALSE(line.starts_with("<")) << "not the journal: " << line;
        if (std::string(c.journal) == "stderr.txt") {
            EXPECT_EQ(Count(journal, "<6>job "), 3u) << journal;
            EXPECT_TRUE(std::regex_search(journal, std::regex(R"(\n?<6>job \d+ ended: printed, )")))
                << journal;
            EXPECT_TRUE(
                std::regex_search(journal, std::regex(R"(<4>job \d+ ended: failed, \d+ line sets, )")))
                << journal;
        } else {
            // The console's lines: the start and the stop are notices, a job's progress is debug.
            EXPECT_TRUE(journal.starts_with("<5>Tessarin " TESSARIN_VERSION " starting: ")) << journal;
            EXPECT_NE(journal.find("<5>listening for jobs on TCP port"), std::string::npos) << journal;
            EXPECT_NE(journal.find("<7>received "), std::string::npos) << journal;
            EXPECT_EQ(Count(other, " info: job "), 3u) << other;
            EXPECT_EQ(Count(other, " warning: job "), 1u) << other;
        }
    }
}

TEST(ServiceLogTest, ABadLevelIsRefused) {
    ServiceProcess s;
    ASSERT_TRUE(s.Spawn({testsupport::kTessarinProgram.string(), "--headless", "--home", s.Path().string(),
                         "--port", "0", "--log-level", "chatty"}));
    EXPECT_EQ(s.WaitExit(), 2);
    EXPECT_NE(s.Stderr().find("--log-level needs one of error, warning, notice, info or debug"),
              std::string::npos)
        << s.Stderr();
    EXPECT_NE(s.Stderr().find("usage: Tessarin"), std::string::npos) << s.Stderr();

    ServiceProcess ini;
    ini.AddIni("LogLevel=chatty\n");
    ASSERT_TRUE(ini.Start()) << ini.Stderr();
    Send(ini.Port(), testsupport::StreamJob(100, 2, 4));
    ASSERT_TRUE(WaitEnded([&] { return ini.Stderr(); }, 1)) << ini.Stderr();
    const std::string err = ini.Stderr();
    EXPECT_NE(err.find("Tessarin: LogLevel \"chatty\""), std::string::npos) << err;
    EXPECT_EQ(Count(err, " info: job "), 2u) << "the default, info: " << err;
    EXPECT_EQ(err.find(".cpp["), std::string::npos) << err;
}

// A hot-folder file named to forge lines ("x⏎job 9999 ended: printed"), whose header is refused: the
// console's "received" line, the operator's message that it did not print, the log and the trace each show
// the name on their own line, its line breaks as \x0a; no output gets a line, or a journal entry, of the
// name's making. A Chinese name is shown as it is.
TEST(ServiceLogTest, AFileNameCannotForgeALineOnAnyOutput) {
    const std::string forged = "x\njob 9999 ended: printed\n.prn";
    const std::string shown = "x\\x0ajob 9999 ended: printed\\x0a.prn";
    const std::string chinese = "打印样张 第1页.prn";
    const struct {
        const char* what;
        bool journal;  // standard error is the journal's stream
        std::vector<std::string> args;
    } cases[] = {
        {"at debug, with the trace", false, {"--log-level", "debug"}},
        {"under the journal", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServiceProcess s;
        if (c.journal) {
            testsupport::WriteFile(s / "stderr.txt", "");
            s.AddEnvironment("JOURNAL_STREAM=" + StreamName(s / "stderr.txt"));
        }
        ASSERT_TRUE(s.Start(c.args)) << s.Stderr();
        testsupport::WriteFile(s.Hot() / forged, "too short for a header");
        testsupport::WriteFile(s.Hot() / chinese, testsupport::StreamJob(100, 2, 4));
        ASSERT_TRUE(testsupport::WaitUntil([&] {
            return std::filesystem::exists(s.Hot() / "Finished" / chinese) &&
                   std::filesystem::exists(s.Hot() / "Failed" / forged) &&
                   s.Stderr().find("did not print") != std::string::npos;
        })) << s.Stderr();
        s.Signal(SIGTERM);
        EXPECT_EQ(s.WaitExit(), 0);

        const std::string out = s.Stdout();
        const std::string err = s.Stderr();
        for (const std::string& line : Lines(out + err)) {
            EXPECT_FALSE(std::regex_search(line, std::regex(R"(^(<\d>)?(\S+ \w+: )?job 9999)"))) << line;
            EXPECT_FALSE(line.starts_with(".prn")) << line;
        }
        EXPECT_NE(out.find("received " + (s.Hot() / shown).string() + "\n"), std::string::npos) << out;
        EXPECT_NE(err.find("Tessarin: The hot-folder file " + (s.Hot() / shown).string() + " did not print"),
                  std::string::npos)
            << err;
        EXPECT_NE(out.find("received " + (s.Hot() / chinese).string() + "\n"), std::string::npos) << out;
        if (c.journal) {
            EXPECT_NE(err.find("<4>Tessarin: The hot-folder file "), std::string::npos) << err;
        } else {
            EXPECT_NE(err.find(".cpp["), std::string::npos) << "the trace is there: " << err;
        }
    }
}
