/*
 * Finds the running program's file through the /proc/self/exe link; the path is empty when the
 * link cannot be read.
 */
#include "platform/ExecutableFile.h"

#include <system_error>

namespace platform {

std::filesystem::path ExecutableFile() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path() : exe;
}

}  // namespace platform
