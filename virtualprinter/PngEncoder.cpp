/*
 * Encodes packed 8-bit RGB pixels into a PNG held in memory. The size is asked for first and the
 * encoder then writes into a vector of that size. On failure the vector is empty and error holds
 * the reason.
 */
#include "PngEncoder.h"

#include <png.h>

std::vector<uint8_t> PngEncoder::EncodeRgb(uint32_t width, uint32_t height, std::span<const uint8_t> rgb,
                                           std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = width;
    image.height = height;
    image.format = PNG_FORMAT_RGB;
    // RGB needs width*3*height bytes; a 2x2 proof needs 12, and any extra bytes are not read.
    if (rgb.size() < PNG_IMAGE_SIZE(image)) {
        error = "the proof's pixels are fewer than its size";
        return {};
    }
    // Once to learn the size, once to write: the library writes into memory of ours only.
    png_alloc_size_t size = 0;
    std::vector<uint8_t> png;
    bool written = png_image_write_get_memory_size(image, size, 0, rgb.data(), 0, nullptr) != 0;
    if (written) {
        png.resize(size);
        written = png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) != 0;
    }
    if (!written) {
        error = std::string("cannot encode the proof: ") + image.message;
        png_image_free(&image);
        return {};
    }
    png.resize(size);
    return png;
}
