/*
 * Turns the stat of a path, a link entry or an open file into a FileIdentity: its kind, device and
 * inode, size, modification time and permission bits.
 */
#include "platform/FileIdentity.h"

#include <sys/stat.h>

#include "platform/File.h"

namespace platform {
namespace {

FileIdentity FromStat(const struct stat& st) {
    FileIdentity id;
    id.kind = S_ISREG(st.st_mode)   ? FileIdentity::Kind::Regular
              : S_ISDIR(st.st_mode) ? FileIdentity::Kind::Directory
              : S_ISLNK(st.st_mode) ? FileIdentity::Kind::Link
                                    : FileIdentity::Kind::Other;
    id.device = st.st_dev;
    id.inode = st.st_ino;
    id.size = static_cast<uint64_t>(st.st_size);
    // Nanoseconds since the epoch: for example, 3 s and 500 ns give 3000000500.
    id.modifiedNs = st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
    // 07777 keeps the permission bits, including setuid, setgid and sticky, and drops the file
    // type bits.
    id.permissions = st.st_mode & 07777;
    return id;
}

}  // namespace

std::optional<FileIdentity> FileIdentity::Of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FromStat(st);
}

std::optional<FileIdentity> FileIdentity::OfEntry(const std::filesystem::path& path) {
    struct stat st {};
    // lstat describes a link itself, while Of uses stat, which follows the link.
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return FromStat(st);
}

std::optional<FileIdentity> FileIdentity::Of(const File& file) {
    struct stat st {};
    if (::fstat(file.Native(), &st) != 0) return std::nullopt;
    return FromStat(st);
}

}  // namespace platform
