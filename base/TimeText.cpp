/*
 * Turns a count of milliseconds since the epoch into calendar text, in UTC or local time, through
 * the platform's calendar conversion and strftime. Each function first splits the count into whole
 * seconds and milliseconds, so times before the epoch come out right too.
 */
#include "base/TimeText.h"

#include <cstdio>
#include <ctime>

#include "platform/CalendarTime.h"

namespace {

// Whole seconds rounded down and the milliseconds after them, also before the epoch.
struct Split {
    std::time_t seconds;
    int ms;
};
Split SplitMs(int64_t ms) {
    int64_t seconds = ms / 1000;
    int64_t rest = ms % 1000;
    // Division truncates toward zero, so a negative rest borrows a second: -1 ms gives -1 s and
    // 999 ms.
    if (rest < 0) {
        --seconds;
        rest += 1000;
    }
    return {static_cast<std::time_t>(seconds), static_cast<int>(rest)};
}

std::string Format(const std::tm& tm, const char* format) {
    char buffer[96];
    // strftime returns 0 when the text does not fit in 96 bytes, which gives an empty string.
    const size_t n = std::strftime(buffer, sizeof buffer, format, &tm);
    return std::string(buffer, n);
}

}  // namespace

std::string UtcText(int64_t ms, const char* format) {
    return Format(platform::UtcCalendar(SplitMs(ms).seconds), format);
}

std::string LocalText(int64_t ms, const char* format) {
    return Format(platform::LocalCalendar(SplitMs(ms).seconds), format);
}

std::string IsoUtcMs(int64_t ms) {
    const Split split = SplitMs(ms);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03dZ", split.ms);
    return Format(platform::UtcCalendar(split.seconds), "%Y-%m-%dT%H:%M:%S") + millis;
}

std::string IsoLocalMs(int64_t ms) {
    const Split split = SplitMs(ms);
    const std::tm tm = platform::LocalCalendar(split.seconds);
    char millis[8];
    std::snprintf(millis, sizeof millis, ".%03d", split.ms);
    return Format(tm, "%Y-%m-%dT%H:%M:%S") + millis + Format(tm, "%z");
}
