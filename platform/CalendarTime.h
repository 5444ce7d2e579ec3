#pragma once

#include <ctime>

namespace platform {

// The calendar fields of a moment, in the machine's local time or in UTC, without the shared buffer of
// std::localtime and std::gmtime (threads log and stamp at once). False when the moment cannot be told.
bool LocalTime(std::time_t moment, std::tm& fields);
bool UtcTime(std::time_t moment, std::tm& fields);

}  // namespace platform
