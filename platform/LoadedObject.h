#pragma once

#include <filesystem>

namespace platform {

// The file of the loaded program or shared object that holds `address`, as it was loaded: a shared object
// opened through a symlink keeps the link's path. Empty when the address belongs to no loaded object.
std::filesystem::path LoadedObjectPath(const void* address);

}  // namespace platform
