#include "platform/EnvironmentVariable.h"

#include <cstdlib>

#include "platform/win32/Win32.h"

namespace platform {

void SetEnvironment(const char* name, const std::string& value) {
    // Both copies: the system's, which a library reads through GetEnvironmentVariable, and the C
    // runtime's, which getenv reads.
    ::SetEnvironmentVariableW(win32::Wide(name).c_str(), win32::Wide(value).c_str());
    ::_putenv_s(name, value.c_str());
}

}  // namespace platform
