#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/HotFolderMonitor.h"
#include "engine/JobHistory.h"
#include "engine/JobTracker.h"
#include "engine/PrintHost.h"
#include "engine/PrintJob.h"
#include "engine/PrinterLock.h"
#include "platform/File.h"
#include "platform/FileIdentity.h"
#include "platform/SystemError.h"
#include "platform/WakeFd.h"

// The print engine: a queue of jobs and one worker thread that takes the waiting jobs in queue order and
// streams each copy into the printer driver library. A second thread watches the hot folder and queues each
// complete job file as it is found, so it waits in line with a row of its own like any other job.
class CBrevantaPrinter {
public:
    // Result codes of ProcessJob.
    enum Result : int32_t {
        RESULT_NOT_STARTED = -1,  // InitPrinter or StartPrint refused
        RESULT_FAILED = 0,        // file, library, header or layout refused, or WriteRipData returned 0
        RESULT_STOPPED = 1,       // cancelled, or WriteRipData < 0
        RESULT_PRINTED = 2,
    };

    CBrevantaPrinter(std::filesystem::path strPrinterDll, PrintHost& host, std::filesystem::path strHotFolder,
                     std::shared_ptr<PrinterLock> printerLock = std::make_shared<PrinterLock>());
    virtual ~CBrevantaPrinter();
    CBrevantaPrinter(const CBrevantaPrinter&) = delete;
    CBrevantaPrinter& operator=(const CBrevantaPrinter&) = delete;

    void SetPrinterSettingDll(std::filesystem::path path) { m_strPrinterSettingDll = std::move(path); }
    // The job history every job gets its row in (null: none); set before Start, it must outlive the engine.
    void SetHistory(CJobHistory* history) { m_history = history; }

    bool Start();
    // Cancels the job being printed (the library is told to abort) and waits for the worker. A hot-folder
    // job cut short so stays in the hot folder, to be printed whole at the next start.
    bool Stop();

    void AddPrintJob(std::shared_ptr<CPrintJob> job);
    std::shared_ptr<CPrintJob> GetNextWaitingJob() const;
    // True when no job waits and none is being printed.
    bool IsIdle() const;

    // Prints one copy (nCopy counts from 1) with the layout values given.
    virtual int32_t ProcessJob(const std::shared_ptr<CPrintJob>& job, int32_t cX, int32_t sX, int32_t nCopy,
                               int32_t sY);

    virtual int32_t RemoveJob(int index);
    virtual int32_t RemoveJob(const std::string& name);
    virtual int32_t RemoveAllJobs();
    // Removes the jobs whose printing is over (finished, cancelled or failed) and that no copy is printing
    // any more; returns how many. A service without a job list to clear calls it, so that months of jobs
    // do not pile up in the queue.
    int32_t RemoveEndedJobs();
    virtual int32_t GetJobNames(std::vector<std::string>& names) const;
    virtual int32_t ForEachJob(intptr_t value, const std::function<void(CPrintJob&, intptr_t)>& fn) const;
    virtual int32_t PauseJob(const std::shared_ptr<CPrintJob>& job);
    virtual int32_t PauseJob(int index);
    virtual int32_t PauseJob(const std::string& name);
    virtual int32_t ResumeJob(const std::shared_ptr<CPrintJob>& job);
    virtual int32_t ResumeJob(int index);
    virtual int32_t ResumeJob(const std::string& name);
    virtual int32_t CancelJob(const std::shared_ptr<CPrintJob>& job);
    virtual int32_t CancelJob(int index);
    virtual int32_t CancelJob(const std::string& name);
    virtual int32_t ShowSettingDialog(void* parentWindow);

    // One hot-folder watch cycle: queues the job files that are complete; when there are none, waits up to
    // 500 ms for a change in the folder (or for a hot-folder job's end).
    virtual void MonitorHotFolder(const std::filesystem::path& folder);
    // How long a hot-folder file must stay unchanged to count as complete where the file system cannot tell
    // whether it is still open for writing, and how long an empty or held file is waited for.
    void SetHotFolderTimes(std::chrono::milliseconds settle, std::chrono::milliseconds giveUp);

    const std::filesystem::path& PrinterDll() const { return m_strPrinterDll; }
    const std::shared_ptr<PrinterLock>& GetPrinterLock() const { return m_printerLock; }

protected:
    PrintHost& Host() { return m_host; }
    bool StopRequested() const { return m_bStop.load(); }
    // Prints every copy of a job the worker has taken, stopping at the first copy that does not finish or at
    // a cancel; `copies` and the layout reader differ between queue and hot-folder jobs. True when every
    // copy was printed to its end.
    bool PrintCopies(const std::shared_ptr<CPrintJob>& job, int32_t copies, bool useLayout);

private:
    class CopyRun;
    // The hot-folder job being printed and the file it was taken from.
    struct HotPrint {
        std::shared_ptr<CPrintJob> job;
        platform::FileIdentity identity;
    };
    // Where a hot-folder file goes once its job is over.
    enum class HotFate { Printed, Failed, Interrupted };
    // A hot-folder job in the queue and the file it was found as, until that file has been dealt with.
    struct HotJob {
        std::shared_ptr<CPrintJob> job;
        std::filesystem::path folder;
        std::string name;
        platform::FileIdentity identity;
    };

    void JobMonitorThread();
    std::shared_ptr<CPrintJob> TakeNextWaitingJob();
    void UpdateWaitingPlacesLocked();
    void ClaimEarliestPlaceLocked(PrinterLock::Place place);
    std::shared_ptr<CPrintJob> JobAt(int index) const;
    std::shared_ptr<CPrintJob> JobNamed(const std::string& name) const;
    void Post(const std::shared_ptr<CPrintJob>& job, int32_t nCopy);
    void FailJob(const std::shared_ptr<CPrintJob>& job, int32_t nCopy, const std::string& cause);
    void HotFolderThread();
    void QueueHotFile(const std::filesystem::path& folder, const std::string& name);
    std::optional<HotJob> HotJobOf(const std::shared_ptr<CPrintJob>& job) const;
    void PrintHotJob(const HotJob& hot);
    static bool StillInPlace(const HotJob& hot);
    void DisposeHotJobsCancelledWhileWaiting();
    void FailUnreadableHotFile(const std::filesystem::path& folder, const std::string& name,
                               const platform::SystemError& error);
    void ForgetHotJob(const std::shared_ptr<CPrintJob>& job);
    void MarkHotDone(const std::string& name);
    void DisposeHotFile(const std::filesystem::path& folder, const std::string& name,
                        const platform::FileIdentity& printed, HotFate fate, const std::string& reason);
    void ReportUnmovable(const std::filesystem::path& path, const std::string& what,
                         const platform::SystemError& error);
    void SetCurrent(std::shared_ptr<CPrintJob> job);
    // What is known of a job as it joins the queue: the file as opened then (none when it could not be) and
    // its header, when that can be read.
    JobArrival ArrivalOf(const std::shared_ptr<CPrintJob>& job, const platform::File& file,
                         const JobLayout& layout) const;
    // The job's row in the history, made as it arrives (null without a history).
    std::unique_ptr<CJobTracker> MakeRow(const JobArrival& arrival);
    // The row of a queued job, for the worker that prints it, or to be closed without printing.
    std::unique_ptr<CJobTracker> TakeRow(const CPrintJob* job);
    std::unique_ptr<CJobTracker> TakeRowLocked(const CPrintJob* job);
    // Closes the rows of the jobs that left the queue without printing.
    static void EndRows(std::vector<std::unique_ptr<CJobTracker>>& rows, JobOutcome outcome,
                        const std::string& reason);
    void EndRowsOfJobsStillWaiting();
    // The row the copies feed, as the first copy read the job: made now only when the job came without one.
    CJobTracker* Track(const std::shared_ptr<CPrintJob>& job,
                       const std::optional<platform::FileIdentity>& file, const JobRaster& raster,
                       const JobLayout& layout);
    // Closes the job's row before its end is told to anyone: printed, or why not.
    void EndRow(const std::shared_ptr<CPrintJob>& job, bool printed, const std::string& failure);
    bool StoppedByService(const std::shared_ptr<CPrintJob>& job);
    bool PrintedBefore(const std::filesystem::path& folder, const std::string& name,
                       const platform::FileIdentity& identity);

    PrintHost& m_host;
    const std::filesystem::path m_strPrinterDll;
    std::filesystem::path m_strPrinterSettingDll;
    const std::filesystem::path m_strHotFolder;
    std::shared_ptr<PrinterLock> m_printerLock;

    mutable std::mutex m_jobsMutex;
    std::vector<std::shared_ptr<CPrintJob>> m_jobs;
    std::shared_ptr<CPrintJob> m_current;  // the job being printed, guarded by m_jobsMutex
    bool m_currentStopped = false;         // Stop, not the operator, cancelled m_current; m_jobsMutex
    std::string m_lastFailure;             // why the last job failed; m_jobsMutex
    // The place in line for the printer of each queued job while the worker runs, taken when the job came:
    // a network job that arrives later waits for it. m_jobsMutex.
    std::map<const CPrintJob*, PrinterLock::Place> m_waitingPlaces;
    bool m_running = false;              // m_jobsMutex
    std::vector<HotJob> m_hotJobs;       // queued or printing, in the order found; m_jobsMutex
    std::vector<std::string> m_hotDone;  // names the monitor is still to be told of; m_jobsMutex
    // The rows of the queued jobs, made at their arrival, until the worker takes the job. m_jobsMutex.
    std::map<const CPrintJob*, std::unique_ptr<CJobTracker>> m_waitingRows;

    std::atomic<bool> m_bStop{false};
    platform::WakeFd m_wake;  // a job was added or cancelled, or a stop requested
    std::thread m_thread;
    platform::WakeFd m_hotWake;  // a hot-folder job's file was dealt with, or a stop requested
    std::thread m_hotThread;

    CJobHistory* m_history = nullptr;

    // Worker thread only.
    std::unique_ptr<CJobTracker> m_tracker;  // the row of the job whose copies are printing
    PrinterLock::Place m_jobPlace;           // the place of the job being printed, kept across its copies
    std::optional<HotPrint> m_hotPrint;

    // Hot-folder watch thread only.
    std::unique_ptr<CHotFolderMonitor> m_hotFolder;
    std::chrono::milliseconds m_hotSettle{1000};
    std::chrono::milliseconds m_hotGiveUp{60000};
};
