#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

class File;

// What tells one file from another, and one version of it from the next: the device and inode name the file
// whatever its path, the size and modification time (in nanoseconds) change with every write.
struct FileIdentity {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtimeNs = 0;

    bool operator==(const FileIdentity&) const = default;

    // The identity of a plain file at the path (links followed); nothing for a missing file or another kind.
    static std::optional<FileIdentity> Of(const std::filesystem::path& path);
    // The identity of the file an open descriptor reads, which a rename or a replaced path cannot change.
    static std::optional<FileIdentity> Of(const File& file);
};

}  // namespace platform
