#include "LibraryLocation.h"

#include "platform/DynamicLibrary.h"

std::filesystem::path LibraryFolder() {
    // Hidden visibility makes this the address of the copy inside the calling library, not another one's.
    const void* self = reinterpret_cast<const void*>(&LibraryFolder);
    return platform::DynamicLibrary::FileContaining(self).parent_path();
}
