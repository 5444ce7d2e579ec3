#pragma once

#include <cstdint>
#include <vector>

// Estimates, per colour plane, the share of a job's raster that carries ink: a pixel with any non-zero bits
// counts as inked. It looks at one line in kStride (the first, then every kStride-th), so the print paths can
// feed it every line set they send and pay for a comparison on all but the sampled ones.
class CInkSampler {
public:
    // One line in a hundred: a sampled line of a wide job costs some microseconds, and the engine sends a
    // line in about ten, so this keeps the sampler below a hundredth of the print path's time.
    static constexpr uint64_t kStride = 100;

    // Line sets of `planes` plane rows of `byteperline` bytes; `width` pixels of `bit` bits at the start of
    // each plane row count, the rest of the row is padding. A bit count that does not fit the row is
    // taken as byteperline × 8 ÷ width, as the header's readers derive it.
    CInkSampler(uint32_t width, uint32_t byteperline, uint32_t planes, uint32_t bit);

    // Line `n` of a copy (from 0), its plane rows one after the other. Lines already passed are not looked
    // at again, so a second copy fed from line 0 adds nothing.
    void Feed(uint64_t n, const uint8_t* lineSet) {
        if (n == m_nextLine) [[unlikely]]
            Sample(lineSet);
    }

    uint64_t SampledLines() const { return m_sampled; }
    // The share (0 to 1) of each plane's pixels with ink in the lines sampled; empty before any.
    std::vector<double> Shares() const;

private:
    void Sample(const uint8_t* lineSet);
    uint64_t InkedPixels(const uint8_t* row) const;

    uint32_t m_width;
    uint32_t m_byteperline;
    uint32_t m_planes;
    uint32_t m_bit;
    uint64_t m_nextLine = 0;
    uint64_t m_sampled = 0;
    std::vector<uint64_t> m_inked;  // per plane, over the lines sampled
};
