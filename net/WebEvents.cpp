/*
 * Turns job, queue and message notifications into numbered JSON events kept in a bounded in-memory
 * deque, and hands them to listeners blocked on a condition variable. Posters build their JSON
 * before taking the lock where they can; PostLocked then gives the next id, drops the oldest
 * beyond kKept and wakes every waiter. JobChanged keeps a Seen record per job to tell a real
 * change from repeated progress and to mark a job's last report as "ended". WaitAfter returns
 * everything newer than a client's id and flags gaps, and Stop releases all waits.
 */
#include "net/WebEvents.h"

#include "engine/PrintJob.h"
#include "engine/PrintQueue.h"
#include "net/JsonObject.h"

namespace {

// The event data for one job; `reason` is written only when the job reports a failure text.
std::string JobData(const CPrintJob& job, QueueState state, int32_t copy) {
    CJsonObject o;
    o.Number("id", job.Id())
        .Text("source", JobSourceName(job.Source()))
        .Text("name", job.GetName())
        .Text("state", QueueStateName(state))
        .Number("copy", copy)
        .Number("copies", job.GetCopies())
        .Number("progress", job.GetProgress());
    const auto left = job.TimeLeft();
    o.Optional("time_left", left ? std::optional<int64_t>(left->count()) : std::nullopt);
    if (const std::string reason = job.Failure(); !reason.empty()) o.Text("reason", reason);
    return o.End();
}

}  // namespace

void CWebEvents::PostLocked(std::string type, std::string data) {
    // Pre-increment makes the first id 1, so a listener asking after 0 gets every kept event.
    m_events.push_back({++m_lastId, std::move(type), std::move(data)});
    // One push and at most one pop per post keep the deque at kKept (1024) events or fewer.
    if (m_events.size() > kKept) m_events.pop_front();
    m_posted.notify_all();
}

void CWebEvents::JobChanged(const std::shared_ptr<CPrintJob>& job, int32_t copy) {
    if (!job) return;
    QueueState state = CPrintQueue::StateOf(*job);
    // The copy the printing thread reports is the one that just ended, whatever the job counted so far.
    if (job->GetStatus() == JOB_OUTPUT_END && copy >= job->GetCopies() && !job->IsCancelRequested())
        state = QueueState::Printed;
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(m_mutex);
    // A new entry starts at state and copy -1, so a job's first report never counts as unchanged.
    Seen& seen = m_seen[job.get()];
    // Printed ends a job only on its last copy: with 3 copies, Printed at copy 2 posts "state",
    // and at copy 3 it posts "ended".
    const bool over = IsQueueStateOver(state) && (state != QueueState::Printed || copy >= job->GetCopies());
    const char* type = over ? "ended" : "state";
    // An unchanged state and copy is only progress, passed on at most once per kProgressEvery (250
    // ms); any change posts at once.
    if (!over && seen.state == static_cast<int32_t>(state) && seen.copy == copy) {
        if (now - seen.lastProgress < kProgressEvery) return;
        type = "progress";
    }
    seen.state = static_cast<int32_t>(state);
    seen.copy = copy;
    seen.lastProgress = now;
    PostLocked(type, JobData(*job, state, copy));
    // The job's address may be reused by another once it is gone.
    if (over) m_seen.erase(job.get());
}

void CWebEvents::JobArrived(const JobArrival& arrival, int64_t id) {
    std::string data = CJsonObject()
                           .Number("id", id)
                           .Text("source", JobSourceName(arrival.source))
                           .Text("name", arrival.name)
                           .Number("copies", arrival.copies)
                           .End();
    std::lock_guard lock(m_mutex);
    PostLocked("arrived", std::move(data));
}

void CWebEvents::Message(const std::string& text) {
    std::string data = CJsonObject().Text("text", text).End();
    std::lock_guard lock(m_mutex);
    PostLocked("message", std::move(data));
}

void CWebEvents::QueueChanged() {
    std::lock_guard lock(m_mutex);
    PostLocked("queue", "{}");
}

uint64_t CWebEvents::LastId() const {
    std::lock_guard lock(m_mutex);
    return m_lastId;
}

CWebEvents::Batch CWebEvents::WaitAfter(uint64_t after, std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // The predicate returns at once when newer events already exist and ignores spurious wake-ups.
    m_posted.wait_for(lock, timeout, [&] { return m_stopped || m_lastId > after; });
    Batch batch;
    batch.stopped = m_stopped;
    // An id beyond the last is one of an earlier run of the service: all of this run is news to it.
    const bool earlierRun = after > m_lastId;
    if (earlierRun) after = 0;
    // With events 977..2000 kept and after = 900, 901 < 977, so events 901..976 are gone and
    // missed is set.
    batch.missed = earlierRun || (!m_events.empty() && after + 1 < m_events.front().id);
    for (const Event& e : m_events)
        if (e.id > after) batch.events.push_back(e);
    return batch;
}

void CWebEvents::Stop() {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
    m_posted.notify_all();
}
