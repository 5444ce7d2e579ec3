/*
 * Runs the --history command. It turns the --since and --until days into local-midnight bounds in
 * milliseconds, then lets CHistoryReport drive the reading of the history file, writing each piece
 * of report text to `out` as it comes.
 */
#include "app/HistoryCommand.h"

#include <ctime>

#include "app/HistoryReport.h"
#include "base/Utf8.h"
#include "engine/JobHistory.h"
#include "platform/ProgramDirectory.h"

int64_t CHistoryCommand::LocalDayStartMs(std::chrono::year_month_day day) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(day.year()) - 1900;
    tm.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    tm.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
    tm.tm_isdst = -1;  // whatever daylight saving time says that day
    // mktime gives seconds since the epoch for that local time; multiplying by 1000 gives
    // milliseconds.
    return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

int CHistoryCommand::Run(std::FILE* out, std::FILE* err) const {
    const CommandLine& cl = m_commandLine;
    const std::filesystem::path home = cl.home.empty() ? platform::ProgramDirectory() : cl.home;
    CJobHistory::Query query;
    if (cl.historySince) query.sinceMs = LocalDayStartMs(*cl.historySince);
    if (cl.historyUntil)  // the whole day: up to the next one's midnight
        query.untilMs = LocalDayStartMs(std::chrono::sys_days(*cl.historyUntil) + std::chrono::days(1));
    const std::filesystem::path file = home / CJobHistory::kFileName;
    std::string error;
    const CHistoryReport::Format format =
        cl.historyFormat == CommandLine::HistoryFormat::Csv    ? CHistoryReport::Format::Csv
        : cl.historyFormat == CommandLine::HistoryFormat::Json ? CHistoryReport::Format::Json
                                                               : CHistoryReport::Format::Terminal;
    // `wrote` separates a history that failed before any output (status 2) from one that failed
    // part-way through (status 1); `out` is flushed either way before the error is printed.
    bool wrote = false;
    const bool read = CHistoryReport::Write(
        format,
        [&](const std::function<bool(const JobRecord&)>& each) {
            return CJobHistory::ReadEach(file, query, each, error);
        },
        [&](std::string_view piece) {
            wrote = true;
            std::fwrite(piece.data(), 1, piece.size(), out);
        });
    std::fflush(out);
    if (read) return 0;
    std::fprintf(err, "Tessarin: %s\n", EscapeControlCharacters(error).c_str());
    // A history that went bad half-way has written part of its report: that is no clean end either.
    return wrote ? 1 : 2;
}
