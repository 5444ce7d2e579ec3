/*
 * Produces the Prometheus text for the web console. JobMayHaveEnded only notes an id, which a
 * printing thread can afford; Text later calls ReadEnded, which looks each noted id up in the job
 * history and feeds closed rows to Count, and then formats the totals together with a queue
 * snapshot given by the caller. m_mutex guards the pending ids and every total. Ids whose rows are
 * still open are noted again for the next scrape.
 */
#include "net/WebMetrics.h"

#include <charconv>

#include "engine/JobHistory.h"

namespace {

// Caps both the pending and the counted id sets, so neither grows without bound.
constexpr size_t kRemembered = 10'000;

std::string Number(double value) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // Shortest round-trip form of the double; "0" if it does not fit in the buffer.
    return ec == std::errc() ? std::string(buffer, end) : "0";
}

// The HELP and TYPE lines that open each metric family.
void Family(std::string& out, const char* name, const char* type, const char* help) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
}

}  // namespace

void CWebMetrics::JobMayHaveEnded(int64_t id) {
    if (id <= 0) return;
    std::lock_guard lock(m_mutex);
    // Once kRemembered ids are pending, further ids are not noted.
    if (m_pending.size() < kRemembered) m_pending.insert(id);
}

void CWebMetrics::Count(const JobRecord& row) {
    if (row.outcome == JobOutcome::Printing) return;
    // An id already in m_counted is skipped, so a job reported twice is counted once.
    if (!m_counted.insert(row.id).second) return;
    // The set is ordered, so the lowest id is the one dropped.
    if (m_counted.size() > kRemembered) m_counted.erase(m_counted.begin());
    ++m_jobs[{row.job.source, row.outcome}];
    // Only rows with a first line and an end not before it add a duration.
    if (row.firstLineMs != 0 && row.endedMs >= row.firstLineMs) {
        const double seconds = static_cast<double>(row.endedMs - row.firstLineMs) / 1000.0;
        // Buckets are cumulative, as Prometheus expects: 45 s increments every bucket from 60
        // upward, 8 of the 10.
        for (size_t i = 0; i < kDurationBuckets.size(); ++i)
            if (seconds <= kDurationBuckets[i]) ++m_buckets[i];
        ++m_durations;
        m_durationSum += seconds;
    }
    m_mediaM2 += row.media.areaM2;
    m_bytes += row.progress.bytesSent;
}

void CWebMetrics::ReadEnded() {
    std::set<int64_t> pending;
    {
        std::lock_guard lock(m_mutex);
        // Swapping takes all pending ids at once and lets the history be read without holding the
        // lock.
        pending.swap(m_pending);
    }
    std::set<int64_t> open;
    for (int64_t id : pending) {
        CJobHistory::Query query;
        query.id = id;
        std::string error;
        (void)CJobHistory::ReadEach(
            m_historyFile, query,
            [&](const JobRecord& row) {
                // The lock is taken per row because Count and `open` are shared with the totals.
                std::lock_guard lock(m_mutex);
                if (row.outcome == JobOutcome::Printing)
                    open.insert(id);  // more copies to come, or its end is being written
                else
                    Count(row);
                return true;
            },
            error);
    }
    std::lock_guard lock(m_mutex);
    // Open ids are noted again only if all of them fit; otherwise they are not noted again.
    if (m_pending.size() + open.size() <= kRemembered) m_pending.insert(open.begin(), open.end());
}

std::string CWebMetrics::Text(const std::vector<QueueEntry>& queue) {
    // Pending ids are counted first, so the totals include every job whose row closed before this
    // scrape.
    ReadEnded();
    std::string out;
    std::lock_guard lock(m_mutex);
    Family(out, "tessarin_jobs_total", "counter", "Jobs that ended since the service started.");
    for (const auto& [key, count] : m_jobs)
        out += "tessarin_jobs_total{source=\"" + std::string(JobSourceName(key.first)) + "\",outcome=\"" +
               std::string(JobOutcomeName(key.second)) + "\"} " + std::to_string(count) + "\n";
    Family(out, "tessarin_job_duration_seconds", "histogram", "From a job's first line to its end.");
    for (size_t i = 0; i < kDurationBuckets.size(); ++i)
        out += "tessarin_job_duration_seconds_bucket{le=\"" + Number(kDurationBuckets[i]) + "\"} " +
               std::to_string(m_buckets[i]) + "\n";
    // The +Inf bucket holds every timed job, so it equals the count.
    out += "tessarin_job_duration_seconds_bucket{le=\"+Inf\"} " + std::to_string(m_durations) + "\n";
    out += "tessarin_job_duration_seconds_sum " + Number(m_durationSum) + "\n";
    out += "tessarin_job_duration_seconds_count " + std::to_string(m_durations) + "\n";
    Family(out, "tessarin_media_printed_square_meters_total", "counter", "Media the ended jobs covered.");
    out += "tessarin_media_printed_square_meters_total " + Number(m_mediaM2) + "\n";
    Family(out, "tessarin_printed_bytes_total", "counter", "Raster bytes handed to the printer library.");
    out += "tessarin_printed_bytes_total " + std::to_string(m_bytes) + "\n";
    Family(out, "tessarin_queue_jobs", "gauge", "Jobs in the queue by state.");
    // Every state is listed, so a state with no jobs still shows 0.
    for (QueueState state :
         {QueueState::Waiting, QueueState::Held, QueueState::Printing, QueueState::Paused,
          QueueState::Printed, QueueState::Failed, QueueState::Cancelled, QueueState::Interrupted}) {
        size_t count = 0;
        for (const QueueEntry& e : queue) count += e.state == state ? 1 : 0;
        out += "tessarin_queue_jobs{state=\"" + std::string(QueueStateName(state)) + "\"} " +
               std::to_string(count) + "\n";
    }
    Family(out, "tessarin_build_info", "gauge", "The version of the service.");
    out += "tessarin_build_info{version=\"" + m_version + "\"} 1\n";
    return out;
}
