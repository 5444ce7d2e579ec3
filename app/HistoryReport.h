#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/JobRecord.h"

// The job history written out: for a person at a terminal (one line a job, then the totals, times in local
// time), as CSV (RFC 4180: CRLF line ends, quoted where needed) or as JSON for other programs (times in
// UTC, ISO 8601). Every form is written row by row as the rows are read, so its memory does not grow with
// the history.
class CHistoryReport {
public:
    enum class Format { Terminal, Csv, Json };
    // Hands the rows, oldest first, one at a time to the function given until it returns false; false
    // when they cannot be read. Called again for a second pass where a form needs one (the terminal's
    // column widths).
    using Rows = std::function<bool(const std::function<bool(const JobRecord&)>&)>;
    using Sink = std::function<void(std::string_view)>;

    struct Totals {
        int jobs = 0;
        int printed = 0;
        int failed = 0;
        int cancelled = 0;
        int interrupted = 0;
        int printing = 0;          // rows still open: a service running now
        double mediaM2 = 0;        // every job's media, whatever its end
        double printingHours = 0;  // from each job's first line to its end

        void Add(const JobRecord& row);
    };

    // The report of the rows in `format`, piece by piece to `out`. False when the rows could not be read:
    // nothing was written when they could not be read at all.
    static bool Write(Format format, const Rows& rows, const Sink& out);

    explicit CHistoryReport(std::vector<JobRecord> rows) : m_rows(std::move(rows)) {}

    Totals Sum() const;
    std::string Text(Format format) const;
    std::string Terminal() const { return Text(Format::Terminal); }
    std::string Csv() const { return Text(Format::Csv); }
    std::string Json() const { return Text(Format::Json); }

private:
    std::vector<JobRecord> m_rows;
};
