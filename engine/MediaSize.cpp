/*
 * Turns a job's dots and resolutions into media millimetres and square metres. Planned reduces a
 * layout to a count of line sets and hands it to Of.
 */
#include "engine/MediaSize.h"

#include <algorithm>

namespace {

constexpr double kMmPerInch = 25.4;

double Millimetres(double dots, uint32_t dpi) {
    // 0 dpi gives 0 on that side instead of dividing by zero.
    return dpi == 0 ? 0.0 : dots * kMmPerInch / dpi;
}

}  // namespace

MediaSize MediaSize::Of(uint32_t width, uint32_t xdpi, int32_t xCopies, uint64_t lineSets, uint32_t ydpi) {
    MediaSize m;
    // Negative X copies count as 0; e.g. width 1200 × 2 copies at 300 dpi is 2400 dots, 203.2 mm.
    m.widthMm = Millimetres(static_cast<double>(width) * std::max(xCopies, 0), xdpi);
    m.lengthMm = Millimetres(static_cast<double>(lineSets), ydpi);
    m.areaM2 = m.widthMm * m.lengthMm / 1e6;
    return m;
}

MediaSize MediaSize::Planned(uint32_t width, uint32_t height, uint32_t xdpi, uint32_t ydpi,
                             const JobLayout& layout) {
    const uint64_t copies = static_cast<uint64_t>(std::max(layout.yCopies, 0));
    const uint64_t spacing = static_cast<uint64_t>(std::max(layout.ySpacing, 0));
    // E.g. 3 Y copies of 1000 lines with spacing 50 give 3 × 1050 = 3150 line sets.
    return Of(width, xdpi, layout.xCopies, copies * (uint64_t{height} + spacing), ydpi);
}
