/*
 * Converts between paths and UTF-8 text byte for byte, and opens C streams by the path's native
 * form.
 */
#include "platform/PathText.h"

namespace platform {

std::string PathText(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::filesystem::path PathFromText(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::FILE* OpenCFile(const std::filesystem::path& path, const char* mode) {
#ifdef _WIN32
    const std::string narrow(mode);
    // Each mode character is widened on its own, which keeps ASCII letters such as "rb" unchanged.
    return ::_wfopen(path.c_str(), std::wstring(narrow.begin(), narrow.end()).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

}  // namespace platform
