/*
 * Checks CReceivedJobStore, which keeps a copy of each job the server receives in a folder. Begin
 * takes the name, the header bytes and the announced size and returns a copy id. Append passes
 * line data under that id, and Finish says whether the job arrived whole; the tests call Flush
 * before looking at the folder. A copy that cannot be completed is dropped and reported through
 * the message callback. The done callback gets the kept path, or an empty one when nothing was
 * kept.
 */
#include <gtest/gtest.h>

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/ReceivedJobStore.h"
#include "support/JobFiles.h"
#include "support/ScratchMount.h"
#include "support/TestSupport.h"

namespace {

constexpr uint64_t kMiB = 1u << 20;

// A store in the test's Received/ folder, with what it tells the operator and what each copy came to.
class ReceivedJobStoreTest : public ::testing::Test {
protected:
    // Defaults are a 64 MiB folder limit and 16 MiB of bytes that may wait for the disk. An empty
    // folder argument means the fixture's Received folder, and messages go to Tell.
    std::unique_ptr<CReceivedJobStore> Make(uint64_t limit = 64 * kMiB, size_t buffer = 16 * kMiB,
                                            std::filesystem::path folder = {}) {
        return std::make_unique<CReceivedJobStore>(
            folder.empty() ? Folder() : folder, limit, [this](const std::string& m) { Tell(m); }, buffer);
    }
    std::filesystem::path Folder() const { return m_dir / "Received"; }

    // Hands the job to the store as the server would: the header, then line sets in pieces of `piece` bytes.
    uint64_t Keep(CReceivedJobStore& store, const std::string& name, const std::string& job, size_t piece,
                  bool whole = true) {
        // The first RipHead::kSize bytes go to Begin as the header, and the rest follows in pieces
        // of piece bytes, the last one cut short by the min. The name is copied into the done
        // callback, so it stays valid whenever the store calls it.
        const auto* bytes = reinterpret_cast<const uint8_t*>(job.data());
        const uint64_t copy =
            store.Begin(name, std::span<const uint8_t>(bytes, RipHead::kSize), job.size(),
                        [this, name](const std::filesystem::path& kept) { Done(name, kept); });
        for (size_t at = RipHead::kSize; at < job.size(); at += piece)
            store.Append(copy, bytes + at, std::min(piece, job.size() - at));
        store.Finish(copy, whole);
        return copy;
    }

    // Tell and Done take the mutex, and the readers return copies under it, so the store's
    // callbacks and the test's checks never touch the vectors at the same time.
    void Tell(const std::string& message) {
        std::lock_guard lock(m_mutex);
        m_messages.push_back(message);
    }
    void Done(const std::string& name, const std::filesystem::path& kept) {
        std::lock_guard lock(m_mutex);
        m_done.emplace_back(name, kept);
    }
    std::vector<std::string> Messages() {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }
    std::vector<std::pair<std::string, std::filesystem::path>> DoneCopies() {
        std::lock_guard lock(m_mutex);
        return m_done;
    }

    testsupport::TempDir m_dir;
    std::mutex m_mutex;
    std::vector<std::string> m_messages;
    std::vector<std::pair<std::string, std::filesystem::path>> m_done;
};

// Four planes: a job is the header plus byteperline times height times 4 bytes, so 3000 by 300
// gives 3,600,000.
std::string Job(uint32_t byteperline, uint32_t height) {
    return testsupport::StreamJob(byteperline, height, 4);
}

}  // namespace

TEST_F(ReceivedJobStoreTest, AJobIsKeptWholeUnderItsName) {
    auto store = Make();
    // 4 planes of 3000 bytes, 300 lines: 3.4 MiB, so blocks fill and a last one is partly used.
    const std::string job = Job(3000, 300);
    // 12000 bytes is one line of four planes. A piece of 1 sends one byte per call. 5 MiB is more
    // than the whole job, so all of it comes in one Append.
    for (size_t piece : {size_t{12000}, size_t{1}, size_t{5 * kMiB}}) {
        SCOPED_TRACE(piece);
        const std::string name = "piece-" + std::to_string(piece) + ".prn";
        Keep(*store, name, job, piece);
        store->Flush();
        EXPECT_EQ(testsupport::ReadFile(Folder() / name), job);
    }
    EXPECT_EQ(testsupport::EntryNames(Folder()),
              (std::vector<std::string>{"piece-1.prn", "piece-12000.prn", "piece-5242880.prn"}))
        << "no part file left";
    ASSERT_EQ(DoneCopies().size(), 3u);
    EXPECT_EQ(DoneCopies()[0].second, Folder() / "piece-12000.prn");
    EXPECT_TRUE(Messages().empty());
}

TEST_F(ReceivedJobStoreTest, AJobThatDidNotArriveWholeIsNotKept) {
    auto store = Make();
    const std::string job = Job(3000, 100);
    // Half the job is sent with whole set to false. Nothing is kept, and the done callback is
    // still called, with an empty path.
    Keep(*store, "cut.prn", job.substr(0, job.size() / 2), 12000, false);
    store->Flush();
    EXPECT_TRUE(testsupport::EntryNames(Folder()).empty());
    ASSERT_EQ(DoneCopies().size(), 1u);
    EXPECT_TRUE(DoneCopies()[0].second.empty());
    EXPECT_TRUE(Messages().empty()) << "the job's own end says what happened";
}

TEST_F(ReceivedJobStoreTest, ADiskThatCannotKeepUpDropsTheCopyNotTheJob) {
    // Room for one block of waiting bytes, and 3 MiB handed over in one go: more than the writer can take.
    auto store = Make(64 * kMiB, CReceivedJobStore::kBlockBytes);
    const std::string job = Job(3000, 300);
    // 3 MiB in one Append is more than the one block of room, so the copy is dropped and its part
    // file removed; the job itself goes on.
    Keep(*store, "fast.prn", job, 3 * kMiB);
    store->Flush();
    EXPECT_FALSE(std::filesystem::exists(Folder() / "fast.prn"));
    EXPECT_TRUE(testsupport::EntryNames(Folder()).empty()) << "the part written is removed";
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("the disk did not keep up"), std::string::npos) << Messages()[0];
    EXPECT_NE(Messages()[0].find("it prints on"), std::string::npos);

    // The next job is kept again.
    Keep(*store, "next.prn", Job(100, 10), 400);
    // After a dropped copy the store keeps copies again: the small job is kept and no second
    // message comes.
    store->Flush();
    EXPECT_EQ(testsupport::ReadFile(Folder() / "next.prn"), Job(100, 10));
    EXPECT_EQ(Messages().size(), 1u);
}

TEST_F(ReceivedJobStoreTest, TheFolderKeepsItsLimitOldestFirst) {
    // Three 1 MiB jobs, 3, 2 and 1 hours old, against a 3 MiB limit. The new job of about 1.5 MiB
    // needs room: removing the oldest leaves about 3.5 MiB, still too much, and removing b leaves
    // about 2.5 MiB, so c-newest stays. notes.txt is neither counted nor removed; counted, its 2
    // MiB would have pushed out c-newest too.
    std::filesystem::create_directories(Folder());
    const auto now = std::filesystem::file_time_type::clock::now();
    int age = 3;
    for (const char* name : {"a-oldest.prn", "b.prn", "c-newest.prn"}) {
        testsupport::WriteFile(Folder() / name, std::string(kMiB, 'x'));
        std::filesystem::last_write_time(Folder() / name, now - std::chrono::hours(age--));
    }
    testsupport::WriteFile(Folder() / "notes.txt", std::string(2 * kMiB, 'n'));  // not a kept job
    auto store = Make(3 * kMiB);
    const std::string job = Job(4000, 96);  // 1.5 MiB
    Keep(*store, "new.prn", job, 16000);
    store->Flush();
    EXPECT_EQ(testsupport::EntryNames(Folder()),
              (std::vector<std::string>{"c-newest.prn", "new.prn", "notes.txt"}));

    // A job larger than the whole limit is not kept, and nothing is removed for it.
    Keep(*store, "huge.prn", Job(4000, 256), 16000);
    // 4000 by 256 by 4 is 4,096,000 bytes, more than the 3 MiB limit on its own. The job is
    // refused, and nothing is removed to make room for it.
    store->Flush();
    EXPECT_EQ(testsupport::EntryNames(Folder()),
              (std::vector<std::string>{"c-newest.prn", "new.prn", "notes.txt"}));
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("larger than the 3 MiB"), std::string::npos) << Messages()[0];
}

TEST_F(ReceivedJobStoreTest, AFullDiskDropsTheCopy) {
    // A 512 KiB scratch file system; where it cannot be mounted the test skips. The message
    // carries the system's own text for ENOSPC.
    testsupport::ScratchMount mount("512k");
    if (!mount.Mounted()) GTEST_SKIP() << mount.Why();
    auto store = Make(64 * kMiB, 16 * kMiB, mount / "Received");
    Keep(*store, "big.prn", Job(4000, 64), 16000);  // 1 MiB on 512 KiB
    store->Flush();
    EXPECT_TRUE(testsupport::EntryNames(mount / "Received").empty()) << "nothing half written is left";
    ASSERT_EQ(Messages().size(), 1u);
    EXPECT_NE(Messages()[0].find("No space left on device"), std::string::npos) << Messages()[0];
    ASSERT_EQ(DoneCopies().size(), 1u);
    EXPECT_TRUE(DoneCopies()[0].second.empty());
}

TEST_F(ReceivedJobStoreTest, AStoreEndingUnderAJobRemovesItsPart) {
    {
        // The store is destroyed after 2 MiB of a job of about 3.4 MiB, without Finish. Its part
        // file must not outlive it.
        auto store = Make();
        const std::string job = Job(3000, 300);
        const auto* bytes = reinterpret_cast<const uint8_t*>(job.data());
        const uint64_t copy =
            store->Begin("left.prn", std::span<const uint8_t>(bytes, RipHead::kSize), job.size());
        store->Append(copy, bytes + RipHead::kSize, 2 * kMiB);
    }
    EXPECT_TRUE(testsupport::EntryNames(Folder()).empty());
}

// A copy a killed service left unfinished is removed at the next start, and told in the log; nothing else
// in the folder is touched: kept jobs, files of other names, folders, links.
TEST_F(ReceivedJobStoreTest, UnfinishedCopiesOfAnEarlierRunAreRemoved) {
    // Only the regular file ending in .prn.part directly in the folder is removed and returned by
    // name. A folder and a symlink with that ending stay, as do the link's target and notes.part.
    // A folder that does not exist gives an empty list.
    std::filesystem::create_directories(Folder() / "folder.prn.part");
    testsupport::WriteFile(Folder() / "20240501-100000-000041.prn.part", "cut");
    testsupport::WriteFile(Folder() / "20240501-100000-000040.prn", "kept");
    testsupport::WriteFile(Folder() / "notes.part", "someone's");
    testsupport::WriteFile(m_dir / "elsewhere.prn.part", "not ours");
    std::filesystem::create_symlink(m_dir / "elsewhere.prn.part", Folder() / "link.prn.part");
    testsupport::TraceCapture log;
    EXPECT_EQ(CReceivedJobStore::RemoveUnfinished(Folder()),
              std::vector<std::string>{"20240501-100000-000041.prn.part"});
    EXPECT_EQ(testsupport::EntryNames(Folder()),
              (std::vector<std::string>{"20240501-100000-000040.prn", "folder.prn.part", "link.prn.part",
                                        "notes.part"}));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "elsewhere.prn.part"));
    EXPECT_TRUE(log.Contains(" notice: Removed " + (Folder() / "20240501-100000-000041.prn.part").string()))
        << log.Text();
    EXPECT_TRUE(CReceivedJobStore::RemoveUnfinished(m_dir / "absent").empty());
}

TEST(ReceivedJobStoreNameTest, NamesSortByArrival) {
    // The milliseconds value is formatted first and the counter after it, zero-padded to six
    // digits. Because the time comes first, a later time sorts after an earlier one whatever the
    // counters, 99 against 1 here.
    EXPECT_EQ(CReceivedJobStore::FileName(1714557600123, 42), "20240501-100000-000042.prn");
    EXPECT_LT(CReceivedJobStore::FileName(1714557600000, 99), CReceivedJobStore::FileName(1714557601000, 1));
}
