// `Tessarin --history` on the real executable, over a job history the test fills through the ledger itself.

#include <gtest/gtest.h>

#include <functional>

#include "engine/JobHistory.h"
#include "support/ChildProcess.h"
#include "support/JsonCheck.h"
#include "support/ProgramFiles.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

constexpr int64_t kStart = 1714557600000;  // 2024-05-01 10:00:00 UTC
// Fill moves m_now by whole multiples of this, so each of the first three jobs arrives on a day of
// its own; the --since and --until filters in the tests select by those days.
constexpr int64_t kDay = 86'400'000;

// status is whatever WaitExit returned, compared with 0 or 2; out and err hold the whole text the
// program wrote to each stream.
struct Outcome {
    std::optional<int> status;
    std::string out;
    std::string err;
};

// Each test gets a fresh TempDir; SetUp makes the home but no database, so only tests that call
// Fill find a history there.
class HistoryTest : public ::testing::Test {
protected:
    // Three days of jobs: a hot-folder job printed on the first, a network job that failed on the second,
    // a command-line job cancelled on the third, and one still printing when the test reads.
    void Fill() {
        CJobHistory::Options options;
        // The ledger takes every time stamp from this clock, so whatever m_now holds at each
        // Arrive, FirstLine and End call becomes that row's time: the first job arrives at kStart,
        // its first line comes 500 ms later and it ends 60 500 ms after arrival, as the CSV's
        // .000, .500 and 01:00.500 show.
        options.nowMs = [this] { return m_now; };
        CJobHistory history(m_home / CJobHistory::kFileName, nullptr, options);
        ASSERT_TRUE(history.Open());

        JobArrival hot;
        hot.source = JobSource::HotFolder;
        hot.name = (m_home / "hot" / "poster, A1.prn").string();
        // The size is 48 + 4 × 1800 × 7200 = 51 840 048, the file_size the CSV expects.
        hot.file = platform::FileIdentity::Regular(2049, 4242, 48 + 4ull * 1800 * 7200, 1714557000000000000);
        // The width, height, byteperline, planes, xdpi and ydpi columns. Media follows from them:
        // 7200 px at 720 dpi is 254.000 mm wide, 7200 lines at 1440 dpi are 127.000 mm long,
        // 0.032258 m².
        hot.raster = {7200, 7200, 1800, 4, 720, 1440};
        const int64_t a = history.Arrive(hot);
        m_now += 500;
        history.FirstLine(a);
        m_now += 60'000;
        // The progress is {copies, line sets, bytes} sent, and 7200 × 7200 = 51 840 000 bytes. Ink
        // is one share per plane, written as "0.5000 0.0000 1.0000 0.2500".
        history.End(a, JobOutcome::Printed, "", {1, 7200, 7200ull * 7200}, {0.5, 0, 1, 0.25});

        m_now = kStart + kDay;
        JobArrival network;
        network.source = JobSource::Network;
        // A non-ASCII name checks that the CSV and terminal output pass UTF-8 through as it
        // stands.
        network.name = "网络接口打印任务";
        network.peerAddress = "192.0.2.7";
        network.peerPort = 51000;
        network.raster = {1000, 100, 250, 4, 720, 720};
        const int64_t b = history.Arrive(network);
        m_now += 1000;
        history.FirstLine(b);
        m_now += 2000;
        // No ink is given, so the ink column stays empty. The length comes from the 50 line sets
        // sent and not from the height of 100: 50 lines at 720 dpi is 1.764 mm.
        history.End(b, JobOutcome::Failed, "the RIP closed the connection after 50 of 100 raster lines",
                    {0, 50, 50000});

        m_now = kStart + 2 * kDay;
        JobArrival command;
        command.source = JobSource::CommandLine;
        command.name = "/jobs/banner.prt";
        command.file = platform::FileIdentity::Regular(2050, 99, 1048, 1714550000500000000);
        command.raster = {4000, 1, 1000, 1, 360, 360};
        // Layout is x copies, x spacing, y copies, y spacing, matching those four columns. The
        // expected width of 564.444 mm is two copies of 4000 px at 360 dpi, and the length of
        // 2.681 mm is 38 lines at 360 dpi.
        command.layout = {2, 8, 3, 36};
        command.copies = 3;
        const int64_t c = history.Arrive(command);
        m_now += 100;
        history.FirstLine(c);
        m_now += 900;
        history.End(c, JobOutcome::Cancelled, "", {1, 2, 2000});

        m_now += 1000;
        // There is no FirstLine or End call for this row, so it stays printing: its first_line and
        // ended columns are empty, its progress and media are zero, and the totals count it as "1
        // printing".
        history.Arrive(network);  // still open: the service would be printing it now
    }

    // Runs the real program with TZ=UTC so that local times print as UTC. The options go after
    // --home, and every call overwrites out.txt and err.txt.
    Outcome History(std::vector<std::string> options, const std::filesystem::path& home = {}) {
        std::vector<std::string> args = {testsupport::kTessarinProgram.string(), "--history", "--home",
                                         (home.empty() ? m_home : home).string()};
        args.insert(args.end(), options.begin(), options.end());
        testsupport::ChildProcess child;
        const auto out = m_dir / "out.txt";
        const auto err = m_dir / "err.txt";
        EXPECT_TRUE(
            child.Spawn(args, {.out = out, .err = err, .environment = std::vector<std::string>{"TZ=UTC"}}));
        Outcome run;
        run.status = child.WaitExit();
        run.out = testsupport::ReadFile(out);
        run.err = testsupport::ReadFile(err);
        return run;
    }

    testsupport::TempDir m_dir;
    std::filesystem::path m_home = m_dir / "home";
    int64_t m_now = kStart;

    void SetUp() override { std::filesystem::create_directories(m_home); }
};

}  // namespace

TEST_F(HistoryTest, CsvOfAKnownHistoryComparedWhole) {
    Fill();
    const Outcome run = History({"--csv"});
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string hot = (m_home / "hot" / "poster, A1.prn").string();
    const std::string expected =
        "id,arrived,source,name,peer_address,peer_port,file_device,file_inode,file_size,file_mtime_ns,width,"
        "height,"
        "byteperline,planes,xdpi,ydpi,x_copies,x_spacing,y_copies,y_spacing,copies,first_line,ended,copies_"
        "sent,"
        "line_sets_sent,bytes_sent,outcome,reason,media_width_mm,media_length_mm,media_area_m2,ink,kept_"
        "path\r\n"
        "1,2024-05-01T10:00:00.000Z,hot-folder,\"" +
        hot +
        "\",,,2049,4242,51840048,1714557000000000000,7200,7200,1800,"
        "4,720,1440,1,0,1,0,1,2024-05-01T10:00:00.500Z,2024-05-01T10:01:00.500Z,1,7200,51840000,printed,,254."
        "000,"
        "127.000,0.032258,0.5000 0.0000 1.0000 0.2500,\r\n"
        "2,2024-05-02T10:00:00.000Z,network,网络接口打印任务,192.0.2.7,51000,,,,,1000,100,250,4,720,720,1,0,"
        "1,0,1,"
        "2024-05-02T10:00:01.000Z,2024-05-02T10:00:03.000Z,0,50,50000,failed,"
        "the RIP closed the connection after 50 of 100 raster lines,35.278,1.764,0.000062,,\r\n"
        "3,2024-05-03T10:00:00.000Z,command-line,/jobs/"
        "banner.prt,,,2050,99,1048,1714550000500000000,4000,1,1000,1,"
        "360,360,2,8,3,36,3,2024-05-03T10:00:00.100Z,2024-05-03T10:00:01.000Z,1,2,2000,cancelled,,564.444,"
        "2.681,0.001513,,\r\n"
        "4,2024-05-03T10:00:02.000Z,network,网络接口打印任务,192.0.2.7,51000,,,,,1000,100,250,4,720,720,1,0,"
        "1,0,1,,,"
        "0,0,0,printing,,0.000,0.000,0.000000,,\r\n";
    // Compared whole: the name that holds a comma is quoted, the other names are not, and every
    // line ends in CRLF.
    EXPECT_EQ(run.out, expected);
    EXPECT_EQ(run.err, "");
}

TEST_F(HistoryTest, TerminalLinesAndTotalsForTheDaysAsked) {
    Fill();
    Outcome run = History({});
    ASSERT_EQ(run.status, 0) << run.err;
    // The hot-folder row shows only the file's name after the source column, not its path.
    EXPECT_NE(run.out.find("2024-05-01 10:00  hot-folder    poster, A1.prn"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("4 jobs: 1 printed, 1 failed, 1 cancelled, 0 interrupted, 1 printing\n"),
              std::string::npos)
        << run.out;
    // The area is the sum over rows, 0.032258 + 0.000062 + 0.001513 + 0 = 0.033833, which rounds
    // to 0.034 m².
    EXPECT_NE(run.out.find("media: 0.034 m²\nprinting: 0.02 h\n"), std::string::npos) << run.out;

    // With the same day for both bounds, both ends are inclusive: only the failed network job is
    // left, and it is counted as "1 job", singular.
    run = History({"--since", "2024-05-02", "--until", "2024-05-02"});
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out.find("poster"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("192.0.2.7:51000"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("1 job: 0 printed, 1 failed"), std::string::npos) << run.out;
    // From the third day on, the cancelled command-line job and the row still printing remain.
    run = History({"--since", "2024-05-03"});
    EXPECT_NE(run.out.find("2 jobs: 0 printed, 0 failed, 1 cancelled"), std::string::npos) << run.out;
}

TEST_F(HistoryTest, JsonForOtherPrograms) {
    Fill();
    const Outcome run = History({"--json", "--until", "2024-05-01"});
    ASSERT_EQ(run.status, 0) << run.err;
    // An empty Problem means the output is well-formed JSON.
    EXPECT_EQ(testsupport::JsonCheck::Problem(run.out), "") << run.out;
    EXPECT_NE(run.out.find("\"name\": \"" + (m_home / "hot" / "poster, A1.prn").string() + "\""),
              std::string::npos);
    EXPECT_NE(run.out.find("\"totals\": {\"jobs\": 1, \"printed\": 1,"), std::string::npos) << run.out;
}

TEST_F(HistoryTest, NoHistoryIsStatusTwo) {
    const Outcome run = History({"--csv"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("there is no job history"), std::string::npos) << run.err;
    // Only looking must not create the database, so the status-2 path has to leave the home as it
    // was.
    EXPECT_FALSE(std::filesystem::exists(m_home / CJobHistory::kFileName)) << "looking makes no database";

    const Outcome bad = History({"--since", "yesterday"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_NE(bad.err.find("--since needs a date"), std::string::npos) << bad.err;
}

// Something other than a database in the history's place is named as what it is, not as missing.
TEST_F(HistoryTest, WhatStandsInPlaceOfTheHistoryIsNamed) {
    const std::filesystem::path history = m_home / CJobHistory::kFileName;
    const std::filesystem::path gone = m_dir / "gone.sqlite";
    const struct {
        const char* what;
        std::function<void()> make;
        std::string told;
    } cases[] = {
        {"a directory", [&] { std::filesystem::create_directory(history); },
         "the job history " + history.string() + " cannot be read: it is a directory"},
        {"a link to nothing", [&] { std::filesystem::create_symlink(gone, history); },
         "the job history " + history.string() + " cannot be read: it is a symbolic link to " +
             gone.string() + ", which does not exist"},
        {"a link to a directory", [&] { std::filesystem::create_directory_symlink(m_dir.Path(), history); },
         "the job history " + history.string() + " cannot be read: it is a symbolic link to " +
             m_dir.Path().string() + ", which is a directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears what the previous case made; for a link this removes the link and not its target.
        std::filesystem::remove(history);
        c.make();
        const Outcome run = History({});
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        // The whole error stream is one line with the program's prefix, naming the history's path
        // and what stands there.
        EXPECT_EQ(run.err, "Tessarin: " + c.told + "\n");
    }
    // Reading through the dangling link must not create the target either.
    EXPECT_FALSE(std::filesystem::exists(gone)) << "looking makes no database";
}
