#include "engine/InkSampler.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

namespace {

// For pixels of 1, 2, 4 or 8 bits, which never straddle a byte: a mask of the lowest bit of every pixel in
// a 64-bit word, and the shifts that fold a pixel's other bits onto it.
struct PixelFold {
    uint64_t mask = 0;
    int shifts = 0;
};

constexpr PixelFold FoldFor(uint32_t bit) {
    switch (bit) {
        case 1:
            return {~0ull, 0};
        case 2:
            return {0x5555555555555555ull, 1};
        case 4:
            return {0x1111111111111111ull, 2};
        case 8:
            return {0x0101010101010101ull, 3};
        default:
            return {};
    }
}

// Inked pixels in `words` 64-bit words of pixels of 2^Shifts bits: each pixel's bits folded onto its lowest,
// then counted.
template <int Shifts>
[[gnu::always_inline]] inline uint64_t CountWords(const uint8_t* row, uint64_t words, uint64_t mask) {
    uint64_t inked = 0;
    for (uint64_t i = 0; i < words; ++i) {
        uint64_t word;
        std::memcpy(&word, row + i * 8, sizeof word);
        if constexpr (Shifts >= 1) word |= word >> 1;
        if constexpr (Shifts >= 2) word |= word >> 2;
        if constexpr (Shifts >= 3) word |= word >> 4;
        inked += static_cast<uint64_t>(std::popcount(word & mask));
    }
    return inked;
}

uint64_t CountWordsPortable(const uint8_t* row, uint64_t words, uint64_t mask, int shifts) {
    switch (shifts) {
        case 0:
            return CountWords<0>(row, words, mask);
        case 1:
            return CountWords<1>(row, words, mask);
        case 2:
            return CountWords<2>(row, words, mask);
        default:
            return CountWords<3>(row, words, mask);
    }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
// The same with the processor's population count, which every x86-64 processor of this century has but
// the baseline instruction set leaves out: without it a sampled line costs several times as much.
[[gnu::target("popcnt")]] uint64_t CountWordsPopcnt(const uint8_t* row, uint64_t words, uint64_t mask,
                                                    int shifts) {
    switch (shifts) {
        case 0:
            return CountWords<0>(row, words, mask);
        case 1:
            return CountWords<1>(row, words, mask);
        case 2:
            return CountWords<2>(row, words, mask);
        default:
            return CountWords<3>(row, words, mask);
    }
}

// Thirty-two bytes at a time: the fold as above, then the bits of each byte counted by table look-up (four
// bits at a time) and summed into four 64-bit counts; a wide job's sampled line is then a few microseconds.
[[gnu::target("avx2")]] uint64_t CountWordsAvx2(const uint8_t* row, uint64_t words, uint64_t mask,
                                                int shifts) {
    const __m256i lowNibbles = _mm256_set1_epi8(0x0F);
    const __m256i bitsIn = _mm256_setr_epi8(0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4,  //
                                            0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4);
    const __m256i pixelMask = _mm256_set1_epi64x(static_cast<long long>(mask));
    __m256i total = _mm256_setzero_si256();
    const uint64_t blocks = words / 4;
    for (uint64_t i = 0; i < blocks; ++i) {
        __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + i * 32));
        if (shifts >= 1) v = _mm256_or_si256(v, _mm256_srli_epi64(v, 1));
        if (shifts >= 2) v = _mm256_or_si256(v, _mm256_srli_epi64(v, 2));
        if (shifts >= 3) v = _mm256_or_si256(v, _mm256_srli_epi64(v, 4));
        v = _mm256_and_si256(v, pixelMask);
        const __m256i low = _mm256_shuffle_epi8(bitsIn, _mm256_and_si256(v, lowNibbles));
        const __m256i high =
            _mm256_shuffle_epi8(bitsIn, _mm256_and_si256(_mm256_srli_epi16(v, 4), lowNibbles));
        total = _mm256_add_epi64(total, _mm256_sad_epu8(_mm256_add_epi8(low, high), _mm256_setzero_si256()));
    }
    alignas(32) uint64_t lanes[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), total);
    return lanes[0] + lanes[1] + lanes[2] + lanes[3] +
           CountWordsPopcnt(row + blocks * 32, words % 4, mask, shifts);
}

uint64_t CountFoldedWords(const uint8_t* row, uint64_t words, uint64_t mask, int shifts) {
    static const int best = __builtin_cpu_supports("avx2") ? 2 : __builtin_cpu_supports("popcnt") ? 1 : 0;
    if (best == 2) return CountWordsAvx2(row, words, mask, shifts);
    if (best == 1) return CountWordsPopcnt(row, words, mask, shifts);
    return CountWordsPortable(row, words, mask, shifts);
}
#else
uint64_t CountFoldedWords(const uint8_t* row, uint64_t words, uint64_t mask, int shifts) {
    return CountWordsPortable(row, words, mask, shifts);
}
#endif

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
    uint64_t inked = CountFoldedWords(row, wholeBytes / 8, fold.mask, fold.shifts);
    for (uint64_t at = wholeBytes / 8 * 8; at < wholeBytes; ++at) {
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
