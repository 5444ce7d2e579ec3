/*
 * Builds a PNG thumbnail of a job's preview bitmap. It makes the bitmap beside the job file when
 * none exists yet, samples every step-th pixel into an RGB buffer, and encodes that buffer with
 * libpng's simplified write-to-memory API.
 */
#include "net/JobPreview.h"

#include <png.h>

#include <algorithm>
#include <vector>

#include "engine/BmpFile.h"
#include "engine/RipFile.h"

std::optional<std::string> CJobPreview::Png(const std::filesystem::path& jobFile, uint32_t width) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(jobFile, ec)) return std::nullopt;
    const std::filesystem::path picture = CRipFile::PreviewPath(jobFile);
    if (!std::filesystem::is_regular_file(picture, ec) &&
        !CRipFile::MakePreview(jobFile, CRipFile::kDefaultViewWidth, 0))
        return std::nullopt;
    const auto bmp = CBmpFile::Read(picture);
    if (!bmp || bmp->Width() == 0 || bmp->Height() == 0) return std::nullopt;
    // Every n-th pixel: a thumbnail, not a print proof.
    const uint32_t step = std::max<uint32_t>(1, (bmp->Width() + width - 1) / width);
    const uint32_t w = std::max<uint32_t>(1, bmp->Width() / step);
    const uint32_t h = std::max<uint32_t>(1, bmp->Height() / step);
    std::vector<uint8_t> rgb(size_t{w} * h * 3);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            const Rgb pixel =
                bmp->At(std::min(x * step, bmp->Width() - 1), std::min(y * step, bmp->Height() - 1));
            uint8_t* out = &rgb[(size_t{y} * w + x) * 3];
            out[0] = pixel.red;
            out[1] = pixel.green;
            out[2] = pixel.blue;
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0;
    // The first call, with no buffer, only reports the size needed. The second call writes into a
    // string of that size, which is then cut to the size it reports back.
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr)) return std::nullopt;
    std::string png(size, '\0');
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr)) return std::nullopt;
    png.resize(size);
    return png;
}
