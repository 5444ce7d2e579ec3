#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

// Which file a name or a descriptor stands for, and which version of it: two looks that give equal
// identities saw the same file with the same content (as far as size and modification time tell).
struct FileIdentity {
    enum class Kind { Regular, Directory, Link, Other };

    Kind kind = Kind::Other;
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t modifiedNs = 0;

    bool IsRegular() const { return kind == Kind::Regular; }
    // A plain file's identity as it was recorded (a job history row, say), to compare with a fresh look.
    static FileIdentity Regular(uint64_t device, uint64_t inode, uint64_t size, int64_t modifiedNs) {
        return {Kind::Regular, device, inode, size, modifiedNs};
    }
    bool operator==(const FileIdentity&) const = default;

    // The entry itself: a symbolic link is told as a link, not followed. Empty when there is no such entry
    // (errno tells why).
    static std::optional<FileIdentity> OfEntry(const std::filesystem::path& path);
    static std::optional<FileIdentity> OfDescriptor(int fd);
};

}  // namespace platform
