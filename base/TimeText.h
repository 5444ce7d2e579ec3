#pragma once

// Moments as text, from milliseconds since the epoch (negative ones before it): the one place the programs
// turn times into words, so every output writes them alike.

#include <cstdint>
#include <string>

// strftime's format on the UTC calendar: UtcText(ms, "%Y%m%d-%H%M%S") is "20261213-100102".
std::string UtcText(int64_t ms, const char* format);
// The same on the machine's local calendar.
std::string LocalText(int64_t ms, const char* format);
// "2026-12-13T10:01:02.345Z".
std::string IsoUtcMs(int64_t ms);
// "2026-12-13T11:01:02.345+0100": local, with the milliseconds and the zone's offset.
std::string IsoLocalMs(int64_t ms);
