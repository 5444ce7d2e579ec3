/*
 * Builds a FileIdentity from a single stat or fstat look, by path or by open file, so every field
 * comes from the same version of the file; anything but a regular file yields no identity.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

#include "platform/File.h"

namespace platform {
namespace {

std::optional<FileIdentity> FromStat(const struct stat& st) {
    if (!S_ISREG(st.st_mode)) return std::nullopt;
    // The modification time becomes nanoseconds since the epoch: 3 s and 500 ns give 3000000500.
    return FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino),
                        static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec * 1'000'000'000ll + st.st_mtim.tv_nsec};
}

}  // namespace

std::optional<FileIdentity> FileIdentity::Of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FromStat(st);
}

std::optional<FileIdentity> FileIdentity::Of(const File& file) {
    struct stat st {};
    // An empty File is refused before fstat is called.
    if (!file || ::fstat(file.Fd(), &st) != 0) return std::nullopt;
    return FromStat(st);
}

}  // namespace platform
