#pragma once

// The one print queue every front asks: the engine's jobs in the order they print, and the network jobs in
// their places among them (a network job waits for the printer in line with the rest). Each operation
// answers done, or refused with the reason; none is ignored in silence.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Result.h"
#include "engine/PrintJob.h"
#include "engine/PrinterLock.h"
#include "engine/QueueEntry.h"

class CPrintQueue {
public:
    explicit CPrintQueue(std::shared_ptr<PrinterLock> printerLock);
    CPrintQueue(const CPrintQueue&) = delete;
    CPrintQueue& operator=(const CPrintQueue&) = delete;

    // --- for every front ---

    // The state a front shows for the job now.
    static QueueState StateOf(const CPrintJob& job);

    // The jobs in print order: those that ended (in the order they arrived), the one printing, then the
    // waiting and held ones in the order the printer will take them.
    std::vector<QueueEntry> Snapshot() const;
    // The job of that id, engine or network; null when there is none.
    std::shared_ptr<CPrintJob> Find(int64_t id) const;

    // A held job keeps its place and is passed over until released. Waiting engine jobs only: a network
    // job is printed as it arrives, its RIP cannot be kept waiting.
    Result<> Hold(int64_t id);
    Result<> Release(int64_t id);
    // A waiting or held engine job changes its place among the other waiting and held engine jobs.
    Result<> Move(int64_t id, QueueMove to);
    // A waiting job never prints; a printing one stops at the next line set.
    Result<> Cancel(int64_t id);
    // Printing jobs only.
    Result<> Pause(int64_t id);
    Result<> Resume(int64_t id);
    // The row of a job that has ended leaves the queue.
    Result<> Remove(int64_t id);

    // --- for the engine and the network print server ---

    // Called after every operation of a front that changed something (outside the queue's lock).
    void SetChangeHandler(std::function<void()> changed) { m_changed = std::move(changed); }

    // An engine job joins the end of the queue; `id` is its history row, or 0 for a number of this run.
    void Add(const std::shared_ptr<CPrintJob>& job, int64_t id);
    // A network job whose header is complete, with its place in line for the printer.
    void AddNetworkJob(const std::shared_ptr<CPrintJob>& job, const PrinterLock::Place& place, int64_t id);

    // While the worker runs, every waiting engine job holds a place in line for the printer, so that a
    // network job that came later waits for it.
    void SetRunning(bool running);
    // The first waiting engine job that is not held, now the current one, with the earliest place the
    // queue holds; null when none waits. Cancels or holds that come later reach the job itself.
    std::shared_ptr<CPrintJob> TakeNext(PrinterLock::Place& place);
    // The current job goes back to waiting in its place (held while it waited for the printer).
    void PutBack(const std::shared_ptr<CPrintJob>& job, PrinterLock::Place place);
    // The worker is done with the current job.
    void ClearCurrent();
    std::shared_ptr<CPrintJob> Current() const;
    // True when no engine job waits (held ones aside) and none is being printed.
    bool IsIdle() const;

    // Engine jobs in queue order, for the operations that address them by index or name.
    std::vector<std::shared_ptr<CPrintJob>> Jobs() const;
    // Takes jobs out of the queue (their place goes with them); returns those taken.
    std::vector<std::shared_ptr<CPrintJob>> Erase(const std::function<bool(const CPrintJob&)>& which);
    // Ended jobs, engine and network, that no copy prints any more.
    int32_t RemoveEnded();

private:
    struct NetworkJob {
        std::shared_ptr<CPrintJob> job;
        uint64_t turn;
    };

    Result<> HoldJob(int64_t id);
    Result<> ReleaseJob(int64_t id);
    Result<> MoveJob(int64_t id, QueueMove to);
    Result<> CancelJob(int64_t id);
    Result<> PauseJob(int64_t id);
    Result<> ResumeJob(int64_t id);
    Result<> RemoveJob(int64_t id);
    Result<> Notify(Result<> done);
    std::shared_ptr<CPrintJob> FindLocked(int64_t id) const;
    bool IsEngineJobLocked(const CPrintJob* job) const;
    void UpdatePlacesLocked();
    int64_t IdFor(int64_t id);

    const std::shared_ptr<PrinterLock> m_printerLock;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CPrintJob>> m_jobs;  // engine jobs, in queue order
    std::vector<NetworkJob> m_network;               // in arrival order
    std::shared_ptr<CPrintJob> m_current;            // the engine job the worker has
    uint64_t m_currentTurn = 0;                      // the place it waits for the printer with
    std::map<const CPrintJob*, PrinterLock::Place> m_places;
    bool m_running = false;
    int64_t m_nextRunId = 1;
    std::function<void()> m_changed;
};
