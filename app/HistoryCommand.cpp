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
    return static_cast<int64_t>(std::mktime(&tm)) * 1000;
}

int CHistoryCommand::Run(std::FILE* out, std::FILE* err) const {
    const CommandLine& cl = m_commandLine;
    const std::filesystem::path home = cl.home.empty() ? platform::ProgramDirectory() : cl.home;
    CJobHistory::Query query;
    if (cl.historySince) query.sinceMs = LocalDayStartMs(*cl.historySince);
    if (cl.historyUntil)  // the whole day: up to the next one's midnight
        query.untilMs = LocalDayStartMs(std::chrono::sys_days(*cl.historyUntil) + std::chrono::days(1));
    std::string error;
    const auto rows = CJobHistory::Read(home / CJobHistory::kFileName, query, error);
    if (!rows) {
        std::fprintf(err, "Tessarin: %s\n", EscapeControlCharacters(error).c_str());
        return 2;
    }
    const CHistoryReport report(*rows);
    const std::string text = cl.historyFormat == CommandLine::HistoryFormat::Csv    ? report.Csv()
                             : cl.historyFormat == CommandLine::HistoryFormat::Json ? report.Json()
                                                                                    : report.Terminal();
    std::fwrite(text.data(), 1, text.size(), out);
    std::fflush(out);
    return 0;
}
