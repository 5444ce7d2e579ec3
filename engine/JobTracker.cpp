/*
 * Keeps one job's row in the job history and its two log lines. The constructor asks the history
 * for a row and logs the arrival. Describe rebuilds the checkpoint schedule and ink sampler when
 * the job as printed differs. The inline LineSent drives FirstLine and Checkpoint, and CopyEnded
 * counts the copy. End runs once: it logs the end line and closes the row with the sampler's ink
 * shares. A process-wide counter supplies log ids when there is no row.
 */
#include "engine/JobTracker.h"

#include <atomic>
#include <cstdio>

#include "base/Log.h"
#include "platform/PeerAddress.h"

namespace {

// Atomic because trackers may be built on different threads; it is incremented only for a tracker
// whose row id is 0.
std::atomic<uint64_t> g_jobsOfRun{0};

// Where a job came from: its file, or the client of a network job (an IPv6 address in brackets).
std::string Origin(const JobArrival& job) {
    if (job.source != JobSource::Network) return "file " + job.name;
    // A network job without a known address still gets an origin text rather than an empty client.
    if (job.peerAddress.empty()) return "client unknown";
    return "client " + platform::PeerAddress{job.peerAddress, job.peerPort}.Text();
}

// Bits a pixel as the header's readers derive them: byteperline × 8 ÷ width.
uint32_t BitsOf(const JobRaster& raster) {
    // Widened to 64 bits so byteperline × 8 cannot overflow; e.g. byteperline 300, width 1200
    // gives 2400 ÷ 1200 = 2 bits, and width 0 gives 0 instead of dividing by zero.
    return raster.width ? static_cast<uint32_t>(uint64_t{raster.byteperline} * 8 / raster.width) : 0;
}

}  // namespace

CJobTracker::CJobTracker(CJobHistory* history, const JobArrival& job)
    : m_history(history),
      m_job(job),
      m_schedule(job.raster.height),
      m_sampler(job.raster.width, job.raster.byteperline, job.raster.planes, BitsOf(job.raster)),
      m_arrived(std::chrono::steady_clock::now()) {
    // Without a history m_id stays 0 and the run counter supplies the log id.
    if (m_history) m_id = m_history->Arrive(job);
    // A history that could not make the row gives 0: the run's count then pairs the two lines.
    m_logId = m_id > 0 ? std::to_string(m_id) : "run-" + std::to_string(++g_jobsOfRun);
    // The check comes first so the line is not built when the info level is off.
    if (LogEnabled(LogLevel::Info)) LogLine(LogLevel::Info, "%s", ArrivalLine(m_logId, job).c_str());
}

std::string CJobTracker::ArrivalLine(const std::string& id, const JobArrival& job) {
    const JobRaster& r = job.raster;
    return "job " + id + " arrived: " + std::string(JobSourceName(job.source)) + ", " + Origin(job) +
           ", header " + std::to_string(r.width) + " x " + std::to_string(r.height) + " pixels, " +
           std::to_string(r.planes) + " planes, " + std::to_string(r.xdpi) + " x " + std::to_string(r.ydpi) +
           " dpi";
}

std::string CJobTracker::EndLine(const std::string& id, JobOutcome outcome, const std::string& reason,
                                 const JobRecord& record, std::chrono::milliseconds duration) {
    // snprintf cuts a longer text to the buffer rather than writing past it.
    char figures[200];
    std::snprintf(figures, sizeof figures, "%llu line sets, %llu bytes, %.3f s since arrival, media %.4f m²",
                  static_cast<unsigned long long>(record.progress.lineSetsSent),
                  static_cast<unsigned long long>(record.progress.bytesSent),
                  static_cast<double>(duration.count()) / 1000.0, record.Covered().areaM2);
    std::string line = "job " + id + " ended: " + std::string(JobOutcomeName(outcome)) + ", " + figures;
    if (!reason.empty()) line += "; reason: " + reason;
    return line;
}

void CJobTracker::LogEnd(JobOutcome outcome, const std::string& reason) const {
    // Failed and interrupted jobs end at the warning level; every other outcome ends at info.
    const LogLevel level = outcome == JobOutcome::Failed || outcome == JobOutcome::Interrupted
                               ? LogLevel::Warning
                               : LogLevel::Info;
    if (!LogEnabled(level)) return;
    // The end line's media figure comes from record.Covered(), so the record carries the raster,
    // layout and progress as printed.
    JobRecord record;
    record.job.raster = m_job.raster;
    record.job.layout = m_job.layout;
    record.progress = m_progress;
    const auto duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - m_arrived);
    LogLine(level, "%s", EndLine(m_logId, outcome, reason, record, duration).c_str());
}

void CJobTracker::Describe(const JobArrival& job) {
    // An unchanged job keeps its schedule, sampler and row as they are.
    if (job == m_job) return;
    m_job = job;
    // Rebuilt for the new height and line geometry; any state the old ones held is dropped.
    m_schedule = CCheckpointSchedule(job.raster.height);
    m_sampler = CInkSampler(job.raster.width, job.raster.byteperline, job.raster.planes, BitsOf(job.raster));
    if (m_history) m_history->Describe(m_id, job);
}

void CJobTracker::FirstLine() {
    if (m_history) m_history->FirstLine(m_id);
}

void CJobTracker::Checkpoint() {
    if (m_history) m_history->Checkpoint(m_id, m_progress);
}

void CJobTracker::CopyEnded() {
    ++m_progress.copiesSent;
    Checkpoint();
}

bool CJobTracker::End(JobOutcome outcome, const std::string& reason) {
    // A second End writes no second log line and does not touch the row again.
    if (m_ended) return false;
    m_ended = true;
    LogEnd(outcome, reason);
    // False without a history; otherwise whatever the history's End reports.
    return m_history && m_history->End(m_id, outcome, reason, m_progress, m_sampler.Shares());
}
