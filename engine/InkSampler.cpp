#include "engine/InkSampler.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace {

// For pixels of 1, 2, 4 or 8 bits, which never straddle a byte: a mask of the lowest bit of every pixel in
// a 64-bit word, and the shifts that fold a pixel's other bits onto it.
struct PixelFold {
    uint64_t mask = 0;
    int shifts = 0;
};

constexpr PixelFold FoldFor(uint32_t bit) {
    switch (bit) {
        case 1: return {~0ull, 0};
        case 2: return {0x5555555555555555ull, 1};
        case 4: return {0x1111111111111111ull, 2};
        case 8: return {0x0101010101010101ull, 3};
        default: return {};
    }
}

// Whether any of `count` bits from bit `first` of the row is set, bits numbered from the high end of byte 0.
bool AnyBit(const uint8_t* row, uint64_t first, uint64_t count) {
    for (uint64_t b = first; b < first + count; ++b)
        if (row[b / 8] & (0x80u >> (b % 8))) return true;
    return false;
}

}  // namespace

CInkSampler::CInkSampler(uint32_t width, uint32_t byteperline, uint32_t planes, uint32_t bit)
    : m_width(width), m_byteperline(byteperline), m_planes(planes), m_bit(bit), m_inked(planes, 0) {
    if (m_bit == 0 || uint64_t{m_width} * m_bit > uint64_t{m_byteperline} * 8)
        m_bit = m_width ? static_cast<uint32_t>(uint64_t{m_byteperline} * 8 / m_width) : 0;
    if (m_bit == 0) {  // narrower rows than pixels: every bit a pixel
        m_bit = 1;
        m_width = static_cast<uint32_t>(std::min<uint64_t>(m_width, uint64_t{m_byteperline} * 8));
    }
}

void CInkSampler::Sample(const uint8_t* lineSet) {
    for (uint32_t p = 0; p < m_planes; ++p) m_inked[p] += InkedPixels(lineSet + uint64_t{p} * m_byteperline);
    ++m_sampled;
    m_nextLine += kStride;
}

uint64_t CInkSampler::InkedPixels(const uint8_t* row) const {
    const PixelFold fold = FoldFor(m_bit);
    const uint64_t bits = uint64_t{m_width} * m_bit;
    if (fold.mask == 0) {
        uint64_t inked = 0;
        for (uint64_t first = 0; first < bits; first += m_bit) inked += AnyBit(row, first, m_bit);
        return inked;
    }
    // Whole words, then whole bytes, then the pixels of a last partial byte.
    const uint64_t wholeBytes = bits / 8;
    uint64_t inked = 0;
    uint64_t at = 0;
    for (; at + 8 <= wholeBytes; at += 8) {
        uint64_t word;
        std::memcpy(&word, row + at, sizeof word);
        for (int s = 0; s < fold.shifts; ++s) word |= word >> (1 << s);
        inked += static_cast<uint64_t>(std::popcount(word & fold.mask));
    }
    for (; at < wholeBytes; ++at) {
        uint64_t byte = row[at];
        for (int s = 0; s < fold.shifts; ++s) byte |= byte >> (1 << s);
        inked += static_cast<uint64_t>(std::popcount(byte & fold.mask & 0xFFu));
    }
    for (uint64_t first = wholeBytes * 8; first < bits; first += m_bit) inked += AnyBit(row, first, m_bit);
    return inked;
}

std::vector<double> CInkSampler::Shares() const {
    std::vector<double> shares;
    if (m_sampled == 0 || m_width == 0) return shares;
    const double pixels = static_cast<double>(m_sampled) * m_width;
    for (uint64_t inked : m_inked) shares.push_back(static_cast<double>(inked) / pixels);
    return shares;
}
