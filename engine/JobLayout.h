#pragma once

#include <cstdint>

// The layout values a job was printed with: copies across the media and the bytes between them, copies of
// the job and the blank line sets after each.
struct JobLayout {
    int32_t xCopies = 1;
    int32_t xSpacing = 0;
    int32_t yCopies = 1;
    int32_t ySpacing = 0;

    bool operator==(const JobLayout&) const = default;
};
