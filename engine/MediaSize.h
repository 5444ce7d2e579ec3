#pragma once

#include <cstdint>

#include "engine/JobLayout.h"

// The media a job covers, as the shop bills it: across, the header's width times the X copies at the X
// resolution (the X spacing is the printer's margin between copies, not media); along, every line set sent,
// blank spacing line sets included, at the Y resolution. A resolution of 0 gives 0 on that side.
struct MediaSize {
    double widthMm = 0;
    double lengthMm = 0;
    double areaM2 = 0;

    // `width` pixels × `xCopies` across at `xdpi`; `lineSets` along at `ydpi`.
    static MediaSize Of(uint32_t width, uint32_t xdpi, int32_t xCopies, uint64_t lineSets, uint32_t ydpi);
    // The whole job as laid out: Y copies of `height` lines, each followed by the Y spacing.
    static MediaSize Planned(uint32_t width, uint32_t height, uint32_t xdpi, uint32_t ydpi,
                             const JobLayout& layout);

    bool operator==(const MediaSize&) const = default;
};
