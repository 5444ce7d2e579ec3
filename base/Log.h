#pragma once

// The levels of what the programs write beside their trace, numbered as the syslog priorities the journal
// reads, and the threshold below which nothing is written.
//
//   LogLine(LogLevel::Warning, "job %lld ended: failed", id);
//
// The trace (base/Trace.h) is the debug level. A leveled line is written as one piece, so it never tears:
// in the journal it begins with its priority ("<4>job ..."); elsewhere with the local time and the level
// ("2026-12-13T10:01:02.345+0100 warning: job ...").

#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/PrintfFormat.h"

enum class LogLevel { Error = 3, Warning = 4, Notice = 5, Info = 6, Debug = 7 };

// "error", "warning", "notice", "info", "debug".
std::string_view LogLevelName(LogLevel level);
// The level of one of those words, in any case; nothing for another word.
std::optional<LogLevel> LogLevelFromName(std::string_view name);
// The words, for messages that list them: "error, warning, notice, info or debug".
std::string_view LogLevelNames();

// The variable through which a program hands its level to the printer library it loads: a library built
// on this layer holds a copy of the threshold of its own, which starts from the variable.
inline constexpr const char* kLogLevelVariable = "TESSARIN_LOG_LEVEL";

namespace log_detail {
extern std::atomic<int> g_threshold;  // -1 until first read
int InitialThreshold();
}  // namespace log_detail

// True when lines of the level are written. From TESSARIN_LOG_LEVEL, else debug, until a program says
// otherwise, so that the window program and the tests keep the whole trace.
inline bool LogEnabled(LogLevel level) {
    int threshold = log_detail::g_threshold.load(std::memory_order_relaxed);
    if (threshold < 0) [[unlikely]]
        threshold = log_detail::InitialThreshold();
    return static_cast<int>(level) <= threshold;
}
void SetLogThreshold(LogLevel level);
LogLevel LogThreshold();

// One line of the level, when it is enabled, cut at 4096 characters. Control characters in the message
// are written as \xNN (EscapeControlCharacters), so a file or job name cannot forge a line of its own.
void LogLine(LogLevel level, const char* format, ...) TESSARIN_PRINTF_FORMAT(2, 3);

// The start of a line of the level: "<6>" for the journal, else "2026-12-13T10:01:02.345+0000 info: " in
// the local time. Written into `buffer`; the length, cut to the buffer.
size_t FormatLogPrefix(char* buffer, size_t size, LogLevel level, bool journal,
                       std::chrono::system_clock::time_point when);
// The text for a stream the journal reads, written by other means than LogLine: each of its lines with the
// priority in front ("<5>listening\n"), empty lines left out (they only space a terminal's output).
std::string JournalLines(LogLevel level, std::string_view text);

// A whole line as LogLine writes it.
std::string FormatLogLine(LogLevel level, bool journal, std::chrono::system_clock::time_point when,
                          std::string_view message);
