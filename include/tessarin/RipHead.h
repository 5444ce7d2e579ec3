#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// Why a header cannot be used; callers report the text to the operator.
enum class HeadError {
    None,
    CannotOpen,     // the job file cannot be opened or read
    TooShort,       // fewer than 48 bytes
    ZeroWidth,      // width 0: bits per pixel undefined
    ZeroLineBytes,  // byteperline or height 0: plane count undefined / no data per line
    ZeroPlanes,     // no complete plane of data
    LineTooLarge,   // one raster line beyond kMaxLineBytes
};

// The 48-byte raster header: twelve little-endian 32-bit words, whatever the host's byte order.
// It is also the argument of the printer library's StartPrint, so its layout is fixed.
struct RipHead {
    static constexpr size_t kSize = 48;
    // A bound on one raster line (all planes) that no real printer reaches; beyond it a header is
    // taken as hostile or corrupt rather than allocated for.
    static constexpr uint64_t kMaxLineBytes = 256ull << 20;

    uint32_t signature = 0;
    uint32_t xdpi = 0;
    uint32_t ydpi = 0;
    uint32_t byteperline = 0;
    uint32_t height = 0;
    uint32_t width = 0;
    uint32_t fpaperwidth = 0;
    uint32_t color = 0;
    uint32_t bit = 0;
    std::array<uint32_t, 3> reserved{};

    static inline RipHead FromBytes(std::span<const uint8_t, kSize> bytes);
    inline std::array<uint8_t, kSize> ToBytes() const;

    // Derived values of a job file of the given total length: fpaperwidth 0, the plane count from the
    // file length (the stored colour is ignored), bit from byteperline and width.
    inline HeadError DeriveForFile(uint64_t fileLength);
    // Derived values of a TCP stream: fpaperwidth 0, only the low 8 bits of the colour, bit as above. The
    // header is refused for the same reasons as a file's, with the same texts.
    inline HeadError DeriveForStream();

    // Bytes of one raster line (every plane row), in 64-bit arithmetic.
    uint64_t LineBytes() const { return uint64_t{byteperline} * color; }
    // Bytes of raster data after the header.
    uint64_t DataBytes() const { return LineBytes() * height; }

    bool operator==(const RipHead&) const = default;

private:
    inline HeadError DeriveBit();
};

// Header-only, so that a printer library reads the header of StartPrint with the same code as Tessarin.
namespace ripheadbytes {
inline uint32_t LoadLE32(const uint8_t* p) {
    return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

inline void StoreLE32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}
}  // namespace ripheadbytes

inline std::string_view HeadErrorText(HeadError error) {
    switch (error) {
        case HeadError::None:
            return "header accepted";
        case HeadError::CannotOpen:
            return "the job file cannot be opened or read";
        case HeadError::TooShort:
            return "the job is shorter than its 48-byte header";
        case HeadError::ZeroWidth:
            return "the header's width is 0";
        case HeadError::ZeroLineBytes:
            return "the header's bytes per line or height is 0";
        case HeadError::ZeroPlanes:
            return "the job holds no complete colour plane";
        case HeadError::LineTooLarge:
            return "one raster line of the job exceeds 256 MiB";
    }
    return "unknown header error";
}

RipHead RipHead::FromBytes(std::span<const uint8_t, kSize> bytes) {
    const uint8_t* p = bytes.data();
    RipHead h;
    h.signature = ripheadbytes::LoadLE32(p + 0);
    h.xdpi = ripheadbytes::LoadLE32(p + 4);
    h.ydpi = ripheadbytes::LoadLE32(p + 8);
    h.byteperline = ripheadbytes::LoadLE32(p + 12);
    h.height = ripheadbytes::LoadLE32(p + 16);
    h.width = ripheadbytes::LoadLE32(p + 20);
    h.fpaperwidth = ripheadbytes::LoadLE32(p + 24);
    h.color = ripheadbytes::LoadLE32(p + 28);
    h.bit = ripheadbytes::LoadLE32(p + 32);
    for (size_t i = 0; i < h.reserved.size(); ++i) h.reserved[i] = ripheadbytes::LoadLE32(p + 36 + 4 * i);
    return h;
}

std::array<uint8_t, RipHead::kSize> RipHead::ToBytes() const {
    std::array<uint8_t, kSize> out{};
    uint8_t* p = out.data();
    ripheadbytes::StoreLE32(p + 0, signature);
    ripheadbytes::StoreLE32(p + 4, xdpi);
    ripheadbytes::StoreLE32(p + 8, ydpi);
    ripheadbytes::StoreLE32(p + 12, byteperline);
    ripheadbytes::StoreLE32(p + 16, height);
    ripheadbytes::StoreLE32(p + 20, width);
    ripheadbytes::StoreLE32(p + 24, fpaperwidth);
    ripheadbytes::StoreLE32(p + 28, color);
    ripheadbytes::StoreLE32(p + 32, bit);
    for (size_t i = 0; i < reserved.size(); ++i) ripheadbytes::StoreLE32(p + 36 + 4 * i, reserved[i]);
    return out;
}

HeadError RipHead::DeriveBit() {
    if (width == 0) return HeadError::ZeroWidth;
    bit = static_cast<uint32_t>(uint64_t{byteperline} * 8 / width);
    return HeadError::None;
}

HeadError RipHead::DeriveForFile(uint64_t fileLength) {
    fpaperwidth = 0;
    if (fileLength < kSize) return HeadError::TooShort;
    const uint64_t planeBytes = uint64_t{byteperline} * height;
    if (planeBytes == 0) return HeadError::ZeroLineBytes;
    const uint64_t planes = (fileLength - kSize) / planeBytes;
    if (planes == 0) return HeadError::ZeroPlanes;
    if (planes * byteperline > kMaxLineBytes) return HeadError::LineTooLarge;
    color = static_cast<uint32_t>(planes);
    return DeriveBit();
}

HeadError RipHead::DeriveForStream() {
    fpaperwidth = 0;
    color &= 0xFF;
    // As for a file: a job without a line is no job, and the printer is not started for it.
    if (byteperline == 0 || height == 0) return HeadError::ZeroLineBytes;
    if (color == 0) return HeadError::ZeroPlanes;
    if (LineBytes() > kMaxLineBytes) return HeadError::LineTooLarge;
    return DeriveBit();
}
