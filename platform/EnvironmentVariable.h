#pragma once

#include <string>

namespace platform {

// Sets the variable for this process and the libraries it loads afterwards, which read it as their own.
// Not thread-safe: only before the program starts its threads.
void SetEnvironment(const char* name, const std::string& value);

}  // namespace platform
