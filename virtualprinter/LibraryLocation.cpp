#include "LibraryLocation.h"

#include "platform/LoadedObject.h"

std::filesystem::path LibraryFolder() {
    // Hidden visibility makes this the address of the copy inside the calling library, not another one's.
    return platform::LoadedObjectPath(reinterpret_cast<const void*>(&LibraryFolder)).parent_path();
}
