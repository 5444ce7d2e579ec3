/*
 * Asks dladdr for the file of the loaded object that holds an address.
 */
#include "platform/LoadedObject.h"

#include <dlfcn.h>

namespace platform {

std::filesystem::path LoadedObjectPath(const void* address) {
    Dl_info info{};
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

}  // namespace platform
