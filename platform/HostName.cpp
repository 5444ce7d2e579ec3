/*
 * Reads the machine's name from the system, returning an empty string when the call fails.
 */
#include "platform/HostName.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace platform {

std::string HostName() {
#ifdef _WIN32
    char name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    // The size goes in as the buffer's capacity and comes back as the name's length without its
    // terminator.
    DWORD size = sizeof name;
    if (!GetComputerNameA(name, &size)) return {};
    return std::string(name, size);
#else
    char name[256] = {};
    // Passing one byte less keeps the last byte zero, so even a cut-off name is terminated.
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
#endif
}

}  // namespace platform
