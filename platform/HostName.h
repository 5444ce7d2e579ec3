#pragma once

#include <string>

namespace platform {

// This machine's name on the network; empty when the system does not tell it.
std::string HostName();

}  // namespace platform
