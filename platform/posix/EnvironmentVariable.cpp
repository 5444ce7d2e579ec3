/*
 * Sets a variable in this process's environment, overwriting any earlier value.
 */
#include "platform/EnvironmentVariable.h"

#include <stdlib.h>

namespace platform {

void SetEnvironment(const char* name, const std::string& value) {
    ::setenv(name, value.c_str(), 1);
}

}  // namespace platform
