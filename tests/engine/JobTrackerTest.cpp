/*
 * Tests a tracker that counts the line sets sent for a print job, estimates each plane's ink share
 * and the media used, checkpoints that progress into a job history file and logs the job's arrival
 * and end. The fixture gives the history a clock driven by the test, then prints synthetic line
 * sets through the tracker copy by copy, as a print path would. It reads the history's single row
 * back to check the figures. Each test builds a tracker, feeds it lines through Print, then calls
 * End, and some tests capture the log text at info level.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <regex>

#include "engine/JobTracker.h"
#include "support/JobFiles.h"
#include "support/TestSupport.h"

using testsupport::Ink;

namespace {

// Start of the test clock in milliseconds; Print adds 10 per line, so the first line is stamped
// kStart + 10.
constexpr int64_t kStart = 1714557600000;

// A job of 4 planes of 250 bytes (1000 two-bit pixels) at 720 × 720 dpi, its lines printed through a
// tracker as a print path would, copy after copy, into a real history.
class JobTrackerTest : public ::testing::Test {
protected:
    JobTrackerTest() {
        CJobHistory::Options options;
        // The history reads its time from m_now, which makes the timestamps exact. m_dir and m_now
        // are declared before m_history, so both outlive the history that captures this.
        options.nowMs = [this] { return m_now.load(); };
        m_history = std::make_unique<CJobHistory>(m_dir / CJobHistory::kFileName, nullptr, options);
    }
    // Opening in SetUp lets a failed open stop the test before any tracker touches the history.
    void SetUp() override { ASSERT_TRUE(m_history->Open()); }

    static JobArrival Job(uint32_t height, uint32_t planes, JobLayout layout = {}, int32_t copies = 1) {
        JobArrival job;
        job.source = JobSource::CommandLine;
        job.name = "/jobs/known.prn";
        job.raster = {1000, height, 250, planes, 720, 720};
        job.layout = layout;
        job.copies = copies;
        return job;
    }
    // Prints `lines` lines of each copy (all of them when 0); calls `during` after each line.
    void Print(CJobTracker& tracker, const JobArrival& job, const Ink& ink, uint32_t lines = 0,
               const std::function<void(uint32_t copy, uint32_t line)>& during = {}) {
        // A head is built from the job's own raster, so each generated line set is exactly
        // byteperline bytes per plane.
        const RipHead head =
            testsupport::TestHead(job.raster.byteperline, job.raster.height, job.raster.width);
        for (int32_t copy = 0; copy < job.copies; ++copy) {
            // A lines value of 0 prints the full height. For example, Job(200, …) sends 200 lines
            // per copy.
            for (uint32_t n = 0; n < (lines ? lines : job.raster.height); ++n) {
                const std::string line = testsupport::LineSet(head, job.raster.planes, n, ink);
                // The clock moves before LineSent, so no line is stamped with kStart itself.
                m_now += 10;
                tracker.LineSent(n, reinterpret_cast<const uint8_t*>(line.data()), line.size());
                if (during) during(static_cast<uint32_t>(copy), n);
            }
            // A partial print stops after the first copy without CopyEnded, which leaves that copy
            // unfinished when End is called.
            if (lines) return;
            tracker.CopyEnded();
        }
    }
    // The file is read again on each call, so Row shows what has been checkpointed so far. A
    // missing or extra row is reported and an empty record is returned, so the test carries on.
    JobRecord Row() {
        std::string error;
        auto rows = CJobHistory::Read(m_dir / CJobHistory::kFileName, {}, error);
        EXPECT_TRUE(rows && rows->size() == 1) << error;
        return rows && !rows->empty() ? rows->back() : JobRecord{};
    }

    testsupport::TempDir m_dir;
    // The test's clock: the history's nowMs reads it and Print advances it.
    std::atomic<int64_t> m_now{kStart};
    std::unique_ptr<CJobHistory> m_history;
};

}  // namespace

TEST_F(JobTrackerTest, JobsWhoseMediaAndInkAreKnown) {
    struct Case {
        const char* what;
        uint32_t planes;
        Ink ink;
        std::vector<double> shares;
    } cases[] = {
        {"all ink", 4, [](uint32_t, uint32_t, uint32_t) -> uint8_t { return 0xFF; }, {1, 1, 1, 1}},
        {"no ink", 4, [](uint32_t, uint32_t, uint32_t) -> uint8_t { return 0; }, {0, 0, 0, 0}},
        {"one plane",
         4,
         [](uint32_t, uint32_t p, uint32_t) -> uint8_t { return p == 3 ? 0xAA : 0; },
         {0, 0, 0, 1}},
        {"half the lines",
         2,
         [](uint32_t n, uint32_t, uint32_t) -> uint8_t { return n < 500 ? 0x55 : 0; },
         {0.5, 0.5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh file, so Row finds only this case's row. This history uses
        // no test clock.
        std::filesystem::remove(m_dir / CJobHistory::kFileName);
        m_history = std::make_unique<CJobHistory>(m_dir / CJobHistory::kFileName, nullptr);
        ASSERT_TRUE(m_history->Open());
        // 1000 px × 2 X copies at 720 dpi; 1000 lines + 360 blank ones, twice, at 720 dpi.
        const JobArrival job = Job(1000, c.planes, {2, 0, 2, 360}, 2);
        CJobTracker tracker(m_history.get(), job);
        Print(tracker, job, c.ink);
        EXPECT_TRUE(tracker.End(JobOutcome::Printed, ""));
        const JobRecord row = Row();
        ASSERT_EQ(row.ink.size(), c.shares.size());
        // The share counts inked pixels, not ink level: 0xAA and 0x55 mark every two-bit pixel, so
        // they count as fully inked. Half the lines at 0x55 therefore give 0.5.
        for (size_t p = 0; p < c.shares.size(); ++p)
            EXPECT_NEAR(row.ink[p], c.shares[p], 1e-4) << "plane " << p;
        // 1000 px repeated twice across is 2000 px; 2000 / 720 × 25.4 ≈ 70.56 mm.
        EXPECT_NEAR(row.media.widthMm, 2000 * 25.4 / 720, 1e-3);
        // 2 × 1360 = 2720 lines; 2720 / 720 × 25.4 ≈ 95.96 mm.
        EXPECT_NEAR(row.media.lengthMm, 2 * 1360 * 25.4 / 720, 1e-3);
        EXPECT_NEAR(row.media.areaM2, row.media.widthMm * row.media.lengthMm / 1e6, 1e-9);
        // Two copies of 1000 line sets; with 4 planes, 2000 × 250 × 4 = 2,000,000 bytes.
        EXPECT_EQ(row.progress, (JobProgress{2, 2000, 2000ull * 250 * c.planes}));
    }
}

TEST_F(JobTrackerTest, TheRowFollowsTheJobByTenthsOfEachCopy) {
    const JobArrival job = Job(200, 4, {}, 2);
    CJobTracker tracker(m_history.get(), job);
    // The row exists as soon as the tracker is built, but no first line has been recorded yet.
    ASSERT_GT(tracker.Id(), 0);
    EXPECT_EQ(Row().firstLineMs, 0);
    uint64_t worstLag = 0;
    Print(tracker, job, testsupport::RowByte, 0, [&](uint32_t copy, uint32_t line) {
        // Lines sent so far across copies. A tenth of a 200-line copy is 20 lines, which bounds
        // the allowed lag.
        const uint64_t sent = uint64_t{copy} * 200 + line + 1;
        const uint64_t recorded = Row().progress.lineSetsSent;
        EXPECT_LE(recorded, sent);
        worstLag = std::max(worstLag, sent - recorded);
    });
    EXPECT_LT(worstLag, 20u) << "never more than a tenth of a copy behind";
    const JobRecord printing = Row();
    EXPECT_EQ(printing.firstLineMs, kStart + 10);
    // CopyEnded checkpoints the row, so both copies show even though the last tenth may not have
    // been written by a line.
    EXPECT_EQ(printing.progress.copiesSent, 2) << "each copy's end is checkpointed";
    EXPECT_EQ(printing.outcome, JobOutcome::Printing);
    tracker.End(JobOutcome::Cancelled, "");
    // Once the row is closed, a second End returns false and leaves the Cancelled outcome in
    // place.
    EXPECT_FALSE(tracker.End(JobOutcome::Printed, "")) << "a row is closed once";
    EXPECT_EQ(Row().outcome, JobOutcome::Cancelled);
}

TEST_F(JobTrackerTest, WithoutAHistoryItStillCountsAndEstimates) {
    const JobArrival job = Job(100, 1);
    // With no history the tracker has id 0, yet it still counts: 100 lines × 250 bytes × 1 plane =
    // 25000.
    CJobTracker tracker(nullptr, job);
    Print(tracker, job, [](uint32_t, uint32_t, uint32_t) -> uint8_t { return 0xFF; });
    EXPECT_EQ(tracker.Id(), 0);
    EXPECT_EQ(tracker.Progress(), (JobProgress{1, 100, 25000}));
    EXPECT_EQ(tracker.Ink(), std::vector<double>{1});
    EXPECT_FALSE(tracker.End(JobOutcome::Printed, ""));
}

// At the info level a job writes two lines: its arrival and its end, with the figures the history keeps.
TEST_F(JobTrackerTest, TheLogHasTheJobsArrivalAndEndAndNothingElse) {
    testsupport::LogThresholdScope info(LogLevel::Info);
    testsupport::TraceCapture capture;
    const JobArrival job = Job(100, 4, JobLayout{2, 0, 1, 0});
    {
        CJobTracker tracker(m_history.get(), job);
        Print(tracker, job, [](uint32_t, uint32_t, uint32_t) -> uint8_t { return 0x55; });
        EXPECT_TRUE(tracker.End(JobOutcome::Printed, ""));
    }
    const JobRecord row = Row();
    const std::vector<std::string> pieces = capture.Pieces();
    ASSERT_EQ(pieces.size(), 2u) << capture.Text();
    const std::string id = std::to_string(row.id);
    EXPECT_TRUE(pieces[0].ends_with(" info: job " + id +
                                    " arrived: command-line, file /jobs/known.prn, header 1000 x "
                                    "100 pixels, 4 planes, 720 x 720 dpi\n"))
        << pieces[0];
    char media[32];
    // The area is formatted to four decimals, as the end line prints it. The elapsed time varies,
    // so the regex accepts any value with three decimals.
    std::snprintf(media, sizeof media, "media %.4f m²\n", row.media.areaM2);
    const std::regex end(" info: job " + id + " ended: printed, 100 line sets, " +
                         std::to_string(row.progress.bytesSent) + R"( bytes, \d+\.\d{3} s since arrival, )" +
                         media);
    EXPECT_TRUE(std::regex_search(pieces[1], end)) << pieces[1];
    EXPECT_GT(row.media.areaM2, 0.0);
}

TEST_F(JobTrackerTest, AFailedEndIsAWarningWithItsReasonAndLinesPairWithoutAHistory) {
    testsupport::LogThresholdScope info(LogLevel::Info);
    const struct {
        JobOutcome outcome;
        const char* reason;
        const char* level;
    } cases[] = {
        {JobOutcome::Printed, "", "info"},
        {JobOutcome::Cancelled, "", "info"},
        {JobOutcome::Failed, "the client went silent", "warning"},
        {JobOutcome::Interrupted, "the service stopped", "warning"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(JobOutcomeName(c.outcome));
        testsupport::TraceCapture capture;
        const JobArrival job = Job(10, 1);
        CJobTracker tracker(nullptr, job);
        Print(
            tracker, job, [](uint32_t, uint32_t, uint32_t) -> uint8_t { return 0xFF; }, 5);
        tracker.End(c.outcome, c.reason);
        const std::vector<std::string> pieces = capture.Pieces();
        ASSERT_EQ(pieces.size(), 2u) << capture.Text();
        // The run's count stands in for the row id, the same in both lines.
        const size_t at = pieces[0].find(" info: job run-");
        ASSERT_NE(at, std::string::npos) << pieces[0];
        const size_t from = at + std::string_view(" info: job run-").size();
        const std::string id = pieces[0].substr(from, pieces[0].find(' ', from) - from);
        const std::string endLine = pieces[1];
        EXPECT_NE(endLine.find(" " + std::string(c.level) + ": job run-" + id + " ended: " +
                               std::string(JobOutcomeName(c.outcome)) + ", 5 line sets, 1250 bytes, "),
                  std::string::npos)
            << endLine;
        // The "; reason:" suffix appears only when a reason is given.
        EXPECT_EQ(endLine.ends_with(std::string("; reason: ") + c.reason + "\n"), *c.reason != 0) << endLine;
    }
}

TEST(JobTrackerLineTest, ANetworkJobIsNamedByItsClient) {
    JobArrival job;
    job.source = JobSource::Network;
    job.name = "network job";
    // A raster of 96 × 40 pixels with 24 bytes per line and 4 planes, at 360 × 720 dpi.
    job.raster = {96, 40, 24, 4, 360, 720};
    const struct {
        const char* address;
        uint16_t port;
        const char* says;
    } cases[] = {
        {"192.168.1.20", 40312,
         "job 9 arrived: network, client 192.168.1.20:40312, header 96 x 40 pixels, 4 planes, 360 x 720 dpi"},
        {"2001:db8::7", 5000,
         "job 9 arrived: network, client [2001:db8::7]:5000, header 96 x 40 pixels, 4 planes, 360 x 720 dpi"},
        {"", 0, "job 9 arrived: network, client unknown, header 96 x 40 pixels, 4 planes, 360 x 720 dpi"},
    };
    // IPv6 addresses are put in brackets before the port, and an empty address is shown as
    // "unknown" with no port.
    for (const auto& c : cases) {
        job.peerAddress = c.address;
        job.peerPort = c.port;
        EXPECT_EQ(CJobTracker::ArrivalLine("9", job), c.says);
    }
}
