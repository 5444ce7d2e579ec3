#pragma once

// What the Win32 side of the layer shares: the system headers in the order Winsock needs them, and the
// conversions between the layer's UTF-8 text and the system's UTF-16.

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <winioctl.h>
// clang-format on

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/NativeHandle.h"

namespace platform::win32 {

std::wstring Wide(std::string_view utf8);
std::string Utf8(std::wstring_view wide);

inline HANDLE AsHandle(NativeHandle handle) {
    return reinterpret_cast<HANDLE>(handle);
}
inline NativeHandle FromHandle(HANDLE handle) {
    return reinterpret_cast<NativeHandle>(handle);
}
inline SOCKET AsSocket(NativeHandle handle) {
    return static_cast<SOCKET>(handle);
}

// Winsock is started once, before the first socket; it stays up until the process ends.
void StartWinsock();

// The moment of a FILETIME as nanoseconds since the Unix epoch.
int64_t UnixNanoseconds(const FILETIME& time);

}  // namespace platform::win32
