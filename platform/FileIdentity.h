#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace platform {

class File;

// What the file system tells of a file in one look, so that its parts belong together (a size and a time
// taken in two looks may belong to two versions of the file): which file a name or an open file stands
// for, and which version of it. Two looks that give equal identities saw the same file with the same
// content (as far as size and modification time tell); the permissions are not part of that.
struct FileIdentity {
    enum class Kind { Regular, Directory, Link, Other };

    Kind kind = Kind::Other;
    uint64_t device = 0;
    uint64_t inode = 0;  // the file's number on its device (on Windows its file index)
    uint64_t size = 0;
    int64_t modifiedNs = 0;    // last modification, nanoseconds since the epoch
    unsigned permissions = 0;  // the mode's permission bits, set-id and sticky bits included (07777)

    bool IsRegular() const { return kind == Kind::Regular; }
    bool IsDirectory() const { return kind == Kind::Directory; }
    // A plain file's identity as it was recorded (a job history row, say), to compare with a fresh look.
    static FileIdentity Regular(uint64_t device, uint64_t inode, uint64_t size, int64_t modifiedNs) {
        return {Kind::Regular, device, inode, size, modifiedNs};
    }
    bool operator==(const FileIdentity& other) const {
        return kind == other.kind && device == other.device && inode == other.inode && size == other.size &&
               modifiedNs == other.modifiedNs;
    }

    // The file the path names, symbolic links followed. Empty when it cannot be looked at
    // (SystemError::Last() tells why; NotFound: no such file).
    static std::optional<FileIdentity> Of(const std::filesystem::path& path);
    // The entry itself: a symbolic link is told as a link, not followed.
    static std::optional<FileIdentity> OfEntry(const std::filesystem::path& path);
    // A file that is already open.
    static std::optional<FileIdentity> Of(const File& file);
};

}  // namespace platform
