#pragma once

#include <cstddef>
#include <filesystem>
#include <span>

namespace platform {

// What ReplaceFileContent keeps of the file it replaces.
struct ReplaceOptions {
    // The new file gets the permission bits of the file it replaces, or, where there is none yet, 0666
    // less the umask. Otherwise it is made like any new file (0666, the umask applying as it is created).
    bool keepPermissions = false;
    // The rename is made durable as well (the folder is synced), not only the content before the name.
    bool syncFolder = false;
};

// Replaces `target` in one step: the bytes go to a hidden temporary file beside it, reach the disk, and
// the temporary is renamed over the target. A reader sees the old content or the new, never part of one,
// and after a crash the name holds one of them whole. A symbolic link at `target` is replaced by the file,
// so a caller that means the link's target resolves it first. False when a step fails; no temporary is
// left behind then.
bool ReplaceFileContent(const std::filesystem::path& target, std::span<const std::byte> bytes,
                        ReplaceOptions options = {});

}  // namespace platform
