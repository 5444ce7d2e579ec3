// The print engine: the queue and the worker that prints its jobs in turn.
#include "engine/BrevantaPrinter.h"

#include <algorithm>

#include "base/Trace.h"
#include "engine/CopyRun.h"
#include "engine/PrinterLibrary.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "platform/RegularFile.h"

using namespace std::chrono_literals;

namespace {
constexpr const char* kRemovedBeforePrinting = "it was removed from the queue before it printed";
constexpr const char* kCancelledBeforeStart = "it was cancelled before it started";
}  // namespace

CBrevantaPrinter::CBrevantaPrinter(std::filesystem::path printerDll, PrintHost& host,
                                   std::filesystem::path hotFolder, std::shared_ptr<PrinterLock> printerLock)
    : m_host(host),
      m_printerDll(std::move(printerDll)),
      m_printerLock(std::move(printerLock)),
      m_intake(std::move(hotFolder), host, m_rows,
               [this](const std::shared_ptr<CPrintJob>& job, std::unique_ptr<CJobTracker> row) {
                   Enqueue(job, std::move(row));
               }) {
    m_queue.SetChangeHandler([this] { QueueChanged(); });
}

CBrevantaPrinter::~CBrevantaPrinter() {
    Stop();
    RemoveAllJobs();
}

bool CBrevantaPrinter::Start() {
    if (m_thread.joinable()) return false;
    m_bStop = false;
    m_wake.Clear();
    m_queue.SetRunning(true);
    m_thread = std::thread([this] { JobMonitorThread(); });
    m_intake.Start();
    return true;
}

bool CBrevantaPrinter::Stop() {
    m_bStop = true;
    m_wake.Signal();
    if (const auto current = m_queue.Current(); current && !current->IsCancelRequested()) {
        current->MarkInterrupted();
        current->Cancel();
    }
    if (m_thread.joinable()) m_thread.join();
    m_intake.Stop();
    m_rows.EndAllWaiting();
    // Nobody prints the queue now: its places would hold every network job up.
    m_queue.SetRunning(false);
    return true;
}

// The job's row is made now, as it joins the queue, with its header as the file holds it now: its arrival
// is when it came, however long it then waits, and a job the service ends under while it waits is known.
void CBrevantaPrinter::AddPrintJob(std::shared_ptr<CPrintJob> job) {
    TraceLine("核心打印：添加打印作业");
    if (!job) return;
    platform::RegularFile::Refusal refusal{};
    const platform::File file = platform::RegularFile::Open(job->GetName(), true, refusal);
    const JobArrival arrival = CJobRows::ArrivalOf(
        *job, file, {m_host.GetXCopies(), m_host.GetXSpacing(), job->GetCopies(), m_host.GetYSpacing()});
    job->SetRaster(arrival.raster);
    Enqueue(job, m_rows.Make(arrival));
}

void CBrevantaPrinter::Enqueue(const std::shared_ptr<CPrintJob>& job, std::unique_ptr<CJobTracker> row) {
    if (job->Raster() == JobRaster{} && row) job->SetRaster(row->Job().raster);
    m_queue.Add(job, m_rows.Keep(job.get(), std::move(row)));
    m_wake.Signal();
}

// A front changed the queue: a job cancelled while it waited has its row closed now, whatever the worker
// is busy with (its hot file is moved to Failed by the worker), and the worker looks at the queue again.
void CBrevantaPrinter::QueueChanged() {
    for (const auto& job : m_queue.Jobs())
        if (job->GetStatus() == JOB_HOLD)
            m_rows.EndWaiting(job.get(), JobOutcome::Cancelled, kCancelledBeforeStart);
    m_wake.Signal();
    m_host.QueueChanged();
}

std::shared_ptr<CPrintJob> CBrevantaPrinter::GetNextWaitingJob() const {
    for (const auto& job : m_queue.Jobs())
        if (job->GetStatus() == JOB_WAIT) return job;
    return nullptr;
}

bool CBrevantaPrinter::IsIdle() const {
    return m_queue.IsIdle();
}

// The worker waits for the printer with the queue's earliest turn, and only then takes the first job that
// waits: a job waiting behind a network job is still waiting (and can be held, moved or cancelled) until
// the printer is its own.
void CBrevantaPrinter::JobMonitorThread() {
    while (!m_bStop) {
        m_intake.DisposeCancelledWhileWaiting();
        PrinterLock::Place turn = m_queue.TakeTurn();
        if (!turn) {
            // A job added, a cancel or a stop wakes the worker; the time-out is only a safety net.
            m_wake.Wait(500ms);
            m_wake.Clear();
            continue;
        }
        PrinterLockHolder printer;
        const auto abandon = [this] { return m_bStop.load() || !m_queue.HasWaiting(); };
        std::shared_ptr<CPrintJob> job;
        // A stop that came while the worker waited takes no job: it waits for the next start.
        if (printer.AcquireKeeping(*m_printerLock, turn, abandon) && !m_bStop) job = m_queue.TakeNext();
        if (!job) {
            printer.Release();
            m_queue.ReturnTurn(std::move(turn));
            continue;
        }
        m_holdingPrinter = true;
        PrintTaken(job);
        m_holdingPrinter = false;
        printer.Release();
        turn.Leave();
        m_queue.ClearCurrent();
    }
}

// A hot-folder job prints its copies with one X copy and no spacing, whatever the layout values; then its
// file goes where its fate says.
void CBrevantaPrinter::PrintTaken(const std::shared_ptr<CPrintJob>& job) {
    const std::optional<CHotFolderIntake::HotJob> hot = m_intake.Find(job);
    if (!hot) {
        TraceLine("A job needs to print");
        PrintCopies(job, job->GetCopies(), true);
        return;
    }
    if (!CHotFolderIntake::StillInPlace(*hot)) {
        // Taken away or replaced while it waited: the job it was is gone without a word, and whatever
        // bears its name now is the watch's to judge, as a new file.
        TraceLine("热文件夹：%s 在等待时被移走或替换", platform::PathText(hot->folder / hot->name).c_str());
        m_rows.EndWaiting(job.get(), JobOutcome::Cancelled,
                          "it was taken away or replaced before it printed");
        job->SetStatus(JOB_OUTPUT_CANCEL);
        Post(job, 1);
        m_intake.Forget(job);
        return;
    }
    const bool printed =
        PrintCopies(job, job->GetCopies(), false, TakenFile{hot->Where() / hot->name, hot->identity});
    const auto fate = printed                  ? CHotFolderIntake::Fate::Printed
                      : StoppedByService(*job) ? CHotFolderIntake::Fate::Interrupted
                                               : CHotFolderIntake::Fate::Failed;
    const bool cancelled = job->GetStatus() == JOB_OUTPUT_CANCEL || job->GetStatus() == JOB_HOLD;
    m_intake.Dispose(*hot, fate, cancelled ? std::string("it was cancelled") : job->Failure());
}

bool CBrevantaPrinter::PrintCopies(const std::shared_ptr<CPrintJob>& job, int32_t copies, bool useLayout,
                                   const std::optional<TakenFile>& file) {
    m_rows.BeginPrinting(job.get());
    if (copies < 1) {
        EndRow(job, false, "the copy count is below 1", file);
        FailJob(job, 1, "the copy count is below 1");
        return false;
    }
    for (int32_t i = 0; i < copies; ++i) {
        // A cancel between copies ends the job; it does not start and abort each copy left. A stop that
        // came as the worker took the job ends it before it starts.
        if ((i > 0 && job->IsCancelRequested()) || m_bStop) {
            if (m_bStop) job->MarkInterrupted();
            job->SetStatus(JOB_OUTPUT_CANCEL);
            EndRow(job, false, {}, file);
            Post(job, i + 1);
            return false;
        }
        const int32_t cX = useLayout ? m_host.GetXCopies() : 1;
        const int32_t sX = useLayout ? m_host.GetXSpacing() : 0;
        const int32_t sY = useLayout ? m_host.GetYSpacing() : 0;
        if (ProcessCopy(job, cX, sX, i + 1, sY, file) != RESULT_PRINTED) return false;
    }
    return true;
}

int32_t CBrevantaPrinter::ProcessJob(const std::shared_ptr<CPrintJob>& job, int32_t cX, int32_t sX,
                                     int32_t nCopy, int32_t sY) {
    return ProcessCopy(job, cX, sX, nCopy, sY, std::nullopt);
}

int32_t CBrevantaPrinter::ProcessCopy(const std::shared_ptr<CPrintJob>& job, int32_t cX, int32_t sX,
                                      int32_t nCopy, int32_t sY, const std::optional<TakenFile>& file) {
    // Called by itself (not by the worker), the copy waits for the printer on its own.
    PrinterLockHolder printer;
    const auto cancelled = [&job] { return job->IsCancelRequested() || job->GetStatus() == JOB_HOLD; };
    CCopyRun::Outcome outcome{CCopyRun::End::Stopped, {}, false};
    if (m_holdingPrinter || printer.Acquire(*m_printerLock, cancelled)) {
        CCopyRun run(m_printerDll, m_host, job, nCopy, file);
        outcome =
            run.Run(cX, sX, sY, [&](const auto& identity, const JobRaster& raster, const JobLayout& layout) {
                return m_rows.Track(*job, identity, raster, layout);
            });
        TraceLine("打印善后处理");
    } else if (job->GetStatus() != JOB_HOLD) {
        job->SetStatus(JOB_OUTPUT_CANCEL);
    }  // the file, the library and the printer are released here
    printer.Release();
    const bool printed = outcome.end == CCopyRun::End::Printed;
    if (!printed || nCopy >= job->GetCopies()) EndRow(job, printed, outcome.failure, file);
    if (!outcome.failure.empty()) {
        FailJob(job, nCopy, outcome.failure);
    } else {
        Post(job, nCopy);
    }
    if (outcome.adjustmentBegun) m_host.EndAdjustment(true);
    TraceLine("核心打印：End 一个作业打印");
    switch (outcome.end) {
        case CCopyRun::End::Printed:
            return RESULT_PRINTED;
        case CCopyRun::End::NotStarted:
            return RESULT_NOT_STARTED;
        case CCopyRun::End::Stopped:
            return RESULT_STOPPED;
        case CCopyRun::End::Failed:
            break;
    }
    return RESULT_FAILED;
}

void CBrevantaPrinter::Post(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) {
    TraceLine("Post 消息WM_STATUS_CHANGED");
    m_host.PostStatusChanged(job, nCopy);
}

void CBrevantaPrinter::FailJob(const std::shared_ptr<CPrintJob>& job, int32_t nCopy,
                               const std::string& cause) {
    TraceLine("打印失败: %s", cause.c_str());
    job->SetFailure(cause);
    job->SetStatus(JOB_OUTPUT_FAIL);
    Post(job, nCopy);
    m_host.ReportMessage("Printing " + job->GetName() + " failed: " + cause + ".");
}

void CBrevantaPrinter::EndRow(const std::shared_ptr<CPrintJob>& job, bool printed, const std::string& failure,
                              const std::optional<TakenFile>& file) {
    const JobOutcome outcome = printed                  ? JobOutcome::Printed
                               : !failure.empty()       ? JobOutcome::Failed
                               : StoppedByService(*job) ? JobOutcome::Interrupted
                                                        : JobOutcome::Cancelled;
    m_rows.EndPrinting(*job, outcome, failure, file ? std::optional(file->identity) : std::nullopt);
}

// A cancel the operator asked for sets the job's event; the stop between two copies does not.
bool CBrevantaPrinter::StoppedByService(const CPrintJob& job) const {
    return job.IsInterrupted() || (m_bStop && !job.IsCancelRequested());
}

std::shared_ptr<CPrintJob> CBrevantaPrinter::JobAt(int index) const {
    const auto jobs = m_queue.Jobs();
    if (index < 0 || static_cast<size_t>(index) >= jobs.size()) return nullptr;
    return jobs[static_cast<size_t>(index)];
}

std::shared_ptr<CPrintJob> CBrevantaPrinter::JobNamed(const std::string& name) const {
    for (const auto& job : m_queue.Jobs())
        if (job->GetName() == name) return job;
    return nullptr;
}

int32_t CBrevantaPrinter::RemoveJobs(const std::function<bool(const CPrintJob&)>& which) {
    for (const auto& job : m_queue.Erase(which))
        m_rows.EndWaiting(job.get(), JobOutcome::Cancelled, kRemovedBeforePrinting);
    return 1;
}

int32_t CBrevantaPrinter::RemoveJob(int index) {
    const auto job = JobAt(index);
    return RemoveJobs([&](const CPrintJob& j) { return &j == job.get(); });
}

int32_t CBrevantaPrinter::RemoveJob(const std::string& name) {
    const auto job = JobNamed(name);
    return RemoveJobs([&](const CPrintJob& j) { return &j == job.get(); });
}

int32_t CBrevantaPrinter::RemoveAllJobs() {
    return RemoveJobs([](const CPrintJob&) { return true; });
}

int32_t CBrevantaPrinter::GetJobNames(std::vector<std::string>& names) const {
    names.clear();
    for (const auto& job : m_queue.Jobs()) names.push_back(job->GetName());
    return static_cast<int32_t>(names.size());
}

int32_t CBrevantaPrinter::ForEachJob(intptr_t value,
                                     const std::function<void(CPrintJob&, intptr_t)>& fn) const {
    const auto jobs = m_queue.Jobs();
    for (const auto& job : jobs) fn(*job, value);
    return static_cast<int32_t>(jobs.size());
}

int32_t CBrevantaPrinter::PauseJob(const std::shared_ptr<CPrintJob>& job) {
    TraceLine("核心打印：暂停打印作业");
    if (job) job->Pause();
    return 0;
}
int32_t CBrevantaPrinter::PauseJob(int index) {
    return PauseJob(JobAt(index));
}
int32_t CBrevantaPrinter::PauseJob(const std::string& name) {
    return PauseJob(JobNamed(name));
}

int32_t CBrevantaPrinter::ResumeJob(const std::shared_ptr<CPrintJob>& job) {
    TraceLine("核心打印：继续打印作业");
    if (job) job->Resume();
    return 0;
}
int32_t CBrevantaPrinter::ResumeJob(int index) {
    return ResumeJob(JobAt(index));
}
int32_t CBrevantaPrinter::ResumeJob(const std::string& name) {
    return ResumeJob(JobNamed(name));
}

int32_t CBrevantaPrinter::CancelJob(const std::shared_ptr<CPrintJob>& job) {
    TraceLine("核心打印：取消打印任务");
    if (job) job->Cancel();
    QueueChanged();
    return 0;
}
int32_t CBrevantaPrinter::CancelJob(int index) {
    return CancelJob(JobAt(index));
}
int32_t CBrevantaPrinter::CancelJob(const std::string& name) {
    return CancelJob(JobNamed(name));
}

int32_t CBrevantaPrinter::ShowSettingDialog(void* parentWindow) {
    return CallSettingDialog(m_printerSettingDll, parentWindow);
}
