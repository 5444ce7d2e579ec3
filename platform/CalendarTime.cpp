/*
 * Converts a time_t into a calendar time in UTC or local time, using each system's reentrant call:
 * gmtime_s and localtime_s on Windows, gmtime_r and localtime_r elsewhere.
 */
#include "platform/CalendarTime.h"

namespace platform {

std::tm UtcCalendar(std::time_t seconds) {
    std::tm tm{};
#ifdef _WIN32
    gmtime_s(&tm, &seconds);
#else
    gmtime_r(&seconds, &tm);
#endif
    return tm;
}

std::tm LocalCalendar(std::time_t seconds) {
    std::tm tm{};
#ifdef _WIN32
    localtime_s(&tm, &seconds);
#else
    localtime_r(&seconds, &tm);
#endif
    return tm;
}

}  // namespace platform
