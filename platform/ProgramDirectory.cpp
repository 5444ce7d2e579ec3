/*
 * Tells the program's folder: an override set by SetProgramDirectory when there is one, otherwise
 * the executable's folder, found once and kept, with both guarded by one mutex.
 */
#include "platform/ProgramDirectory.h"

#include <mutex>
#include <system_error>

#include "platform/ExecutableFile.h"

namespace platform {
namespace {

// Function-local statics are built on first use, so they exist before any caller needs them.
std::mutex& DirMutex() {
    static std::mutex m;
    return m;
}

std::filesystem::path& OverrideDir() {
    static std::filesystem::path dir;
    return dir;
}

std::filesystem::path ExecutableDirectory() {
    const std::filesystem::path exe = ExecutableFile();
    // When the executable cannot be found, the current folder is used, and an empty path if even
    // that fails.
    if (!exe.empty()) return exe.parent_path();
    std::error_code ec;
    return std::filesystem::current_path(ec);
}

}  // namespace

std::filesystem::path ProgramDirectory() {
    std::lock_guard lock(DirMutex());
    if (!OverrideDir().empty()) return OverrideDir();
    // This is computed on the first call without an override and never again, so a later change of
    // the current folder does not affect it.
    static const std::filesystem::path exeDir = ExecutableDirectory();
    return exeDir;
}

void SetProgramDirectory(const std::filesystem::path& dir) {
    std::lock_guard lock(DirMutex());
    // A relative folder is resolved against the current folder at the time it is set; an empty one
    // clears the override.
    OverrideDir() = dir.empty() ? dir : std::filesystem::absolute(dir);
}

}  // namespace platform
