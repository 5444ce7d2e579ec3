#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/JobRecord.h"

// The job history written out: for a person at a terminal (one line a job, then the totals, times in local
// time), as CSV (RFC 4180: CRLF line ends, quoted where needed) or as JSON for other programs (times in
// UTC, ISO 8601).
class CHistoryReport {
public:
    struct Totals {
        int jobs = 0;
        int printed = 0;
        int failed = 0;
        int cancelled = 0;
        int interrupted = 0;
        int printing = 0;          // rows still open: a service running now
        double mediaM2 = 0;        // every job's media, whatever its end
        double printingHours = 0;  // from each job's first line to its end
    };

    explicit CHistoryReport(std::vector<JobRecord> rows) : m_rows(std::move(rows)) {}

    Totals Sum() const;
    std::string Terminal() const;
    std::string Csv() const;
    std::string Json() const;

private:
    std::vector<JobRecord> m_rows;
};
