// The one print queue every front asks, with its operations.
#include "engine/PrintQueue.h"

#include <algorithm>

namespace {

constexpr const char* kNoSuchJob = "there is no job with that id in the queue";

QueueEntry EntryOf(const std::shared_ptr<CPrintJob>& job, QueueState state) {
    QueueEntry entry;
    entry.id = job->Id();
    entry.source = job->Source();
    entry.name = job->GetName();
    entry.client = job->Client();
    entry.state = state;
    entry.copy = job->CurrentCopy();
    entry.copies = job->GetCopies();
    entry.progress = job->GetProgress();
    entry.arrival = job->Arrival();
    entry.start = job->Started();
    entry.timeLeft = job->TimeLeft();
    entry.raster = job->Raster();
    entry.reason = job->Failure();
    entry.job = job;
    return entry;
}

}  // namespace

QueueState CPrintQueue::StateOf(const CPrintJob& job) {
    switch (job.GetStatus()) {
        case JOB_WAIT:
            return job.IsHeld() ? QueueState::Held : QueueState::Waiting;
        case JOB_HOLD:
            return QueueState::Cancelled;
        case JOB_PAUSE:
            return QueueState::Paused;
        case JOB_OUTPUT_END:
            // Between two copies the job rests here while it still holds its turn.
            return job.CurrentCopy() > 0 && job.CurrentCopy() < job.GetCopies() && !job.IsCancelRequested()
                       ? QueueState::Printing
                       : QueueState::Printed;
        case JOB_OUTPUT_CANCEL:
            return job.IsInterrupted() ? QueueState::Interrupted : QueueState::Cancelled;
        case JOB_OUTPUT_FAIL:
            return QueueState::Failed;
        default:
            return QueueState::Printing;
    }
}

CPrintQueue::CPrintQueue(std::shared_ptr<PrinterLock> printerLock) : m_printerLock(std::move(printerLock)) {}

// Builds three groups under one lock: ended entries sorted by arrival, printing entries in list
// order (engine jobs, then network jobs), and waiting or held entries sorted by their turn number.
// Sorting by turn lets waiting network and engine entries interleave by the place each holds in
// the printer line.
std::vector<QueueEntry> CPrintQueue::Snapshot() const {
    struct Waiting {
        uint64_t turn;
        QueueEntry entry;
    };
    std::vector<QueueEntry> ended, printing;
    std::vector<Waiting> waiting;
    std::lock_guard lock(m_mutex);
    // The waiting engine jobs print in queue order with the places the queue holds, earliest first.
    std::vector<uint64_t> turns;
    // A turn the worker has taken but not yet given to a job belongs to the first waiting job, so
    // it comes first, ahead of the places still kept in m_places.
    if (m_turnTaken && !m_current) turns.push_back(m_currentTurn);
    for (const auto& place : m_places) turns.push_back(place.Number());
    size_t nextTurn = 0;
    uint64_t lastTurn = 0;
    // The queue state is computed once per job, and that value both fills the entry and picks its
    // group.
    const auto add = [&](const std::shared_ptr<CPrintJob>& job, std::optional<uint64_t> turn) {
        const QueueState state = StateOf(*job);
        QueueEntry entry = EntryOf(job, state);
        if (IsQueueStateOver(state))
            ended.push_back(std::move(entry));
        else if (state == QueueState::Waiting || state == QueueState::Held)
            waiting.push_back({turn.value_or(UINT64_MAX), std::move(entry)});
        else
            printing.push_back(std::move(entry));
    };
    // Turns go to engine jobs in queue order. Example: with turns [5,7] and jobs A waiting, B
    // held, C waiting, A gets 5, B gets lastTurn 5 and C gets 7. After the stable sort the order
    // is A, B, C.
    for (const auto& job : m_jobs) {
        std::optional<uint64_t> turn;
        if (job == m_current) {
            turn = m_currentTurn;
        } else if (IsWaitingLocked(job) && nextTurn < turns.size()) {
            // Only unheld waiting jobs use up a turn, which matches the count UpdatePlacesLocked
            // keeps places for.
            turn = lastTurn = turns[nextTurn++];
        } else if (job->IsHeld()) {
            // Passed over for now: it stays behind the job before it in the queue.
            turn = lastTurn;
        }
        add(job, turn);
    }
    // A network job carries the place number it arrived with, so a waiting one sorts among the
    // engine jobs by that number.
    for (const NetworkJob& network : m_network) add(network.job, network.turn);
    std::ranges::stable_sort(ended, {}, &QueueEntry::arrival);
    std::ranges::stable_sort(waiting, {}, &Waiting::turn);
    std::vector<QueueEntry> entries = std::move(ended);
    for (auto& entry : printing) entries.push_back(std::move(entry));
    for (auto& w : waiting) entries.push_back(std::move(w.entry));
    return entries;
}

// FindLocked expects m_mutex to be held already; this wrapper takes it.
std::shared_ptr<CPrintJob> CPrintQueue::Find(int64_t id) const {
    std::lock_guard lock(m_mutex);
    return FindLocked(id);
}

std::shared_ptr<CPrintJob> CPrintQueue::FindLocked(int64_t id) const {
    // Engine jobs are searched before network jobs, and the first id that matches wins.
    for (const auto& job : m_jobs)
        if (job->Id() == id) return job;
    for (const NetworkJob& network : m_network)
        if (network.job->Id() == id) return network.job;
    return nullptr;
}

// Pointers are compared, so a job that FindLocked returned from m_network is told apart from an
// engine job.
bool CPrintQueue::IsEngineJobLocked(const CPrintJob* job) const {
    return std::ranges::any_of(m_jobs, [job](const auto& j) { return j.get() == job; });
}

// Each public operation runs its private half first, so the change handler fires only after that
// half has released m_mutex.
Result<> CPrintQueue::Hold(int64_t id) {
    return Notify(HoldJob(id));
}

// The checks run in order and the first one that fails gives the answer. Once the job is held it
// no longer counts as waiting, so UpdatePlacesLocked gives up the latest place.
Result<> CPrintQueue::HoldJob(int64_t id) {
    std::lock_guard lock(m_mutex);
    const auto job = FindLocked(id);
    if (!job) return NotFound(kNoSuchJob);
    if (!IsEngineJobLocked(job.get()))
        return Refused("a network job is printed as it arrives; its RIP cannot be kept waiting");
    if (job->IsHeld()) return Refused("the job is held already");
    // The current job may still read JOB_WAIT, but TakeNext has already chosen it.
    if (job == m_current) return Refused("the job is starting to print");
    if (job->GetStatus() != JOB_WAIT) return Refused("only a waiting job can be held");
    job->SetHeld(true);
    UpdatePlacesLocked();
    return Done();
}

Result<> CPrintQueue::Release(int64_t id) {
    return Notify(ReleaseJob(id));
}

Result<> CPrintQueue::ReleaseJob(int64_t id) {
    std::lock_guard lock(m_mutex);
    const auto job = FindLocked(id);
    if (!job) return NotFound(kNoSuchJob);
    // Both tests are needed, so a held job whose status has moved on past JOB_WAIT cannot be
    // released.
    if (!job->IsHeld() || job->GetStatus() != JOB_WAIT) return Refused("the job is not held");
    job->SetHeld(false);
    // Now one more job waits, and the new place taken for it is the latest in line.
    UpdatePlacesLocked();
    return Done();
}

Result<> CPrintQueue::Move(int64_t id, QueueMove to) {
    return Notify(MoveJob(id, to));
}

Result<> CPrintQueue::MoveJob(int64_t id, QueueMove to) {
    std::lock_guard lock(m_mutex);
    const auto job = FindLocked(id);
    if (!job) return NotFound(kNoSuchJob);
    if (!IsEngineJobLocked(job.get()))
        return Refused("a network job prints in the order it arrived and cannot be moved");
    const auto movable = [this](const std::shared_ptr<CPrintJob>& j) {
        return j != m_current && j->GetStatus() == JOB_WAIT;
    };
    if (!movable(job)) return Refused("only a waiting or held job can be moved");
    // The job changes places with its waiting neighbours only; jobs that ended or print stay where they are.
    std::vector<size_t> slots;
    // Example: m_jobs is [E ended, A, P printing, B, C]. Then slots is [1,3,4] and order is
    // [A,B,C]. Moving C Up gives [A,C,B], written back as [E,A,P,C,B].
    for (size_t i = 0; i < m_jobs.size(); ++i)
        if (movable(m_jobs[i])) slots.push_back(i);
    std::vector<std::shared_ptr<CPrintJob>> order;
    for (size_t slot : slots) order.push_back(m_jobs[slot]);
    const auto at = static_cast<size_t>(std::ranges::find(order, job) - order.begin());
    size_t target = at;
    switch (to) {
        case QueueMove::Top:
            // Top on the first job, or Bottom on the last, leaves the order as it was yet answers
            // Done.
            target = 0;
            break;
        case QueueMove::Up:
            if (at == 0) return Refused("the job is first in line already");
            target = at - 1;
            break;
        case QueueMove::Down:
            if (at + 1 == order.size()) return Refused("the job is last in line already");
            target = at + 1;
            break;
        case QueueMove::Bottom:
            target = order.size() - 1;
            break;
    }
    // The target is correct after the erase. For example, [A,B,C] with A moved Down gives [B,C],
    // then A is inserted at 1, giving [B,A,C].
    order.erase(order.begin() + static_cast<ptrdiff_t>(at));
    order.insert(order.begin() + static_cast<ptrdiff_t>(target), job);
    // Places stay as they are: the number of waiting jobs is unchanged, and Snapshot hands out
    // turns by queue order.
    for (size_t i = 0; i < slots.size(); ++i) m_jobs[slots[i]] = order[i];
    return Done();
}

Result<> CPrintQueue::Cancel(int64_t id) {
    return Notify(CancelJob(id));
}

Result<> CPrintQueue::CancelJob(int64_t id) {
    // The state checks and job->Cancel run outside m_mutex. The mutex is taken afterwards only to
    // recount places.
    const auto job = Find(id);
    if (!job) return NotFound(kNoSuchJob);
    const QueueState state = StateOf(*job);
    if (IsQueueStateOver(state)) return Refused("the job has ended already");
    if (job->IsCancelRequested()) return Refused("the job is being cancelled already");
    job->Cancel();
    std::lock_guard lock(m_mutex);
    // If the cancel moved the job out of JOB_WAIT, the recount gives up one place.
    UpdatePlacesLocked();
    return Done();
}

Result<> CPrintQueue::Pause(int64_t id) {
    return Notify(PauseJob(id));
}

Result<> CPrintQueue::PauseJob(int64_t id) {
    const auto job = Find(id);
    if (!job) return NotFound(kNoSuchJob);
    const QueueState state = StateOf(*job);
    if (state == QueueState::Paused) return Refused("the job is paused already");
    // Showing Printing is not enough: a job resting at JOB_OUTPUT_END between copies also shows
    // Printing. Only JOB_OUTPUT passes.
    if (state != QueueState::Printing || job->GetStatus() != JOB_OUTPUT)
        return Refused("only a printing job can be paused");
    job->Pause();
    return Done();
}

Result<> CPrintQueue::Resume(int64_t id) {
    return Notify(ResumeJob(id));
}

Result<> CPrintQueue::ResumeJob(int64_t id) {
    const auto job = Find(id);
    if (!job) return NotFound(kNoSuchJob);
    if (job->GetStatus() != JOB_PAUSE) return Refused("only a paused job can be resumed");
    job->Resume();
    return Done();
}

Result<> CPrintQueue::Remove(int64_t id) {
    return Notify(RemoveJob(id));
}

Result<> CPrintQueue::RemoveJob(int64_t id) {
    std::lock_guard lock(m_mutex);
    const auto job = FindLocked(id);
    if (!job) return NotFound(kNoSuchJob);
    // The current job is refused even when its state already reads as ended.
    if (job == m_current || !IsQueueStateOver(StateOf(*job)))
        return Refused("only a job that has ended can be removed");
    // The job is in only one of the two lists; erasing from both covers either case.
    std::erase(m_jobs, job);
    std::erase_if(m_network, [&](const NetworkJob& n) { return n.job == job; });
    UpdatePlacesLocked();
    return Done();
}

// The handler runs only when the result tests true and a handler is set.
Result<> CPrintQueue::Notify(Result<> done) {
    if (done && m_changed) m_changed();
    return done;
}

// Example: ids 0, 0, 7 become -1, -2, 7, so numbers of this run are negative and never meet a
// positive history row.
int64_t CPrintQueue::IdFor(int64_t id) {
    // Without a history row a job still needs an id no row can have.
    return id > 0 ? id : -(m_nextRunId++);
}

void CPrintQueue::Add(const std::shared_ptr<CPrintJob>& job, int64_t id) {
    std::lock_guard lock(m_mutex);
    job->SetId(IdFor(id));
    m_jobs.push_back(job);
    // While the worker runs, this takes a new place in line for the added job.
    UpdatePlacesLocked();
}

void CPrintQueue::AddNetworkJob(const std::shared_ptr<CPrintJob>& job, const PrinterLock::Place& place,
                                int64_t id) {
    std::lock_guard lock(m_mutex);
    job->SetId(IdFor(id));
    // Only the number is kept; the Place object, and with it the spot in line, stays with the
    // caller. Network jobs never count in UpdatePlacesLocked.
    m_network.push_back({job, place.Number()});
}

void CPrintQueue::SetRunning(bool running) {
    std::lock_guard lock(m_mutex);
    m_running = running;
    // Stopping sets the target to zero places, so every kept place leaves the line.
    UpdatePlacesLocked();
}

bool CPrintQueue::IsWaitingLocked(const std::shared_ptr<CPrintJob>& job) const {
    return job != m_current && job->GetStatus() == JOB_WAIT && !job->IsHeld();
}

// Jobs leave the waiting state (a cancel) through calls on the job itself; every look at the queue brings
// the places up to date. The latest places go first, so the earliest turns are kept.
void CPrintQueue::UpdatePlacesLocked() {
    // Example: running, three unheld waiting jobs, and a turn taken with no current job gives want
    // 2, because the taken turn already covers the first job.
    size_t want = 0;
    if (m_running) {
        want = static_cast<size_t>(
            std::ranges::count_if(m_jobs, [this](const auto& j) { return IsWaitingLocked(j); }));
        if (m_turnTaken && !m_current && want > 0) --want;
    }
    while (m_places.size() > want) m_places.pop_back();
    while (m_places.size() < want) m_places.push_back(m_printerLock->TakePlace());
}

PrinterLock::Place CPrintQueue::TakeTurn() {
    std::lock_guard lock(m_mutex);
    // The places are refreshed first, so a hold or cancel made since the last change is counted.
    // An empty list returns a default Place, which tests false.
    UpdatePlacesLocked();
    if (m_places.empty()) return {};
    PrinterLock::Place place = std::move(m_places.front());
    m_places.erase(m_places.begin());
    m_turnTaken = true;
    m_currentTurn = place.Number();
    return place;
}

void CPrintQueue::ReturnTurn(PrinterLock::Place place) {
    std::lock_guard lock(m_mutex);
    m_turnTaken = false;
    // A returned place goes back to the front with its early number. A default place is not
    // stored.
    if (place) m_places.insert(m_places.begin(), std::move(place));
    UpdatePlacesLocked();
}

bool CPrintQueue::HasWaiting() const {
    std::lock_guard lock(m_mutex);
    return std::ranges::any_of(m_jobs, [this](const auto& j) { return IsWaitingLocked(j); });
}

std::shared_ptr<CPrintJob> CPrintQueue::TakeNext() {
    std::lock_guard lock(m_mutex);
    const auto it = std::ranges::find_if(m_jobs, [this](const auto& j) { return IsWaitingLocked(j); });
    if (it == m_jobs.end()) return nullptr;
    m_current = *it;
    // The chosen job no longer counts as waiting, and once m_current is set the taken turn stops
    // reducing the count. For example, 2 waiting jobs with a turn taken give 1 place both before
    // and after.
    UpdatePlacesLocked();
    return m_current;
}

void CPrintQueue::ClearCurrent() {
    std::lock_guard lock(m_mutex);
    m_current = nullptr;
    // The queue does not keep the worker's place, so only the flags are reset here.
    m_turnTaken = false;
    UpdatePlacesLocked();
}

std::shared_ptr<CPrintJob> CPrintQueue::Current() const {
    std::lock_guard lock(m_mutex);
    return m_current;
}

bool CPrintQueue::IsIdle() const {
    std::lock_guard lock(m_mutex);
    // This is the same test as IsWaitingLocked apart from the current-job check, which the first
    // operand covers.
    return !m_current && std::ranges::none_of(m_jobs, [](const auto& job) {
        return job->GetStatus() == JOB_WAIT && !job->IsHeld();
    });
}

std::vector<std::shared_ptr<CPrintJob>> CPrintQueue::Jobs() const {
    std::lock_guard lock(m_mutex);
    return m_jobs;
}

// The predicate runs under m_mutex for each engine job; network jobs are left in place.
std::vector<std::shared_ptr<CPrintJob>> CPrintQueue::Erase(
    const std::function<bool(const CPrintJob&)>& which) {
    std::vector<std::shared_ptr<CPrintJob>> taken;
    std::lock_guard lock(m_mutex);
    std::erase_if(m_jobs, [&](const auto& job) {
        if (!which(*job)) return false;
        taken.push_back(job);
        return true;
    });
    UpdatePlacesLocked();
    return taken;
}

// A job cancelled before it started (state 0) stays: it is let go with the job list's row, as it always was.
int32_t CPrintQueue::RemoveEnded() {
    std::lock_guard lock(m_mutex);
    const auto over = [this](const std::shared_ptr<CPrintJob>& job) {
        // Both tests are needed. A job at JOB_OUTPUT_END between copies still shows Printing, so
        // it stays.
        return job != m_current && IsJobOver(job->GetStatus()) && IsQueueStateOver(StateOf(*job));
    };
    // The count covers both lists together.
    const auto removed = std::erase_if(m_jobs, over) +
                         std::erase_if(m_network, [&](const NetworkJob& n) { return over(n.job); });
    UpdatePlacesLocked();
    return static_cast<int32_t>(removed);
}
