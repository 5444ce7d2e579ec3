// The job history rows of the engine's jobs, from their arrival to their end.
#include "engine/JobRows.h"

#include <array>
#include <vector>

#include "tessarin/RipHead.h"

namespace {

// The raster a job file's header announces, when the header can be read and is one the engine prints.
JobRaster RasterOf(const platform::File& file) {
    // Any failure here (size unknown, file shorter than the header, read error, header not
    // derivable) gives an all-zero raster, which the row keeps until Track describes the job
    // again.
    const auto length = file.Size();
    std::array<uint8_t, RipHead::kSize> bytes{};
    if (!length || *length < RipHead::kSize || !file.ReadAt(bytes.data(), bytes.size(), 0)) return {};
    RipHead head = RipHead::FromBytes(bytes);
    // The header is checked against the file's length, so a header that fits no file this length
    // records no raster.
    if (head.DeriveForFile(*length) != HeadError::None) return {};
    return JobRaster::Of(head);
}

// Rows cut short by stopping name the program for window jobs and the service for all other
// sources.
std::string StoppedReason(JobSource source) {
    return source == JobSource::Window ? "the program stopped" : "the service stopped";
}

}  // namespace

JobArrival CJobRows::ArrivalOf(const CPrintJob& job, const platform::File& file, const JobLayout& layout) {
    JobArrival arrival;
    arrival.source = job.Source();
    arrival.name = job.GetName();
    // Without an opened file the arrival has no identity and a zero raster.
    if (file) {
        arrival.file = platform::FileIdentity::Of(file);
        arrival.raster = RasterOf(file);
    }
    arrival.layout = layout;
    arrival.copies = job.GetCopies();
    return arrival;
}

std::unique_ptr<CJobTracker> CJobRows::Make(const JobArrival& arrival) {
    if (!m_history) return nullptr;
    auto row = std::make_unique<CJobTracker>(m_history, arrival);
    // The host is told only after the tracker exists, so it gets the row's id.
    m_host.JobArrived(arrival, row->Id());
    return row;
}

int64_t CJobRows::Keep(const CPrintJob* job, std::unique_ptr<CJobTracker> row) {
    if (!row) return 0;
    const int64_t id = row->Id();
    std::lock_guard lock(m_mutex);
    // A second Keep for the same job replaces its earlier row, which is then destroyed.
    m_waiting.insert_or_assign(job, std::move(row));
    return id;
}

std::unique_ptr<CJobTracker> CJobRows::Take(const CPrintJob* job) {
    std::lock_guard lock(m_mutex);
    auto it = m_waiting.find(job);
    if (it == m_waiting.end()) return nullptr;
    // The caller gets ownership; a job never kept gives null, so EndWaiting and BeginPrinting then
    // do nothing.
    std::unique_ptr<CJobTracker> row = std::move(it->second);
    m_waiting.erase(it);
    return row;
}

void CJobRows::EndWaiting(const CPrintJob* job, JobOutcome outcome, const std::string& reason) {
    if (auto row = Take(job)) row->End(outcome, reason);
}

void CJobRows::EndAllWaiting() {
    std::map<const CPrintJob*, std::unique_ptr<CJobTracker>> rows;
    {
        std::lock_guard lock(m_mutex);
        // The rows are swapped out under the lock and ended after it, so their durable writes
        // never hold m_mutex against Keep or Take.
        rows.swap(m_waiting);
    }
    for (auto& [job, row] : rows) row->End(JobOutcome::Interrupted, StoppedReason(row->Job().source));
}

void CJobRows::BeginPrinting(const CPrintJob* job) {
    m_printing = Take(job);
}

CJobTracker* CJobRows::Track(const CPrintJob& job, const std::optional<platform::FileIdentity>& file,
                             const JobRaster& raster, const JobLayout& layout) {
    if (!m_history) return nullptr;
    JobArrival arrival;
    arrival.source = job.Source();
    arrival.name = job.GetName();
    arrival.file = file;
    arrival.raster = raster;
    arrival.layout = layout;
    arrival.copies = job.GetCopies();
    // A kept row is updated with what this copy read; only a job without one gets a row made now.
    if (m_printing)
        m_printing->Describe(arrival);
    else
        m_printing = Make(arrival);
    return m_printing.get();
}

// A job that came without a row (none could be made at its arrival) still gets one, with what is known of it.
void CJobRows::EndPrinting(const CPrintJob& job, JobOutcome outcome, const std::string& reason,
                           const std::optional<platform::FileIdentity>& file) {
    if (!m_history) return;
    // A row made this late gets one copy across, the job's copies down, no spacing and a zero
    // raster.
    if (!m_printing) Track(job, file, {}, {1, 0, job.GetCopies(), 0});
    const std::string why = outcome == JobOutcome::Interrupted ? StoppedReason(job.Source()) : reason;
    m_printing->End(outcome, why);
    // Cleared after End, so the next job starts without a row.
    m_printing.reset();
}
