#include "engine/BrevantaPrinter.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "base/IniReader.h"
#include "base/Trace.h"
#include "engine/PrinterLibrary.h"
#include "platform/Directory.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "platform/ProgramDirectory.h"
#include "platform/RegularFile.h"
#include "platform/SystemError.h"

using namespace std::chrono_literals;

namespace {

// Raw job data read per system call: large enough that reading costs little next to the printer library,
// small enough that memory stays flat whatever the job's size.
constexpr uint64_t kReadChunkBytes = 4ull << 20;

constexpr const char* kRemovedBeforePrinting = "it was removed from the queue before it printed";

// A failure inside one copy, caught once at the end of the copy. Codes as the engine has always used
// them: 0 file, library or header; 2 cancel or a library error; 3 the library's print failure.
struct CopyError {
    int code;
    std::string cause;  // empty for a cancel, which is no failure
};

// The raster a job file's header announces, when the header can be read and is one the engine prints.
JobRaster RasterOf(const platform::File& file) {
    const auto length = file.Size();
    std::array<uint8_t, RipHead::kSize> bytes{};
    if (!length || *length < RipHead::kSize || !file.ReadAt(bytes.data(), bytes.size(), 0)) return {};
    RipHead head = RipHead::FromBytes(bytes);
    if (head.DeriveForFile(*length) != HeadError::None) return {};
    return JobRaster::Of(head);
}

}  // namespace

// The resources and the line loop of one copy. Everything it holds is released when it goes out of scope,
// which is the aftercare's "free the buffer, close the file, unload the library".
class CBrevantaPrinter::CopyRun {
public:
    CopyRun(CBrevantaPrinter& engine, const std::shared_ptr<CPrintJob>& job, int32_t nCopy)
        : m_engine(engine), m_job(job), m_nCopy(nCopy) {}

    // A hot-folder file is opened without following a link in its place, and must still be the file the
    // engine looked at when it took the job. Nothing is opened that could make the open wait (a FIFO).
    void Open() {
        const HotPrint* hot =
            m_engine.m_hotPrint && m_engine.m_hotPrint->job == m_job ? &*m_engine.m_hotPrint : nullptr;
        platform::RegularFile::Refusal refusal{};
        m_file = platform::RegularFile::Open(m_job->GetName(), hot == nullptr, refusal);
        if (!m_file)
            throw CopyError{0, std::string("the job file ") + platform::RegularFile::Describe(refusal)};
        m_identity = platform::FileIdentity::Of(m_file);
        if (hot && m_identity != hot->identity)
            throw CopyError{0, "the job file was replaced or changed after it was taken"};
    }

    void Bind() {
        std::string error;
        m_library = CPrinterLibrary::BindPrinterLibrary(m_engine.m_strPrinterDll, error);
        if (!m_library) throw CopyError{0, error};
    }

    // Reads the header, derives its values and widens the line for the X copies: cX cells of L = B + sX - 8
    // bytes per plane row.
    void ReadHead(int32_t cX, int32_t sX, int32_t sY) {
        auto length = m_file.Size();
        std::array<uint8_t, RipHead::kSize> bytes{};
        if (!length || *length < RipHead::kSize || !m_file.ReadAt(bytes.data(), bytes.size(), 0))
            throw CopyError{0, std::string(HeadErrorText(HeadError::TooShort))};
        m_head = RipHead::FromBytes(bytes);
        HeadError error = m_head.DeriveForFile(*length);
        if (error != HeadError::None) throw CopyError{0, std::string(HeadErrorText(error))};
        m_tracker =
            m_engine.Track(m_job, m_identity, JobRaster::Of(m_head), {cX, sX, m_job->GetCopies(), sY});
        if (!m_file.Seek(RipHead::kSize)) throw CopyError{0, "the job file cannot be read"};

        const int64_t cell = int64_t{m_head.byteperline} + sX - 8;
        if (cX < 1) throw CopyError{0, "X copies must be at least 1"};
        if (cell <= 0) throw CopyError{0, "the X spacing leaves no bytes of the raster line"};
        const uint64_t widened = static_cast<uint64_t>(cX) * static_cast<uint64_t>(cell);
        const uint64_t width = uint64_t{m_head.width} * static_cast<uint64_t>(cX);
        if (widened * m_head.color > RipHead::kMaxLineBytes || width > std::numeric_limits<uint32_t>::max())
            throw CopyError{0, "the X copies make a raster line beyond 256 MiB"};

        m_B = m_head.byteperline;
        m_L = static_cast<uint64_t>(cell);
        m_cX = static_cast<uint64_t>(cX);
        m_planes = m_head.color;
        m_R = widened;
        m_head.byteperline = static_cast<uint32_t>(widened);
        m_head.width = static_cast<uint32_t>(width);
    }

    // InitPrinter and StartPrint, once the printer is ours. False when the library refused to start.
    bool Start() {
        const auto abandon = [this] { return m_job->IsCancelRequested(); };
        PrinterLock::Place& place = m_engine.m_jobPlace;
        const bool held = place ? m_lock.AcquireKeeping(*m_engine.m_printerLock, place, abandon)
                                : m_lock.Acquire(*m_engine.m_printerLock, abandon);
        if (!held) Cancel();
        if (m_library->InitPrinter(1) == 0) return false;
        m_sessionOpen = true;
        auto header = m_head.ToBytes();
        return m_library->StartPrint(header.data()) != 0;
    }

    // After a failure the printer is not left with a session open: it would hold the job's start (or
    // a half-printed job) until the next one came.
    void AbortIfOpen() {
        if (!m_sessionOpen) return;
        m_sessionOpen = false;
        m_library->AbortPrint();
    }

    void BeginAdjustment() {
        m_engine.m_host.BeginAdjustment();
        m_begun = true;
    }
    bool AdjustmentBegun() const { return m_begun; }

    void PrintLines() {
        const uint64_t rawLine = m_B * m_planes;
        const uint64_t linesPerChunk = std::clamp<uint64_t>(kReadChunkBytes / rawLine, 1, m_head.height);
        m_raw.resize(linesPerChunk * rawLine);
        // When a line set is exactly a run of the file it is sent from where it was read.
        const bool direct = m_cX == 1 && m_L == m_B;
        if (!direct) m_lineSet.assign(LineSetBytes(), 0);
        for (uint64_t i = 0; i < m_head.height; ++i) {
            HandleControl();
            const uint64_t slot = i % linesPerChunk;
            if (slot == 0) ReadChunk(std::min(linesPerChunk, m_head.height - i) * rawLine);
            const uint8_t* line = m_raw.data() + slot * rawLine;
            Write(direct ? line : Widen(line));
            if (m_tracker) m_tracker->LineSent(i, line, static_cast<uint64_t>(LineSetBytes()));
            if (m_job->SetProgress(static_cast<int32_t>((i + 1) * 100 / m_head.height)))
                m_engine.Post(m_job, m_nCopy);
        }
    }

    // Blank line sets after the copy; their results are not looked at.
    void WriteBlankLines(int32_t sY) {
        if (sY <= 0) return;
        m_lineSet.assign(LineSetBytes(), 0);
        for (int32_t i = 0; i < sY; ++i) m_library->WriteRipData(m_lineSet.data(), LineSetBytes());
    }

    // The copy is printed only once the library has taken its end.
    void EndRipData() {
        if (m_library->EndRipData() <= 0) {
            TraceLine("EndRipData failed");
            throw CopyError{3, "the printer library did not finish the job (EndRipData failed)"};
        }
        m_sessionOpen = false;
        if (m_tracker) m_tracker->CopyEnded();
    }

private:
    int32_t LineSetBytes() const { return static_cast<int32_t>(m_planes * m_R); }

    void ReadChunk(uint64_t bytes) {
        if (m_file.Read(m_raw.data(), bytes) != static_cast<ptrdiff_t>(bytes))
            throw CopyError{0, "the job file ended or could not be read while printing"};
    }

    // Each widened plane row is cX cells of L bytes; a cell holds the first min(B, L) bytes of the row and
    // zeros after them (the zeros were put there once, when the buffer was made).
    const uint8_t* Widen(const uint8_t* line) {
        const uint64_t take = std::min(m_B, m_L);
        for (uint64_t p = 0; p < m_planes; ++p) {
            uint8_t* row = m_lineSet.data() + p * m_R;
            for (uint64_t k = 0; k < m_cX; ++k) std::memcpy(row + k * m_L, line + p * m_B, take);
        }
        return m_lineSet.data();
    }

    void Write(const uint8_t* data) {
        int32_t nSendResult = m_library->WriteRipData(data, LineSetBytes());
        if (nSendResult < 0) {
            TraceLine("lpfnDriver[INDEX_WriteRipData]) < 0");
            // A write error is closed with EndRipData, as the interface says; only when that is refused
            // too does the session end with AbortPrint.
            if (m_library->EndRipData() > 0) m_sessionOpen = false;
            throw CopyError{2, "the printer library reported an error while printing"};
        }
        if (nSendResult == 0) {
            TraceLine("nSendResult==CBrevantaPrinter::PRINT_FAIL");
            throw CopyError{3, "the printer library failed to print"};
        }
    }

    // Honours the operator's requests between raster lines. A paused job waits on its events, so a resume
    // or a cancel (also the engine's stop) takes effect at once.
    void HandleControl() {
        for (;;) {
            switch (m_job->PollControl()) {
                case CONTROL_PAUSE:
                    if (m_job->GetStatus() != JOB_PAUSE) {
                        m_library->PausePrint();
                        m_job->SetStatus(JOB_PAUSE);
                        m_engine.Post(m_job, m_nCopy);
                    }
                    m_job->WaitWhilePaused(100ms);
                    continue;
                case CONTROL_RESUME:
                    if (m_job->GetStatus() != JOB_OUTPUT) {
                        BeginAdjustment();
                        m_library->ResumePrint();
                        m_job->SetStatus(JOB_OUTPUT);
                        m_engine.Post(m_job, m_nCopy);
                    }
                    return;
                case CONTROL_CANCEL:
                    m_engine.m_host.EndAdjustment(false);
                    m_sessionOpen = false;
                    m_library->AbortPrint();
                    Cancel();
                    return;
                default:
                    return;
            }
        }
    }

    [[noreturn]] void Cancel() {
        m_job->SetStatus(JOB_OUTPUT_CANCEL);
        throw CopyError{2, {}};
    }

    CBrevantaPrinter& m_engine;
    std::shared_ptr<CPrintJob> m_job;
    int32_t m_nCopy;

    platform::File m_file;
    std::optional<platform::FileIdentity> m_identity;  // of the file as it was opened
    CJobTracker* m_tracker = nullptr;                  // null without a job history
    std::unique_ptr<CPrinterLibrary> m_library;
    PrinterLockHolder m_lock;
    RipHead m_head;
    uint64_t m_B = 0, m_L = 0, m_cX = 1, m_R = 0, m_planes = 0;
    std::vector<uint8_t> m_raw;
    std::vector<uint8_t> m_lineSet;
    bool m_begun = false;
    bool m_sessionOpen = false;  // InitPrinter succeeded and neither EndRipData nor AbortPrint ended it
};

CBrevantaPrinter::CBrevantaPrinter(std::filesystem::path strPrinterDll, PrintHost& host,
                                   std::filesystem::path strHotFolder,
                                   std::shared_ptr<PrinterLock> printerLock)
    : m_host(host),
      m_strPrinterDll(std::move(strPrinterDll)),
      m_strHotFolder(std::move(strHotFolder)),
      m_printerLock(std::move(printerLock)) {}

CBrevantaPrinter::~CBrevantaPrinter() {
    Stop();
    RemoveAllJobs();
}

bool CBrevantaPrinter::Start() {
    if (m_thread.joinable()) return false;
    m_bStop = false;
    m_wake.Clear();
    {
        std::lock_guard lock(m_jobsMutex);
        m_running = true;
        UpdateWaitingPlacesLocked();
    }
    m_thread = std::thread([this] { JobMonitorThread(); });
    if (!m_strHotFolder.empty()) m_hotThread = std::thread([this] { HotFolderThread(); });
    return true;
}

bool CBrevantaPrinter::Stop() {
    m_bStop = true;
    m_wake.Signal();
    m_hotWake.Signal();
    {
        std::lock_guard lock(m_jobsMutex);
        if (m_current && !m_current->IsCancelRequested()) {
            m_currentStopped = true;
            m_current->Cancel();
        }
    }
    if (m_thread.joinable()) m_thread.join();
    if (m_hotThread.joinable()) m_hotThread.join();
    EndRowsOfJobsStillWaiting();
    // Nobody prints the queue now: its places would hold every network job up.
    std::lock_guard lock(m_jobsMutex);
    m_running = false;
    m_waitingPlaces.clear();
    return true;
}

// The job's row is made now, as it joins the queue, with its header as the file holds it now: its arrival
// is when it came, however long it then waits, and a job the service ends under while it waits is known.
void CBrevantaPrinter::AddPrintJob(std::shared_ptr<CPrintJob> job) {
    TraceLine("核心打印：添加打印作业");
    if (!job) return;
    std::unique_ptr<CJobTracker> row;
    if (m_history) {
        platform::RegularFile::Refusal refusal{};
        const platform::File file = platform::RegularFile::Open(job->GetName(), true, refusal);
        row = MakeRow(ArrivalOf(
            job, file, {m_host.GetXCopies(), m_host.GetXSpacing(), job->GetCopies(), m_host.GetYSpacing()}));
    }
    {
        std::lock_guard lock(m_jobsMutex);
        if (row) m_waitingRows.emplace(job.get(), std::move(row));
        m_jobs.push_back(std::move(job));
        UpdateWaitingPlacesLocked();
    }
    m_wake.Signal();
}

// The worker waits for the printer with the earliest of the places it holds, whichever job took it: the
// queue prints in its own order, and a place must never wait behind an earlier one only this thread could
// use.
void CBrevantaPrinter::ClaimEarliestPlaceLocked(PrinterLock::Place place) {
    m_jobPlace = place ? std::move(place) : m_printerLock->TakePlace();
    for (auto& [job, waiting] : m_waitingPlaces)
        if (waiting.Before(m_jobPlace)) std::swap(waiting, m_jobPlace);
}

// Jobs come and go, and leave the waiting state or return to it (held, resumed), through calls the engine
// does not all see; every look at the queue brings the places up to date.
void CBrevantaPrinter::UpdateWaitingPlacesLocked() {
    std::erase_if(m_waitingPlaces, [this](const auto& entry) {
        return std::none_of(m_jobs.begin(), m_jobs.end(), [&](const auto& job) {
            return job.get() == entry.first && job->GetStatus() == JOB_WAIT;
        });
    });
    if (!m_running) return;
    for (const auto& job : m_jobs)
        if (job->GetStatus() == JOB_WAIT && !m_waitingPlaces.contains(job.get()))
            m_waitingPlaces.emplace(job.get(), m_printerLock->TakePlace());
}

std::shared_ptr<CPrintJob> CBrevantaPrinter::GetNextWaitingJob() const {
    std::lock_guard lock(m_jobsMutex);
    auto it =
        std::find_if(m_jobs.begin(), m_jobs.end(), [](const auto& j) { return j->GetStatus() == JOB_WAIT; });
    return it == m_jobs.end() ? nullptr : *it;
}

std::shared_ptr<CPrintJob> CBrevantaPrinter::TakeNextWaitingJob() {
    std::lock_guard lock(m_jobsMutex);
    UpdateWaitingPlacesLocked();
    for (const auto& job : m_jobs) {
        // A job cancelled between the look and the take is on hold and stays in the queue.
        if (job->GetStatus() == JOB_WAIT && job->Take()) {
            m_current = job;
            auto own = m_waitingPlaces.find(job.get());
            PrinterLock::Place place;
            if (own != m_waitingPlaces.end()) {
                place = std::move(own->second);
                m_waitingPlaces.erase(own);
            }
            ClaimEarliestPlaceLocked(std::move(place));
            return job;
        }
    }
    return nullptr;
}

bool CBrevantaPrinter::IsIdle() const {
    std::lock_guard lock(m_jobsMutex);
    return !m_current && std::none_of(m_jobs.begin(), m_jobs.end(),
                                      [](const auto& j) { return j->GetStatus() == JOB_WAIT; });
}

void CBrevantaPrinter::JobMonitorThread() {
    while (!m_bStop) {
        DisposeHotJobsCancelledWhileWaiting();
        std::shared_ptr<CPrintJob> job = TakeNextWaitingJob();
        if (!job) {
            // A job added, a cancel or a stop wakes the worker; the time-out is only a safety net.
            m_wake.Wait(500ms);
            m_wake.Clear();
            continue;
        }
        if (std::optional<HotJob> hot = HotJobOf(job)) {
            PrintHotJob(*hot);
            continue;
        }
        TraceLine("A job needs to print");
        PrintCopies(job, job->GetCopies(), true);
        m_jobPlace.Leave();
        SetCurrent(nullptr);
    }
}

bool CBrevantaPrinter::PrintCopies(const std::shared_ptr<CPrintJob>& job, int32_t copies, bool useLayout) {
    m_tracker = TakeRow(job.get());
    if (copies < 1) {
        EndRow(job, false, "the copy count is below 1");
        FailJob(job, 1, "the copy count is below 1");
        return false;
    }
    for (int32_t i = 0; i < copies; ++i) {
        // A cancel between copies ends the job; it does not start and abort each copy left.
        if (i > 0 && (job->IsCancelRequested() || m_bStop)) {
            job->SetStatus(JOB_OUTPUT_CANCEL);
            EndRow(job, false, {});
            Post(job, i + 1);
            return false;
        }
        const int32_t cX = useLayout ? m_host.GetXCopies() : 1;
        const int32_t sX = useLayout ? m_host.GetXSpacing() : 0;
        const int32_t sY = useLayout ? m_host.GetYSpacing() : 0;
        if (ProcessJob(job, cX, sX, i + 1, sY) != RESULT_PRINTED) return false;
    }
    return true;
}

int32_t CBrevantaPrinter::ProcessJob(const std::shared_ptr<CPrintJob>& job, int32_t cX, int32_t sX,
                                     int32_t nCopy, int32_t sY) {
    int32_t result = RESULT_PRINTED;
    std::string failure;
    bool begun = false;
    {
        CopyRun run(*this, job, nCopy);
        try {
            run.Open();
            run.Bind();
            job->SetStatus(JOB_OUTPUT);
            job->SetProgress(0);
            Post(job, nCopy);
            run.ReadHead(cX, sX, sY);
            if (!run.Start()) {
                result = RESULT_NOT_STARTED;
                failure = "the printer did not start the job";
            } else {
                run.BeginAdjustment();
                run.PrintLines();
                run.WriteBlankLines(sY);
                run.EndRipData();
                job->SetStatus(JOB_OUTPUT_END);
            }
        } catch (const CopyError& e) {
            result = e.code == 2 ? RESULT_STOPPED : RESULT_FAILED;
            failure = e.cause;
        }
        if (result != RESULT_PRINTED) run.AbortIfOpen();
        begun = run.AdjustmentBegun();
        TraceLine("打印善后处理");
    }  // the file, the library and the printer are released here
    if (result != RESULT_PRINTED || nCopy >= job->GetCopies()) EndRow(job, result == RESULT_PRINTED, failure);
    if (!failure.empty()) {
        FailJob(job, nCopy, failure);
    } else {
        Post(job, nCopy);
    }
    if (begun) m_host.EndAdjustment(true);
    TraceLine("核心打印：End 一个作业打印");
    return result;
}

void CBrevantaPrinter::Post(const std::shared_ptr<CPrintJob>& job, int32_t nCopy) {
    TraceLine("Post 消息WM_STATUS_CHANGED");
    m_host.PostStatusChanged(job, nCopy);
}

void CBrevantaPrinter::FailJob(const std::shared_ptr<CPrintJob>& job, int32_t nCopy,
                               const std::string& cause) {
    TraceLine("打印失败: %s", cause.c_str());
    {
        std::lock_guard lock(m_jobsMutex);
        m_lastFailure = cause;
    }
    job->SetStatus(JOB_OUTPUT_FAIL);
    Post(job, nCopy);
    m_host.ReportMessage("Printing " + job->GetName() + " failed: " + cause + ".");
}

std::shared_ptr<CPrintJob> CBrevantaPrinter::JobAt(int index) const {
    std::lock_guard lock(m_jobsMutex);
    if (index < 0 || static_cast<size_t>(index) >= m_jobs.size()) return nullptr;
    return m_jobs[static_cast<size_t>(index)];
}

std::shared_ptr<CPrintJob> CBrevantaPrinter::JobNamed(const std::string& name) const {
    std::lock_guard lock(m_jobsMutex);
    auto it = std::find_if(m_jobs.begin(), m_jobs.end(), [&](const auto& j) { return j->GetName() == name; });
    return it == m_jobs.end() ? nullptr : *it;
}

int32_t CBrevantaPrinter::RemoveJob(int index) {
    std::vector<std::unique_ptr<CJobTracker>> rows;
    {
        std::lock_guard lock(m_jobsMutex);
        if (index >= 0 && static_cast<size_t>(index) < m_jobs.size()) {
            rows.push_back(TakeRowLocked(m_jobs[static_cast<size_t>(index)].get()));
            m_jobs.erase(m_jobs.begin() + index);
        }
        UpdateWaitingPlacesLocked();
    }
    EndRows(rows, JobOutcome::Cancelled, kRemovedBeforePrinting);
    return 1;
}

int32_t CBrevantaPrinter::RemoveJob(const std::string& name) {
    std::vector<std::unique_ptr<CJobTracker>> rows;
    {
        std::lock_guard lock(m_jobsMutex);
        auto it =
            std::find_if(m_jobs.begin(), m_jobs.end(), [&](const auto& j) { return j->GetName() == name; });
        if (it != m_jobs.end()) {
            rows.push_back(TakeRowLocked(it->get()));
            m_jobs.erase(it);
        }
        UpdateWaitingPlacesLocked();
    }
    EndRows(rows, JobOutcome::Cancelled, kRemovedBeforePrinting);
    return 1;
}

int32_t CBrevantaPrinter::RemoveAllJobs() {
    std::vector<std::unique_ptr<CJobTracker>> rows;
    {
        std::lock_guard lock(m_jobsMutex);
        for (const auto& job : m_jobs) rows.push_back(TakeRowLocked(job.get()));
        m_jobs.clear();
        UpdateWaitingPlacesLocked();
    }
    EndRows(rows, JobOutcome::Cancelled, kRemovedBeforePrinting);
    return 1;
}

int32_t CBrevantaPrinter::RemoveEndedJobs() {
    std::lock_guard lock(m_jobsMutex);
    // Between two copies a job rests in the finished state while it is still the current one.
    const auto removed = std::erase_if(
        m_jobs, [this](const auto& job) { return job != m_current && IsJobOver(job->GetStatus()); });
    UpdateWaitingPlacesLocked();
    return static_cast<int32_t>(removed);
}

int32_t CBrevantaPrinter::GetJobNames(std::vector<std::string>& names) const {
    std::lock_guard lock(m_jobsMutex);
    names.clear();
    for (const auto& job : m_jobs) names.push_back(job->GetName());
    return static_cast<int32_t>(names.size());
}

int32_t CBrevantaPrinter::ForEachJob(intptr_t value,
                                     const std::function<void(CPrintJob&, intptr_t)>& fn) const {
    std::vector<std::shared_ptr<CPrintJob>> jobs;
    {
        std::lock_guard lock(m_jobsMutex);
        jobs = m_jobs;
    }
    for (const auto& job : jobs) fn(*job, value);
    return static_cast<int32_t>(jobs.size());
}

int32_t CBrevantaPrinter::PauseJob(const std::shared_ptr<CPrintJob>& job) {
    TraceLine("核心打印：暂停打印作业");
    if (job) job->Pause();
    std::lock_guard lock(m_jobsMutex);
    UpdateWaitingPlacesLocked();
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
    std::lock_guard lock(m_jobsMutex);
    UpdateWaitingPlacesLocked();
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
    std::vector<std::unique_ptr<CJobTracker>> rows;
    {
        std::lock_guard lock(m_jobsMutex);
        // Put on hold before the worker took it: it never prints, and its row says so now, whatever the
        // worker is busy with.
        if (job && job->GetStatus() == JOB_HOLD) rows.push_back(TakeRowLocked(job.get()));
        UpdateWaitingPlacesLocked();
    }
    EndRows(rows, JobOutcome::Cancelled, "it was cancelled before it started");
    // A hot-folder job cancelled while it waited is moved to Failed by the worker.
    m_wake.Signal();
    return 0;
}
int32_t CBrevantaPrinter::CancelJob(int index) {
    return CancelJob(JobAt(index));
}
int32_t CBrevantaPrinter::CancelJob(const std::string& name) {
    return CancelJob(JobNamed(name));
}

int32_t CBrevantaPrinter::ShowSettingDialog(void* parentWindow) {
    return CallSettingDialog(m_strPrinterSettingDll, parentWindow);
}

void CBrevantaPrinter::SetCurrent(std::shared_ptr<CPrintJob> job) {
    std::lock_guard lock(m_jobsMutex);
    m_current = std::move(job);
    m_currentStopped = false;
    m_lastFailure.clear();
}

JobArrival CBrevantaPrinter::ArrivalOf(const std::shared_ptr<CPrintJob>& job, const platform::File& file,
                                       const JobLayout& layout) const {
    JobArrival arrival;
    arrival.source = job->Source();
    arrival.name = job->GetName();
    if (file) {
        arrival.file = platform::FileIdentity::Of(file);
        arrival.raster = RasterOf(file);
    }
    arrival.layout = layout;
    arrival.copies = job->GetCopies();
    return arrival;
}

std::unique_ptr<CJobTracker> CBrevantaPrinter::MakeRow(const JobArrival& arrival) {
    if (!m_history) return nullptr;
    auto row = std::make_unique<CJobTracker>(m_history, arrival);
    m_host.JobArrived(arrival, row->Id());
    return row;
}

std::unique_ptr<CJobTracker> CBrevantaPrinter::TakeRow(const CPrintJob* job) {
    std::lock_guard lock(m_jobsMutex);
    return TakeRowLocked(job);
}

std::unique_ptr<CJobTracker> CBrevantaPrinter::TakeRowLocked(const CPrintJob* job) {
    auto it = m_waitingRows.find(job);
    if (it == m_waitingRows.end()) return nullptr;
    std::unique_ptr<CJobTracker> row = std::move(it->second);
    m_waitingRows.erase(it);
    return row;
}

void CBrevantaPrinter::EndRows(std::vector<std::unique_ptr<CJobTracker>>& rows, JobOutcome outcome,
                               const std::string& reason) {
    for (auto& row : rows)
        if (row) row->End(outcome, reason);
    rows.clear();
}

// The service (or the window) stops with jobs still in line: their rows say so now; a hot file among them
// stays in the hot folder and is printed at the next start.
void CBrevantaPrinter::EndRowsOfJobsStillWaiting() {
    std::map<const CPrintJob*, std::unique_ptr<CJobTracker>> rows;
    {
        std::lock_guard lock(m_jobsMutex);
        rows.swap(m_waitingRows);
    }
    for (auto& [job, row] : rows)
        row->End(JobOutcome::Interrupted,
                 row->Job().source == JobSource::Window ? "the program stopped" : "the service stopped");
}

// The first copy read the job: the row (made at the arrival) follows what is printed.
CJobTracker* CBrevantaPrinter::Track(const std::shared_ptr<CPrintJob>& job,
                                     const std::optional<platform::FileIdentity>& file,
                                     const JobRaster& raster, const JobLayout& layout) {
    if (!m_history) return nullptr;
    JobArrival arrival;
    arrival.source = job->Source();
    arrival.name = job->GetName();
    arrival.file = file;
    arrival.raster = raster;
    arrival.layout = layout;
    arrival.copies = job->GetCopies();
    if (m_tracker)
        m_tracker->Describe(arrival);
    else
        m_tracker = MakeRow(arrival);
    return m_tracker.get();
}

// A job that came without a row (none could be made at its arrival) still gets one, with what is known of it.
void CBrevantaPrinter::EndRow(const std::shared_ptr<CPrintJob>& job, bool printed,
                              const std::string& failure) {
    if (!m_history) return;
    if (!m_tracker) {
        std::optional<platform::FileIdentity> file;
        if (m_hotPrint && m_hotPrint->job == job) file = m_hotPrint->identity;
        Track(job, file, {}, {1, 0, job->GetCopies(), 0});
    }
    if (printed) {
        m_tracker->End(JobOutcome::Printed, {});
    } else if (!failure.empty()) {
        m_tracker->End(JobOutcome::Failed, failure);
    } else if (StoppedByService(job)) {
        m_tracker->End(JobOutcome::Interrupted,
                       job->Source() == JobSource::Window ? "the program stopped" : "the service stopped");
    } else {
        m_tracker->End(JobOutcome::Cancelled, {});
    }
}

// A cancel the operator asked for sets the job's event; the stop between two copies does not.
bool CBrevantaPrinter::StoppedByService(const std::shared_ptr<CPrintJob>& job) {
    std::lock_guard lock(m_jobsMutex);
    return m_currentStopped || (m_bStop && !job->IsCancelRequested());
}

void CBrevantaPrinter::SetHotFolderTimes(std::chrono::milliseconds settle, std::chrono::milliseconds giveUp) {
    m_hotSettle = settle;
    m_hotGiveUp = giveUp;
}

void CBrevantaPrinter::HotFolderThread() {
    while (!m_bStop) MonitorHotFolder(m_strHotFolder);
}

void CBrevantaPrinter::MonitorHotFolder(const std::filesystem::path& folder) {
    if (!m_hotFolder || m_hotFolder->Folder() != folder)
        m_hotFolder = std::make_unique<CHotFolderMonitor>(folder);
    m_hotFolder->SetTimes(m_hotSettle, m_hotGiveUp);
    {
        std::lock_guard lock(m_jobsMutex);
        for (const auto& name : m_hotDone) m_hotFolder->MarkDone(name);
        m_hotDone.clear();
    }
    std::vector<std::string> ready = m_hotFolder->ReadyFiles();
    for (const auto& report : m_hotFolder->TakeReports()) m_host.ReportMessage(report);
    {
        // A file whose job waits or prints is in line already; one the worker finished with since the
        // look above is told to the monitor at the next cycle, and not queued a second time now.
        std::lock_guard lock(m_jobsMutex);
        std::erase_if(ready, [this](const std::string& name) {
            return std::ranges::find(m_hotDone, name) != m_hotDone.end() ||
                   std::ranges::any_of(m_hotJobs, [&](const HotJob& hot) { return hot.name == name; });
        });
    }
    if (ready.empty()) {
        // Files still being written are looked at again soon; otherwise only a change wakes the cycle.
        m_hotFolder->Wait(m_hotFolder->HasPending() ? 100ms : 500ms, m_hotWake);
        m_hotWake.Clear();
        return;
    }
    m_host.BrowseToFolder(folder);
    for (const auto& name : ready) {
        if (m_bStop) return;
        QueueHotFile(folder, name);
    }
}

// A hot-folder file joins the line for the printer when it is found, whatever prints meanwhile, and gets
// its row at once. The file is looked at once, through a descriptor that follows no link and cannot wait;
// every copy must read that same file, and only that file is moved away afterwards.
void CBrevantaPrinter::QueueHotFile(const std::filesystem::path& folder, const std::string& name) {
    const std::filesystem::path path = folder / name;
    platform::RegularFile::Refusal refusal{};
    const platform::File file = platform::RegularFile::Open(path, false, refusal);
    const platform::SystemError openError = platform::SystemError::Last();
    const auto identity = file ? platform::FileIdentity::Of(file) : std::nullopt;
    if (!identity) {
        // Taken away, or held by a writer again: the watch looks at it again.
        if (refusal == platform::RegularFile::Refusal::Missing ||
            refusal == platform::RegularFile::Refusal::Held)
            return;
        if (refusal == platform::RegularFile::Refusal::Unreadable)
            return FailUnreadableHotFile(folder, name, openError);
        TraceLine("热文件夹：跳过 %s", platform::PathText(path).c_str());
        m_host.ReportMessage("The hot-folder file " + path.string() + " " +
                             platform::RegularFile::Describe(refusal) + "; it is not printed.");
        m_hotFolder->MarkDone(name);
        return;
    }
    if (PrintedBefore(folder, name, *identity)) return;

    auto job = std::make_shared<CPrintJob>(path.string(), m_host.GetYCopies(), JobSource::HotFolder);
    // Its turn for the printer is now, when it was found, not when the worker gets to it.
    PrinterLock::Place place = m_printerLock->TakePlace();
    m_host.AddPrintJob(job);
    std::unique_ptr<CJobTracker> row = MakeRow(ArrivalOf(job, file, {1, 0, job->GetCopies(), 0}));
    TraceLine("有一个作业要打印");
    {
        std::lock_guard lock(m_jobsMutex);
        if (row) m_waitingRows.emplace(job.get(), std::move(row));
        m_jobs.push_back(job);
        m_hotJobs.push_back(HotJob{job, folder, name, *identity});
        if (m_running) m_waitingPlaces.emplace(job.get(), std::move(place));
    }
    m_wake.Signal();
}

std::optional<CBrevantaPrinter::HotJob> CBrevantaPrinter::HotJobOf(
    const std::shared_ptr<CPrintJob>& job) const {
    std::lock_guard lock(m_jobsMutex);
    const auto it = std::ranges::find(m_hotJobs, job, &HotJob::job);
    if (it == m_hotJobs.end()) return std::nullopt;
    return *it;
}

// Prints a hot-folder job the worker has taken: its copies with one X copy and no spacing, whatever the
// layout values; then its file goes where its fate says.
void CBrevantaPrinter::PrintHotJob(const HotJob& hot) {
    if (!StillInPlace(hot)) {
        // Taken away or replaced while it waited: the job it was is gone without a word, and whatever
        // bears its name now is the watch's to judge, as a new file.
        TraceLine("热文件夹：%s 在等待时被移走或替换", platform::PathText(hot.folder / hot.name).c_str());
        if (auto row = TakeRow(hot.job.get()))
            row->End(JobOutcome::Cancelled, "it was taken away or replaced before it printed");
        hot.job->SetStatus(JOB_OUTPUT_CANCEL);
        Post(hot.job, 1);
        m_jobPlace.Leave();
        SetCurrent(nullptr);
        ForgetHotJob(hot.job);
        return;
    }
    m_hotPrint = HotPrint{hot.job, hot.identity};
    const bool printed = PrintCopies(hot.job, hot.job->GetCopies(), false);
    m_hotPrint.reset();
    const bool stopped = StoppedByService(hot.job);
    HotFate fate = HotFate::Failed;
    std::string reason;
    {
        std::lock_guard lock(m_jobsMutex);
        fate = printed ? HotFate::Printed : stopped ? HotFate::Interrupted : HotFate::Failed;
        reason = hot.job->GetStatus() == JOB_OUTPUT_CANCEL ? "it was cancelled" : m_lastFailure;
    }
    m_jobPlace.Leave();
    SetCurrent(nullptr);
    DisposeHotFile(hot.folder, hot.name, hot.identity, fate, reason);
    ForgetHotJob(hot.job);
}

bool CBrevantaPrinter::StillInPlace(const HotJob& hot) {
    const platform::Directory folder = platform::Directory::Open(hot.folder);
    return folder && folder.IdentityOf(hot.name) == hot.identity;
}

// The operator cancelled a hot-folder job before it started: its file goes to Failed like any cancelled job.
void CBrevantaPrinter::DisposeHotJobsCancelledWhileWaiting() {
    std::vector<HotJob> cancelled;
    {
        std::lock_guard lock(m_jobsMutex);
        for (const HotJob& hot : m_hotJobs)
            if (hot.job->GetStatus() == JOB_HOLD) cancelled.push_back(hot);
    }
    for (const HotJob& hot : cancelled) {
        DisposeHotFile(hot.folder, hot.name, hot.identity, HotFate::Failed,
                       "it was cancelled before it started");
        ForgetHotJob(hot.job);
    }
}

// A plain file the service may not read (its permissions, an input/output error) is a job that failed:
// waiting would not make it readable. It gets its row and goes to Failed, with the reason told, once.
void CBrevantaPrinter::FailUnreadableHotFile(const std::filesystem::path& folder, const std::string& name,
                                             const platform::SystemError& error) {
    const std::filesystem::path path = folder / name;
    const auto identity = platform::FileIdentity::OfEntry(path);
    if (!identity || !identity->IsRegular()) return;  // gone, or swapped for something else: looked at again
    TraceLine("热文件夹：无法读取 %s", platform::PathText(path).c_str());
    const std::string reason = "it cannot be opened for reading: " + error.Text();
    JobArrival arrival;
    arrival.source = JobSource::HotFolder;
    arrival.name = path.string();
    arrival.file = identity;
    arrival.copies = m_host.GetYCopies();
    arrival.layout = {1, 0, arrival.copies, 0};
    if (auto row = MakeRow(arrival)) row->End(JobOutcome::Failed, reason);
    DisposeHotFile(folder, name, *identity, HotFate::Failed, reason);
}

void CBrevantaPrinter::ForgetHotJob(const std::shared_ptr<CPrintJob>& job) {
    {
        std::lock_guard lock(m_jobsMutex);
        std::erase_if(m_hotJobs, [&](const HotJob& hot) { return hot.job == job; });
    }
    m_hotWake.Signal();
}

// The hot-folder monitor belongs to the watch thread; the worker's verdicts reach it through this list.
void CBrevantaPrinter::MarkHotDone(const std::string& name) {
    std::lock_guard lock(m_jobsMutex);
    m_hotDone.push_back(name);
}

// A file the history says printed whole (the move to Finished failed, or the service ended between the
// last line and the move) is not printed a second time: it is told, and moved as a printed file is.
bool CBrevantaPrinter::PrintedBefore(const std::filesystem::path& folder, const std::string& name,
                                     const platform::FileIdentity& identity) {
    if (!m_history) return false;
    const std::optional<JobRecord> row = m_history->FindPrinted(identity);
    if (!row) return false;
    const std::filesystem::path path = folder / name;
    TraceLine("热文件夹：%s 已打印过 (%lld)", platform::PathText(path).c_str(),
              static_cast<long long>(row->id));
    m_host.ReportMessage("The hot-folder file " + path.string() + " was printed whole already (job " +
                         std::to_string(row->id) + " of the job history); it is not printed again.");
    DisposeHotFile(folder, name, identity, HotFate::Printed, {});
    // Moved, or told that it cannot be: either way it is not looked at again until it changes.
    MarkHotDone(name);
    return true;
}

namespace {

// "job.prn", then "job (2).prn", "job (3).prn", ...
std::string NumberedName(const std::string& name, int number) {
    if (number < 2) return name;
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string extension = stem.size() == name.size() ? std::string() : name.substr(dot);
    return stem + " (" + std::to_string(number) + ")" + extension;
}

}  // namespace

// A printed file goes to Finished (or is deleted, as DeleteListSource says); a failed or cancelled one to
// Failed, beside any earlier file of its name; one cut short by the service stopping stays where it is.
// Only the file that was printed is moved: a file renamed over it meanwhile is a new job. One that cannot
// be moved or deleted is reported and not printed again until it changes.
void CBrevantaPrinter::DisposeHotFile(const std::filesystem::path& folder, const std::string& name,
                                      const platform::FileIdentity& printed, HotFate fate,
                                      const std::string& reason) {
    const std::filesystem::path path = folder / name;
    if (fate == HotFate::Interrupted) {
        TraceLine("热文件夹：服务停止，%s 留在热文件夹", platform::PathText(path).c_str());
        return;
    }
    const platform::Directory hot = platform::Directory::Open(folder);
    if (!hot) return ReportUnmovable(path, "moved away", platform::SystemError::Last());
    const auto now = hot.IdentityOf(name);
    if (!now) return;  // removed while it printed: nothing left to move
    if (*now != printed) {
        TraceLine("热文件夹：%s 在打印时被替换", platform::PathText(path).c_str());
        m_host.ReportMessage(
            "The hot-folder file " + path.string() +
            " was replaced while it printed; the new file is left in place and printed in turn.");
        return;
    }
    const bool remove =
        CIniReader(platform::ProgramDirectory() / "Tessarin.ini").ReadInt("setting", "DeleteListSource", 0) !=
        0;
    if (fate == HotFate::Printed && remove) {
        if (!hot.Remove(name)) {
            const platform::SystemError failure = platform::SystemError::Last();
            if (!failure.Is(platform::SystemError::Kind::NotFound)) ReportUnmovable(path, "deleted", failure);
        }
        return;
    }
    const char* subfolder = fate == HotFate::Printed ? "Finished" : "Failed";
    const std::string what = std::string("moved to ") + subfolder;
    const platform::Directory target = hot.OpenOrMakeSubfolder(subfolder);
    if (!target) return ReportUnmovable(path, what, platform::SystemError::Last());
    std::string movedAs = name;
    bool moved = false;
    if (fate == HotFate::Printed) {
        moved = hot.Move(name, target, name, true);
    } else {
        // An earlier failed file of the same name is evidence too: it is kept.
        for (int number = 1; number < 10000 && !moved; ++number) {
            movedAs = NumberedName(name, number);
            moved = hot.Move(name, target, movedAs, false);
            if (!moved && !platform::SystemError::Last().Is(platform::SystemError::Kind::AlreadyExists))
                break;
        }
    }
    if (!moved) {
        const platform::SystemError error = platform::SystemError::Last();
        if (error.Is(platform::SystemError::Kind::NotFound) && !hot.IdentityOf(name)) return;
        return ReportUnmovable(path, what, error);
    }
    if (fate == HotFate::Failed) {
        m_host.ReportMessage("The hot-folder file " + path.string() + " did not print" +
                             (reason.empty() ? std::string() : " (" + reason + ")") + "; it was moved to " +
                             (folder / subfolder / movedAs).string() + ".");
    }
}

void CBrevantaPrinter::ReportUnmovable(const std::filesystem::path& path, const std::string& what,
                                       const platform::SystemError& error) {
    TraceLine("热文件夹：无法移走 %s", platform::PathText(path).c_str());
    m_host.ReportMessage("The hot-folder file " + path.string() + " could not be " + what + ": " +
                         error.Text() + ". It will not be printed again unless it changes.");
    MarkHotDone(path.filename().string());
}
