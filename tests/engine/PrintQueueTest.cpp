/*
 * Runs CBrevantaPrinter's queue against a recording printer library and a recording host, and
 * tells jobs apart by the raster height in each job file's header, so the order of the library's
 * StartPrint heads is the order the printer got the jobs. The fixture points the program directory
 * at a temporary folder and shares one PrinterLock with the engine. Tests take that lock, or a
 * place in it, to keep the worker waiting while queue operations are applied. They then release it
 * and wait for a job state or for the engine to go idle, and each test starts and stops the engine
 * itself.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/BrevantaPrinter.h"
#include "support/JobFiles.h"
#include "support/ProgramFiles.h"
#include "support/RecordingHost.h"
#include "support/RecordingLibrary.h"
#include "support/TestSupport.h"

using namespace std::chrono_literals;
using testsupport::kRecordingPrinter;
using testsupport::RecordingHost;

namespace {

// The queue as every front sees it, with jobs told apart by their raster heights: what the printer
// receives shows in the heads of StartPrint.
class PrintQueueTest : public ::testing::Test {
protected:
    // A library that did not load ends the test here with its error, before any job file is
    // written or queued.
    void SetUp() override { ASSERT_TRUE(m_lib.State()) << m_lib.Error(); }

    // The height is the job's tag: it names the file and goes into the header, so two jobs of one
    // height in a test would share a path.
    std::shared_ptr<CPrintJob> Add(uint32_t height) {
        const auto path = m_dir / ("job-" + std::to_string(height) + ".prn");
        testsupport::WriteJob(path, testsupport::TestHead(64, height, 64), 1);
        auto job = std::make_shared<CPrintJob>(path.string(), 1);
        m_engine.AddPrintJob(job);
        return job;
    }
    std::vector<uint32_t> PrintedHeights() const {
        std::vector<uint32_t> heights;
        for (const RipHead& head : m_lib.StartedHeads()) heights.push_back(head.height);
        return heights;
    }
    // A job missing from the snapshot fails the test without stopping it; the default entry
    // returned lets the caller's checks go on and fail too.
    QueueEntry EntryOf(const std::shared_ptr<CPrintJob>& job) {
        for (QueueEntry& entry : m_engine.Queue().Snapshot())
            if (entry.job == job) return entry;
        ADD_FAILURE() << "not in the snapshot: " << job->GetName();
        return {};
    }
    // Ids in snapshot order, which the tests treat as the order the queue will print in.
    std::vector<int64_t> SnapshotIds() {
        std::vector<int64_t> ids;
        for (const QueueEntry& entry : m_engine.Queue().Snapshot()) ids.push_back(entry.id);
        return ids;
    }

    testsupport::TempDir m_dir;
    // Members are built in declaration order, so m_dir exists before its path is taken here.
    testsupport::ProgramDirectoryOverride m_home{m_dir.Path()};
    RecordingHost m_host;
    testsupport::RecordingLibrary m_lib;
    // Shared with the engine; tests hold it or queue places in it as another printing source
    // would.
    std::shared_ptr<PrinterLock> m_printer = std::make_shared<PrinterLock>();
    // Declared last, so it is built after, and destroyed before, the host, library, lock and
    // directory it is given.
    CBrevantaPrinter m_engine{kRecordingPrinter, m_host, std::filesystem::path(), m_printer};
};

}  // namespace

// A network job holds the printer: the engine's job waits for it, and is shown waiting, without a start
// or a time left, until the printer is its own; the network job is in the snapshot in its place.
TEST_F(PrintQueueTest, AJobWaitingBehindANetworkJobIsWaitingUntilItHoldsThePrinter) {
    // The place is taken before the engine's job exists, so it stands ahead of that job in line.
    PrinterLock::Place networkPlace = m_printer->TakePlace();
    auto network = std::make_shared<CPrintJob>(kNetworkJobName, 1, JobSource::Network);
    m_engine.Queue().AddNetworkJob(network, networkPlace, 0);
    PrinterLockHolder networkPrints;
    // Acquiring with the network place holds the printer for as long as networkPrints is not
    // released.
    ASSERT_TRUE(networkPrints.Acquire(*m_printer, networkPlace, nullptr));
    ASSERT_TRUE(network->BeginCopy(1));

    auto waiting = Add(3);
    m_engine.Start();
    // A negative wait proves only that no output began within these 300 ms.
    EXPECT_FALSE(m_host.WaitForState(waiting, JOB_OUTPUT, 300ms))
        << "it must not print while the printer is held";
    const QueueEntry entry = EntryOf(waiting);
    EXPECT_EQ(entry.state, QueueState::Waiting);
    EXPECT_FALSE(entry.start.has_value());
    EXPECT_FALSE(entry.timeLeft.has_value());
    EXPECT_EQ(SnapshotIds(), (std::vector<int64_t>{network->Id(), waiting->Id()}))
        << "the printing network job first, the engine's job behind it";
    // While waiting, the engine makes no library call at all, not even InitPrinter.
    EXPECT_TRUE(m_lib->Calls().empty());

    networkPrints.Release();
    // Releasing the network hold lets the engine's job take the printer with its own place.
    ASSERT_TRUE(m_host.WaitForState(waiting, JOB_OUTPUT_END));
    EXPECT_TRUE(EntryOf(waiting).start.has_value());
    EXPECT_EQ(EntryOf(waiting).state, QueueState::Printed);
    m_engine.Stop();
}

// Held jobs keep their place and are passed over; moved jobs print in their new order; a released job
// prints in its turn again. Every change is made while the worker already waits for the printer.
TEST_F(PrintQueueTest, HoldReleaseAndMoveChangeWhatThePrinterReceives) {
    PrinterLockHolder busy;
    // Taken with no place and before Start, so the worker blocks on the lock and every Hold and
    // Move below acts on jobs not yet sent.
    ASSERT_TRUE(busy.Acquire(*m_printer, nullptr));
    auto a = Add(3);
    auto b = Add(4);
    auto c = Add(5);
    auto d = Add(6);
    m_engine.Start();
    CPrintQueue& queue = m_engine.Queue();
    ASSERT_TRUE(queue.Hold(a->Id()));
    ASSERT_TRUE(queue.Move(d->Id(), QueueMove::Top));
    ASSERT_TRUE(queue.Move(b->Id(), QueueMove::Down));
    EXPECT_EQ(EntryOf(a).state, QueueState::Held);
    // Added a, b, c, d; Top moves d first (d, a, b, c); Down swaps b with c (d, a, c, b); held a
    // keeps its place.
    EXPECT_EQ(SnapshotIds(), (std::vector<int64_t>{d->Id(), a->Id(), c->Id(), b->Id()}));

    busy.Release();
    ASSERT_TRUE(m_host.WaitFor([&] { return m_engine.IsIdle(); }));
    // Held a is passed over, so only d, c and b print, heights 6, 5, 4.
    EXPECT_EQ(PrintedHeights(), (std::vector<uint32_t>{6, 5, 4}));
    EXPECT_EQ(a->GetStatus(), JOB_WAIT) << "a held job is not printed";

    // Once released, a is the only job left and prints next.
    ASSERT_TRUE(queue.Release(a->Id()));
    ASSERT_TRUE(m_host.WaitForState(a, JOB_OUTPUT_END));
    EXPECT_EQ(PrintedHeights(), (std::vector<uint32_t>{6, 5, 4, 3}));
    m_engine.Stop();
}

// Every operation answers done or refused with its reason; none is ignored in silence.
TEST_F(PrintQueueTest, OperationsThatDoNotApplyAreRefusedWithAReason) {
    auto first = Add(3);
    auto last = Add(4);
    auto network = std::make_shared<CPrintJob>(kNetworkJobName, 1, JobSource::Network);
    // This place is taken but never acquired; the network job only has to be in the queue for Hold
    // and Move to refuse it.
    m_engine.Queue().AddNetworkJob(network, m_printer->TakePlace(), 0);
    CPrintQueue& queue = m_engine.Queue();
    struct Case {
        const char* what;
        // Each result is computed while the array is built, in the listed order, on an engine
        // never started, so every job is still waiting.
        Result<> result;
        ErrorKind kind;
        const char* reason;
    } cases[] = {
        {"pause of a waiting job", queue.Pause(first->Id()), ErrorKind::Refused,
         "only a printing job can be paused"},
        {"resume of a waiting job", queue.Resume(first->Id()), ErrorKind::Refused,
         "only a paused job can be resumed"},
        {"release of a job not held", queue.Release(first->Id()), ErrorKind::Refused, "the job is not held"},
        {"move up of the first", queue.Move(first->Id(), QueueMove::Up), ErrorKind::Refused,
         "the job is first in line already"},
        {"move down of the last", queue.Move(last->Id(), QueueMove::Down), ErrorKind::Refused,
         "the job is last in line already"},
        {"remove of a waiting job", queue.Remove(first->Id()), ErrorKind::Refused,
         "only a job that has ended can be removed"},
        {"hold of a network job", queue.Hold(network->Id()), ErrorKind::Refused,
         "a network job is printed as it arrives; its RIP cannot be kept waiting"},
        {"move of a network job", queue.Move(network->Id(), QueueMove::Top), ErrorKind::Refused,
         "a network job prints in the order it arrived and cannot be moved"},
        {"an unknown id", queue.Cancel(999999), ErrorKind::NotFound,
         "there is no job with that id in the queue"},
    };
    for (const Case& c : cases) {
        // Names the failing case in any message the checks below produce.
        SCOPED_TRACE(c.what);
        ASSERT_FALSE(c.result);
        EXPECT_EQ(c.result.Kind(), c.kind);
        EXPECT_EQ(c.result.Reason(), c.reason);
    }
    EXPECT_EQ(first->GetStatus(), JOB_WAIT) << "a refused pause changes nothing";
    // Hold, Cancel and Remove on one job: a repeated Hold or Cancel is refused, and Remove applies
    // only once Cancel has ended the job.
    ASSERT_TRUE(queue.Hold(first->Id()));
    EXPECT_EQ(queue.Hold(first->Id()).Reason(), "the job is held already");
    ASSERT_TRUE(queue.Cancel(first->Id()));
    EXPECT_EQ(queue.Cancel(first->Id()).Reason(), "the job has ended already");
    EXPECT_TRUE(queue.Remove(first->Id()));
}

// Cancel names its job by id: that job ends cancelled with its row closed, the others wait on.
TEST_F(PrintQueueTest, CancelByIdActsOnThatJobOnly) {
    const auto db = m_dir / "jobs.sqlite";
    // The history database lives in the test's temporary folder.
    CJobHistory history(db, nullptr);
    ASSERT_TRUE(history.Open());
    CPrintQueue& queue = m_engine.Queue();
    // Set before the jobs are added so each gets a history row whose id becomes its queue id.
    m_engine.SetHistory(&history);
    auto a = Add(3);
    auto b = Add(4);
    auto c = Add(5);
    ASSERT_GT(b->Id(), 0) << "the id is the history row";
    ASSERT_TRUE(queue.Cancel(b->Id()));
    EXPECT_EQ(EntryOf(b).state, QueueState::Cancelled);
    EXPECT_EQ(EntryOf(a).state, QueueState::Waiting);
    EXPECT_EQ(EntryOf(c).state, QueueState::Waiting);
    std::string error;
    const auto rows = CJobHistory::Read(db, {}, error);
    ASSERT_TRUE(rows) << error;
    const auto row = std::ranges::find(*rows, b->Id(), &JobRecord::id);
    ASSERT_NE(row, rows->end());
    EXPECT_EQ(row->outcome, JobOutcome::Cancelled);
    // The adds made before Start are expected to report no change, so the one counted is the
    // cancel.
    EXPECT_EQ(m_host.QueueChanges(), 1);

    m_engine.Start();
    ASSERT_TRUE(m_host.WaitFor([&] { return m_engine.IsIdle(); }));
    // The cancelled job of height 4 never reaches the library.
    EXPECT_EQ(PrintedHeights(), (std::vector<uint32_t>{3, 5}));
    m_engine.Stop();
    // The history is a local of this test and dies before the fixture's engine, so the engine must
    // stop pointing at it first.
    m_engine.SetHistory(nullptr);
}
