// The one print queue every front asks, with its operations.
#pragma once

// The one print queue every front asks: the engine's jobs in the order they print, and the network jobs in
// their places among them (a network job waits for the printer in line with the rest). Each operation
// answers done, or refused with the reason; none is ignored in silence.

#include <cstdint>
#include <functional>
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

    // While the worker runs, the waiting engine jobs (held ones aside) hold as many places in line for the
    // printer, the earliest ones, so that a network job that came later waits for them.
    void SetRunning(bool running);
    // The worker's turn: the earliest of those places, for it to wait for the printer with; none when no job
    // waits. Which job prints is chosen only once the printer is held (TakeNext), so a hold, a move or a
    // cancel while the worker waits still counts.
    PrinterLock::Place TakeTurn();
    // A turn the worker did not use (no job left to print, or a stop) goes back to the queue.
    void ReturnTurn(PrinterLock::Place place);
    // True when an engine job waits (held ones aside).
    bool HasWaiting() const;
    // The first waiting engine job that is not held, now the current one; null when none is left.
    std::shared_ptr<CPrintJob> TakeNext();
    // The worker is done with the current job and its turn.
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
    bool IsWaitingLocked(const std::shared_ptr<CPrintJob>& job) const;
    void UpdatePlacesLocked();
    int64_t IdFor(int64_t id);

    const std::shared_ptr<PrinterLock> m_printerLock;
    mutable std::mutex m_mutex;
    std::vector<std::shared_ptr<CPrintJob>> m_jobs;  // engine jobs, in queue order
    std::vector<NetworkJob> m_network;               // in arrival order
    std::shared_ptr<CPrintJob> m_current;            // the engine job the worker has
    uint64_t m_currentTurn = 0;                      // the place it waits for the printer with
    std::vector<PrinterLock::Place> m_places;        // earliest first
    bool m_turnTaken = false;                        // the worker holds a place taken from m_places
    bool m_running = false;
    int64_t m_nextRunId = 1;
    std::function<void()> m_changed;
};
