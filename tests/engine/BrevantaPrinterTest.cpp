/*
 * Tests drive CBrevantaPrinter against a recording printer library and a recording host, writing
 * job files into a temporary directory that also serves as the program directory. Each test runs
 * jobs either directly through ProcessJob or through the queue with AddPrintJob, Start and Stop.
 * It then compares the library's recorded calls and the host's posts, messages and adjustments
 * with what each case expects. Threaded tests wait with WaitFor or WaitForState before calling
 * Stop, and several hold the printer lock from the test thread to keep the worker waiting. The
 * history tests open a CJobHistory database and read its rows back from disk.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "engine/BrevantaPrinter.h"
#include "support/JobFiles.h"
#include "support/ProgramFiles.h"
#include "support/RecordingHost.h"
#include "support/RecordingLibrary.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::kNoEndPrint;
using testsupport::kRecordingPrinter;
using testsupport::RecordingHost;

namespace {

// Counts exact matches of name, mostly used on the library's entry names to count how often each
// entry was called.
long Count(const std::vector<std::string>& entries, const std::string& name) {
    return std::count(entries.begin(), entries.end(), name);
}

// The line set the engine must send for line n: per plane, cX cells of L bytes, each the first min(B, L)
// bytes of the plane row followed by zeros.
std::vector<uint8_t> ExpectedLineSet(uint64_t n, uint32_t planes, int64_t B, int cX, int sX) {
    // Cell length of one X copy. Examples: B 100 with sX 8 gives 100 (row as stored), sX 0 gives
    // 92 (cut), sX -90 gives 2; B 50 with sX 20 gives 62, so bytes 50 to 61 of each cell are zero.
    const int64_t L = B + sX - 8;
    std::vector<uint8_t> out;
    // Planes are outermost, so a plane's row is repeated cX times before the next plane starts;
    // the result holds planes * cX * L bytes, e.g. 2 * 2 * 100 = 400.
    for (uint32_t p = 0; p < planes; ++p)
        for (int k = 0; k < cX; ++k)
            for (int64_t j = 0; j < L; ++j)
                out.push_back(j < B ? testsupport::RowByte(n, p, static_cast<uint64_t>(j)) : 0);
    return out;
}

// Fixture shared by every test: a temporary program directory, one recording host and the
// recording library, whose load state is asserted before each test.
class BrevantaPrinterTest : public ::testing::Test {
protected:
    // Fails the test early with the library's error text when the recording library could not be
    // loaded, since every expectation on its calls would be meaningless.
    void SetUp() override { ASSERT_TRUE(m_lib.State()) << m_lib.Error(); }

    // Writes a job file with the given header, that many planes of rows and `trailing` extra bytes
    // after them, and returns its path inside the temporary directory.
    std::filesystem::path Job(const std::string& name, const RipHead& head, uint32_t planes,
                              size_t trailing = 0) {
        auto path = m_dir / name;
        testsupport::WriteJob(path, head, planes, trailing);
        return path;
    }
    // Builds an engine on the given printer library, reporting to the fixture's host, with an
    // empty path as its third argument.
    std::unique_ptr<CBrevantaPrinter> Engine(const std::filesystem::path& lib = kRecordingPrinter) {
        return std::make_unique<CBrevantaPrinter>(lib, m_host, std::filesystem::path());
    }
    // Collapses runs of the same state for this job, so the many progress posts made while
    // printing appear once. Posts of other jobs are skipped without breaking a run, because only
    // this job's states are compared.
    std::vector<int32_t> PostedStates(const std::shared_ptr<CPrintJob>& job) const {
        std::vector<int32_t> states;
        for (const auto& p : m_host.Posts())
            if (p.job == job && (states.empty() || states.back() != p.state)) states.push_back(p.state);
        return states;
    }

    // Declared before m_home because members are constructed in declaration order and m_home is
    // built from m_dir's path.
    testsupport::TempDir m_dir;
    testsupport::ProgramDirectoryOverride m_home{m_dir.Path()};
    RecordingHost m_host;
    testsupport::RecordingLibrary m_lib;
};

}  // namespace

// Each case feeds a line width, height and plane count through ProcessJob with given X copies and
// X spacing, then checks the header sent to StartPrint and every WriteRipData buffer byte for
// byte.
TEST_F(BrevantaPrinterTest, LineSetsAreWidenedCutAndPadded) {
    struct Case {
        int cX, sX;
        uint32_t B, height, planes;
    } cases[] = {
        {2, 8, 100, 3, 2},    // every row twice: 200 bytes
        {1, 0, 100, 3, 2},    // each row cut to its first 92 bytes
        {1, 8, 100, 3, 4},    // rows exactly as in the file
        {3, 20, 50, 2, 1},    // cells longer than the row: zeros after it
        {1, -90, 100, 2, 3},  // cell of 2 bytes: far less than the row
        {2, -90, 100, 2, 3},
        {1, 8, 100000, 25, 4},  // several read chunks, sent straight from where they were read
        {2, 0, 100000, 25, 2},  // several read chunks, widened
    };
    // The same fixture library and job file name are reused across cases, so the library is reset
    // at the top of each one.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "cX " << c.cX << " sX " << c.sX << " B " << c.B);
        m_lib->Reset();
        // Width is always four times the row bytes, so the ratio between stored bytes per line and
        // width is the same in every case and the expected bit value stays 2.
        const uint32_t width = c.B * 4;
        // Trailing bytes after the planes are written so the expectations show they never reach a
        // WriteRipData call.
        auto path = Job("job.prn", testsupport::TestHead(c.B, c.height, width), c.planes, c.B / 2);
        auto engine = Engine();
        auto job = std::make_shared<CPrintJob>(path.string(), 1);
        ASSERT_EQ(engine->ProcessJob(job, c.cX, c.sX, 1, 0), CBrevantaPrinter::RESULT_PRINTED);
        EXPECT_EQ(job->GetStatus(), JOB_OUTPUT_END);
        EXPECT_EQ(job->GetProgress(), 100);

        // The expected sequence is InitPrinter, StartPrint with the header bytes, one WriteRipData
        // per line, then EndRipData, hence height + 3 calls in all.
        auto calls = m_lib->Calls();
        ASSERT_GE(calls.size(), 3u);
        EXPECT_EQ(calls[0].entry, "InitPrinter");
        EXPECT_EQ(calls[0].arg, 1);
        ASSERT_EQ(calls[1].entry, "StartPrint");
        EXPECT_EQ(calls[1].arg, 0);
        RipHead sent = testsupport::HeadFromBytes(calls[1].data);
        // Same cell length as in ExpectedLineSet; e.g. cX 2, sX 8, B 100 gives L 100 and a sent
        // byteperline of 200.
        const uint32_t L = static_cast<uint32_t>(static_cast<int>(c.B) + c.sX - 8);
        EXPECT_EQ(sent.byteperline, c.cX * L);
        // Only the width is multiplied by the X copies; height and plane count go to the library
        // as stored.
        EXPECT_EQ(sent.width, width * c.cX);
        EXPECT_EQ(sent.color, c.planes);
        EXPECT_EQ(sent.bit, 2u);  // from the stored byteperline and width, before widening
        EXPECT_EQ(sent.fpaperwidth, 0u);
        EXPECT_EQ(sent.height, c.height);
        EXPECT_EQ(sent.signature, 0x4A4F4231u);
        // Compared with a header built from other sizes, so the reserved bytes are expected to be
        // the same whatever the sizes and to pass through untouched.
        EXPECT_EQ(sent.reserved, testsupport::TestHead(1, 1, 1).reserved);

        auto writes = m_lib.CallsOf("WriteRipData");
        ASSERT_EQ(writes.size(), c.height);
        for (uint32_t n = 0; n < c.height; ++n) {
            ASSERT_EQ(writes[n].data, ExpectedLineSet(n, c.planes, c.B, c.cX, c.sX)) << "line " << n;
        }
        EXPECT_EQ(calls.back().entry, "EndRipData");
        EXPECT_EQ(calls.size(), c.height + 3);
    }
}

// With 2 lines, X copies 2 and Y spacing 3, the library sees InitPrinter, StartPrint, 2 line sets,
// 3 blank line sets and EndRipData: 8 calls.
TEST_F(BrevantaPrinterTest, YSpacingAddsBlankLineSetsBeforeTheEnd) {
    auto path = Job("job.prn", testsupport::TestHead(100, 2, 400), 2);
    auto job = std::make_shared<CPrintJob>(path.string(), 1);
    ASSERT_EQ(Engine()->ProcessJob(job, 2, 8, 1, 3), CBrevantaPrinter::RESULT_PRINTED);
    auto calls = m_lib->Calls();
    ASSERT_EQ(calls.size(), 2u + 2 + 3 + 1);
    for (size_t i = 4; i < 7; ++i) {
        EXPECT_EQ(calls[i].entry, "WriteRipData");
        // A blank line set has the size of a real one: 2 planes times 2 cells of 100 bytes, all
        // zero.
        EXPECT_EQ(calls[i].data, std::vector<uint8_t>(2 * 200, 0));
    }
    EXPECT_EQ(calls[7].entry, "EndRipData");
    // A job printed to its end opens one adjustment session on the host and closes it with saving.
    EXPECT_EQ(m_host.Adjustments(), (std::vector<std::string>{"Begin", "End(save)"}));
}

// A job of two copies must print both in full, each with its own library session and its own run
// of progress posts.
TEST_F(BrevantaPrinterTest, TwoCopiesGoThroughTheirStatesTwice) {
    auto path = Job("job.prn", testsupport::TestHead(100, 4, 400), 1);
    auto engine = Engine();
    auto job = std::make_shared<CPrintJob>(path.string(), 2);
    engine->AddPrintJob(job);
    engine->Start();
    // The worker posts JOB_OUTPUT_END once per copy, so two such posts mean both copies are done.
    ASSERT_TRUE(m_host.WaitFor([&] {
        auto posts = m_host.Posts();
        return std::count_if(posts.begin(), posts.end(), [](auto& p) { return p.state == JOB_OUTPUT_END; }) ==
               2;
    }));
    engine->Stop();
    EXPECT_EQ(PostedStates(job),
              (std::vector<int32_t>{JOB_OUTPUT, JOB_OUTPUT_END, JOB_OUTPUT, JOB_OUTPUT_END}));
    std::vector<std::pair<int32_t, int32_t>> progress;  // (copy, progress) of each post while printing
    for (const auto& p : m_host.Posts())
        if (p.state == JOB_OUTPUT) progress.emplace_back(p.copy, p.progress);
    // Progress is posted before the first line and after each of the 4 lines, as 100 * lines / 4:
    // 0, 25, 50, 75, 100, and starts again at 0 for the second copy.
    const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 0}, {1, 25}, {1, 50}, {1, 75}, {1, 100},
                                                               {2, 0}, {2, 25}, {2, 50}, {2, 75}, {2, 100}};
    EXPECT_EQ(progress, expected);
    EXPECT_EQ(Count(m_lib->Entries(), "InitPrinter"), 2);
    EXPECT_EQ(m_host.Posts().back().copy, 2);
}

// A pause requested from inside the library's write callback must pause the printer once, hold the
// worker until resumed, and then finish the remaining lines.
TEST_F(BrevantaPrinterTest, PauseHeldOverManyLinesPausesAndResumesOnce) {
    auto path = Job("job.prn", testsupport::TestHead(100, 10, 400), 1);
    auto engine = Engine();
    auto job = std::make_shared<CPrintJob>(path.string(), 1);
    // n counts WriteRipData calls from 1, so the pause is asked for during the third line.
    m_lib->onWrite = [job](int32_t n) {
        if (n == 3) job->Pause();
    };
    engine->AddPrintJob(job);
    engine->Start();
    ASSERT_TRUE(m_host.WaitForState(job, JOB_PAUSE));
    // The worker stays paused for as long as nobody resumes: nothing more reaches the library.
    EXPECT_FALSE(m_host.WaitFor([&] { return m_lib->Calls().size() > 6; }, 300ms));
    engine->ResumeJob(job);
    ASSERT_TRUE(m_host.WaitForState(job, JOB_OUTPUT_END));
    engine->Stop();
    auto entries = m_lib->Entries();
    EXPECT_EQ(Count(entries, "PausePrint"), 1);
    EXPECT_EQ(Count(entries, "ResumePrint"), 1);
    EXPECT_EQ(Count(entries, "WriteRipData"), 10);
    EXPECT_EQ(entries[5], "PausePrint");  // right after the third line
    EXPECT_EQ(PostedStates(job), (std::vector<int32_t>{JOB_OUTPUT, JOB_PAUSE, JOB_OUTPUT, JOB_OUTPUT_END}));
    // Resuming opens a second adjustment session, but only one close with saving follows, at the
    // job's end.
    EXPECT_EQ(m_host.Adjustments(), (std::vector<std::string>{"Begin", "Begin", "End(save)"}));
}

// Cancelling a paused job of three copies must abort the open session instead of resuming or
// ending it, and must not start any further copy.
TEST_F(BrevantaPrinterTest, CancelWhilePausedAbortsWithoutResumingAndEndsTheJob) {
    auto path = Job("job.prn", testsupport::TestHead(100, 10, 400), 1);
    auto engine = Engine();
    auto job = std::make_shared<CPrintJob>(path.string(), 3);
    m_lib->onWrite = [job](int32_t n) {
        if (n == 2) job->Pause();
    };
    engine->AddPrintJob(job);
    engine->Start();
    ASSERT_TRUE(m_host.WaitForState(job, JOB_PAUSE));
    engine->CancelJob(job);
    ASSERT_TRUE(m_host.WaitForState(job, JOB_OUTPUT_CANCEL));
    ASSERT_TRUE(m_host.WaitFor([&] { return engine->IsIdle(); }));
    engine->Stop();
    auto entries = m_lib->Entries();
    EXPECT_EQ(entries.back(), "AbortPrint");
    EXPECT_EQ(Count(entries, "ResumePrint"), 0);
    EXPECT_EQ(Count(entries, "EndRipData"), 0);
    EXPECT_EQ(Count(entries, "InitPrinter"), 1);  // no further copies
    EXPECT_EQ(job->GetStatus(), JOB_OUTPUT_CANCEL);
    // The corrections made before the cancel are dropped, not saved.
    EXPECT_EQ(m_host.Adjustments(), (std::vector<std::string>{"Begin", "End"}));
    EXPECT_TRUE(m_host.Messages().empty());  // a cancel is no failure
}

// A cancel that lands after the first copy's end, with no session open, ends the job without
// AbortPrint and without a second copy.
TEST_F(BrevantaPrinterTest, CancelBetweenCopiesEndsTheJob) {
    auto path = Job("job.prn", testsupport::TestHead(100, 2, 400), 1);
    auto engine = Engine();
    auto job = std::make_shared<CPrintJob>(path.string(), 3);
    // Runs on the worker's post, so the cancel arrives exactly between the first and second copy.
    m_host.onPost = [&](const RecordingHost::Post& p) {
        if (p.state == JOB_OUTPUT_END && p.copy == 1) engine->CancelJob(job);
    };
    engine->AddPrintJob(job);
    engine->Start();
    ASSERT_TRUE(m_host.WaitForState(job, JOB_OUTPUT_CANCEL));
    engine->Stop();
    // The callback captures the engine and job by reference, while m_host outlives both, so it is
    // cleared before they are destroyed.
    m_host.onPost = nullptr;
    EXPECT_EQ(Count(m_lib->Entries(), "InitPrinter"), 1);
    EXPECT_EQ(Count(m_lib->Entries(), "AbortPrint"), 0);
    EXPECT_EQ(PostedStates(job), (std::vector<int32_t>{JOB_OUTPUT, JOB_OUTPUT_END, JOB_OUTPUT_CANCEL}));
}

// Each case programs how the library's entries answer; the job of two copies must fail once, post
// a final failure with one message, and leave no session open. The same setup is then run directly
// to check ProcessJob's result code.
TEST_F(BrevantaPrinterTest, LibraryFailuresFailTheJobAndStopItsCopies) {
    struct Case {
        const char* what;
        int32_t init, start, failAt, writeResult, endResult;
        int32_t result;
        long writes, endRipData, abortPrint;  // a session begun by InitPrinter is never left open
    } cases[] = {
        {"InitPrinter refuses", 0, 1, 0, 0, 1, CBrevantaPrinter::RESULT_NOT_STARTED, 0, 0, 0},
        {"StartPrint refuses", 1, 0, 0, 0, 1, CBrevantaPrinter::RESULT_NOT_STARTED, 0, 0, 1},
        {"WriteRipData < 0", 1, 1, 2, -1, 1, CBrevantaPrinter::RESULT_STOPPED, 2, 1, 0},
        {"WriteRipData < 0, EndRipData refused", 1, 1, 2, -1, 0, CBrevantaPrinter::RESULT_STOPPED, 2, 1, 1},
        {"WriteRipData = 0", 1, 1, 2, 0, 1, CBrevantaPrinter::RESULT_FAILED, 2, 0, 1},
        {"EndRipData refused", 1, 1, 0, 0, 0, CBrevantaPrinter::RESULT_FAILED, 5, 1, 1},
        {"EndRipData errs", 1, 1, 0, 0, -1, CBrevantaPrinter::RESULT_FAILED, 5, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh host per case keeps posts and messages of earlier cases out of the counts.
        RecordingHost host;
        m_lib->Reset();
        m_lib->initResult = c.init;
        m_lib->startResult = c.start;
        m_lib->writeFailAt = c.failAt;
        m_lib->writeResult = c.writeResult;
        m_lib->endResult = c.endResult;
        auto path = Job("job.prn", testsupport::TestHead(100, 5, 400), 1);
        CBrevantaPrinter engine(kRecordingPrinter, host, {});
        auto job = std::make_shared<CPrintJob>(path.string(), 2);
        engine.AddPrintJob(job);
        engine.Start();
        ASSERT_TRUE(host.WaitForState(job, JOB_OUTPUT_FAIL));
        ASSERT_TRUE(host.WaitFor([&] { return engine.IsIdle(); }));
        engine.Stop();
        auto entries = m_lib->Entries();
        EXPECT_EQ(Count(entries, "InitPrinter"), 1) << "no further copies";
        EXPECT_EQ(Count(entries, "WriteRipData"), c.writes);
        EXPECT_EQ(Count(entries, "EndRipData"), c.endRipData);
        EXPECT_EQ(Count(entries, "AbortPrint"), c.abortPrint);
        EXPECT_EQ(job->GetStatus(), JOB_OUTPUT_FAIL);
        EXPECT_EQ(host.Posts().back().state, JOB_OUTPUT_FAIL) << "a final status message";
        EXPECT_EQ(host.Messages().size(), 1u);

        // The library is reset and programmed again so the direct run starts from a clean record
        // with the same failure.
        m_lib->Reset();
        m_lib->initResult = c.init;
        m_lib->startResult = c.start;
        m_lib->writeFailAt = c.failAt;
        m_lib->writeResult = c.writeResult;
        m_lib->endResult = c.endResult;
        auto direct = std::make_shared<CPrintJob>(path.string(), 1);
        // Call arguments as in the first test: X copies 1, X spacing 8, Y spacing 0.
        EXPECT_EQ(engine.ProcessJob(direct, 1, 8, 1, 0), c.result);
    }
}

// Each case queues a job that must be refused ahead of a good one; the refused job fails exactly
// once with a message naming its file, and only the good job may reach the library.
TEST_F(BrevantaPrinterTest, RefusedJobsFailOnceBeforeReachingTheLibrary) {
    struct Case {
        const char* what;
        std::string file;
        std::filesystem::path lib;
        int32_t copies, cX, sX;
    } cases[] = {
        {"job file missing", "missing.prn", kRecordingPrinter, 1, 1, 0},
        {"library missing", "good.prn", kRecordingPrinter.parent_path() / "NoSuchPrinter.so", 1, 1, 0},
        {"library lacks an entry", "good.prn", kNoEndPrint, 1, 1, 0},
        {"no library configured", "good.prn", "", 1, 1, 0},
        {"copy count 0", "good.prn", kRecordingPrinter, 0, 1, 0},
        {"width 0", "nowidth.prn", kRecordingPrinter, 1, 1, 0},
        {"shorter than a header", "short.prn", kRecordingPrinter, 1, 1, 0},
        {"X copies 0", "good.prn", kRecordingPrinter, 1, 0, 8},
        {"cell length 0", "b8.prn", kRecordingPrinter, 1, 1, 0},
        {"cell length negative", "good.prn", kRecordingPrinter, 1, 1, -100},
    };
    Job("good.prn", testsupport::TestHead(100, 2, 400), 1);
    Job("nowidth.prn", testsupport::TestHead(100, 2, 0), 1);
    Job("b8.prn", testsupport::TestHead(8, 2, 8), 1);
    testsupport::WriteFile(m_dir / "short.prn", "tiny");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingHost host;
        // Queued jobs take their X copies and X spacing from the host, so these settings apply to
        // the good job as well.
        host.xCopies = c.cX;
        host.xSpacing = c.sX;
        m_lib->Reset();
        CBrevantaPrinter engine(c.lib, host, {});
        auto bad = std::make_shared<CPrintJob>((m_dir / c.file).string(), c.copies);
        auto good = std::make_shared<CPrintJob>((m_dir / "good.prn").string(), 1);
        engine.AddPrintJob(bad);
        engine.AddPrintJob(good);
        engine.Start();
        ASSERT_TRUE(host.WaitForState(bad, JOB_OUTPUT_FAIL));
        ASSERT_TRUE(host.WaitFor([&] { return engine.IsIdle(); }));
        engine.Stop();
        EXPECT_EQ(bad->GetStatus(), JOB_OUTPUT_FAIL);
        auto messages = host.Messages();
        ASSERT_FALSE(messages.empty());
        EXPECT_NE(messages[0].find(c.file), std::string::npos) << messages[0];
        EXPECT_EQ(Count(m_lib->Entries(), "InitPrinter"),
                  c.lib == kRecordingPrinter && c.cX >= 1 && c.sX > -92 ? 1 : 0)
            << "only the good job reaches the library";
        int failures = 0;
        // The bool is added as 0 or 1, counting this job's failure posts.
        for (const auto& p : host.Posts()) failures += p.job == bad && p.state == JOB_OUTPUT_FAIL;
        EXPECT_EQ(failures, 1) << "taken once, not again and again";
    }
}

// Twenty jobs are added while the worker already runs; each header carries its index as the
// signature, so the order of StartPrint headers shows the order the jobs printed in.
TEST_F(BrevantaPrinterTest, EveryJobIsTakenOnceInQueueOrder) {
    auto engine = Engine();
    engine->Start();
    std::vector<std::shared_ptr<CPrintJob>> jobs;
    for (uint32_t i = 0; i < 20; ++i) {
        auto path = Job("job" + std::to_string(i) + ".prn", testsupport::TestHead(64, 3, 64, i), 1);
        jobs.push_back(std::make_shared<CPrintJob>(path.string(), 1));
        engine->AddPrintJob(jobs.back());  // while the worker scans and prints
    }
    ASSERT_TRUE(m_host.WaitFor([&] { return engine->IsIdle(); }));
    engine->Stop();
    std::vector<uint32_t> signatures;
    for (const RipHead& head : m_lib.StartedHeads()) signatures.push_back(head.signature);
    std::vector<uint32_t> expected(20);
    for (uint32_t i = 0; i < 20; ++i) expected[i] = i;
    EXPECT_EQ(signatures, expected);
    for (const auto& job : jobs) EXPECT_EQ(job->GetStatus(), JOB_OUTPUT_END);
    std::vector<std::string> names;
    // Finished jobs stay in the queue, so all 20 names are still listed after printing.
    EXPECT_EQ(engine->GetJobNames(names), 20);
}

// Stop must not wait for a resume that never comes: the paused job is cancelled, its session
// aborted, and Stop returns within a second.
TEST_F(BrevantaPrinterTest, StopCancelsAPausedJobPromptly) {
    auto path = Job("job.prn", testsupport::TestHead(100, 10, 400), 1);
    auto engine = Engine();
    auto job = std::make_shared<CPrintJob>(path.string(), 1);
    m_lib->onWrite = [job](int32_t n) {
        if (n == 1) job->Pause();
    };
    engine->AddPrintJob(job);
    engine->Start();
    ASSERT_TRUE(m_host.WaitForState(job, JOB_PAUSE));
    auto before = std::chrono::steady_clock::now();
    engine->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 1s);
    EXPECT_EQ(job->GetStatus(), JOB_OUTPUT_CANCEL);
    EXPECT_EQ(m_lib->Entries().back(), "AbortPrint");
}

// Waiting for the printer is waiting: the job is printing only once the printer is its own.
TEST_F(BrevantaPrinterTest, AJobWaitsWhileSomeoneElseHoldsThePrinter) {
    auto path = Job("job.prn", testsupport::TestHead(100, 2, 400), 1);
    auto engine = Engine();
    // Taking the printer lock from the test thread with no job stands for another holder, so the
    // queued job has to wait for it.
    engine->GetPrinterLock()->Acquire(nullptr);  // a network job is printing
    auto job = std::make_shared<CPrintJob>(path.string(), 1);
    engine->AddPrintJob(job);
    engine->Start();
    // While the lock is held the job stays JOB_WAIT, is not marked started, and no library call is
    // made.
    EXPECT_FALSE(m_host.WaitForState(job, JOB_OUTPUT, 300ms));
    EXPECT_EQ(job->GetStatus(), JOB_WAIT);
    EXPECT_FALSE(job->Started());
    EXPECT_TRUE(m_lib->Calls().empty());
    engine->GetPrinterLock()->Unlock();
    ASSERT_TRUE(m_host.WaitForState(job, JOB_OUTPUT_END));
    engine->Stop();
    EXPECT_EQ(m_lib->Entries().front(), "InitPrinter");
}

// A network job takes its place in line when its header is read; the queue's jobs took theirs when they
// were added. One that comes while the queue waits for the printer prints after every copy of the queue.
TEST_F(BrevantaPrinterTest, ANetworkJobThatComesLaterWaitsForTheQueuedJobsAndAllTheirCopies) {
    auto path = Job("job.prn", testsupport::TestHead(100, 2, 400), 1);
    auto engine = Engine();
    PrinterLock& printer = *engine->GetPrinterLock();
    // The engine's worker and the later thread below both compete for this lock once the test
    // releases it.
    ASSERT_TRUE(printer.Acquire(nullptr));  // a network job is printing
    auto twice = std::make_shared<CPrintJob>(path.string(), 2);
    auto once = std::make_shared<CPrintJob>(path.string(), 1);
    engine->AddPrintJob(twice);
    engine->AddPrintJob(once);
    // The queued jobs hold their places in line from the start on.
    engine->Start();

    // Stays -1 unless the later thread gets the lock, so a failed Acquire also fails the check.
    long endsBeforeLater = -1;
    std::thread later([&] {
        PrinterLockHolder holder;
        // The place is taken only now, after both queued jobs took theirs when they were added.
        PrinterLock::Place place = printer.TakePlace();
        if (holder.Acquire(printer, place, nullptr)) endsBeforeLater = Count(m_lib->Entries(), "EndRipData");
    });
    // Confirms that nothing reaches the library while the test thread still holds the printer.
    EXPECT_FALSE(m_host.WaitFor([&] { return !m_lib->Calls().empty(); }, 100ms));
    printer.Unlock();
    // join returns only once the later thread held the printer and recorded how many sessions had
    // ended by then.
    later.join();
    // Two copies of the first job and one of the second make three EndRipData calls before the
    // later holder gets its turn.
    EXPECT_EQ(endsBeforeLater, 3)
        << "both copies of the first job and the second job print before the later one";
    ASSERT_TRUE(m_host.WaitForState(once, JOB_OUTPUT_END));
    engine->Stop();
}

// Jobs with bare names are never started here; the worker is not running, so cancels only set
// statuses and the queue can be changed freely.
TEST_F(BrevantaPrinterTest, RemovalAndControlByIndexAndName) {
    auto engine = Engine();
    auto a = std::make_shared<CPrintJob>("a", 1);
    auto b = std::make_shared<CPrintJob>("b", 1);
    auto c = std::make_shared<CPrintJob>("c", 1);
    for (const auto& j : {a, b, c}) engine->AddPrintJob(j);
    // Cancelling a job that has not started sets it to JOB_HOLD, by index or by name alike.
    engine->CancelJob(1);
    EXPECT_EQ(b->GetStatus(), JOB_HOLD);
    engine->CancelJob(std::string("c"));
    EXPECT_EQ(c->GetStatus(), JOB_HOLD);
    // Held jobs are skipped, leaving a as the only waiting job.
    EXPECT_EQ(engine->GetNextWaitingJob(), a);
    EXPECT_EQ(engine->RemoveJob(-1), 1);
    engine->RemoveJob(std::string("a"));
    std::vector<std::string> names;
    EXPECT_EQ(engine->GetJobNames(names), 2);
    EXPECT_EQ(names, (std::vector<std::string>{"b", "c"}));
    // The value passed to ForEachJob reaches every callback, and the result counts the jobs
    // visited.
    int visited = engine->ForEachJob(5, [](CPrintJob& job, intptr_t v) { EXPECT_EQ(v, 5) << job.GetName(); });
    EXPECT_EQ(visited, 2);
    engine->RemoveAllJobs();
    EXPECT_EQ(engine->GetJobNames(names), 0);
    // The engine's reference is dropped on removal, leaving the test's own as the only one.
    EXPECT_EQ(b.use_count(), 1) << "a removed job is freed once nothing else refers to it";
}

// Jobs that ended, failed or were cancelled are removed together, while waiting and held ones keep
// their order.
TEST_F(BrevantaPrinterTest, EndedJobsCanBeLetGoWhileTheOthersStay) {
    auto engine = Engine();
    auto done = std::make_shared<CPrintJob>("done", 1);
    auto failed = std::make_shared<CPrintJob>("failed", 1);
    auto cancelled = std::make_shared<CPrintJob>("cancelled", 1);
    auto waiting = std::make_shared<CPrintJob>("waiting", 1);
    auto held = std::make_shared<CPrintJob>("held", 1);
    for (const auto& j : {done, failed, cancelled, waiting, held}) engine->AddPrintJob(j);
    done->SetStatus(JOB_OUTPUT_END);
    failed->SetStatus(JOB_OUTPUT_FAIL);
    cancelled->SetStatus(JOB_OUTPUT_CANCEL);
    held->SetStatus(JOB_HOLD);
    EXPECT_EQ(engine->RemoveEndedJobs(), 3);
    std::vector<std::string> names;
    engine->GetJobNames(names);
    EXPECT_EQ(names, (std::vector<std::string>{"waiting", "held"}));
    EXPECT_EQ(done.use_count(), 1);

    // A job of two copies rests finished between them and must not be let go then: the post of the first
    // copy's end comes from the worker while the job is still its current one.
    auto twice =
        std::make_shared<CPrintJob>(Job("twice.prn", testsupport::TestHead(64, 2, 64), 1).string(), 2);
    engine->RemoveAllJobs();
    engine->AddPrintJob(twice);
    // Written from the worker's post callback and read by the test thread afterwards, so it is
    // atomic.
    std::atomic<int> removedAfterFirstCopy{-1};
    m_host.onPost = [&](const RecordingHost::Post& post) {
        // Removing here must spare the job: its first copy is over but the worker is still on it.
        if (post.state == JOB_OUTPUT_END && post.copy == 1) removedAfterFirstCopy = engine->RemoveEndedJobs();
    };
    engine->Start();
    ASSERT_TRUE(m_host.WaitFor([&] { return engine->IsIdle(); }));
    engine->Stop();
    m_host.onPost = nullptr;
    EXPECT_EQ(removedAfterFirstCopy, 0);
    EXPECT_EQ(m_lib.Count("EndRipData"), 2u);
    // Once idle, the finished two-copy job counts as ended and is removed.
    EXPECT_EQ(engine->RemoveEndedJobs(), 1);
}

TEST_F(BrevantaPrinterTest, SettingDialogIsCalledThroughItsOwnLibrary) {
    auto engine = Engine();
    // The setting dialog comes from this library alone; the recording library's SettingDialog
    // returns 7 and records one call, and no other entry is touched.
    engine->SetPrinterSettingDll(kRecordingPrinter);
    // Its address is passed as the parent handle.
    int parent = 0;
    EXPECT_EQ(engine->ShowSettingDialog(&parent), 7);
    EXPECT_EQ(m_lib->Entries(), (std::vector<std::string>{"SettingDialog"}));
    // A library that does not exist, or one without SettingDialog, makes ShowSettingDialog return
    // 0.
    engine->SetPrinterSettingDll(m_dir / "NoSettings.so");
    EXPECT_EQ(engine->ShowSettingDialog(&parent), 0);
    engine->SetPrinterSettingDll(kNoEndPrint);  // loads, but has no SettingDialog
    EXPECT_EQ(engine->ShowSettingDialog(&parent), 0);
}

// A job opened in the window gets its row with the layout it was printed with, and the row is closed,
// with the outcome and the reason the operator was given, before the job's end is posted.
TEST_F(BrevantaPrinterTest, AWindowJobsRowIsClosedBeforeItsEndIsPosted) {
    struct Case {
        const char* what;
        bool missingFile;
        int32_t writeFailAt;  // WriteRipData returns 0 at this call
        bool pauseThenCancel, pauseThenStop;
        JobOutcome outcome;
        std::string reason;
        // 2 * 10 is two copies of 10 lines, so the three blank line sets per copy from Y spacing
        // are not in this count. A zero write at the third call leaves 2 sent; a pause during the
        // fourth write leaves 4 before the cancel or stop.
        uint64_t lineSetsSent;
    } cases[] = {
        {"printed", false, 0, false, false, JobOutcome::Printed, "", 2 * 10},
        {"library failure", false, 3, false, false, JobOutcome::Failed, "the printer library failed to print",
         2},
        {"cancelled", false, 0, true, false, JobOutcome::Cancelled, "", 4},
        {"engine stopped", false, 0, false, true, JobOutcome::Interrupted, "the program stopped", 4},
        {"no file", true, 0, false, false, JobOutcome::Failed, "the job file does not exist", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has its own database, so the single row read at the end belongs to that case's
        // job.
        const std::filesystem::path db = m_dir / (std::string(c.what) + ".sqlite");
        CJobHistory history(db, nullptr);
        ASSERT_TRUE(history.Open());
        RecordingHost host;
        host.xCopies = 2;
        host.xSpacing = 8;
        host.ySpacing = 3;
        m_lib->Reset();
        m_lib->writeFailAt = c.writeFailAt;
        // Used only when writeFailAt is set; that write then returns 0, which the library case
        // table above shows leads to an abort and failure.
        m_lib->writeResult = 0;
        auto path =
            c.missingFile ? m_dir / "missing.prn" : Job("job.prn", testsupport::TestHead(100, 10, 400), 2);
        auto job = std::make_shared<CPrintJob>(path.string(), 2);
        if (c.pauseThenCancel || c.pauseThenStop)
            m_lib->onWrite = [job](int32_t n) {
                if (n == 4) job->Pause();
            };
        std::optional<JobRecord> atEnd;  // the row as another program read it when the end was posted
        // Reads the database from disk through the static Read when a final state is posted,
        // skipping the first copy's end since a second copy follows. The row must already be
        // closed at this moment.
        host.onPost = [&](const RecordingHost::Post& p) {
            if (!IsJobOver(p.state) || (p.state == JOB_OUTPUT_END && p.copy < 2)) return;
            std::string error;
            const auto rows = CJobHistory::Read(db, {}, error);
            if (rows && rows->size() == 1) atEnd = rows->front();
        };
        CBrevantaPrinter engine(kRecordingPrinter, host, {});
        engine.SetHistory(&history);
        engine.AddPrintJob(job);
        engine.Start();
        if (c.pauseThenCancel || c.pauseThenStop) {
            ASSERT_TRUE(host.WaitForState(job, JOB_PAUSE));
            if (c.pauseThenCancel) engine.CancelJob(job);
        }
        // In the stop case Stop itself ends the paused job, so there is nothing to wait for first.
        if (!c.pauseThenStop) {
            ASSERT_TRUE(host.WaitFor([&] { return IsJobOver(job->GetStatus()) && engine.IsIdle(); }));
        }
        engine.Stop();
        // The callback captures this case's job, so it is cleared before the next case starts.
        m_lib->onWrite = nullptr;

        ASSERT_TRUE(atEnd);
        EXPECT_EQ(atEnd->outcome, c.outcome);
        EXPECT_NE(atEnd->reason.find(c.reason), std::string::npos) << atEnd->reason;
        EXPECT_EQ(atEnd->job.source, JobSource::Window);
        EXPECT_EQ(atEnd->job.name, path.string());
        EXPECT_EQ(atEnd->progress.lineSetsSent, c.lineSetsSent);
        const auto arrivals = host.Arrivals();
        ASSERT_EQ(arrivals.size(), 1u);
        EXPECT_EQ(arrivals[0].name, path.string());
        if (c.missingFile) {
            // With no file to read, no file identity is recorded, and layout and raster are not
            // compared.
            EXPECT_FALSE(atEnd->job.file);
            continue;
        }
        // Fields in order: X copies 2, X spacing 8, copies 2, Y spacing 3.
        EXPECT_EQ(atEnd->job.layout, (JobLayout{2, 8, 2, 3}));
        // The first four values are the header's width, height and bytes per line plus the 2
        // planes written.
        EXPECT_EQ(atEnd->job.raster, (JobRaster{400, 10, 100, 2, 720, 1440}));
        EXPECT_EQ(atEnd->job.file, platform::FileIdentity::OfEntry(path));
        if (c.outcome == JobOutcome::Printed) {
            // 2 copies, 20 line sets, and bytes 20 line sets * 2 planes * 2 X cells * 100 bytes =
            // 8000.
            EXPECT_EQ(atEnd->progress, (JobProgress{2, 20, 20ull * 2 * 2 * 100}));
            EXPECT_EQ(atEnd->ink.size(), 2u);
        }
    }
}

// A job's row is made as it joins the queue, with its header read then, so its arrival is when it came
// however long it waits; the first line is stamped when it prints. The row follows what is printed when the
// layout changed meanwhile. A job that leaves the queue without printing (removed, cancelled while it
// waits, still waiting when the engine stops) has its row closed as such.
TEST_F(BrevantaPrinterTest, AQueuedJobHasItsRowFromItsArrival) {
    const std::filesystem::path db = m_dir / "jobs.sqlite";
    // The history's clock reads this value, so the test decides every timestamp it stores.
    std::atomic<int64_t> clock{1'000'000};
    CJobHistory history(db, nullptr, {.nowMs = [&] { return clock.load(); }});
    ASSERT_TRUE(history.Open());
    // Reads all rows from disk; a failed read yields no rows, which then fails the size checks.
    const auto rows = [&] {
        std::string error;
        return CJobHistory::Read(db, {}, error).value_or(std::vector<JobRecord>{});
    };
    const RipHead head = testsupport::TestHead(100, 10, 400);
    const auto jobs = std::vector{Job("a.prn", head, 2), Job("b.prn", head, 2), Job("c.prn", head, 2),
                                  Job("d.prn", head, 2), Job("e.prn", head, 2), Job("f.prn", head, 2)};
    RecordingHost host;
    host.xCopies = 2;
    host.xSpacing = 8;
    host.ySpacing = 3;
    CBrevantaPrinter engine(kRecordingPrinter, host, {});
    engine.SetHistory(&history);
    PrinterLock& printer = *engine.GetPrinterLock();
    // Holding the printer keeps the worker waiting, so jobs can be added and changed before any of
    // them prints.
    ASSERT_TRUE(printer.Acquire(nullptr));  // a network job is printing
    engine.Start();
    std::vector<std::shared_ptr<CPrintJob>> queued;
    for (const auto& path : jobs) queued.push_back(std::make_shared<CPrintJob>(path.string(), 1));
    for (int i = 0; i < 3; ++i) engine.AddPrintJob(queued[static_cast<size_t>(i)]);
    // The worker waits for the printer; each job waits with it, none has started.

    auto waiting = rows();
    ASSERT_EQ(waiting.size(), 3u);
    for (const JobRecord& row : waiting) {
        SCOPED_TRACE(row.job.name);
        EXPECT_EQ(row.outcome, JobOutcome::Printing);
        EXPECT_EQ(row.arrivedMs, 1'000'000);
        EXPECT_EQ(row.firstLineMs, 0);
        EXPECT_EQ(row.job.raster, (JobRaster{400, 10, 100, 2, 720, 1440}));
        EXPECT_EQ(row.job.layout, (JobLayout{2, 8, 1, 3}));
        EXPECT_EQ(row.job.file, platform::FileIdentity::OfEntry(row.job.name));
    }
    EXPECT_EQ(host.Arrivals().size(), 3u);

    // Removed by the same path string the job was named with, so c.prn leaves the queue before it
    // prints.
    engine.RemoveJob(jobs[2].string());
    host.xCopies = 1;  // read when each copy gets the printer: both print with one X copy, their rows follow
    // Moving the clock separates when the jobs print from when they arrived.
    clock = 2'000'000;
    printer.Unlock();
    ASSERT_TRUE(host.WaitFor([&] { return queued[1]->GetStatus() == JOB_OUTPUT_END && engine.IsIdle(); }));
    auto ended = rows();
    ASSERT_EQ(ended.size(), 3u);
    EXPECT_EQ(ended[0].outcome, JobOutcome::Printed);
    EXPECT_EQ(ended[0].job.layout, (JobLayout{1, 8, 1, 3}));
    EXPECT_EQ(ended[1].outcome, JobOutcome::Printed);
    EXPECT_EQ(ended[1].job.layout, (JobLayout{1, 8, 1, 3}));
    // The height passed is the 10 rows plus 3 blank line sets from Y spacing, with one X copy.
    EXPECT_EQ(ended[1].media, MediaSize::Of(400, 720, 1, 10 + 3, 1440));
    for (const JobRecord* row : {&ended[0], &ended[1]}) {
        EXPECT_EQ(row->arrivedMs, 1'000'000);
        EXPECT_EQ(row->firstLineMs, 2'000'000);
    }
    // The removed job's row is closed as cancelled, with no first line stamped.
    EXPECT_EQ(ended[2].outcome, JobOutcome::Cancelled);
    EXPECT_EQ(ended[2].reason, "it was removed from the queue before it printed");
    EXPECT_EQ(ended[2].firstLineMs, 0);

    // d.prn waits for the printer, e.prn is cancelled while it waits behind it, f.prn still waits when the
    // engine stops.
    ASSERT_TRUE(printer.Acquire(nullptr));
    for (size_t i = 3; i < 6; ++i) engine.AddPrintJob(queued[i]);
    engine.CancelJob(queued[4]);
    const auto cancelled = rows();
    ASSERT_EQ(cancelled.size(), 6u);
    // Rows are indexed in the order the jobs were added, so index 4 is e.prn.
    EXPECT_EQ(cancelled[4].outcome, JobOutcome::Cancelled) << "closed at the cancel, while d.prn still waits";
    // Stop runs while the printer is still held, so d.prn and f.prn are still waiting; the lock is
    // released only afterwards.
    engine.Stop();
    printer.Unlock();
    const auto last = rows();
    ASSERT_EQ(last.size(), 6u);
    EXPECT_EQ(last[3].outcome, JobOutcome::Interrupted);
    // e.prn keeps the reason given at its cancel; the stop does not overwrite it.
    EXPECT_EQ(last[4].reason, "it was cancelled before it started");
    EXPECT_EQ(last[5].outcome, JobOutcome::Interrupted);
    EXPECT_EQ(last[5].reason, "the program stopped");
    for (size_t i = 3; i < 6; ++i) EXPECT_EQ(last[i].firstLineMs, 0) << last[i].job.name;
}
