#pragma once

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// Paths are UTF-8 text above this layer, in the log, the job history and messages alike. A path's own
// string() is not: on Windows it is the ANSI code page's, which cannot hold every name.
std::string PathText(const std::filesystem::path& path);
// The path that UTF-8 text names.
std::filesystem::path PathFromText(std::string_view text);

// std::fopen for a path of any characters (the narrow fopen of Windows takes the ANSI code page).
std::FILE* OpenCFile(const std::filesystem::path& path, const char* mode);

}  // namespace platform
