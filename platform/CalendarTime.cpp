#include "platform/CalendarTime.h"

namespace platform {

// The C library's reentrant forms differ: POSIX has localtime_r, the Windows runtime localtime_s with its
// arguments the other way round and an error code for a result.
bool LocalTime(std::time_t moment, std::tm& fields) {
#ifdef _WIN32
    return ::localtime_s(&fields, &moment) == 0;
#else
    return ::localtime_r(&moment, &fields) != nullptr;
#endif
}

bool UtcTime(std::time_t moment, std::tm& fields) {
#ifdef _WIN32
    return ::gmtime_s(&fields, &moment) == 0;
#else
    return ::gmtime_r(&moment, &fields) != nullptr;
#endif
}

}  // namespace platform
