// The print engine: the queue and the worker that prints its jobs in turn.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/CopyRun.h"
#include "engine/HotFolderIntake.h"
#include "engine/JobHistory.h"
#include "engine/JobRows.h"
#include "engine/PrintHost.h"
#include "engine/PrintJob.h"
#include "engine/PrintQueue.h"
#include "engine/PrinterLock.h"
#include "platform/FileIdentity.h"
#include "platform/WakeFd.h"

// The print engine: the queue and one worker thread that waits for the printer, then takes the first
// waiting job in queue order and streams each of its copies into the printer driver library. Jobs come from
// the window, the command line and the hot folder (whose intake queues each complete file as it is found).
class CBrevantaPrinter {
public:
    // Result codes of ProcessJob.
    enum Result : int32_t {
        RESULT_NOT_STARTED = -1,  // InitPrinter or StartPrint refused
        RESULT_FAILED = 0,        // file, library, header or layout refused, or WriteRipData returned 0
        RESULT_STOPPED = 1,       // cancelled, or WriteRipData < 0
        RESULT_PRINTED = 2,
    };

    CBrevantaPrinter(std::filesystem::path printerDll, PrintHost& host, std::filesystem::path hotFolder,
                     std::shared_ptr<PrinterLock> printerLock = std::make_shared<PrinterLock>());
    virtual ~CBrevantaPrinter();
    CBrevantaPrinter(const CBrevantaPrinter&) = delete;
    CBrevantaPrinter& operator=(const CBrevantaPrinter&) = delete;

    void SetPrinterSettingDll(std::filesystem::path path) { m_printerSettingDll = std::move(path); }
    // The job history every job gets its row in (null: none); set before Start, it must outlive the engine.
    void SetHistory(CJobHistory* history) { m_rows.SetHistory(history); }

    bool Start();
    // Cancels the job being printed (the library is told to abort) and waits for the worker. A hot-folder
    // job cut short so stays in the hot folder, to be printed whole at the next start.
    bool Stop();

    void AddPrintJob(std::shared_ptr<CPrintJob> job);
    std::shared_ptr<CPrintJob> GetNextWaitingJob() const;
    // True when no job waits (held ones aside) and none is being printed.
    bool IsIdle() const;

    // Prints one copy (nCopy counts from 1) with the layout values given.
    virtual int32_t ProcessJob(const std::shared_ptr<CPrintJob>& job, int32_t cX, int32_t sX, int32_t nCopy,
                               int32_t sY);

    virtual int32_t RemoveJob(int index);
    virtual int32_t RemoveJob(const std::string& name);
    virtual int32_t RemoveAllJobs();
    // Removes the jobs whose printing is over and that no copy is printing any more; returns how many. A
    // service without a job list to clear calls it, so that months of jobs do not pile up in the queue.
    int32_t RemoveEndedJobs() { return m_queue.RemoveEnded(); }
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

    // One hot-folder watch cycle (the intake's thread runs them while the engine runs).
    virtual void MonitorHotFolder(const std::filesystem::path& folder) { m_intake.Cycle(folder); }
    // How long a hot-folder file must stay unchanged to count as complete where the file system cannot tell
    // whether it is still open for writing, and how long an empty or held file is waited for.
    void SetHotFolderTimes(std::chrono::milliseconds settle, std::chrono::milliseconds giveUp) {
        m_intake.SetTimes(settle, giveUp);
    }

    const std::filesystem::path& PrinterDll() const { return m_printerDll; }
    const std::shared_ptr<PrinterLock>& GetPrinterLock() const { return m_printerLock; }
    // The queue every front asks (snapshot, hold, release, move, cancel, pause, resume, remove).
    CPrintQueue& Queue() { return m_queue; }

protected:
    PrintHost& Host() { return m_host; }
    bool StopRequested() const { return m_bStop.load(); }
    // Prints every copy of a job the worker has taken, stopping at the first copy that does not finish or at
    // a cancel; `copies` and the layout reader differ between queue and hot-folder jobs. True when every
    // copy was printed to its end. `file`: the file a hot-folder job was taken as.
    bool PrintCopies(const std::shared_ptr<CPrintJob>& job, int32_t copies, bool useLayout,
                     const std::optional<TakenFile>& file = std::nullopt);

private:
    void JobMonitorThread();
    void PrintTaken(const std::shared_ptr<CPrintJob>& job);
    int32_t ProcessCopy(const std::shared_ptr<CPrintJob>& job, int32_t cX, int32_t sX, int32_t nCopy,
                        int32_t sY, const std::optional<TakenFile>& file);
    void Enqueue(const std::shared_ptr<CPrintJob>& job, std::unique_ptr<CJobTracker> row);
    void QueueChanged();
    std::shared_ptr<CPrintJob> JobAt(int index) const;
    std::shared_ptr<CPrintJob> JobNamed(const std::string& name) const;
    int32_t RemoveJobs(const std::function<bool(const CPrintJob&)>& which);
    void Post(const std::shared_ptr<CPrintJob>& job, int32_t nCopy);
    void FailJob(const std::shared_ptr<CPrintJob>& job, int32_t nCopy, const std::string& cause);
    // Closes the job's row before its end is told to anyone: printed, or why not.
    void EndRow(const std::shared_ptr<CPrintJob>& job, bool printed, const std::string& failure,
                const std::optional<TakenFile>& file);
    bool StoppedByService(const CPrintJob& job) const;

    PrintHost& m_host;
    const std::filesystem::path m_printerDll;
    std::filesystem::path m_printerSettingDll;
    const std::shared_ptr<PrinterLock> m_printerLock;
    CPrintQueue m_queue{m_printerLock};
    CJobRows m_rows{m_host};
    CHotFolderIntake m_intake;

    std::atomic<bool> m_bStop{false};
    platform::WakeFd m_wake;  // a job was added, held, released, moved or cancelled, or a stop requested
    std::thread m_thread;
    bool m_holdingPrinter = false;  // the worker's only: it holds the printer for the job it prints
};
