#pragma once

#include <cstdint>

namespace platform {

// What the operating system hands out for an open file or socket, kept inside the layer's own types: a
// descriptor here, a HANDLE or SOCKET on Windows (both fit a pointer-sized integer, and both use all bits
// set for "none").
#ifdef _WIN32
using NativeHandle = intptr_t;
#else
using NativeHandle = int;
#endif
inline constexpr NativeHandle kNoHandle = -1;

}  // namespace platform
