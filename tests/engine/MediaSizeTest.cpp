/*
 * Checks how MediaSize turns a raster's pixel counts, resolutions and copy layout into millimetres
 * and square metres, both for a whole planned job and for the part a JobRecord has sent so far. Y
 * copies each add their spacing after them, while X spacing adds no width.
 */
#include <gtest/gtest.h>

#include "engine/JobRecord.h"
#include "engine/MediaSize.h"

TEST(MediaSizeTest, TheHeaderAndTheLayoutGiveTheMedia) {
    // A resolution of 0 gives 0 on that side rather than a division, and the area is width times
    // length in mm² divided by 10⁶.
    struct Case {
        const char* what;
        uint32_t width, height, xdpi, ydpi;
        JobLayout layout;
        double widthMm, lengthMm;
    } cases[] = {
        // 7200 px at 720 dpi = 10 in; 7200 lines at 1440 dpi = 5 in.
        {"one copy", 7200, 7200, 720, 1440, {}, 254, 127},
        {"X copies widen it, X spacing does not", 7200, 7200, 720, 1440, {3, 64, 1, 0}, 762, 127},
        {"Y copies with the spacing after each", 7200, 7200, 720, 1440, {1, 0, 2, 720}, 254, 2 * 139.7},
        {"no resolution: no size on that side", 7200, 7200, 0, 1440, {}, 0, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const MediaSize m = MediaSize::Planned(c.width, c.height, c.xdpi, c.ydpi, c.layout);
        EXPECT_NEAR(m.widthMm, c.widthMm, 1e-9);
        EXPECT_NEAR(m.lengthMm, c.lengthMm, 1e-9);
        EXPECT_NEAR(m.areaM2, c.widthMm * c.lengthMm / 1e6, 1e-12);
    }
}

TEST(MediaSizeTest, ARowCoversWhatWasSentSoFar) {
    JobRecord row;
    row.job.raster = {7200, 7200, 1800, 4, 720, 1440};
    // Two copies across give 508 mm of width at every point; three copies down each take 127 mm
    // plus 720 lines at 1440 dpi (12.7 mm) of spacing.
    row.job.layout = {2, 0, 3, 720};
    row.job.copies = 3;
    const MediaSize whole = MediaSize::Planned(7200, 7200, 720, 1440, row.job.layout);
    struct Case {
        JobProgress progress;
        double lengthMm;
        uint64_t linesOfCopy;
    } cases[] = {
        {{0, 0, 0}, 0, 0},
        {{0, 3600, 0}, 63.5, 3600},
        {{1, 7200, 0}, 139.7, 7200},  // the first copy and its spacing, before the second begins
        {{1, 10800, 0}, 203.2, 3600},
        {{3, 21600, 0}, 3 * 139.7, 7200},
    };
    // 3600 lines at 1440 dpi are 63.5 mm; at 10800 lines the first copy with its spacing (139.7
    // mm) plus half the second give 203.2 mm, and LinesOfCopy counts only the 3600 lines into that
    // copy.
    for (const Case& c : cases) {
        row.progress = c.progress;
        SCOPED_TRACE(c.progress.lineSetsSent);
        EXPECT_NEAR(row.Covered().lengthMm, c.lengthMm, 1e-9);
        EXPECT_NEAR(row.Covered().widthMm, 508, 1e-9);
        EXPECT_EQ(row.LinesOfCopy(), c.linesOfCopy);
    }
    // The loop leaves the last case in place, all three copies sent, so the covered area must
    // equal the planned one.
    EXPECT_NEAR(row.Covered().areaM2, whole.areaM2, 1e-12) << "every copy sent: the planned media";
}
