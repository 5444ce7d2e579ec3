#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

// A job's preview picture for the web console, as PNG: the picture the window shows (the job file's name
// with ".bmp" appended, made beside the job the first time, as the window makes it), scaled down to a
// thumbnail. Nothing when the job file is gone or gives no picture.
class CJobPreview {
public:
    static constexpr uint32_t kWidth = 256;

    static std::optional<std::string> Png(const std::filesystem::path& jobFile, uint32_t width = kWidth);
};
