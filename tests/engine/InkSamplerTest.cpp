#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/InkSampler.h"
#include "support/JobFiles.h"

using testsupport::Ink;

namespace {

// Feeds every line of a job of `planes` planes, one byte a column, whose bytes come from the ink, as a
// print path sends them, and gives the estimate.
std::vector<double> Estimate(uint32_t widthPixels, uint32_t bit, uint32_t height, uint32_t planes,
                             const Ink& ink, uint32_t byteperline = 0) {
    if (byteperline == 0) byteperline = (widthPixels * bit + 7) / 8;
    RipHead head = testsupport::TestHead(byteperline, height, widthPixels);
    CInkSampler sampler(widthPixels, byteperline, planes, bit);
    for (uint32_t n = 0; n < height; ++n) {
        const std::string line = testsupport::LineSet(head, planes, n, ink);
        sampler.Feed(n, reinterpret_cast<const uint8_t*>(line.data()));
    }
    return sampler.Shares();
}

void ExpectShares(const std::vector<double>& actual, const std::vector<double>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t p = 0; p < expected.size(); ++p) EXPECT_NEAR(actual[p], expected[p], 1e-9) << "plane " << p;
}

}  // namespace

TEST(InkSamplerTest, JobsWhoseAnswerIsKnown) {
    struct Case {
        const char* what;
        Ink ink;
        std::vector<double> shares;
    } cases[] = {
        {"all ink", [](uint32_t, uint32_t, uint32_t) -> uint8_t { return 0xFF; }, {1, 1, 1, 1}},
        {"no ink", [](uint32_t, uint32_t, uint32_t) -> uint8_t { return 0; }, {0, 0, 0, 0}},
        {"one plane",
         [](uint32_t, uint32_t p, uint32_t) -> uint8_t { return p == 2 ? 0xFF : 0; },
         {0, 0, 1, 0}},
        {"half the lines",
         [](uint32_t n, uint32_t, uint32_t) -> uint8_t { return n < 3200 ? 0xFF : 0; },
         {0.5, 0.5, 0.5, 0.5}},
        {"the smallest drop counts", [](uint32_t, uint32_t, uint32_t) -> uint8_t { return 0x01; }, {}},
    };
    for (uint32_t bit : {1u, 2u, 4u, 8u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(bit) + " bits a pixel");
            // 0x01 inks the last pixel of each byte only.
            std::vector<double> shares = c.shares;
            if (shares.empty()) shares.assign(4, double(bit) / 8);
            ExpectShares(Estimate(2000, bit, 6400, 4, c.ink), shares);
        }
    }
}

TEST(InkSamplerTest, PixelsThatStraddleBytesAndRowPaddingCountRight) {
    // 3 bits a pixel: 10 pixels are 30 bits; the rest of the 6-byte row is padding full of ink.
    auto everyOtherPixel = [](uint32_t, uint32_t, uint32_t x) -> uint8_t {
        // Pixels 0, 2, 4, 6, 8 inked: bits 0-2, 6-8, 12-14, 18-20, 24-26 (from the high end).
        static const uint8_t row[6] = {0b11100011, 0b10001110, 0b00111000, 0b11100011, 0xFF, 0xFF};
        return row[x];
    };
    ExpectShares(Estimate(10, 3, 64, 1, everyOtherPixel, 6), {0.5});
    // 2 bits a pixel, 5 pixels: the last byte holds one pixel and six bits of padding.
    auto lastPixelOnly = [](uint32_t, uint32_t, uint32_t x) -> uint8_t { return x == 1 ? 0b01111111 : 0; };
    ExpectShares(Estimate(5, 2, 64, 1, lastPixelOnly), {0.2});
}

TEST(InkSamplerTest, SamplesAtLeastOneLineInAHundredAndEachLineOnce) {
    const uint32_t height = 10'000;
    CInkSampler sampler(800, 200, 4, 2);
    const std::string ink(800, '\xFF');
    const std::string blank(800, '\0');
    for (uint32_t n = 0; n < height; ++n) sampler.Feed(n, reinterpret_cast<const uint8_t*>(ink.data()));
    EXPECT_GE(sampler.SampledLines(), height / 100);
    EXPECT_EQ(sampler.SampledLines(), (height + CInkSampler::kStride - 1) / CInkSampler::kStride);
    // A second copy sends the same lines again: nothing more to learn, and blank bytes change nothing.
    for (uint32_t n = 0; n < height; ++n) sampler.Feed(n, reinterpret_cast<const uint8_t*>(blank.data()));
    ExpectShares(sampler.Shares(), {1, 1, 1, 1});
    EXPECT_TRUE(CInkSampler(800, 200, 4, 2).Shares().empty()) << "no estimate before a line";
}
