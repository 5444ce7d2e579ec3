#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <random>
#include <thread>

#include "engine/JobHistory.h"
#include "support/ChildProcess.h"
#include "support/ScratchMount.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

constexpr int64_t kStart = 1714557600000;  // 2024-05-01 10:00:00 UTC
// One day in milliseconds, the unit of every time the history stores.
constexpr int64_t kDay = 86'400'000;

// A connection of "another program" to the same file, through SQLite itself.
class OtherProgram {
public:
    // A 2 s busy time-out lets this connection wait out short locks the history holds.
    explicit OtherProgram(const std::filesystem::path& file) {
        EXPECT_EQ(sqlite3_open(file.c_str(), &m_db), SQLITE_OK);
        sqlite3_busy_timeout(m_db, 2000);
    }
    ~OtherProgram() { sqlite3_close_v2(m_db); }
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    int Exec(const std::string& sql) { return sqlite3_exec(m_db, sql.c_str(), nullptr, nullptr, nullptr); }
    // Returns the first column of the first row, or -1 when the statement fails or yields no row.
    int64_t Int(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        int64_t value = -1;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
        return value;
    }
    // Works like Int for text; gives an empty string when nothing comes back.
    std::string Text(const std::string& sql) {
        sqlite3_stmt* stmt = nullptr;
        std::string value;
        if (sqlite3_prepare_v2(m_db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        return value;
    }

private:
    sqlite3* m_db = nullptr;
};

// Builds a file job of 1000 × height pixels in 4 planes of 250 bytes, at 720 × 1440 dpi, printed 3
// times. The layout {2, 16, 3, 10} follows the jobs table's column order: X copies, X spacing, Y
// copies, Y spacing.
JobArrival FileJob(JobSource source, const std::string& name, uint32_t height = 100) {
    JobArrival job;
    job.source = source;
    job.name = name;
    // The identity's size is 48 + 4 × 250 × height bytes, which is 100048 for 100 lines, so jobs
    // of other heights have other identities.
    job.file = platform::FileIdentity::Regular(2049, 123456, 48 + 4ull * 250 * height, 1714557000123456789);
    job.raster = {1000, height, 250, 4, 720, 1440};
    job.layout = {2, 16, 3, 10};
    job.copies = 3;
    return job;
}

// A network job has a peer address and port but no file identity. Its name is not ASCII, which
// checks that text is stored unchanged.
JobArrival NetworkJob(uint32_t height = 100) {
    JobArrival job;
    job.source = JobSource::Network;
    job.name = "网络接口打印任务";
    job.peerAddress = "127.0.0.1";
    job.peerPort = 40123;
    job.raster = {1000, height, 250, 4, 720, 720};
    return job;
}

// The history of a test's folder, on a clock the test moves, telling the operator into a list.
class JobHistoryTest : public ::testing::Test {
protected:
    // A 50 ms busy time-out keeps the locked tests fast. Retries wait 1000 ms of the test clock,
    // which is why tests Advance(1000) before expecting another try.
    CJobHistory::Options Options(int32_t days = 400) {
        CJobHistory::Options options;
        options.historyDays = days;
        options.busyTimeout = 50ms;
        options.retryAfter = 1000ms;
        options.nowMs = [this] { return m_now.load(); };
        return options;
    }
    // An empty path means the test folder's history file; every message goes to Tell.
    std::unique_ptr<CJobHistory> Make(std::filesystem::path file = {}, int32_t days = 400) {
        return std::make_unique<CJobHistory>(
            file.empty() ? File() : file, [this](const std::string& m) { Tell(m); }, Options(days));
    }
    std::filesystem::path File() const { return m_dir / CJobHistory::kFileName; }
    std::vector<JobRecord> Rows(std::filesystem::path file = {}) {
        std::string error;
        // Reads with an empty filter, which in these tests returns every row. A failed read fails
        // the test and yields no rows.
        auto rows = CJobHistory::Read(file.empty() ? File() : file, {}, error);
        EXPECT_TRUE(rows) << error;
        return rows.value_or(std::vector<JobRecord>{});
    }
    // The reporter may be called from printing threads, so the list is locked.
    void Tell(const std::string& message) {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
    }
    std::vector<std::string> Messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    size_t MessagesWith(const std::string& text) {
        size_t n = 0;
        for (const auto& m : Messages()) n += m.find(text) != std::string::npos;
        return n;
    }
    void Advance(int64_t ms) { m_now += ms; }

    testsupport::TempDir m_dir;
    std::atomic<int64_t> m_now{kStart};
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
};

}  // namespace

// Open makes the missing file, and a second connection then finds it in WAL mode at the current
// schema version.
TEST_F(JobHistoryTest, AMissingDatabaseIsMadeInWalModeAndRecordsAJobsLife) {
    auto history = Make();
    ASSERT_TRUE(history->Open());
    EXPECT_TRUE(history->IsWriting());
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(OtherProgram(File()).Text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(OtherProgram(File()).Int("PRAGMA user_version"), CJobHistory::kSchemaVersion);

    const JobArrival job = FileJob(JobSource::CommandLine, "/jobs/poster.prn");
    const int64_t id = history->Arrive(job);
    ASSERT_GT(id, 0);
    Advance(1500);
    history->FirstLine(id);
    Advance(1000);
    history->Checkpoint(id, {1, 150, 150 * 1000});
    // Seen by another program at once: what a crash would leave.
    {
        auto open = Rows();
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].outcome, JobOutcome::Printing);
        EXPECT_EQ(open[0].progress, (JobProgress{1, 150, 150 * 1000}));
    }
    Advance(2000);
    // End records the outcome, reason, progress and four ink shares. The first line, checkpoint
    // and end fall 1500, 2500 and 4500 ms after arrival.
    EXPECT_TRUE(history->End(id, JobOutcome::Printed, "", {3, 300, 300 * 1000}, {0.25, 0.5, 0, 1}));

    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    const JobRecord& r = rows[0];
    EXPECT_EQ(r.id, id);
    EXPECT_EQ(r.job, job);
    EXPECT_EQ(r.arrivedMs, kStart);
    EXPECT_EQ(r.firstLineMs, kStart + 1500);
    EXPECT_EQ(r.endedMs, kStart + 4500);
    EXPECT_EQ(r.progress, (JobProgress{3, 300, 300 * 1000}));
    EXPECT_EQ(r.outcome, JobOutcome::Printed);
    EXPECT_EQ(r.reason, "");
    EXPECT_EQ(r.ink, (std::vector<double>{0.25, 0.5, 0, 1}));
    // 1000 px × 2 X copies at 720 dpi across; 3 copies of 100 lines, each with 10 blank ones, at 1440 dpi.
    EXPECT_NEAR(r.media.widthMm, 2000 * 25.4 / 720, 1e-9);
    EXPECT_NEAR(r.media.lengthMm, 330 * 25.4 / 1440, 1e-9);
    // Area is width times length, with mm² divided by 10^6 to give m².
    EXPECT_NEAR(r.media.areaM2, r.media.widthMm * r.media.lengthMm / 1e6, 1e-12);
}

TEST_F(JobHistoryTest, EverySourceKeepsItsFields) {
    auto history = Make();
    ASSERT_TRUE(history->Open());
    JobArrival window = FileJob(JobSource::Window, "/home/op/a.prn");
    JobArrival command = FileJob(JobSource::CommandLine, "/srv/b.prt");
    // The name holds quotes and a comma, which must come back unchanged.
    JobArrival hot = FileJob(JobSource::HotFolder, "/srv/hot/c 'quoted', \"odd\".prn");
    hot.layout = {1, 0, 1, 0};
    hot.copies = 1;
    JobArrival network = NetworkJob();
    const JobArrival arrivals[] = {window, command, hot, network};
    for (const auto& job : arrivals) {
        const int64_t id = history->Arrive(job);
        ASSERT_GT(id, 0);
        Advance(10);
        // Each job ends without a FirstLine call, so no first-line time is stored.
        history->End(id, JobOutcome::Failed, "the printer library failed to print", {0, 7, 7000});
    }
    auto rows = Rows();
    ASSERT_EQ(rows.size(), std::size(arrivals));
    for (size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(JobSourceName(arrivals[i].source));
        EXPECT_EQ(rows[i].job, arrivals[i]);
        EXPECT_EQ(rows[i].reason, "the printer library failed to print");
        EXPECT_EQ(rows[i].outcome, JobOutcome::Failed);
        EXPECT_EQ(rows[i].firstLineMs, 0) << "no first line was sent";
    }
    // The network job keeps no file identity.
    EXPECT_FALSE(rows[3].job.file);
}

TEST_F(JobHistoryTest, ReadTakesTheArrivalsOfAPeriodOldestFirst) {
    auto history = Make();
    ASSERT_TRUE(history->Open());
    // One finished job a day, arriving at kStart + day × kDay.
    for (int day = 0; day < 4; ++day) {
        history->End(history->Arrive(FileJob(JobSource::HotFolder, "/hot/" + std::to_string(day) + ".prn")),
                     JobOutcome::Printed, "", {1, 100, 100});
        Advance(kDay);
    }
    std::string error;
    // since is inclusive and until is exclusive. Days 1 and 2 are in; day 3, which arrives exactly
    // at untilMs, is out.
    auto rows = CJobHistory::Read(File(), {.sinceMs = kStart + kDay, .untilMs = kStart + 3 * kDay}, error);
    ASSERT_TRUE(rows) << error;
    ASSERT_EQ(rows->size(), 2u);
    EXPECT_EQ((*rows)[0].job.name, "/hot/1.prn");
    EXPECT_EQ((*rows)[1].job.name, "/hot/2.prn");

    // Read does not make a missing file; its error says there is no history.
    EXPECT_FALSE(CJobHistory::Read(m_dir / "none.sqlite", {}, error));
    EXPECT_NE(error.find("there is no job history"), std::string::npos) << error;
}

TEST_F(JobHistoryTest, RowsLeftOpenBecomeInterruptedAndAreReported) {
    // still.prn exists on disk and gone.prn never does; their messages differ only by that.
    const auto hotFile = m_dir / "hot" / "still.prn";
    testsupport::WriteFile(hotFile, "job");
    {
        auto crashed = Make();
        ASSERT_TRUE(crashed->Open());
        JobArrival still = FileJob(JobSource::HotFolder, hotFile.string());
        still.copies = 1;
        JobArrival gone = FileJob(JobSource::HotFolder, (m_dir / "hot" / "gone.prn").string());
        gone.copies = 1;
        // Five of the six rows are left open: a started hot job, one that never began, a network
        // job, a command-line job in its second copy, and a window job between copies.
        const int64_t a = crashed->Arrive(still);
        crashed->FirstLine(a);
        crashed->Checkpoint(a, {0, 50, 50000});
        crashed->Arrive(gone);  // never began
        const int64_t n = crashed->Arrive(NetworkJob());
        crashed->Checkpoint(n, {0, 30, 30000});
        const int64_t c = crashed->Arrive(FileJob(JobSource::CommandLine, "/jobs/three.prn"));
        Advance(5000);
        crashed->Checkpoint(c, {1, 140, 140000});
        const int64_t w = crashed->Arrive(FileJob(JobSource::Window, "/jobs/open.prn"));
        crashed->Checkpoint(w, {1, 100, 100000});  // between its first and second copy
        const int64_t done = crashed->Arrive(NetworkJob());
        crashed->End(done, JobOutcome::Printed, "", {1, 100, 100000});
    }  // the program ends without ending four of its jobs
    // Reopening a minute later closes every open row as Interrupted. It sends one message per row,
    // worded by source and by whether the hot file is still there.
    Advance(60'000);
    auto history = Make();
    ASSERT_TRUE(history->Open());
    const std::vector<std::string> expected = {
        hotFile.string() + " was cut short at line 50 of 100 by the service ending; it is printed again.",
        (m_dir / "hot" / "gone.prn").string() +
            " was cut short at line 0 of 100 by the service ending; it is no longer in the hot folder.",
        "The network job from 127.0.0.1:40123 (line 30 of 100) was cut short; the client must send it again.",
        "/jobs/three.prn was cut short at line 40 of 100 of copy 2 of 3 by the service ending; name it again "
        "to "
        "print it.",
        "/jobs/open.prn was cut short at line 100 of 100 of copy 1 of 3 by the program ending; print it "
        "again if it "
        "is wanted.",
    };
    EXPECT_EQ(Messages(), expected);
    // InterruptedAtStart lists the five rows this Open closed.
    ASSERT_EQ(history->InterruptedAtStart().size(), 5u);

    auto rows = Rows();
    ASSERT_EQ(rows.size(), 6u);
    for (const auto& r : rows) {
        // Row 5 is the network job that ended Printed before the program ended.
        if (r.id == rows[5].id) continue;
        SCOPED_TRACE(r.job.name);
        EXPECT_EQ(r.outcome, JobOutcome::Interrupted);
        EXPECT_NE(r.reason.find("cut short at line"), std::string::npos) << r.reason;
    }
    // An interrupted row's end time is its last checkpoint, not the reopen time: kStart for row 0
    // and kStart + 5000 for row 3.
    EXPECT_EQ(rows[0].endedMs, kStart) << "ended as of its last checkpoint";
    EXPECT_EQ(rows[3].endedMs, kStart + 5000);
    // Row 3 had sent 140 line sets when it was cut, so it has media.
    EXPECT_GT(rows[3].media.areaM2, 0) << "the media of what was printed before the end";
    EXPECT_EQ(rows[5].outcome, JobOutcome::Printed);

    // Told once: the next start finds nothing open.
    m_messages.clear();
    // Every row is closed now, so a further Open has nothing to tell.
    auto again = Make();
    ASSERT_TRUE(again->Open());
    EXPECT_TRUE(Messages().empty());
}

TEST_F(JobHistoryTest, AKilledProgramLeavesItsEndedAndItsOpenRows) {
    // The child ends as a kill -9 would: no destructor, no close, the WAL left behind.
    testsupport::ChildProcess child;
    // The child returns 3 or 4 to show which step failed. _exit skips every destructor, so the
    // history is never closed.
    ASSERT_TRUE(child.Fork([this] {
        auto history = Make();
        if (!history->Open()) return 3;
        const int64_t printed = history->Arrive(FileJob(JobSource::HotFolder, "/hot/printed.prn"));
        if (!history->End(printed, JobOutcome::Printed, "", {3, 300, 300000})) return 4;
        const int64_t open = history->Arrive(FileJob(JobSource::HotFolder, "/hot/open.prn"));
        history->Checkpoint(open, {0, 20, 20000});
        ::_exit(0);
    }));
    // Zero means the child reached _exit with both calls done.
    ASSERT_EQ(child.WaitExit(), 0);
    auto history = Make();
    ASSERT_TRUE(history->Open());
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    // The ended row survives as Printed. The open row is closed as Interrupted at its last
    // checkpoint's 20 line sets.
    EXPECT_EQ(rows[0].outcome, JobOutcome::Printed);
    EXPECT_EQ(rows[1].outcome, JobOutcome::Interrupted);
    EXPECT_EQ(rows[1].progress.lineSetsSent, 20u);
}

TEST_F(JobHistoryTest, APrintedFileIsFoundByItsIdentity) {
    auto history = Make();
    ASSERT_TRUE(history->Open());
    const JobArrival printed = FileJob(JobSource::HotFolder, "/hot/a.prn");
    // failed differs from printed only by 1 ns of modification time.
    JobArrival failed = printed;
    failed.file->modifiedNs += 1;
    const int64_t id = history->Arrive(printed);
    history->End(id, JobOutcome::Printed, "", {3, 300, 1});
    history->End(history->Arrive(failed), JobOutcome::Failed, "no", {0, 1, 1});

    // Only a Printed row matches, and only on all of device, inode, size and modification time.
    auto found = history->FindPrinted(*printed.file);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id, id);
    EXPECT_FALSE(history->FindPrinted(*failed.file)) << "failed, so it prints again";
    // Each pointer to member bumps one field, and any single change means no match.
    for (auto change :
         {&platform::FileIdentity::device, &platform::FileIdentity::inode, &platform::FileIdentity::size}) {
        platform::FileIdentity other = *printed.file;
        other.*change += 1;
        EXPECT_FALSE(history->FindPrinted(other));
    }
}

TEST_F(JobHistoryTest, RowsPastHistoryDaysArePruned) {
    {
        // History keeps 400 days. The old row arrives at kStart and the newer one two days later.
        auto history = Make({}, 400);
        ASSERT_TRUE(history->Open());
        history->End(history->Arrive(FileJob(JobSource::HotFolder, "/hot/old.prn")), JobOutcome::Printed, "",
                     {});
        Advance(2 * kDay);
        history->End(history->Arrive(FileJob(JobSource::HotFolder, "/hot/newer.prn")), JobOutcome::Printed,
                     "", {});
    }
    // The reopen comes at kStart + 401 days: old is 401 days old and pruned, while newer is 399
    // days old and kept.
    Advance(399 * kDay);
    auto history = Make({}, 400);
    ASSERT_TRUE(history->Open());
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].job.name, "/hot/newer.prn");
    // A service that runs on prunes a day after the last time, at an arrival.
    Advance(2 * kDay);
    // Two days on, newer is 401 days old and goes at this arrival; the network row just made
    // stays.
    history->Arrive(NetworkJob());
    rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].job.source, JobSource::Network) << "the open row of this run stays";
}

TEST_F(JobHistoryTest, AVersionOneFileIsUpgradedInPlace) {
    {
        OtherProgram v1(File());
        // Builds a version-1 table with no ink or kept-copy columns, holding one printed row with
        // id 7, and marks it user_version 1.
        ASSERT_EQ(
            v1.Exec(
                "CREATE TABLE jobs (id INTEGER PRIMARY KEY, source TEXT NOT NULL, name TEXT NOT NULL,"
                " peer_address TEXT, peer_port INTEGER, file_device INTEGER, file_inode INTEGER,"
                " file_size INTEGER, file_mtime_ns INTEGER, width INTEGER NOT NULL, height INTEGER NOT NULL,"
                " byteperline INTEGER NOT NULL, planes INTEGER NOT NULL, xdpi INTEGER NOT NULL,"
                " ydpi INTEGER NOT NULL, x_copies INTEGER NOT NULL, x_spacing INTEGER NOT NULL,"
                " y_copies INTEGER NOT NULL, y_spacing INTEGER NOT NULL, copies INTEGER NOT NULL,"
                " arrived_at INTEGER NOT NULL, first_line_at INTEGER, ended_at INTEGER,"
                " updated_at INTEGER NOT NULL, copies_sent INTEGER NOT NULL DEFAULT 0,"
                " line_sets_sent INTEGER NOT NULL DEFAULT 0, bytes_sent INTEGER NOT NULL DEFAULT 0,"
                " outcome TEXT NOT NULL DEFAULT 'printing', reason TEXT NOT NULL DEFAULT '',"
                " media_width_mm REAL NOT NULL DEFAULT 0, media_length_mm REAL NOT NULL DEFAULT 0,"
                " media_area_m2 REAL NOT NULL DEFAULT 0);"
                "CREATE INDEX jobs_arrived ON jobs(arrived_at);"
                "INSERT INTO jobs VALUES (7, 'hot-folder', '/hot/v1.prn', NULL, NULL, 1, 2, 3, 4, 1000, 100,"
                " 250, 4, 720, 720, 1, 0, 1, 0, 1, 1714500000000, 1714500001000, 1714500009000, "
                "1714500009000,"
                " 1, 100, 25000, 'printed', '', 35.28, 3.528, 0.000124);"
                "PRAGMA user_version = 1;"),
            SQLITE_OK);
    }
    std::string error;
    // Read takes the older file as it is, without upgrading it.
    auto before = CJobHistory::Read(File(), {}, error);
    ASSERT_TRUE(before) << "an older file is read as it is: " << error;
    ASSERT_EQ(before->size(), 1u);

    auto history = Make();
    // Open upgrades the file to kSchemaVersion in place and reports nothing.
    ASSERT_TRUE(history->Open());
    EXPECT_TRUE(Messages().empty());
    EXPECT_EQ(OtherProgram(File()).Int("PRAGMA user_version"), CJobHistory::kSchemaVersion);
    const int64_t id = history->Arrive(NetworkJob());
    // Ids carry on after the old row's 7.
    EXPECT_EQ(id, 8);
    // KeptCopy stores a path, a field that version 1 had no column for.
    history->KeptCopy(id, "/home/Received/x.prn");
    history->End(id, JobOutcome::Printed, "", {1, 100, 100000}, {1, 0, 0, 0.5});

    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].job.name, "/hot/v1.prn");
    EXPECT_EQ(rows[0].outcome, JobOutcome::Printed);
    EXPECT_EQ(rows[0].endedMs, 1714500009000);
    EXPECT_EQ(rows[0].job.file, platform::FileIdentity::Regular(1, 2, 3, 4));
    // Rows made before the upgrade read back with no ink shares.
    EXPECT_TRUE(rows[0].ink.empty());
    EXPECT_TRUE(history->FindPrinted(platform::FileIdentity::Regular(1, 2, 3, 4)))
        << "the old rows serve the hot folder too";
    EXPECT_EQ(rows[1].ink, (std::vector<double>{1, 0, 0, 0.5}));
    EXPECT_EQ(rows[1].keptPath, "/home/Received/x.prn");
}

TEST_F(JobHistoryTest, ANewerSchemaIsLeftAsItIsAndStillRead) {
    {
        auto current = Make();
        ASSERT_TRUE(current->Open());
        current->End(current->Arrive(NetworkJob()), JobOutcome::Printed, "", {1, 100, 100000});
    }
    {
        OtherProgram newer(File());
        // An extra column and user_version 3 make the schema newer than this program's.
        ASSERT_EQ(newer.Exec("ALTER TABLE jobs ADD COLUMN operator TEXT; PRAGMA user_version = 3;"),
                  SQLITE_OK);
    }
    // The file's bytes are taken before, to show that Open and the destructor write nothing to it.
    const std::string before = testsupport::ReadFile(File());
    auto history = Make();
    // Open refuses the newer schema, and the history stays off: Arrive gives 0 and End gives
    // false.
    EXPECT_FALSE(history->Open());
    EXPECT_FALSE(history->IsWriting());
    EXPECT_EQ(history->Arrive(NetworkJob()), 0) << "printing goes on, unrecorded";
    EXPECT_FALSE(history->End(0, JobOutcome::Printed, "", {}));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("newer Tessarin (schema version 3; this program knows 2)"),
              std::string::npos)
        << Messages()[0];
    history.reset();
    EXPECT_EQ(testsupport::ReadFile(File()), before);
    EXPECT_EQ(Rows().size(), 1u) << "the columns this program knows are read";
}

TEST_F(JobHistoryTest, ADamagedFileIsSetAsideAndANewOneBegun) {
    // 64 KiB of seeded random bytes, the same on each run, take the place of the database.
    std::string noise(64 * 1024, '\0');
    std::mt19937 random(14);
    for (char& c : noise) c = static_cast<char>(random());
    testsupport::WriteFile(File(), noise);

    auto history = Make();
    // Open still succeeds: the damaged file is renamed aside, a new one is made, and one message
    // names the renamed file.
    ASSERT_TRUE(history->Open());
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("was damaged"), std::string::npos) << Messages()[0];
    const auto aside = m_dir / "jobs.sqlite.damaged-20240501-100000";
    EXPECT_NE(Messages()[0].find(aside.filename().string()), std::string::npos) << Messages()[0];
    EXPECT_EQ(testsupport::ReadFile(aside), noise) << "kept for whoever wants to look at it";
    EXPECT_GT(history->Arrive(NetworkJob()), 0);
    EXPECT_EQ(Rows().size(), 1u);
}

TEST_F(JobHistoryTest, ALockedDatabaseTurnsTheHistoryOffUntilItCanWriteAgain) {
    // The reporter may call the history: it is told after the call has let go of it.
    std::atomic<int> reports{0};
    CJobHistory* self = nullptr;
    auto locked = std::make_unique<CJobHistory>(
        File(),
        [&](const std::string& m) {
            Tell(m);
            self->IsWriting();
            ++reports;
        },
        Options());
    self = locked.get();
    // self is set before Open, so the reporter has it before any message in this test.
    ASSERT_TRUE(locked->Open());
    const int64_t before = locked->Arrive(NetworkJob());
    ASSERT_GT(before, 0);

    OtherProgram other(File());
    // Another connection holds an exclusive transaction, so every write of the history meets the
    // lock.
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    const auto start = std::chrono::steady_clock::now();
    // End fails after the 50 ms busy time-out and the history turns off. The two Arrives then
    // return 0, and the whole run takes well under a second.
    EXPECT_FALSE(locked->End(before, JobOutcome::Printed, "", {1, 100, 100000}));
    EXPECT_EQ(locked->Arrive(NetworkJob()), 0);
    EXPECT_EQ(locked->Arrive(NetworkJob()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the lock is given up on, not waited out";
    EXPECT_FALSE(locked->IsWriting());
    EXPECT_EQ(MessagesWith("is locked by another program"), 1u);
    ASSERT_EQ(Messages().size(), 1u) << "told once";
    Advance(1000);
    EXPECT_EQ(locked->Arrive(NetworkJob()), 0) << "tried again, still locked";
    EXPECT_EQ(Messages().size(), 1u) << "and not told again";

    ASSERT_EQ(other.Exec("COMMIT"), SQLITE_OK);
    // The lock is gone, but the last try was at this clock reading, so no new try is made until
    // another 1000 ms of the test clock pass.
    EXPECT_EQ(locked->Arrive(NetworkJob()), 0) << "not tried again before the retry time";
    Advance(1000);
    const int64_t after = locked->Arrive(NetworkJob());
    // The retry writes, and one "written again" message follows, making two reports in all.
    EXPECT_GT(after, 0);
    EXPECT_TRUE(locked->IsWriting());
    EXPECT_EQ(MessagesWith("is written again"), 1u);
    EXPECT_EQ(reports.load(), 2);

    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].outcome, JobOutcome::Printed)
        << "the ending that waited was written when the history came back";
    // The Arrives that returned 0 left no rows, so only the first job and this one are there.
    EXPECT_EQ(rows[1].id, after);
}

TEST_F(JobHistoryTest, ADatabaseLockedAtTheStartIsTriedAgainLater) {
    {
        auto first = Make();
        ASSERT_TRUE(first->Open());
        first->Arrive(FileJob(JobSource::HotFolder, "/hot/cut.prn"));  // left open
    }
    auto other = std::make_unique<OtherProgram>(File());
    // In exclusive locking mode the lock stays after COMMIT until the connection closes, hence the
    // reset below. The transaction is left open, so the write lock is held from the start.
    ASSERT_EQ(other->Exec("PRAGMA locking_mode=EXCLUSIVE; BEGIN EXCLUSIVE; UPDATE jobs SET reason = 'held';"),
              SQLITE_OK);
    auto history = Make();
    const auto start = std::chrono::steady_clock::now();
    // Open gives up within the busy time-out and reports the lock once.
    EXPECT_FALSE(history->Open());
    EXPECT_EQ(history->Arrive(NetworkJob()), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(MessagesWith("is locked by another program"), 1u) << testing::PrintToString(Messages());

    ASSERT_EQ(other->Exec("COMMIT"), SQLITE_OK);
    other.reset();  // the other program ends, and its lock with it
    Advance(1000);
    // After the retry time, the Open that could not run earlier runs first. The last run's open
    // row is closed as Interrupted and reported.
    const int64_t id = history->Arrive(NetworkJob());
    EXPECT_GT(id, 0);
    EXPECT_EQ(MessagesWith("was cut short at line 0 of 100"), 1u)
        << "the last run's rows are closed when it opens";
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].outcome, JobOutcome::Interrupted);
    EXPECT_EQ(rows[1].outcome, JobOutcome::Printing) << "this run's row is not taken for the last run's";
}

TEST_F(JobHistoryTest, ACheckpointNeverWaitsForAnotherThreadsCall) {
    // A long busy time-out: the engine's End holds the history while it waits for another program's lock.
    CJobHistory::Options slow = Options();
    slow.busyTimeout = 1500ms;
    // No reporter is given.
    CJobHistory history(File(), nullptr, slow);
    ASSERT_TRUE(history.Open());
    const int64_t engineJob = history.Arrive(FileJob(JobSource::HotFolder, "/hot/a.prn"));
    const int64_t networkJob = history.Arrive(NetworkJob());
    OtherProgram other(File());
    ASSERT_EQ(other.Exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    std::atomic<bool> calling{false};
    // The engine thread's End sits in SQLite's busy wait on the other program's lock for up to 1.5
    // s.
    std::thread engine([&] {
        calling = true;
        history.End(engineJob, JobOutcome::Printed, "", {1, 100, 1});
    });
    // Nothing shows that the engine's call has begun waiting: it is about to once it runs, and a tenth of a
    // second more is far more than it needs.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return calling.load(); }));
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    // A Checkpoint from this thread must not queue behind that End.
    history.Checkpoint(networkJob, {0, 50, 1});
    // Waiting would take the engine's 1.5 s; half of that tells the two apart on a busy machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 750ms) << "the server's line loop went on";
    // join returns once End gives up at its time-out; the lock is released only after that.
    engine.join();
    other.Exec("COMMIT");
}

TEST_F(JobHistoryTest, TwoPrintingThreadsShareTheHistory) {
    auto history = Make();
    ASSERT_TRUE(history->Open());
    // Each thread runs 40 jobs with 10 checkpoints each through one history at the same time, and
    // all 80 rows must end Printed.
    auto print = [&](JobSource source) {
        for (int i = 0; i < 40; ++i) {
            const int64_t id =
                history->Arrive(source == JobSource::Network ? NetworkJob() : FileJob(source, "/hot/x.prn"));
            history->FirstLine(id);
            for (uint64_t line = 10; line <= 100; line += 10) history->Checkpoint(id, {0, line, line * 1000});
            history->End(id, JobOutcome::Printed, "", {1, 100, 100000});
        }
    };
    std::thread engine(print, JobSource::HotFolder);
    std::thread server(print, JobSource::Network);
    engine.join();
    server.join();
    auto rows = Rows();
    ASSERT_EQ(rows.size(), 80u);
    for (const auto& r : rows) EXPECT_EQ(r.outcome, JobOutcome::Printed);
}

// ---- faults that need a file system of their own ----

TEST_F(JobHistoryTest, AReadOnlyFolderOrFileTurnsTheHistoryOff) {
    struct Case {
        const char* what;
        bool fileFirst;  // made while the folder could be written
        const char* says;
    } cases[] = {
        {"read-only folder, no database", false, "cannot be opened or made"},
        {"read-only database", true, "read-only"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case mounts a fresh scratch file system, or skips where one cannot be mounted, then
        // makes it read-only.
        testsupport::ScratchMount mount;
        if (!mount.Mounted()) GTEST_SKIP() << mount.Why();
        const auto file = mount / CJobHistory::kFileName;
        // The read-only database case first writes one row while it still can.
        if (c.fileFirst) {
            auto first = Make(file);
            ASSERT_TRUE(first->Open());
            first->End(first->Arrive(NetworkJob()), JobOutcome::Printed, "", {});
        }
        ASSERT_TRUE(mount.MakeReadOnly());
        m_messages.clear();
        auto history = Make(file);
        EXPECT_FALSE(history->Open());
        EXPECT_EQ(history->Arrive(NetworkJob()), 0);
        Advance(1000);
        EXPECT_EQ(history->Arrive(NetworkJob()), 0) << "tried again, still read-only";
        // Both failed tries together give a single message, worded for the case.
        ASSERT_EQ(Messages().size(), 1u) << testing::PrintToString(Messages());
        EXPECT_NE(Messages()[0].find(c.says), std::string::npos) << Messages()[0];
        if (c.fileFirst) {
            EXPECT_EQ(Rows(file).size(), 1u) << "still read";
        }

        // Once the mount is writable again and the retry time has passed, the next Arrive writes
        // and says so.
        ASSERT_TRUE(mount.MakeWritable());
        Advance(1000);
        EXPECT_GT(history->Arrive(NetworkJob()), 0) << "written again once it can be";
        EXPECT_EQ(MessagesWith("is written again"), 1u);
    }
}

TEST_F(JobHistoryTest, AFullDiskTurnsTheHistoryOffUntilThereIsRoom) {
    // A 256k file system, so that filling it leaves the WAL no room.
    testsupport::ScratchMount mount("256k");
    if (!mount.Mounted()) GTEST_SKIP() << mount.Why();
    const auto file = mount / CJobHistory::kFileName;
    auto history = Make(file);
    ASSERT_TRUE(history->Open());
    const int64_t first = history->Arrive(NetworkJob());
    ASSERT_GT(first, 0);
    // Fill takes the rest of the space once the first row is written.
    ASSERT_TRUE(mount.Fill());

    // Each job's calls come back; within a few the WAL needs room it cannot have.
    int64_t lastOpen = first;
    bool off = false;
    // Runs at most 50 rounds of End and Arrive, stopping after the first round that leaves the
    // history off.
    for (int i = 0; i < 50 && !off; ++i) {
        history->End(lastOpen, JobOutcome::Printed, "", {1, 100, 100000}, {0.5, 0.5, 0.5, 0.5});
        lastOpen = history->Arrive(NetworkJob());
        off = !history->IsWriting();
    }
    ASSERT_TRUE(off) << "the disk never filled";
    // While off, Arrive gives 0, and the disk-full message is the only one told.
    EXPECT_EQ(history->Arrive(NetworkJob()), 0);
    EXPECT_EQ(MessagesWith("the disk is full"), 1u) << testing::PrintToString(Messages());
    ASSERT_EQ(Messages().size(), 1u);

    // With space freed and the retry time past, writing resumes.
    mount.Unfill();
    Advance(1000);
    EXPECT_GT(history->Arrive(NetworkJob()), 0);
    EXPECT_EQ(MessagesWith("is written again"), 1u);
    // If the first job's row is found, the End made for it in the loop's first round reads
    // Printed.
    for (const auto& r : Rows(file)) {
        if (r.id == first) {
            EXPECT_EQ(r.outcome, JobOutcome::Printed);
        }
    }
}
