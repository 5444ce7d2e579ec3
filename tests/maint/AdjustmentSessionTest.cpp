/*
 * Drives CAdjustmentSession the way a print job and the operator's adjustment controls do. Begin
 * binds the printer library at a job's start. StepFeed, SetFeed and StepBid change corrections
 * that go to the library as running totals and into the material file at once. End(true) adds them
 * to vkconfig.ini, resets them and sends a Stored notice, while End(false) keeps them for a later
 * saving End. The fixture's listener records every callback under m_mutex, because several tests
 * call the session from a second thread. The INI files are read back with -999999 as the value for
 * an absent key.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "base/IniReader.h"
#include "maint/AdjustmentSession.h"
#include "support/ProgramFiles.h"
#include "support/RecordingLibrary.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using testsupport::kRecordingPrinter;

namespace {

// A program directory with the machine at feed 500 (4 passes) and bidirectional 20 (ink mode 0), printing
// the material "PVC" in mode "102".
class AdjustmentSessionTest : public ::testing::Test {
protected:
    AdjustmentSessionTest() { testsupport::WriteAdjustableMachine(m_dir.Path()); }
    // Fails the test before it starts when the recording library did not load, and shows the
    // library's own error.
    void SetUp() override { ASSERT_NE(m_library.State(), nullptr) << m_library.Error(); }

    // The default is the recording printer. The tests pass a missing file or an empty path instead
    // to reach the paths where the library cannot be loaded.
    std::unique_ptr<CAdjustmentSession> Session(std::filesystem::path library = kRecordingPrinter) {
        CAdjustmentSession::Listener listener{
            .adjustingChanged = [this](bool on) { Note(on ? "adjusting" : "idle"); },
            .stored =
                [this](const CAdjustmentSession::Stored& s) {
                    std::lock_guard lock(m_mutex);
                    m_stored.push_back(s);
                },
            .message = [this](const std::string& text) { Note("message: " + text); },
        };
        return std::make_unique<CAdjustmentSession>(m_dir.Path(), std::move(library), std::move(listener));
    }

    std::filesystem::path Material() const { return m_dir / "Config" / "PVC.ini"; }
    // The -999999 default tells an absent key apart from every value the tests expect, including 0
    // and negative corrections.
    int Machine(const char* section, const char* key) const {
        return CIniReader(m_dir / "vkconfig.ini").ReadInt(section, key, -999999);
    }
    int MaterialValue(const char* key) const {
        return CIniReader(Material()).ReadInt("SETTING", key, -999999);
    }

    void Note(std::string text) {
        std::lock_guard lock(m_mutex);
        m_notes.push_back(std::move(text));
    }
    // Returns a copy taken under the lock, so an assertion sees a fixed snapshot while the
    // printing thread may still append.
    std::vector<std::string> Notes() {
        std::lock_guard lock(m_mutex);
        return m_notes;
    }
    std::vector<CAdjustmentSession::Stored> StoredNotices() {
        std::lock_guard lock(m_mutex);
        return m_stored;
    }

    testsupport::TempDir m_dir;
    testsupport::RecordingLibrary m_library;
    std::mutex m_mutex;
    std::vector<std::string> m_notes;
    std::vector<CAdjustmentSession::Stored> m_stored;
};

}  // namespace

// Four passes select nMediaFeedingPulse[3], whose machine value is 500. After two steps of -1, the
// material holds 500 - 2 = 498 at once, but the machine keeps 500 until the saving End. The saving
// End also resets the correction to 0, leaves nBidComp[0] at 20 and sends one Stored notice.
TEST_F(AdjustmentSessionTest, FeedCorrectionOfMinusTwoInAFourPassModeStores498) {
    auto session = Session();
    session->Begin();
    session->StepFeed(-1);
    session->StepFeed(-1);
    EXPECT_EQ(m_library.Args("ChangeFeedingData"), (std::vector<int32_t>{-1, -2}))
        << "the library gets the whole correction each time, not the step";
    EXPECT_EQ(MaterialValue("nMediaFeedingPulse[3]"), 498);
    EXPECT_EQ(Machine("MEDIAFEED", "nMediaFeedingPulse[3]"), 500);

    session->End(true);
    EXPECT_EQ(Machine("MEDIAFEED", "nMediaFeedingPulse[3]"), 498);
    EXPECT_EQ(Machine("HEAD_LAYOUT", "nBidComp[0]"), 20);
    EXPECT_EQ(session->Feed(), 0);
    ASSERT_EQ(StoredNotices().size(), 1u);
    EXPECT_EQ(StoredNotices()[0].feed, 498);
    EXPECT_EQ(StoredNotices()[0].bid, 20);
    EXPECT_EQ(session->LastStored()->feed, 498);
}

// SetFeed replaces the correction rather than adding to it, so "1" then "12" gives the library 1,
// 12 and the material 500 + 12 = 512. The material's mode "102" selects the key nBidComp[1][0][2].
TEST_F(AdjustmentSessionTest, TypedValuesAndBidirectionalStepsReachLibraryAndMaterial) {
    auto session = Session();
    session->Begin();
    session->SetFeed(CAdjustmentSession::ParseEditText("1"));
    session->SetFeed(CAdjustmentSession::ParseEditText("12"));
    EXPECT_EQ(m_library.Args("ChangeFeedingData"), (std::vector<int32_t>{1, 12}));
    EXPECT_EQ(MaterialValue("nMediaFeedingPulse[3]"), 512);

    for (int i = 0; i < 3; ++i) session->StepBid(+1);
    EXPECT_EQ(m_library.Args("ChangeBidData"), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(MaterialValue("nBidComp[1][0][2]"), 23) << "machine value of ink mode 0 plus the correction";

    session->End(true);
    EXPECT_EQ(Machine("MEDIAFEED", "nMediaFeedingPulse[3]"), 512);
    EXPECT_EQ(Machine("HEAD_LAYOUT", "nBidComp[0]"), 23);
    EXPECT_EQ(session->Bid(), 0);
}

// A cancelling End writes nothing to the machine, keeps the -2 and keeps the library bound. The
// next saving End stores 498 and releases the library, so a step after it only moves the value.
TEST_F(AdjustmentSessionTest, CancelKeepsTheCorrectionsForTheNextSavingEnd) {
    auto session = Session();
    session->Begin();
    session->SetFeed(-2);
    session->End(false);
    EXPECT_EQ(Machine("MEDIAFEED", "nMediaFeedingPulse[3]"), 500);
    EXPECT_EQ(session->Feed(), -2);
    EXPECT_TRUE(session->IsBound());
    EXPECT_TRUE(StoredNotices().empty());

    session->End(true);
    EXPECT_EQ(Machine("MEDIAFEED", "nMediaFeedingPulse[3]"), 498);
    EXPECT_FALSE(session->IsBound()) << "the library is released after saving";
    size_t calls = m_library.Count("ChangeFeedingData");
    session->StepFeed(1);
    EXPECT_EQ(m_library.Count("ChangeFeedingData"), calls) << "no library between jobs";
    EXPECT_EQ(session->Feed(), 1);
}

// End(true) must return well within kShowStoredFor, and the notice's time must fall between the
// two clock readings taken around it.
TEST_F(AdjustmentSessionTest, SavingEndLetsThePrintingThreadGoOnAtOnce) {
    auto session = Session();
    session->Begin();
    session->StepFeed(3);
    Clock::time_point before = Clock::now();
    session->End(true);
    Clock::time_point after = Clock::now();
    EXPECT_LT(after - before, CAdjustmentSession::kShowStoredFor / 2);
    ASSERT_EQ(StoredNotices().size(), 1u);
    EXPECT_GE(StoredNotices()[0].at, before);
    EXPECT_LE(StoredNotices()[0].at, after);
    EXPECT_EQ(Notes(), (std::vector<std::string>{"adjusting", "idle"}));
}

// Before any Begin there is no binding: steps change only the in-memory values, make no library
// call and leave the material file byte for byte as it was.
TEST_F(AdjustmentSessionTest, WithoutABindingChangesOnlyMoveTheValue) {
    auto session = Session();
    std::string material = testsupport::ReadFile(Material());
    session->StepFeed(1);
    session->StepBid(-1);
    EXPECT_EQ(session->Feed(), 1);
    EXPECT_EQ(session->Bid(), -1);
    EXPECT_TRUE(m_library.State()->Calls().empty());
    EXPECT_EQ(testsupport::ReadFile(Material()), material);
}

// A library that cannot be loaded still turns adjusting on, but leaves the session unbound. The
// second note is the message with the path. A resume adds only the "adjusting" note. The saving
// End leaves the machine at 500 and sends a notice with an empty feed. An empty path is reported
// in the trace instead.
TEST_F(AdjustmentSessionTest, ALibraryThatCannotBeLoadedIsReportedAndChangesNothing) {
    std::filesystem::path missing = m_dir / "NoSuchPrinter.so";
    auto session = Session(missing);
    session->Begin();
    EXPECT_TRUE(session->IsAdjusting());
    EXPECT_FALSE(session->IsBound());
    std::vector<std::string> notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1], "message: 打印机DLL路径为：" + missing.string() + "\n请检测打印机Dll是否存在");

    session->Begin();  // the resume of the same job
    EXPECT_EQ(Notes().size(), 3u) << "one message, not one per resume";

    session->StepFeed(1);
    session->End(true);
    EXPECT_EQ(Machine("MEDIAFEED", "nMediaFeedingPulse[3]"), 500);
    ASSERT_EQ(StoredNotices().size(), 1u);
    EXPECT_FALSE(StoredNotices()[0].feed);
    EXPECT_NE(Notes().back().find("not stored"), std::string::npos) << Notes().back();

    testsupport::TraceCapture trace;
    auto unnamed = Session({});
    unnamed->Begin();
    EXPECT_NE(trace.Text().find("工具栏对话框加载的打印机Dll路径为空"), std::string::npos);
}

// Speed 3 gives the mode code "300", which has no material key. The library still gets the step,
// the material file stays unchanged and the message quotes the code. The saving End still writes
// nBidComp[0] as 20 + 1 = 21.
TEST_F(AdjustmentSessionTest, AModeCodeOutsideTheTableIsReportedAndSkipped) {
    testsupport::WriteFile(Material(),
                           "[SETTING]\nnBidComp[Speed]=3\nnBidComp[Resolution]=0\nnBidComp[Dot_Mode]=0\n");
    std::string material = testsupport::ReadFile(Material());
    auto session = Session();
    session->Begin();
    session->StepBid(1);
    EXPECT_EQ(m_library.Args("ChangeBidData"), std::vector<int32_t>{1});
    EXPECT_EQ(testsupport::ReadFile(Material()), material);
    ASSERT_EQ(Notes().size(), 2u);
    EXPECT_NE(Notes()[1].find("\"300\""), std::string::npos) << Notes()[1];

    session->End(true);
    EXPECT_EQ(Machine("HEAD_LAYOUT", "nBidComp[0]"), 21) << "the machine value has its own key";
}

// A Begin, a resume and a saving End with no steps leave both machine values as they were. The
// pass and the ink mode are each asked for only once, not once per Begin, and no feed change goes
// to the library.
TEST_F(AdjustmentSessionTest, HeadlessJobsRunTheSameBookkeepingWithZeroCorrections) {
    auto session = Session();
    session->Begin();
    session->Begin();  // a resume
    session->End(true);
    EXPECT_EQ(Machine("MEDIAFEED", "nMediaFeedingPulse[3]"), 500);
    EXPECT_EQ(Machine("HEAD_LAYOUT", "nBidComp[0]"), 20);
    EXPECT_EQ(m_library.Count("GetCurrentPass"), 1u);
    EXPECT_EQ(m_library.Count("GetCurrentInkmode"), 1u);
    EXPECT_EQ(m_library.Count("ChangeFeedingData"), 0u);
}

// A leading run of spaces, an optional sign and digits is read. Text with no digits gives 0, and
// values past the int range are clamped to INT_MAX or INT_MIN.
TEST_F(AdjustmentSessionTest, ParseEditTextTakesTheLeadingNumber) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"0", 0},
        {"12", 12},
        {"-1", -1},
        {"+5", 5},
        {"  7", 7},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"99999999999", 2147483647},
        {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) EXPECT_EQ(CAdjustmentSession::ParseEditText(c.text), c.value) << c.text;
}

TEST_F(AdjustmentSessionTest, ClicksDuringJobsAreNeitherLostNorCountedTwice) {
    auto session = Session();
    constexpr int kJobs = 20;
    std::atomic<int> jobs{0};
    std::thread printing([&] {
        for (int i = 0; i < kJobs; ++i) {
            session->Begin();
            session->End(true);
            ++jobs;
        }
    });
    int clicks = 0;
    // Clicks go on until all 20 jobs have ended and at least 100 clicks were made, so clicks fall
    // both during and between jobs.
    for (; jobs < kJobs || clicks < 100; ++clicks) session->StepFeed(1);
    printing.join();
    // Each click is either folded into the machine by a saving End or still pending, never both.
    // So the machine's rise from 500 plus the pending correction must equal the click count
    // exactly.
    EXPECT_EQ(Machine("MEDIAFEED", "nMediaFeedingPulse[3]") - 500 + session->Feed(), clicks);
}

TEST_F(AdjustmentSessionTest, AnAddedListenerHearsEventsUntilItsHandleGoes) {
    auto session = Session();
    std::vector<std::string> heard;
    std::optional<CAdjustmentSession::ListenerHandle> handle = session->AddListener({
        .adjustingChanged = [&](bool on) { heard.push_back(on ? "adjusting" : "idle"); },
        .stored =
            [&](const CAdjustmentSession::Stored& s) {
                heard.push_back("stored " + std::to_string(*s.feed));
            },
        .message = {},
    });
    session->Begin();
    session->StepFeed(1);
    session->End(true);
    // The added listener hears events alongside the fixture's listener. "stored 501" is the
    // machine's 500 plus the one step.
    EXPECT_EQ(heard, (std::vector<std::string>{"adjusting", "idle", "stored 501"}));
    EXPECT_EQ(Notes(), (std::vector<std::string>{"adjusting", "idle"})) << "the first listener still hears";

    // Moving the handle out and resetting the moved-from optional must leave the registration
    // alive. The next Begin makes the fourth entry, "adjusting". After the moved handle's Reset,
    // the End reaches the added listener no more.
    CAdjustmentSession::ListenerHandle moved = std::move(*handle);
    handle.reset();
    session->Begin();
    EXPECT_EQ(heard.size(), 4u) << "a moved handle keeps the listener";
    moved.Reset();
    session->End(true);
    EXPECT_EQ(heard.size(), 4u);
}

// A window goes while a printing thread reports: once the handle is gone no callback runs, and one that
// was running has finished.
TEST_F(AdjustmentSessionTest, RemovingAListenerWaitsForItsCallbackInFlight) {
    auto session = Session();
    std::atomic<bool> stop{false};
    std::thread printing([&] {
        while (!stop) {
            session->Begin();
            session->End(false);
        }
    });
    for (int round = 0; round < 50; ++round) {
        auto alive = std::make_shared<std::atomic<bool>>(true);
        std::atomic<int> calls{0};
        {
            // The handle's destructor at the end of this block must wait for a callback running on
            // the printing thread. Each round waits for two calls, so a callback is likely to be
            // in flight when the handle goes.
            CAdjustmentSession::ListenerHandle handle = session->AddListener({
                .adjustingChanged =
                    [&calls, alive](bool) {
                        EXPECT_TRUE(alive->load());
                        ++calls;
                    },
                .stored = {},
                .message = {},
            });
            while (calls < 2) std::this_thread::yield();
        }
        // The flag is cleared only after the handle is gone. A callback that ran after removal
        // would fail its EXPECT_TRUE, or touch calls after the round has ended.
        alive->store(false);
    }
    stop = true;
    printing.join();
}
