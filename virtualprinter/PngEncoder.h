#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

// Encodes an 8-bit RGB image as a compressed PNG, with libpng: a proof of a job is mostly flat colour, so
// it shrinks to a small part of its pixels' size.
class PngEncoder {
public:
    // rgb: height rows of width pixels, 3 bytes each, top row first. Empty, with the reason, on a failure.
    static std::vector<uint8_t> EncodeRgb(uint32_t width, uint32_t height, std::span<const uint8_t> rgb,
                                          std::string& error);
};
