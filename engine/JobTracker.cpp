#include "engine/JobTracker.h"

namespace {

// Bits a pixel as the header's readers derive them: byteperline × 8 ÷ width.
uint32_t BitsOf(const JobRaster& raster) {
    return raster.width ? static_cast<uint32_t>(uint64_t{raster.byteperline} * 8 / raster.width) : 0;
}

}  // namespace

CJobTracker::CJobTracker(CJobHistory* history, const JobArrival& job)
    : m_history(history),
      m_job(job),
      m_schedule(job.raster.height),
      m_sampler(job.raster.width, job.raster.byteperline, job.raster.planes, BitsOf(job.raster)) {
    if (m_history) m_id = m_history->Arrive(job);
}

void CJobTracker::Describe(const JobArrival& job) {
    if (job == m_job) return;
    m_job = job;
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
    if (m_ended) return false;
    m_ended = true;
    return m_history && m_history->End(m_id, outcome, reason, m_progress, m_sampler.Shares());
}
