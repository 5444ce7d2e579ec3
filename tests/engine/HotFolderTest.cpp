/*
 * Drives the printer engine against a temporary hot folder, with a recording printer library and a
 * recording host. The tests check which files it takes and in what order, where it moves them
 * after printing, how it reports files it cannot handle, and how hot-folder jobs share the line
 * with queued jobs. Each test lays out files, starts the engine, then polls the host or the file
 * system until the expected state shows. The engine is destroyed in TearDown, before the fixture's
 * folders and recorders go away.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "base/IniWriter.h"
#include "engine/BrevantaPrinter.h"
#include "platform/File.h"
#include "support/JobFiles.h"
#include "support/ProgramFiles.h"
#include "support/RecordingHost.h"
#include "support/RecordingLibrary.h"

using namespace std::chrono_literals;
using testsupport::RecordingHost;

namespace {

class HotFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Stops the test if the recording library reports a failed state, printing its error text.
        ASSERT_TRUE(m_lib.State()) << m_lib.Error();
        std::filesystem::create_directories(m_hot);
    }
    void TearDown() override { m_engine.reset(); }

    void StartEngine() {
        // Sets the engine's two hot-folder timings to 200 ms and 400 ms, so the 600 to 700 ms
        // sleeps below span several cycles.
        m_engine = std::make_unique<CBrevantaPrinter>(testsupport::kRecordingPrinter, m_host, m_hot);
        m_engine->SetHotFolderTimes(200ms, 400ms);
        m_engine->Start();
    }
    // Writes a job built from a head of `height` lines, 100 bytes a line and 400 pixels wide, that
    // carries `signature`, so StartedSignatures can tell which file reached the printer. It
    // returns the bytes so they can be compared with what later turns up in Finished.
    std::string DropJob(const std::string& name, uint32_t signature, uint32_t height = 3) {
        std::string bytes = testsupport::JobBytes(testsupport::TestHead(100, height, 400, signature), 1);
        testsupport::WriteFile(m_hot / name, bytes);
        return bytes;
    }
    // Signatures of the heads the library was asked to start, in the order they started.
    std::vector<uint32_t> StartedSignatures() {
        std::vector<uint32_t> out;
        for (const RipHead& head : m_lib.StartedHeads()) out.push_back(head.signature);
        return out;
    }
    long Started() { return static_cast<long>(StartedSignatures().size()); }
    // Polls the host until at least n jobs have started; false if the wait gives up.
    bool WaitForStarted(long n) {
        return m_host.WaitFor([&] { return Started() >= n; });
    }
    bool WaitForFinished(const std::string& name) {
        return m_host.WaitFor([&] { return std::filesystem::exists(m_hot / "Finished" / name); });
    }

    testsupport::TempDir m_dir;
    // Points the program directory at the temp folder, so settings files the tests write into
    // m_dir are the ones the engine reads.
    testsupport::ProgramDirectoryOverride m_home{m_dir.Path()};
    std::filesystem::path m_hot = m_dir / "hot";
    RecordingHost m_host;
    testsupport::RecordingLibrary m_lib;
    std::unique_ptr<CBrevantaPrinter> m_engine;
};

}  // namespace

// a.PRN sorts before b.prt, so it starts first. notes.txt has no job extension and c.prn is a
// folder, so neither is taken and notes.txt stays where it is. Waiting for b.prt is enough because
// it prints second.
TEST_F(HotFolderTest, FilesPresentAtStartPrintInNameOrderAndMoveToFinished) {
    DropJob("b.prt", 2);
    DropJob("a.PRN", 1);
    DropJob("notes.txt", 9);
    std::filesystem::create_directories(m_hot / "c.prn");  // a folder, not a job
    StartEngine();
    ASSERT_TRUE(WaitForFinished("b.prt"));
    EXPECT_EQ(StartedSignatures(), (std::vector<uint32_t>{1, 2}));
    EXPECT_TRUE(std::filesystem::exists(m_hot / "Finished" / "a.PRN"));
    EXPECT_FALSE(std::filesystem::exists(m_hot / "a.PRN"));
    EXPECT_TRUE(std::filesystem::exists(m_hot / "notes.txt"));
    // One host row for each printed file, named by its full path and left in the output-end state.
    auto added = m_host.Added();
    ASSERT_EQ(added.size(), 2u);
    EXPECT_EQ(added[0]->GetName(), (m_hot / "a.PRN").string());
    EXPECT_EQ(added[0]->GetStatus(), JOB_OUTPUT_END);
    EXPECT_FALSE(m_host.Folders().empty());
}

TEST_F(HotFolderTest, FileArrivingLaterIsPickedUpAndReplacesTheFinishedOne) {
    // A file of the same name already in Finished must be overwritten rather than block the move.
    testsupport::WriteFile(m_hot / "Finished" / "a.prn", "old");
    StartEngine();
    std::this_thread::sleep_for(100ms);  // the worker is now waiting on the folder
    std::string bytes = DropJob("a.prn", 5);
    ASSERT_TRUE(WaitForStarted(1));
    // The new bytes replace "old" only when the move happens after printing.
    ASSERT_TRUE(m_host.WaitFor([&] { return testsupport::ReadFile(m_hot / "Finished" / "a.prn") == bytes; }));
    // Only one start, so the move left nothing behind that was taken again.
    EXPECT_EQ(Started(), 1);
}

TEST_F(HotFolderTest, DeleteListSourceDeletesThePrintedFile) {
    // With DeleteListSource set to 1, the printed file is removed instead of moved, so no Finished
    // folder is made.
    CIniWriter(m_dir / "Tessarin.ini").WriteInt("setting", "DeleteListSource", 1);
    DropJob("a.prn", 1);
    StartEngine();
    ASSERT_TRUE(m_host.WaitFor([&] { return Started() == 1 && !std::filesystem::exists(m_hot / "a.prn"); }));
    EXPECT_FALSE(std::filesystem::exists(m_hot / "Finished"));
}

TEST_F(HotFolderTest, AFileThatCannotBeMovedPrintsOnceAndIsReported) {
    // A plain file named Finished makes the move after printing fail.
    testsupport::WriteFile(m_hot / "Finished", "a file where the folder should be");
    DropJob("a.prn", 1);
    StartEngine();
    ASSERT_TRUE(m_host.WaitFor([&] { return !m_host.Messages().empty(); }));
    // The file stays in the hot folder for several more cycles, yet it is not started again.
    std::this_thread::sleep_for(700ms);  // several more cycles
    EXPECT_EQ(Started(), 1);
    EXPECT_TRUE(std::filesystem::exists(m_hot / "a.prn"));
    EXPECT_NE(m_host.Messages()[0].find("a.prn"), std::string::npos);
    // A new file under the same name is a new job.
    std::filesystem::remove(m_hot / "a.prn");
    // Height 4 gives the new file a different size from the first one, so it is not taken for the
    // file already printed.
    DropJob("a.prn", 2, 4);
    ASSERT_TRUE(WaitForStarted(2));
}

TEST_F(HotFolderTest, AFileWrittenSlowlyPrintsOnceAndWhole) {
    std::string bytes = testsupport::JobBytes(testsupport::TestHead(100, 40, 400, 7), 1);
    StartEngine();
    {
        // Writes the job 500 bytes at a time with 20 ms pauses, so the engine sees a growing file
        // for a while. The handle is closed when out leaves the block.
        platform::File out(::open((m_hot / "slow.prn").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644));
        for (size_t done = 0; done < bytes.size(); done += 500) {
            size_t n = std::min<size_t>(500, bytes.size() - done);
            ASSERT_EQ(::write(out.Native(), bytes.data() + done, n), static_cast<ssize_t>(n));
            std::this_thread::sleep_for(20ms);
        }
    }
    ASSERT_TRUE(WaitForFinished("slow.prn"));
    EXPECT_EQ(Started(), 1);
    // 40 WriteRipData calls match the 40 lines of the head: the file printed whole, not cut at a
    // size seen partway through the writing.
    EXPECT_EQ(m_lib.Count("WriteRipData"), 40u);
    EXPECT_TRUE(m_host.Messages().empty());
}

TEST_F(HotFolderTest, AnEmptyFileIsReportedOnceAndTakenWhenItChanges) {
    // A zero-length file is reported but neither printed nor moved.
    testsupport::WriteFile(m_hot / "empty.prn", "");
    StartEngine();
    ASSERT_TRUE(m_host.WaitFor([&] { return !m_host.Messages().empty(); }));
    std::this_thread::sleep_for(600ms);
    // Across about 600 ms of later cycles it is not reported again.
    EXPECT_EQ(m_host.Messages().size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(m_hot / "empty.prn"));
    EXPECT_EQ(Started(), 0);
    // Rewriting it with a real job changes the file, so it is taken and printed.
    DropJob("empty.prn", 3);
    ASSERT_TRUE(WaitForFinished("empty.prn"));
    EXPECT_EQ(Started(), 1);
}

TEST_F(HotFolderTest, CopiesUseOneXCopyAndNoSpacing) {
    // Two Y copies of a 3-line job give 2 × 3 = 6 lines written, with none for the Y spacing of 4.
    // The three X copies and the spacing of 20 leave each started head at the same width.
    m_host.yCopies = 2;
    m_host.xCopies = 3;
    m_host.xSpacing = 20;
    m_host.ySpacing = 4;
    DropJob("a.prn", 1);
    StartEngine();
    ASSERT_TRUE(WaitForFinished("a.prn"));
    std::vector<uint32_t> widths;
    for (const RipHead& head : m_lib.StartedHeads()) widths.push_back(head.byteperline);
    EXPECT_EQ(widths, (std::vector<uint32_t>{92, 92}));
    EXPECT_EQ(m_lib.Count("WriteRipData"), 6u) << "no blank line sets";
}

// The operator's cancel ends the job and its file goes to Failed; the engine stopping under the job (the
// service ends, the window closes) leaves the file in the hot folder, to be printed at the next start.
TEST_F(HotFolderTest, ACancelledJobGoesToFailedAndAStoppedOneStaysForTheNextStart) {
    // Runs two passes, one for each way of ending. Each pass resets the recorder, drops the same
    // 10-line file and, at its end, clears Failed and the file for the next pass.
    for (const bool byOperator : {true, false}) {
        SCOPED_TRACE(byOperator ? "cancelled by the operator" : "engine stopped");
        m_lib->Reset();
        m_host.yCopies = 3;
        DropJob("a.prn", 1, 10);
        std::atomic<bool> cut{false};
        // At the second write the job is cut. In the operator pass every host row is cancelled at
        // once. In the stop pass the print thread is held inside the write until m_engine.reset()
        // below asks the job to cancel, so the stop lands in the middle of a copy.
        m_lib->onWrite = [&, byOperator](int32_t n) {
            if (n != 2) return;
            cut = true;
            for (const auto& job : m_host.Added()) {
                if (byOperator)
                    job->Cancel();
                else  // held mid-copy until the stop has asked for the cancel
                    m_host.WaitFor([&] { return job->IsCancelRequested(); });
            }
        };
        StartEngine();
        ASSERT_TRUE(m_host.WaitFor([&] { return cut.load(); }));
        if (byOperator) {
            // The file is moved first and the operator told right after: wait for both.
            ASSERT_TRUE(m_host.WaitFor([&] {
                return std::filesystem::exists(m_hot / "Failed" / "a.prn") && !m_host.Messages().empty();
            }));
            EXPECT_NE(m_host.Messages().back().find("cancelled"), std::string::npos)
                << m_host.Messages().back();
        }
        // Destroying the engine stops it; in the stop pass this is what releases the held write.
        m_engine.reset();
        // Either way the printer was set up once and aborted once.
        EXPECT_EQ(m_lib.Count("InitPrinter"), 1u);
        EXPECT_EQ(m_lib.Count("AbortPrint"), 1u);
        // Only the stopped job's file is left in the hot folder, and neither job's file reaches
        // Finished.
        EXPECT_EQ(std::filesystem::exists(m_hot / "a.prn"), !byOperator);
        EXPECT_FALSE(std::filesystem::exists(m_hot / "Finished" / "a.prn"));
        std::filesystem::remove_all(m_hot / "Failed");
        std::filesystem::remove(m_hot / "a.prn");
    }
}

// A hot-folder file found while a queued job prints joins the line at once, with its row in the waiting
// state, and prints after the queued job; one the operator cancels while it waits goes to Failed and never
// reaches the printer.
TEST_F(HotFolderTest, AFileFoundWhileAQueuedJobPrintsWaitsInLineWithItsRow) {
    // Every write waits on release, so the queued job holds the printer until the test lets it go.
    std::atomic<bool> release{false};
    m_lib->onWrite = [&](int32_t) { m_host.WaitFor([&] { return release.load(); }); };
    StartEngine();
    // The queued file lies outside the hot folder, so only AddPrintJob brings it in.
    const auto queuedFile = m_dir / "queued.prn";
    testsupport::WriteFile(queuedFile, testsupport::JobBytes(testsupport::TestHead(100, 3, 400, 1), 1));
    m_engine->AddPrintJob(std::make_shared<CPrintJob>(queuedFile.string(), 1));
    ASSERT_TRUE(WaitForStarted(1));  // the queued job holds the printer

    DropJob("a.prn", 2);
    DropJob("b.prn", 3);
    // Both hot files get host rows while the queued job is held on its first write, and both rows
    // wait.
    ASSERT_TRUE(m_host.WaitFor([&] { return m_host.Added().size() == 2; }));
    const auto added = m_host.Added();
    EXPECT_EQ(added[0]->GetName(), (m_hot / "a.prn").string());
    EXPECT_EQ(added[0]->GetStatus(), JOB_WAIT);
    EXPECT_EQ(added[1]->GetStatus(), JOB_WAIT);
    EXPECT_EQ(Started(), 1);

    // a.prn is cancelled while it waits, so its file goes to Failed and signature 2 never reaches
    // the printer. The starts are therefore 1 then 3, and the printer is set up twice.
    m_engine->CancelJob(added[0]);
    release = true;
    ASSERT_TRUE(WaitForFinished("b.prn"));
    ASSERT_TRUE(m_host.WaitFor(
        [&] { return std::filesystem::exists(m_hot / "Failed" / "a.prn") && !m_host.Messages().empty(); }));
    EXPECT_EQ(StartedSignatures(), (std::vector<uint32_t>{1, 3}));
    EXPECT_EQ(m_lib.Count("InitPrinter"), 2u);
    EXPECT_NE(m_host.Messages().back().find("cancelled before it started"), std::string::npos)
        << m_host.Messages().back();
}

TEST_F(HotFolderTest, JobFileNamesMatchInAnyLetterCase) {
    struct Case {
        const char* name;
        bool job;
    } cases[] = {
        {"a.prn", true},   {"a.PRN", true}, {"a.Prt", true}, {"a b ü.prn", true}, {"a.prn.bmp", false},
        {"a.prnx", false}, {"prn", false},  {".prn", true},  {" ", false},        {"a.txt", false},
    };
    // Only the last extension counts, .prn or .prt in any letter case. A bare ".prn" is a job;
    // "prn" with no dot and "a.prn.bmp" are not.
    for (const Case& c : cases) EXPECT_EQ(CHotFolderMonitor::IsJobFileName(c.name), c.job) << c.name;
}
