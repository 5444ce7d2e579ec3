#pragma once

#include <ctime>

namespace platform {

// A moment as a calendar date and time of day, in UTC or in the machine's time zone (the thread-safe forms
// differ between the systems).
std::tm UtcCalendar(std::time_t seconds);
std::tm LocalCalendar(std::time_t seconds);

}  // namespace platform
