#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/JobRecord.h"
#include "engine/QueueEntry.h"

// The figures of `GET /metrics` in the Prometheus text format: jobs ended by source and outcome, how long
// they printed, the media and bytes printed (since the service started), the queue by state and the
// version. A job is counted from its closed row of the job history, read when the figures are asked for,
// so that nothing is read on a printing thread. No job names or ids become labels.
class CWebMetrics {
public:
    static constexpr std::array<double, 10> kDurationBuckets = {10,  30,   60,   120,  300,
                                                                600, 1200, 1800, 3600, 7200};

    CWebMetrics(std::filesystem::path historyFile, std::string version)
        : m_historyFile(std::move(historyFile)), m_version(std::move(version)) {}

    // A job may have ended (a state after which it prints no more); counted once its row is closed.
    void JobMayHaveEnded(int64_t id);
    // Counts one ended job's row; what the history gives JobMayHaveEnded's ids.
    void Count(const JobRecord& row);

    // The text for the queue as it is now.
    std::string Text(const std::vector<QueueEntry>& queue);

private:
    void ReadEnded();

    const std::filesystem::path m_historyFile;
    const std::string m_version;
    std::mutex m_mutex;
    std::set<int64_t> m_pending;
    std::set<int64_t> m_counted;  // the last ids counted, so a late report is not counted twice
    std::map<std::pair<JobSource, JobOutcome>, uint64_t> m_jobs;
    std::array<uint64_t, kDurationBuckets.size()> m_buckets{};
    uint64_t m_durations = 0;
    double m_durationSum = 0;
    double m_mediaM2 = 0;
    uint64_t m_bytes = 0;
};
