/*
 * Fills a FileStatus from a single stat look, following symbolic links, or from an fstat of an
 * open descriptor; on failure it is empty and errno is left as the call set it.
 */
#include "platform/FileStatus.h"

#include <sys/stat.h>

namespace platform {
namespace {

FileStatus FromStat(const struct stat& st) {
    FileStatus status;
    // Because stat follows links and fstat sees the opened file, a link itself never shows here;
    // it is typed by what it points to.
    status.type = S_ISREG(st.st_mode)   ? FileStatus::Type::Regular
                  : S_ISDIR(st.st_mode) ? FileStatus::Type::Directory
                                        : FileStatus::Type::Other;
    status.inode = st.st_ino;
    status.size = static_cast<uint64_t>(st.st_size);
    // For example, 3 s and 500 ns give 3000000500.
    status.modifiedNs = st.st_mtim.tv_sec * 1000000000ll + st.st_mtim.tv_nsec;
    // The mask keeps the permission, set-id and sticky bits and drops the type bits: mode 0100755
    // gives 0755.
    status.permissions = st.st_mode & 07777;
    return status;
}

}  // namespace

std::optional<FileStatus> FileStatus::Of(const std::filesystem::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FromStat(st);
}

std::optional<FileStatus> FileStatus::OfDescriptor(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    return FromStat(st);
}

}  // namespace platform
