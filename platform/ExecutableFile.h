#pragma once

#include <filesystem>

namespace platform {

// The running program's own file, by its full path; empty when the system cannot tell.
std::filesystem::path ExecutableFile();

}  // namespace platform
