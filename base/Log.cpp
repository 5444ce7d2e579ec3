/*
 * Writes leveled log lines and keeps the threshold that decides which levels get written. The
 * threshold is one atomic integer shared by LogEnabled, LogThreshold and SetLogThreshold. It stays
 * negative until its first read, which fills it from the level variable in the environment, or
 * with debug. LogLine formats the message into a fixed buffer. FormatLine then puts the journal
 * priority, or the local time and level, in front and escapes control characters, and the line
 * with its '\n' goes to platform::DebugOutput in one call.
 */
#include "base/Log.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/TimeText.h"
#include "base/Utf8.h"
#include "platform/DebugOutput.h"

namespace log_detail {

std::atomic<int> g_threshold{-1};

int InitialThreshold() {
    const char* named = std::getenv(kLogLevelVariable);
    const std::optional<LogLevel> level = named ? LogLevelFromName(named) : std::nullopt;
    int expected = -1;
    // The exchange stores only while the value is still -1, so a level already set by
    // SetLogThreshold, or by another thread racing here, is kept and returned. An unset variable
    // or an unknown word gives debug; "Warning" gives 4.
    g_threshold.compare_exchange_strong(expected, static_cast<int>(level.value_or(LogLevel::Debug)));
    return g_threshold.load(std::memory_order_relaxed);
}

}  // namespace log_detail

namespace {

constexpr int kLineBufferSize = 4096;

constexpr LogLevel kLevels[] = {LogLevel::Error, LogLevel::Warning, LogLevel::Notice, LogLevel::Info,
                                LogLevel::Debug};

bool EqualIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // Only `a` is folded to lower case, so `b` must already be lower case, as the names from
        // LogLevelName are.
        const char c = a[i] >= 'A' && a[i] <= 'Z' ? static_cast<char>(a[i] - 'A' + 'a') : a[i];
        if (c != b[i]) return false;
    }
    return true;
}

// The line without its end into `buffer`, the length returned; room for the line end is kept.
size_t FormatLine(char* buffer, size_t size, LogLevel level, bool journal,
                  std::chrono::system_clock::time_point when, std::string_view message) {
    const size_t prefix = FormatLogPrefix(buffer, size - 1, level, journal, when);
    // The prefix length is where the escaped message continues.
    return AppendEscapedControlCharacters(buffer, size - 1, prefix, message);
}

}  // namespace

std::string_view LogLevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Error:
            return "error";
        case LogLevel::Warning:
            return "warning";
        case LogLevel::Notice:
            return "notice";
        case LogLevel::Info:
            return "info";
        case LogLevel::Debug:
            return "debug";
    }
    // Reached only for a value outside the five levels, such as one cast from 2.
    return "debug";
}

std::optional<LogLevel> LogLevelFromName(std::string_view name) {
    for (LogLevel level : kLevels)
        if (EqualIgnoringCase(name, LogLevelName(level))) return level;
    return std::nullopt;
}

std::string_view LogLevelNames() {
    return "error, warning, notice, info or debug";
}

void SetLogThreshold(LogLevel level) {
    log_detail::g_threshold.store(static_cast<int>(level), std::memory_order_relaxed);
}

LogLevel LogThreshold() {
    const int threshold = log_detail::g_threshold.load(std::memory_order_relaxed);
    return static_cast<LogLevel>(threshold < 0 ? log_detail::InitialThreshold() : threshold);
}

size_t FormatLogPrefix(char* buffer, size_t size, LogLevel level, bool journal,
                       std::chrono::system_clock::time_point when) {
    // With no room even for the terminator, nothing is written.
    if (size == 0) return 0;
    int n = 0;
    if (journal) {
        n = std::snprintf(buffer, size, "<%d>", static_cast<int>(level));
    } else {
        using namespace std::chrono;
        const std::string stamp = IsoLocalMs(duration_cast<milliseconds>(when.time_since_epoch()).count());
        const std::string_view name = LogLevelName(level);
        n = std::snprintf(buffer, size, "%s %.*s: ", stamp.c_str(), static_cast<int>(name.size()),
                          name.data());
    }
    if (n < 0) return 0;
    // snprintf reports the length it wanted, not what fit. A 40-character prefix in a 20-byte
    // buffer holds 19 characters and the terminator, so 19 is returned.
    return static_cast<size_t>(n) < size ? static_cast<size_t>(n) : size - 1;
}

std::string FormatLogLine(LogLevel level, bool journal, std::chrono::system_clock::time_point when,
                          std::string_view message) {
    char buffer[kLineBufferSize];
    const size_t length = FormatLine(buffer, sizeof buffer, level, journal, when, message);
    return std::string(buffer, length) + "\n";
}

// At Notice, "a\n\nb" gives "<5>a\n<5>b\n": the empty line is dropped and a last line without '\n'
// gets one.
std::string JournalLines(LogLevel level, std::string_view text) {
    std::string marked;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        if (!line.empty())
            marked += "<" + std::to_string(static_cast<int>(level)) + ">" + std::string(line) + "\n";
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return marked;
}

void LogLine(LogLevel level, const char* format, ...) {
    if (!LogEnabled(level)) return;
    char message[kLineBufferSize];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(message, sizeof message, format, args);
    va_end(args);
    if (n < 0) return;
    // n is the full length vsnprintf wanted. A 5000-character message was cut to 4095, and that is
    // the length kept.
    const size_t messageLength =
        static_cast<size_t>(n) < sizeof message ? static_cast<size_t>(n) : sizeof message - 1;
    char line[kLineBufferSize];
    size_t length = FormatLine(line, sizeof line, level, platform::DebugOutputIsJournal(),
                               std::chrono::system_clock::now(), std::string_view(message, messageLength));
    // The byte FormatLine left free takes the line end; no terminator is needed, since the view
    // carries the length.
    line[length++] = '\n';
    platform::DebugOutput(std::string_view(line, length));
}
