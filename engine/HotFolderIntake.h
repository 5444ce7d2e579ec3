// The hot folder's jobs: found, claimed, queued, and their files moved where their fate says.
#pragma once

// The hot folder's side of the engine: a thread that watches the folder and queues each complete job file as
// it is found, with a row of its own, so it waits in line like any other job; and where each file goes once
// its job is over (Finished or deleted when printed whole, Failed when not, back into the hot folder when the
// service stopped under it). It keeps its own lock: the queue's is never held while a folder is looked at.
//
// Several services may share one hot folder (two printers taking the work of one RIP): a file is claimed
// before it is queued, by moving it into this service's own folder Claimed/<service> inside the hot folder,
// a rename only one of them can win. A file claimed by a service that ended under it goes back into the hot
// folder when that service stops, or at its next start.

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/HotFolderMonitor.h"
#include "engine/JobRows.h"
#include "engine/PrintHost.h"
#include "engine/PrintJob.h"
#include "platform/FileIdentity.h"
#include "platform/SystemError.h"
#include "platform/WakeFd.h"

class CHotFolderIntake {
public:
    // A hot-folder job and the file it was found as, until that file has been dealt with.
    struct HotJob {
        std::shared_ptr<CPrintJob> job;
        std::filesystem::path folder;
        std::string name;
        platform::FileIdentity identity;
        std::filesystem::path claimed;  // the claim folder it lies in now; empty: still in `folder`

        std::filesystem::path Where() const { return claimed.empty() ? folder : claimed; }
    };
    // Where a hot-folder file goes once its job is over.
    enum class Fate { Printed, Failed, Interrupted };
    // Puts a job that was found, with its row, into the queue.
    using Enqueue =
        std::function<void(const std::shared_ptr<CPrintJob>& job, std::unique_ptr<CJobTracker> row)>;

    CHotFolderIntake(std::filesystem::path folder, PrintHost& host, CJobRows& rows, Enqueue enqueue);
    ~CHotFolderIntake();
    CHotFolderIntake(const CHotFolderIntake&) = delete;
    CHotFolderIntake& operator=(const CHotFolderIntake&) = delete;

    // How long a file must stay unchanged to count as complete where the file system cannot tell whether it
    // is still open for writing, and how long an empty or held file is waited for. Before Start.
    void SetTimes(std::chrono::milliseconds settle, std::chrono::milliseconds giveUp);
    // Starts the watch thread (nothing without a folder); Stop ends it promptly.
    void Start();
    void Stop();

    // One watch cycle: queues the job files that are complete; when there are none, waits up to 500 ms for a
    // change in the folder (or for a hot-folder job's end).
    void Cycle(const std::filesystem::path& folder);

    // --- the worker's ---

    // The file a queued job was found as; none for a job that did not come from the hot folder.
    std::optional<HotJob> Find(const std::shared_ptr<CPrintJob>& job) const;
    // True while the file is still the one that was found (not taken away or replaced).
    static bool StillInPlace(const HotJob& hot);
    // The job is over: its file goes where its fate says, and the watch may look at its name again.
    void Dispose(const HotJob& hot, Fate fate, const std::string& reason);
    // The operator cancelled jobs before they started: their files go to Failed like any cancelled job.
    void DisposeCancelledWhileWaiting();
    // A job whose file is gone or replaced is forgotten without moving anything.
    void Forget(const std::shared_ptr<CPrintJob>& job);

private:
    void Run();
    // Moves the file into this service's claim folder; false when another service took it first (or it
    // changed), and it is then left alone. Where no claim folder can be made the file is printed in place.
    bool Claim(const std::filesystem::path& folder, const std::string& name,
               const platform::FileIdentity& identity, std::filesystem::path& claimed);
    // Files claimed and not printed (a stop, or a kill of an earlier run) go back into the hot folder.
    void PutBackClaims();
    void PutBack(const std::filesystem::path& claimed, const std::string& name);
    void RemoveEmptyClaimFolder(const std::filesystem::path& folder);
    void Queue(const std::filesystem::path& folder, const std::string& name);
    void FailUnreadable(const std::filesystem::path& folder, const std::string& name,
                        const platform::SystemError& error);
    bool PrintedBefore(const std::filesystem::path& folder, const std::string& name,
                       const platform::FileIdentity& identity);
    void MarkDone(const std::string& name);
    void DisposeFile(const std::filesystem::path& folder, const std::filesystem::path& from,
                     const std::string& name, const platform::FileIdentity& printed, Fate fate,
                     const std::string& reason);
    void ReportUnmovable(const std::filesystem::path& path, const std::string& what,
                         const platform::SystemError& error);

    const std::filesystem::path m_folder;
    PrintHost& m_host;
    CJobRows& m_rows;
    const Enqueue m_enqueue;
    const std::string m_claimName;  // this service's claim folder: its machine and program directory

    mutable std::mutex m_mutex;
    std::vector<HotJob> m_jobs;       // queued or printing, in the order found; m_mutex
    std::vector<std::string> m_done;  // names the monitor is still to be told of; m_mutex

    std::atomic<bool> m_stop{false};
    platform::WakeFd m_wake;  // a job's file was dealt with, or a stop requested
    std::thread m_thread;

    // The watch thread's only.
    std::unique_ptr<CHotFolderMonitor> m_monitor;
    std::chrono::milliseconds m_settle{1000};
    std::chrono::milliseconds m_giveUp{60000};
};
