/*
 * Tests the preview pipeline. PreviewPixel and PlaneOrderFor turn four plane ink bytes into a
 * screen colour, and PlanPreview derives a sampling step, picture size and source lines from a job
 * header and a view width. MakePreview reads only the sampled bytes of a job file and writes a
 * 24-bit BMP beside it through CBmpFile, while PreviewOfLines builds the same picture from lines
 * held in memory. JobsWithoutPreview lists the job files still lacking a picture. Expected,
 * computed straight from the file bytes, is the reference each written pixel is compared against.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/PreviewColor.h"
#include "engine/BmpFile.h"
#include "engine/RipFile.h"
#include "support/JobFiles.h"
#include "support/TestSupport.h"

using testsupport::EntryNames;
using testsupport::JobBytes;
using testsupport::TempDir;

namespace {

constexpr Rgb kWhite{255, 255, 255}, kBlack{0, 0, 0}, kCyan{0, 255, 255}, kMagenta{255, 0, 255},
    kYellow{255, 255, 0};

// Takes width first and fills in both resolutions, which PlanPreview refuses when either is zero.
RipHead JobHead(uint32_t width, uint32_t byteperline, uint32_t height, uint32_t xdpi, uint32_t ydpi) {
    RipHead h = testsupport::TestHead(byteperline, height, width);
    h.xdpi = xdpi;
    h.ydpi = ydpi;
    return h;
}

// The colour of byte `at` of the four plane rows that begin at line `line` of a job of `planes` planes, taken
// straight from the job's bytes; past the end of the file there is no ink.
Rgb Expected(const std::string& job, uint32_t byteperline, uint32_t planes, uint64_t line, uint64_t at,
             int ripColor) {
    std::array<uint8_t, 4> ink{};
    for (uint32_t p = 0; p < 4; ++p) {
        const uint64_t offset = 48 + uint64_t{byteperline} * (planes * line + p) + at;
        ink[p] = offset < job.size() ? static_cast<uint8_t>(job[offset]) : 0;
    }
    return PreviewPixel(ink, PlaneOrderFor(ripColor));
}

uint32_t Le32(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    // Little-endian: the byte at at + 3 is shifted in first, so it ends up most significant.
    for (int i = 3; i >= 0; --i) v = v << 8 | static_cast<uint8_t>(bytes[at + i]);
    return v;
}
uint16_t Le16(const std::string& bytes, size_t at) {
    return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}

// Overwrites one little-endian 32-bit field of an encoded BMP, used to build the malformed
// headers.
void PutLe32(std::vector<uint8_t>& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Every pixel differs, red by column and green by row, and for the sizes used here no channel
// passes 255, so a swapped row, column or channel in a round trip shows.
CBmpFile Gradient(uint32_t width, uint32_t height) {
    CBmpFile picture(width, height);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x)
            picture.Set(x, y,
                        Rgb{static_cast<uint8_t>(x * 40 + 1), static_cast<uint8_t>(y * 50 + 2),
                            static_cast<uint8_t>(x * 7 + y * 11 + 3)});
    return picture;
}

}  // namespace

// ---- colours ----

TEST(PreviewColorTest, InkAmountsGiveTheScreenColour) {
    // Each channel is 255 minus black and minus its ink scaled by what black leaves: for C 255, M
    // 100, K 200, black leaves 55, so magenta adds 100 × 55 ÷ 255 = 21 and green is 255 − (21 +
    // 200) = 34.
    struct Case {
        const char* what;
        int c, m, y, k;
        Rgb rgb;
    } cases[] = {
        {"no ink is white", 0, 0, 0, 0, kWhite},
        {"full black is black", 0, 0, 0, 255, kBlack},
        {"black covers any colour", 255, 90, 10, 255, kBlack},
        {"cyan alone", 255, 0, 0, 0, kCyan},
        {"magenta alone", 0, 255, 0, 0, kMagenta},
        {"yellow alone", 0, 0, 255, 0, kYellow},
        // 128 × 127 ÷ 255 = 63.75: integer division truncates, so red is 255 − (63 + 128)
        {"half cyan over half black", 128, 0, 0, 128, {64, 127, 127}},
        {"colour under black is scaled by what black leaves", 255, 100, 0, 200, {0, 34, 55}},
    };
    for (const Case& c : cases) EXPECT_EQ(PreviewPixel(c.c, c.m, c.y, c.k), c.rgb) << c.what;
}

TEST(PreviewColorTest, RipColorNamesThePlaneOrder) {
    // The colour of a pixel whose plane p alone carries full ink, for p = 0..3.
    struct Case {
        int ripColor;
        std::array<Rgb, 4> planeAlone;
    } cases[] = {
        {0, {kYellow, kMagenta, kCyan, kBlack}},
        {1, {kBlack, kCyan, kMagenta, kYellow}},
        {2, {kCyan, kMagenta, kYellow, kBlack}},
        {7, {kBlack, kCyan, kMagenta, kYellow}},  // unknown values take the default
        {-1, {kBlack, kCyan, kMagenta, kYellow}},
    };
    for (const Case& c : cases) {
        for (int p = 0; p < 4; ++p) {
            std::array<uint8_t, 4> ink{};
            // Only plane p carries ink, so the colour names the ink that plane stands for.
            ink[p] = 255;
            EXPECT_EQ(PreviewPixel(ink, PlaneOrderFor(c.ripColor)), c.planeAlone[p])
                << "RIPCOLOR " << c.ripColor << ", plane " << p;
        }
    }
}

// ---- geometry ----

TEST(PreviewGeometryTest, StepFollowsTheViewWidth) {
    // The step is the job width divided by the view width, rounded down, plus 5: 10000 ÷ 1000 + 5
    // = 15 and 999 ÷ 1000 + 5 = 5. A view of 0 or less falls back to a default that gives the same
    // 15 as 1000 here, and the result is 64-bit because 4294967295 ÷ 1 + 5 no longer fits in 32
    // bits.
    struct Case {
        uint32_t jobWidth;
        int viewWidth;
        uint64_t step;
    } cases[] = {
        {10000, 1000, 15},
        {10000, 0, 15},  // no window shown yet: the default width
        {10000, -20, 15},
        {999, 1000, 5},
        {0, 1000, 5},
        {10000, 1, 10005},
        {std::numeric_limits<uint32_t>::max(), 1, 4294967300ull},  // past 32 bits
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRipFile::PreviewStep(c.jobWidth, c.viewWidth), c.step)
            << c.jobWidth << " in " << c.viewWidth;

    // At equal resolutions columns and rows are width and height divided by the step: 10000 ÷ 15 =
    // 666 and 20000 ÷ 15 = 1333.
    RipHead head = JobHead(10000, 10000, 20000, 720, 720);
    head.bit = 8;
    PreviewResult plan = CRipFile::PlanPreview(head, 1000);
    ASSERT_TRUE(plan) << plan.Reason();
    EXPECT_EQ(plan.geometry.width, 666u);
    EXPECT_EQ(plan.geometry.height, 1333u);
}

TEST(PreviewGeometryTest, PictureIsAlwaysNarrowerThanTheView) {
    // The step always exceeds width ÷ view, so width ÷ step stays below the view. Widths grow by
    // half each turn from 5 to under 200000, and plans that fail, such as a width 5 in a view 3
    // with step 6 and no whole column, are skipped.
    for (int view : {3, 7, 640, 1000, 1920}) {
        for (uint32_t width = 5; width < 200000; width = width * 3 / 2 + 1) {
            RipHead head = JobHead(width, width, 720, 720, 720);
            PreviewResult plan = CRipFile::PlanPreview(head, view);
            if (plan) {
                EXPECT_LT(plan.geometry.width, static_cast<uint32_t>(view)) << width << " in " << view;
            }
        }
    }
}

TEST(PreviewGeometryTest, RowsFollowTheResolutions) {
    // Rows sample every step × ydpi ÷ xdpi lines and the row count is rounded down: at 720 × 1440
    // with step 10 that is every 20th line, and 2019 lines give 100 rows just as 2000 do.
    struct Case {
        const char* what;
        uint32_t height, xdpi, ydpi;
        uint32_t rows;
        uint64_t lineEvery;
    } cases[] = {
        {"720 x 1440 samples every 20th line", 2000, 720, 1440, 100, 20},
        {"1440 x 720 samples every 5th line", 2000, 1440, 720, 400, 5},
        {"720 x 1440, height not a multiple of 20", 2019, 720, 1440, 100, 20},
        {"equal resolutions sample every step-th line", 2000, 720, 720, 200, 10},
        // height × xdpi and the line products exceed 32 bits
        {"64-bit products", 200000, 100000, 100000, 20000, 10},
    };
    for (const Case& c : cases) {
        // 50 ÷ 10 + 5 = 10, and 50 ÷ 10 = 5 columns, in every case.
        RipHead head = JobHead(50, 50, c.height, c.xdpi, c.ydpi);  // step 10 in a view 10 wide
        PreviewResult plan = CRipFile::PlanPreview(head, 10);
        ASSERT_TRUE(plan) << c.what << ": " << plan.Reason();
        ASSERT_EQ(plan.geometry.step, 10u) << c.what;
        EXPECT_EQ(plan.geometry.width, 5u) << c.what;
        EXPECT_EQ(plan.geometry.height, c.rows) << c.what;
        // The first, second, eighth and last rows; the last must still sample a line inside the
        // job.
        for (uint32_t row : {0u, 1u, 7u, c.rows - 1})
            EXPECT_EQ(plan.geometry.SourceLine(row), row * c.lineEvery) << c.what << ", row " << row;
        EXPECT_LT(plan.geometry.SourceLine(c.rows - 1), c.height) << c.what;
    }
}

// ---- the written picture ----

TEST(PreviewTest, PixelsComeFromTheSampledLinesAndBytes) {
    // Both views give step 10 (50 ÷ 10 + 5 and 200 ÷ 40 + 5); at 1440 × 720 rows come every 5th of
    // 200 lines, so 40 rows, and the 2-bit job of 30 lines at equal resolutions gives 3.
    struct Case {
        const char* what;
        uint32_t width, byteperline, height, xdpi, ydpi;
        int viewWidth, ripColor;
        uint32_t columns, rows;
        uint64_t lineEvery;
    } cases[] = {
        {"720 x 1440, step 10", 50, 50, 200, 720, 1440, 10, 1, 5, 10, 20},
        {"1440 x 720, step 10", 50, 50, 200, 1440, 720, 10, 0, 5, 40, 5},
        // 2 bits a pixel: column j is byte j × 10 × 2 ÷ 8, not j × (10 × 2 ÷ 8)
        {"2 bits a pixel", 200, 50, 30, 720, 720, 40, 2, 20, 3, 10},
        {"unknown RIPCOLOR", 50, 50, 200, 720, 1440, 10, 7, 5, 10, 20},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const RipHead head = JobHead(c.width, c.byteperline, c.height, c.xdpi, c.ydpi);
        const std::string job = JobBytes(head, 4);
        testsupport::WriteFile(dir / "job.prn", job);

        // MakePreview writes the picture beside the job under the job's name plus .bmp.
        PreviewResult result = CRipFile::MakePreview(dir / "job.prn", c.viewWidth, c.ripColor);
        ASSERT_TRUE(result) << c.what << ": " << result.Reason();
        auto picture = CBmpFile::Read(dir / "job.prn.bmp");
        ASSERT_TRUE(picture) << c.what;
        ASSERT_EQ(picture->Width(), c.columns) << c.what;
        ASSERT_EQ(picture->Height(), c.rows) << c.what;
        // Bits a pixel from the header: 50 × 8 ÷ 200 = 2 in the third case, 8 in the others.
        const uint64_t bit = uint64_t{c.byteperline} * 8 / c.width;
        for (uint32_t i = 0; i < c.rows; ++i)
            for (uint32_t j = 0; j < c.columns; ++j)
                ASSERT_EQ(picture->At(j, i),
                          Expected(job, c.byteperline, 4, i * c.lineEvery, j * 10 * bit / 8, c.ripColor))
                    << c.what << ", pixel " << j << "," << i;
    }
}

// The first lines of a job held in memory give the top of the picture its file gives, as far as whole
// lines reach; a part of a line, or a header no picture can be made of, gives none.
TEST(PreviewTest, FirstLinesInMemoryGiveTheTopOfTheJobsPicture) {
    // Each line is 4 planes of 50 bytes, 200 bytes, and the whole picture has 200 ÷ 20 = 10 rows;
    // view 10 and RIPCOLOR 1 match the PreviewOfLines calls so the pixels compare.
    TempDir dir;
    const RipHead head = JobHead(50, 50, 200, 720, 1440);
    const std::string job = JobBytes(head, 4);
    testsupport::WriteFile(dir / "job.prn", job);
    ASSERT_TRUE(CRipFile::MakePreview(dir / "job.prn", 10, 1));
    const auto whole = CBmpFile::Read(dir / "job.prn.bmp");
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->Height(), 10u);
    RipHead stream = head;
    stream.color = 4;  // as a RIP sends it
    ASSERT_EQ(stream.DeriveForStream(), HeadError::None);
    // bytes(n) gives the first n bytes after the header, the form in which PreviewOfLines takes
    // the lines.
    const auto bytes = [&](uint64_t count) {
        return std::vector<uint8_t>(job.begin() + RipHead::kSize,
                                    job.begin() + static_cast<ptrdiff_t>(RipHead::kSize + count));
    };
    // 100 lines and half of the next: rows 0 to 4 sample lines 0 to 80.
    const auto top = CRipFile::PreviewOfLines(stream, bytes(100 * 200 + 100), 10, 1);
    ASSERT_TRUE(top);
    ASSERT_EQ(top->Width(), whole->Width());
    ASSERT_EQ(top->Height(), 5u);
    for (uint32_t y = 0; y < top->Height(); ++y)
        for (uint32_t x = 0; x < top->Width(); ++x)
            ASSERT_EQ(top->At(x, y), whole->At(x, y)) << x << "," << y;
    // Every line: the whole picture.
    EXPECT_EQ(CRipFile::PreviewOfLines(stream, bytes(job.size() - RipHead::kSize), 10, 1), whole);

    // 199 bytes are less than one 200-byte line and an empty vector has none, while a zero xdpi
    // refuses even 100 whole lines; each gives no picture.
    EXPECT_FALSE(CRipFile::PreviewOfLines(stream, bytes(199), 10, 1));
    EXPECT_FALSE(CRipFile::PreviewOfLines(stream, {}, 10, 1));
    RipHead flat = stream;
    flat.xdpi = 0;
    EXPECT_FALSE(CRipFile::PreviewOfLines(flat, bytes(100 * 200), 10, 1));
}

TEST(PreviewTest, ReadsOnlyTheSampledRows) {
    TempDir dir;
    // Step 1000 ÷ 100 + 5 = 15 gives 66 columns; rows come every 30th line, 1000 × 720 ÷ 21600 =
    // 33 of them.
    const RipHead head = JobHead(1000, 1000, 1000, 720, 1440);
    testsupport::WriteJob(dir / "job.prn", head, 4);
    const uint64_t fileSize = std::filesystem::file_size(dir / "job.prn");

    PreviewResult result = CRipFile::MakePreview(dir / "job.prn", 100, 1);  // step 15
    ASSERT_TRUE(result) << result.Reason();
    ASSERT_EQ(result.geometry.step, 15u);
    ASSERT_EQ(result.geometry.width, 66u);
    ASSERT_EQ(result.geometry.height, 33u);
    // The header, then four plane rows per picture row, each up to the byte of the last column.
    EXPECT_EQ(result.bytesRead, 48u + 33u * 4u * (65u * 15u + 1u));
    // The file holds 48 + 1000 × 4 × 1000 bytes; the 128880 read must be under a twentieth of
    // that.
    EXPECT_LT(result.bytesRead * 20, fileSize);
}

TEST(PreviewTest, RowsLongerThanOneReadAreReadInPieces) {
    // 600,000 bytes a row: more than the preview reads at once. xdpi = step × ydpi samples every line.
    TempDir dir;
    // Step 600000 ÷ 1000 + 5 = 605 gives 991 columns, the last at byte 990 × 605 = 598950 of each
    // plane row. With one plane, Expected takes planes 1 to 3 of line i from lines i + 1 to i + 3,
    // or from past the end of the file.
    const RipHead head = JobHead(600000, 600000, 4, 605 * 720, 720);
    const std::string job = JobBytes(head, 1);
    testsupport::WriteFile(dir / "job.prn", job);

    PreviewResult result = CRipFile::MakePreview(dir / "job.prn", 1000, 1);
    ASSERT_TRUE(result) << result.Reason();
    ASSERT_EQ(result.geometry.step, 605u);
    auto picture = CBmpFile::Read(dir / "job.prn.bmp");
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->Width(), 991u);
    ASSERT_EQ(picture->Height(), 4u);
    for (uint32_t i = 0; i < 4; ++i)
        for (uint32_t j = 0; j < 991; ++j)
            ASSERT_EQ(picture->At(j, i), Expected(job, 600000, 1, i, j * 605ull, 1)) << j << "," << i;
}

TEST(PreviewTest, FewerThanFourPlanesReadZerosPastTheEnd) {
    // xdpi = 5 × ydpi with step 5: every line is a picture row, the last one included, and the plane rows
    // missing from a line are taken from the next lines, then from past the end of the file.
    struct Case {
        uint32_t planes;
        size_t trailing;
    } cases[] = {{1, 0}, {2, 0}, {3, 0}, {3, 7}};
    for (const Case& c : cases) {
        TempDir dir;
        // Ten bytes a line and step 10 ÷ 1000 + 5 = 5 give two columns, at bytes 0 and 5, and 5 ×
        // 720 ÷ 3600 = 1 line a row.
        const RipHead head = JobHead(10, 10, 4, 3600, 720);
        const std::string job = JobBytes(head, c.planes, c.trailing);
        testsupport::WriteFile(dir / "job.prn", job);

        PreviewResult result = CRipFile::MakePreview(dir / "job.prn", 1000, 1);
        ASSERT_TRUE(result) << c.planes << " planes: " << result.Reason();
        auto picture = CBmpFile::Read(dir / "job.prn.bmp");
        ASSERT_TRUE(picture);
        ASSERT_EQ(picture->Height(), 4u);
        for (uint32_t i = 0; i < 4; ++i)
            for (uint32_t j = 0; j < 2; ++j)
                EXPECT_EQ(picture->At(j, i), Expected(job, 10, c.planes, i, j * 5, 1))
                    << c.planes << " planes, " << c.trailing << " trailing, pixel " << j << "," << i;
    }
}

TEST(PreviewTest, OffsetsBeyond4GiB) {
    // A sparse job of 5 GB: one plane of 100,000-byte rows, 50,000 lines. Only the byte at the start of
    // the last sampled line is inked; 32-bit offsets would land on a blank part of the file.
    TempDir dir;
    const RipHead head = JobHead(100000, 100000, 50000, 720, 7200);
    const uint64_t length = 48 + 100000ull * 50000;
    {
        std::ofstream out(dir / "big.prn", std::ios::binary);
        const auto bytes = head.ToBytes();
        out.write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    }
    // Growing the file fills everything after the header with zeros, which is no ink.
    std::filesystem::resize_file(dir / "big.prn", length);
    const PreviewGeometry g = CRipFile::PlanPreview(head, 1000).geometry;
    ASSERT_EQ(g.height, 47u);
    const uint64_t lastLine = g.SourceLine(g.height - 1);
    ASSERT_EQ(lastLine, 48300u);
    {
        std::fstream out(dir / "big.prn", std::ios::binary | std::ios::in | std::ios::out);
        // lastLine is 64-bit, so the offset is computed without wrapping at 32 bits.
        out.seekp(static_cast<std::streamoff>(48 + 100000 * lastLine));
        out.put('\xFF');
    }

    PreviewResult result = CRipFile::MakePreview(dir / "big.prn", 1000, 1);
    ASSERT_TRUE(result) << result.Reason();
    auto picture = CBmpFile::Read(dir / "big.prn.bmp");
    ASSERT_TRUE(picture);
    // With RIPCOLOR 1 plane 0 is black, so the one inked byte gives a black first pixel, while the
    // next column, at byte 105, and the row above stay white.
    EXPECT_EQ(picture->At(0, g.height - 1), kBlack);
    EXPECT_EQ(picture->At(1, g.height - 1), kWhite);
    EXPECT_EQ(picture->At(0, g.height - 2), kWhite);
}

TEST(PreviewTest, RefusedJobsGetNoPicture) {
    // The base job, 20 by 40 at 720 dpi in a view 1000 wide, gives step 5, 4 columns and 8 rows.
    // Width 4 gives 4 ÷ 5 = 0 columns; ydpi ten times xdpi samples every 50th line of 40; and xdpi
    // 720000 over ydpi 1 asks for 1 × 720000 ÷ 5 = 144000 rows.
    struct Case {
        const char* what;
        std::function<void(RipHead&)> change;
        uint32_t planes;
        PreviewError error;
        HeadError headError;
    } cases[] = {
        {"xdpi 0", [](RipHead& h) { h.xdpi = 0; }, 4, PreviewError::ZeroResolution, HeadError::None},
        {"ydpi 0", [](RipHead& h) { h.ydpi = 0; }, 4, PreviewError::ZeroResolution, HeadError::None},
        {"width 0", [](RipHead& h) { h.width = 0; }, 4, PreviewError::BadHead, HeadError::ZeroWidth},
        {"height 0", [](RipHead& h) { h.height = 0; }, 4, PreviewError::BadHead, HeadError::ZeroLineBytes},
        {"byteperline 0", [](RipHead& h) { h.byteperline = 0; }, 4, PreviewError::BadHead,
         HeadError::ZeroLineBytes},
        {"no raster data", [](RipHead&) {}, 0, PreviewError::BadHead, HeadError::ZeroPlanes},
        {"narrower than the step", [](RipHead& h) { h.width = h.byteperline = 4; }, 4,
         PreviewError::EmptyPicture, HeadError::None},
        {"too few lines for a row", [](RipHead& h) { h.ydpi = 10 * h.xdpi; }, 4, PreviewError::EmptyPicture,
         HeadError::None},
        {"taller than a picture may be",
         [](RipHead& h) {
             h.xdpi = 720000;
             h.ydpi = 1;
             h.height = 1;
         },
         4, PreviewError::PictureTooLarge, HeadError::None},
    };
    for (const Case& c : cases) {
        TempDir dir;
        RipHead head = JobHead(20, 20, 40, 720, 720);
        c.change(head);
        testsupport::WriteJob(dir / "job.prn", head, c.planes);

        PreviewResult result = CRipFile::MakePreview(dir / "job.prn", 1000, 1);
        EXPECT_EQ(result.error, c.error) << c.what;
        EXPECT_EQ(result.headError, c.headError) << c.what;
        EXPECT_FALSE(result.Reason().empty()) << c.what;
        // A refused job leaves neither a picture nor any other file beside it.
        EXPECT_EQ(EntryNames(dir.Path()), std::vector<std::string>{"job.prn"}) << c.what;
    }

    TempDir dir;
    // Ten bytes cannot hold the 48-byte header.
    testsupport::WriteFile(dir / "short.prn", "0123456789");
    EXPECT_EQ(CRipFile::MakePreview(dir / "short.prn", 1000, 1).headError, HeadError::TooShort);
    // A missing file is a bad head that could not be opened, and creates nothing.
    PreviewResult missing = CRipFile::MakePreview(dir / "missing.prn", 1000, 1);
    EXPECT_EQ(missing.error, PreviewError::BadHead);
    EXPECT_EQ(missing.headError, HeadError::CannotOpen);
    EXPECT_EQ(EntryNames(dir.Path()), std::vector<std::string>{"short.prn"});
}

TEST(PreviewTest, PictureLiesBesideTheJobUnderItsFullName) {
    // The name keeps every dot and the case of the extension and simply gains .bmp.
    EXPECT_EQ(CRipFile::PreviewPath("/jobs/job.prn"), "/jobs/job.prn.bmp");
    EXPECT_EQ(CRipFile::PreviewPath("banner.v2.PRT"), "banner.v2.PRT.bmp");

    TempDir dir;
    // Step 40 ÷ 1000 + 5 = 5 gives 8 by 8 at equal resolutions.
    const RipHead head = JobHead(40, 40, 40, 720, 720);
    testsupport::WriteJob(dir / "job.prn", head, 4);
    testsupport::WriteFile(dir / "job.prn.bmp", "a stale picture");  // replaced, not kept

    PreviewResult result = CRipFile::MakePreview(dir / "job.prn", 1000, 1);
    ASSERT_TRUE(result) << result.Reason();
    EXPECT_EQ(EntryNames(dir.Path()), (std::vector<std::string>{"job.prn", "job.prn.bmp"}));
    auto picture = CBmpFile::Read(dir / "job.prn.bmp");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->Width(), 8u);
    EXPECT_EQ(picture->Height(), 8u);
}

TEST(PreviewTest, JobsWithoutPreviewAreTheJobFilesLackingTheirPictureByExactName) {
    TempDir dir;
    for (const char* name : {"a.prn", "a.prn.bmp", "b.prt", "C.PRN", "job.prn", "JOB.PRN.BMP", "notes.txt",
                             "e.prn", "picture.bmp"})
        testsupport::WriteFile(dir / name, "x");
    std::filesystem::create_directory(dir / "folder.prn");  // a folder is no job
    std::filesystem::create_directory(dir / "e.prn.bmp");   // nor a picture

    // Jobs are matched by .prn or .prt in any case, but the picture must be a file with exactly
    // the job's name plus .bmp: JOB.PRN.BMP does not count for job.prn, nor the folder e.prn.bmp
    // for e.prn. The list comes back in byte order, upper case first.
    std::vector<std::filesystem::path> expected;
    for (const char* name : {"C.PRN", "b.prt", "e.prn", "job.prn"}) expected.push_back(dir / name);
    EXPECT_EQ(CRipFile::JobsWithoutPreview(dir.Path()), expected);
    EXPECT_TRUE(CRipFile::JobsWithoutPreview(dir / "missing").empty());
}

TEST(PreviewTest, UnwritablePictureIsReported) {
    TempDir dir;
    testsupport::WriteJob(dir / "job.prn", JobHead(40, 40, 40, 720, 720), 4);
    // A folder where the picture goes makes the write fail; the folder is kept and nothing else is
    // left.
    std::filesystem::create_directory(dir / "job.prn.bmp");

    PreviewResult result = CRipFile::MakePreview(dir / "job.prn", 1000, 1);
    EXPECT_EQ(result.error, PreviewError::WriteFailed);
    EXPECT_EQ(EntryNames(dir.Path()),
              (std::vector<std::string>{"job.prn", "job.prn.bmp"}));  // no temporary left
}

// ---- BMP files ----

TEST(BmpFileTest, WritesA24BitBottomUpFileWithPaddedRows) {
    TempDir dir;
    // The file is the 14-byte file header, the 40-byte info header and 2 rows of 12 bytes, 78 in
    // all.
    CBmpFile picture(3, 2);  // 9 bytes of pixels a row, padded to 12
    picture.Set(0, 0, {1, 2, 3});
    picture.Set(2, 0, {4, 5, 6});
    picture.Set(0, 1, {7, 8, 9});
    picture.Set(2, 1, {10, 11, 12});
    ASSERT_TRUE(picture.Write(dir / "p.bmp"));
    const std::string f = testsupport::ReadFile(dir / "p.bmp");

    ASSERT_EQ(f.size(), 54u + 2 * 12);
    EXPECT_EQ(f.substr(0, 2), "BM");
    EXPECT_EQ(Le32(f, 2), 78u);  // file size
    EXPECT_EQ(Le32(f, 6), 0u);
    EXPECT_EQ(Le32(f, 10), 54u);  // pixel offset
    EXPECT_EQ(Le32(f, 14), 40u);  // BITMAPINFOHEADER
    EXPECT_EQ(Le32(f, 18), 3u);
    EXPECT_EQ(Le32(f, 22), 2u);  // positive: bottom-up
    // One plane and 24 bits a pixel.
    EXPECT_EQ(Le16(f, 26), 1u);
    EXPECT_EQ(Le16(f, 28), 24u);
    EXPECT_EQ(Le32(f, 30), 0u);  // BI_RGB
    // The size of the pixel data, 2 rows of 12 bytes.
    EXPECT_EQ(Le32(f, 34), 24u);
    // The bottom row first, blue-green-red, then three bytes of padding; then the top row.
    EXPECT_EQ(f.substr(54, 12), std::string("\x09\x08\x07\0\0\0\x0C\x0B\x0A\0\0\0", 12));
    EXPECT_EQ(f.substr(66, 12), std::string("\x03\x02\x01\0\0\0\x06\x05\x04\0\0\0", 12));

    auto back = CBmpFile::Read(dir / "p.bmp");
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, picture);
}

TEST(BmpFileTest, RoundTripsEveryRowPadding) {
    TempDir dir;
    // Widths 1 to 6 hold 3, 6, 9, 12, 15 and 18 bytes of pixels, rounded up to multiples of 4; the
    // same name is rewritten for each width.
    const uint64_t strides[] = {4, 8, 12, 12, 16, 20};
    for (uint32_t width = 1; width <= 6; ++width) {
        const CBmpFile picture = Gradient(width, 3);
        EXPECT_EQ(CBmpFile::RowStride(width), strides[width - 1]);
        ASSERT_TRUE(picture.Write(dir / "p.bmp"));
        EXPECT_EQ(std::filesystem::file_size(dir / "p.bmp"), 54 + 3 * strides[width - 1]) << width;
        auto back = CBmpFile::Read(dir / "p.bmp");
        ASSERT_TRUE(back) << width;
        EXPECT_EQ(*back, picture) << width;
    }
}

TEST(BmpFileTest, ReadsTopDownFiles) {
    const CBmpFile picture = Gradient(3, 2);
    std::vector<uint8_t> bytes = picture.Encode();
    // A negative height marks a top-down file; swapping the two 12-byte rows at 54 and 66 puts the
    // top row first, so decoding must give the same picture.
    PutLe32(bytes, 22, static_cast<uint32_t>(-2));
    std::swap_ranges(bytes.begin() + 54, bytes.begin() + 66, bytes.begin() + 66);
    auto back = CBmpFile::Decode(bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, picture);
}

TEST(BmpFileTest, RefusesWhatItCannotRead) {
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
    } cases[] = {
        {"not BM", [](auto& b) { b[0] = 'X'; }},
        {"32 bits a pixel", [](auto& b) { b[28] = 32; }},
        {"compressed", [](auto& b) { PutLe32(b, 30, 1); }},
        {"core header of 12 bytes", [](auto& b) { PutLe32(b, 14, 12); }},
        {"width 0", [](auto& b) { PutLe32(b, 18, 0); }},
        {"negative width", [](auto& b) { PutLe32(b, 18, static_cast<uint32_t>(-3)); }},
        {"height 0", [](auto& b) { PutLe32(b, 22, 0); }},
        {"height INT32_MIN", [](auto& b) { PutLe32(b, 22, 0x80000000u); }},
        {"wider than the bound", [](auto& b) { PutLe32(b, 18, CBmpFile::kMaxSide + 1); }},
        {"pixel offset inside the header", [](auto& b) { PutLe32(b, 10, 20); }},
        {"pixel offset past the end", [](auto& b) { PutLe32(b, 10, 1000); }},
        {"pixels cut short", [](auto& b) { b.pop_back(); }},
        {"header cut short", [](auto& b) { b.resize(53); }},
        {"empty", [](auto& b) { b.clear(); }},
    };
    // Each case damages a valid 78-byte encoding of a 3 by 2 picture in one field or in its
    // length; both Decode and Read from a file must refuse it.
    TempDir dir;
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = Gradient(3, 2).Encode();
        c.change(bytes);
        EXPECT_FALSE(CBmpFile::Decode(bytes)) << c.what;
        testsupport::WriteFile(dir / "p.bmp", std::string(bytes.begin(), bytes.end()));
        EXPECT_FALSE(CBmpFile::Read(dir / "p.bmp")) << c.what;
    }
    EXPECT_FALSE(CBmpFile::Read(dir / "missing.bmp"));
}

TEST(BmpFileTest, SizeBounds) {
    EXPECT_TRUE(CBmpFile::SizeFits(1, 1));
    EXPECT_TRUE(CBmpFile::SizeFits(CBmpFile::kMaxSide, CBmpFile::kMaxSide));
    EXPECT_FALSE(CBmpFile::SizeFits(CBmpFile::kMaxSide + 1, 1));
    EXPECT_FALSE(CBmpFile::SizeFits(1, CBmpFile::kMaxSide + 1));
    EXPECT_FALSE(CBmpFile::SizeFits(0, 5));
    EXPECT_FALSE(CBmpFile::SizeFits(5, 0));
    EXPECT_FALSE(CBmpFile::SizeFits(uint64_t{1} << 32, 1));  // no narrowing to 32 bits first
    // The constructor throws std::length_error for sizes SizeFits rejects, here a zero width and a
    // height past kMaxSide.
    EXPECT_THROW(CBmpFile(0, 1), std::length_error);
    EXPECT_THROW(CBmpFile(1, CBmpFile::kMaxSide + 1), std::length_error);
}

TEST(BmpFileTest, WriteReplacesThePictureInOneStep) {
    TempDir dir;
    const CBmpFile before = Gradient(5, 4), after = Gradient(2, 2);
    ASSERT_TRUE(before.Write(dir / "p.bmp"));
    const std::string beforeBytes = testsupport::ReadFile(dir / "p.bmp");
    std::ifstream viewer(dir / "p.bmp", std::ios::binary);  // a viewer that opened the old picture

    ASSERT_TRUE(after.Write(dir / "p.bmp"));
    // The viewer still reads the whole old picture, and the name now gives the whole new one.
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(viewer), {}), beforeBytes);
    auto now = CBmpFile::Read(dir / "p.bmp");
    ASSERT_TRUE(now);
    EXPECT_EQ(*now, after);
    // No temporary file is left beside the picture.
    EXPECT_EQ(EntryNames(dir.Path()), std::vector<std::string>{"p.bmp"});

    // A write into a folder that does not exist returns false.
    EXPECT_FALSE(after.Write(dir / "no-such-folder" / "p.bmp"));
}
