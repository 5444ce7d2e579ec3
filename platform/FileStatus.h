#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// What the file system tells of a file in one look, so that its parts belong together (a size and a time
// taken in two looks may belong to two versions of the file).
struct FileStatus {
    enum class Type { Regular, Directory, Other };

    Type type = Type::Other;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;    // last modification, nanoseconds since the epoch
    unsigned permissions = 0;  // the mode's permission bits, set-id and sticky bits included (07777)

    bool IsRegular() const { return type == Type::Regular; }

    // Follows symbolic links. Empty when the file cannot be looked at; errno tells why (ENOENT: no such
    // file).
    static std::optional<FileStatus> Of(const std::filesystem::path& path);
    // The same for a descriptor that is already open.
    static std::optional<FileStatus> OfDescriptor(int fd);
};

}  // namespace platform
