#pragma once

// Job bytes for every suite: headers of the shapes the tests use, raster data that differs in every row,
// plane and column (or comes from an ink of the test's own), as a string, a file or a sparse file.

#include <concepts>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "support/TestSupport.h"
#include "tessarin/RipHead.h"

namespace testsupport {

// The byte at x of plane row p of line n in the test jobs: different in every row, plane and column.
inline uint8_t RowByte(uint64_t n, uint32_t p, uint64_t x) {
    return static_cast<uint8_t>(x * 3 + n * 7 + p * 31 + 1);
}

// The ink of byte x of plane row p of line n.
using Ink = std::function<uint8_t(uint32_t n, uint32_t p, uint32_t x)>;

template <typename F>
concept InkFunction = std::invocable<F, uint32_t, uint32_t, uint32_t>;

inline RipHead TestHead(uint32_t byteperline, uint32_t height, uint32_t width,
                        uint32_t signature = 0x4A4F4231) {
    RipHead h;
    h.signature = signature;
    h.xdpi = 720;
    h.ydpi = 1440;
    h.byteperline = byteperline;
    h.height = height;
    h.width = width;
    h.fpaperwidth = 55;
    h.color = 9;  // deliberately wrong: readers derive the plane count from the length
    h.bit = 3;
    h.reserved = {0x11111111, 0x22222222, 0x33333333};
    return h;
}

// Two bits a pixel and the plane count as the stored colour, so that the same bytes serve as a job file
// and as a network stream (which takes the planes from the colour).
inline RipHead StreamHead(uint32_t byteperline, uint32_t height, uint32_t planes, uint32_t signature = 7) {
    RipHead h = TestHead(byteperline, height, byteperline * 4, signature);
    h.color = planes;
    return h;
}

// One byte a pixel in four planes, as the previews are looked at.
inline RipHead PixelHead(uint32_t width, uint32_t height, uint32_t xdpi = 720, uint32_t ydpi = 720) {
    RipHead h;
    h.signature = 0x50524E31;
    h.xdpi = xdpi;
    h.ydpi = ydpi;
    h.byteperline = width;
    h.height = height;
    h.width = width;
    h.color = 4;
    h.bit = 8;
    return h;
}

inline std::string HeadBytes(const RipHead& head) {
    const auto bytes = head.ToBytes();
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// The header at the start of the bytes (a header.bin, the argument of StartPrint); all zero when they are
// too short for one.
inline RipHead HeadFromBytes(std::span<const uint8_t> bytes) {
    if (bytes.size() < RipHead::kSize) return RipHead{};
    return RipHead::FromBytes(bytes.first<RipHead::kSize>());
}
inline RipHead HeadFromBytes(std::string_view bytes) {
    return HeadFromBytes(
        std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()));
}

// Line n of a job of `planes` planes: its plane rows one after the other.
template <InkFunction InkFn>
std::string LineSet(const RipHead& head, uint32_t planes, uint32_t n, InkFn&& ink) {
    std::string line;
    line.reserve(uint64_t{head.byteperline} * planes);
    for (uint32_t p = 0; p < planes; ++p)
        for (uint32_t x = 0; x < head.byteperline; ++x) line.push_back(static_cast<char>(ink(n, p, x)));
    return line;
}

// A job of the header and `planes` planes whose bytes come from the ink, plus `trailing` bytes.
template <InkFunction InkFn>
std::string JobBytes(const RipHead& head, uint32_t planes, InkFn&& ink, size_t trailing = 0) {
    std::string job = HeadBytes(head);
    job.reserve(job.size() + uint64_t{head.byteperline} * planes * head.height + trailing);
    for (uint32_t n = 0; n < head.height; ++n)
        for (uint32_t p = 0; p < planes; ++p)
            for (uint32_t x = 0; x < head.byteperline; ++x) job.push_back(static_cast<char>(ink(n, p, x)));
    job.append(trailing, '\x5A');
    return job;
}

// A job file of the header and `planes` planes of RowByte data, plus `trailing` bytes.
inline std::string JobBytes(const RipHead& head, uint32_t planes, size_t trailing = 0) {
    return JobBytes(head, planes, RowByte, trailing);
}

inline std::string StreamJob(uint32_t byteperline, uint32_t height, uint32_t planes, uint32_t signature = 7) {
    return JobBytes(StreamHead(byteperline, height, planes, signature), planes);
}

inline void WriteJob(const std::filesystem::path& path, const RipHead& head, uint32_t planes,
                     size_t trailing = 0) {
    WriteFile(path, JobBytes(head, planes, trailing));
}

template <InkFunction InkFn>
void WriteJob(const std::filesystem::path& path, const RipHead& head, uint32_t planes, InkFn&& ink) {
    WriteFile(path, JobBytes(head, planes, std::forward<InkFn>(ink)));
}

// A job of the full size with no ink, holding no blocks on disk: readers still seek through all of it.
inline void WriteSparseJob(const std::filesystem::path& path, const RipHead& head, uint32_t planes) {
    WriteFile(path, HeadBytes(head));
    std::filesystem::resize_file(path, RipHead::kSize + uint64_t{head.byteperline} * head.height * planes);
}

}  // namespace testsupport
