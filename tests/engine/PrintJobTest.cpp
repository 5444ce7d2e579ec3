/*
 * Tests CPrintJob, the job object that the GUI thread and the printing thread share: its state,
 * progress, control requests and status text. The GUI side asks with Pause, Resume and Cancel, and
 * the printing side reads the request with PollControl or WaitWhilePaused and moves the state with
 * SetStatus and Take. A request leaves the state as it is, except a Cancel of a waiting job, which
 * holds it. Network jobs also keep their header and first bytes up to a fixed bound.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "base/IniWriter.h"
#include "engine/PrintJob.h"
#include "support/ProgramFiles.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;

namespace {

// Every test gets a program directory of its own, so language files never leak between tests.
class PrintJobTest : public ::testing::Test {
protected:
    // Moves a fresh job into the given state as the printing thread would.
    static void Enter(CPrintJob& job, int32_t state) {
        // A new job is already JOB_WAIT, so only the other states need SetStatus.
        if (state != JOB_WAIT) job.SetStatus(state);
    }

    testsupport::TempDir m_dir;
    // Declared after m_dir, since members are built in declaration order and this one uses its
    // path; language files written under m_dir are then the ones read.
    testsupport::ProgramDirectoryOverride m_home{m_dir.Path()};
};

}  // namespace

TEST_F(PrintJobTest, CreatedWaitingWithNoProgress) {
    CPrintJob job("/jobs/a.prn", 3);
    EXPECT_EQ(job.GetStatus(), JOB_WAIT);
    EXPECT_EQ(job.GetProgress(), 0);
    EXPECT_EQ(job.GetCopies(), 3);
    EXPECT_EQ(job.GetName(), "/jobs/a.prn");
    EXPECT_EQ(job.PollControl(), CONTROL_NONE);
    EXPECT_EQ(job.GetStatusString(), "等待");
}

TEST_F(PrintJobTest, ControlRequestsAreAcceptedOnlyInTheirStates) {
    struct Case {
        int32_t state;
        // Every request returns true whatever the state, so acceptance shows only through
        // PollControl and the state: pause is taken in JOB_OUTPUT and states 4 and 5, resume only
        // in JOB_PAUSE, cancel in those and JOB_OUTPUT_END, and a cancel of a waiting job holds it
        // instead of raising a request.
        int32_t afterPause, afterResume, afterCancel;  // PollControl after each request alone
        int32_t stateAfterCancel;
    } cases[] = {
        {JOB_HOLD, CONTROL_NONE, CONTROL_NONE, CONTROL_NONE, JOB_HOLD},
        {JOB_WAIT, CONTROL_NONE, CONTROL_NONE, CONTROL_NONE, JOB_HOLD},
        {JOB_OUTPUT, CONTROL_PAUSE, CONTROL_NONE, CONTROL_CANCEL, JOB_OUTPUT},
        {JOB_PAUSE, CONTROL_NONE, CONTROL_RESUME, CONTROL_CANCEL, JOB_PAUSE},
        {4, CONTROL_PAUSE, CONTROL_NONE, CONTROL_CANCEL, 4},
        {5, CONTROL_PAUSE, CONTROL_NONE, CONTROL_CANCEL, 5},
        // between copies: the cancel must reach the copies still to come
        {JOB_OUTPUT_END, CONTROL_NONE, CONTROL_NONE, CONTROL_CANCEL, JOB_OUTPUT_END},
        {JOB_OUTPUT_CANCEL, CONTROL_NONE, CONTROL_NONE, CONTROL_NONE, JOB_OUTPUT_CANCEL},
        {JOB_OUTPUT_FAIL, CONTROL_NONE, CONTROL_NONE, CONTROL_NONE, JOB_OUTPUT_FAIL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        CPrintJob paused("p", 1), resumed("r", 1), cancelled("c", 1);
        Enter(paused, c.state);
        Enter(resumed, c.state);
        Enter(cancelled, c.state);
        EXPECT_TRUE(paused.Pause());
        EXPECT_TRUE(resumed.Resume());
        EXPECT_TRUE(cancelled.Cancel());
        EXPECT_EQ(paused.PollControl(), c.afterPause);
        EXPECT_EQ(resumed.PollControl(), c.afterResume);
        EXPECT_EQ(cancelled.PollControl(), c.afterCancel);
        EXPECT_EQ(cancelled.GetStatus(), c.stateAfterCancel);
        EXPECT_EQ(paused.GetStatus(), c.state);  // requests never change the state themselves
    }
}

TEST_F(PrintJobTest, EachRequestReplacesThePreviousOneAndStaysVisible) {
    CPrintJob job("j", 1);
    job.SetStatus(JOB_OUTPUT);
    job.Pause();
    // The request is a single slot: polling leaves it, and a later request overwrites it.
    EXPECT_EQ(job.PollControl(), CONTROL_PAUSE);
    EXPECT_EQ(job.PollControl(), CONTROL_PAUSE);  // polling never consumes a request
    job.Cancel();                                 // before the printing thread noticed the pause
    EXPECT_EQ(job.PollControl(), CONTROL_CANCEL);

    CPrintJob other("k", 1);
    other.SetStatus(JOB_PAUSE);
    other.Resume();
    EXPECT_EQ(other.PollControl(), CONTROL_RESUME);
    // After a resume the job can return to JOB_OUTPUT and be paused again.
    other.SetStatus(JOB_OUTPUT);
    other.Pause();
    EXPECT_EQ(other.PollControl(), CONTROL_PAUSE);
}

TEST_F(PrintJobTest, CancelledWhileWaitingIsHeldAndNeverTaken) {
    CPrintJob job("j", 1);
    job.Cancel();
    EXPECT_EQ(job.GetStatus(), JOB_HOLD);
    EXPECT_EQ(job.GetStatusString(), "保持");
    // Take succeeds only from JOB_WAIT and moves the job to JOB_OUTPUT, so a held job is never
    // taken and no job is taken twice.
    EXPECT_FALSE(job.Take());

    CPrintJob taken("t", 1);
    EXPECT_TRUE(taken.Take());
    EXPECT_EQ(taken.GetStatus(), JOB_OUTPUT);
    EXPECT_FALSE(taken.Take());
    taken.Cancel();  // taken meanwhile: the printing thread is asked instead
    EXPECT_EQ(taken.PollControl(), CONTROL_CANCEL);
}

TEST_F(PrintJobTest, SetProgressReportsOnlyChanges) {
    CPrintJob job("j", 1);
    // The return tells whether the stored percentage changed; a new job already holds 0.
    EXPECT_FALSE(job.SetProgress(0));
    EXPECT_TRUE(job.SetProgress(50));
    EXPECT_FALSE(job.SetProgress(50));
    EXPECT_EQ(job.GetProgress(), 50);
}

TEST_F(PrintJobTest, StateTextsFollowTheLanguageAndFallBack) {
    CPrintJob job("j", 1);
    const std::pair<int32_t, const char*> defaults[] = {
        {JOB_HOLD, "保持"},
        {JOB_WAIT, "等待"},
        {JOB_OUTPUT, "输出"},
        {JOB_PAUSE, "暂停"},
        {JOB_OUTPUT_END, "输出结束"},
        {JOB_OUTPUT_CANCEL, "输出取消"},
        {JOB_OUTPUT_FAIL, "输出失败"},
        {JOB_PREPROCESS, "预处理..."},
    };
    for (auto [state, text] : defaults) {
        job.SetStatus(state);
        EXPECT_EQ(job.GetStatusString(), text);
    }
    // The shown text stays from the last state that had one.
    job.SetStatus(4);  // no text of its own: the previous one stays
    EXPECT_EQ(job.GetStatusString(), "预处理...");

    // With english chosen in Language.ini, key 29 of [PANE] gives the text of JOB_OUTPUT_END, and
    // a key the file lacks falls back to the built-in text.
    testsupport::WriteFile(m_dir / "Language/english.ini", "[PANE]\n29=Output finished\n");
    CIniWriter(m_dir / "Language/Language.ini").WriteString("LAN", "Language", "english");
    job.SetStatus(JOB_OUTPUT_END);
    EXPECT_EQ(job.GetStatusString(), "Output finished");
    job.SetStatus(JOB_OUTPUT_FAIL);
    EXPECT_EQ(job.GetStatusString(), "输出失败");  // key missing in english.ini
}

TEST_F(PrintJobTest, StatusTextIsSafeUnderConcurrentUse) {
    // The printing thread changes the state while the GUI thread reads the text: ThreadSanitizer checks.
    CPrintJob job("j", 1);
    std::atomic<bool> done{false};
    std::thread printer([&] {
        for (int i = 0; i < 200; ++i) {
            job.SetStatus(i % 2 ? JOB_OUTPUT : JOB_PAUSE);
            job.SetProgress(i % 101);
        }
        done = true;
    });
    // The first reads may come before the printer thread's first SetStatus, so the waiting text is
    // allowed too; Pause and Resume race with the state changes.
    while (!done) {
        std::string text = job.GetStatusString();
        EXPECT_TRUE(text == "输出" || text == "暂停" || text == "等待") << text;
        job.Pause();
        job.Resume();
    }
    printer.join();
}

TEST_F(PrintJobTest, WaitWhilePausedWakesOnResumeOrCancel) {
    CPrintJob job("j", 1);
    job.SetStatus(JOB_OUTPUT);
    job.Pause();
    job.SetStatus(JOB_PAUSE);
    // Still paused when 10 ms run out, it returns the pause request; the cancel 20 ms later from
    // another thread wakes it long before 10 s.
    EXPECT_EQ(job.WaitWhilePaused(10ms), CONTROL_PAUSE);
    std::thread gui([&] {
        std::this_thread::sleep_for(20ms);
        job.Cancel();
    });
    EXPECT_EQ(job.WaitWhilePaused(10s), CONTROL_CANCEL);
    gui.join();
}

// A network job keeps the header of its first bytes and the bytes up to the bound, however they come.
TEST_F(PrintJobTest, KeepsTheFirstLinesUpToItsBound) {
    CPrintJob job(kNetworkJobName, 1, JobSource::Network);
    EXPECT_EQ(job.FirstLinesSize(), 0u);
    RipHead head;
    head.width = 7;
    RipHead later;
    later.width = 9;
    // Each chunk is a third of the bound plus 5 bytes, so three already pass it and the fourth
    // must be dropped whole; the first call's header, width 7, is kept and the later width 9
    // ignored.
    const std::vector<uint8_t> chunk(CPrintJob::kFirstLinesBytes / 3 + 5, 0x42);
    for (int i = 0; i < 4; ++i) job.KeepFirstLines(i == 0 ? head : later, chunk.data(), chunk.size());
    const CPrintJob::FirstLines first = job.GetFirstLines();
    EXPECT_EQ(first.head.width, 7u);
    EXPECT_EQ(first.lines.size(), CPrintJob::kFirstLinesBytes);
    EXPECT_EQ(job.FirstLinesSize(), CPrintJob::kFirstLinesBytes);
    EXPECT_TRUE(std::ranges::all_of(first.lines, [](uint8_t b) { return b == 0x42; }));
}
