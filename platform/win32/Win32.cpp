/*
 * Converts text between the layer's UTF-8 and the system's UTF-16, starts Winsock once per
 * process, and turns FILETIME values into Unix nanoseconds.
 */
#include "platform/win32/Win32.h"

#include <mutex>

namespace platform::win32 {

std::wstring Wide(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    // The first call has no output buffer and only measures. The second call fills a string of
    // exactly that many characters.
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

std::string Utf8(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    // The same measure-then-fill pattern as Wide, in the other direction.
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, text.data(), length, nullptr, nullptr);
    return text;
}

void StartWinsock() {
    static std::once_flag started;
    // call_once makes any concurrent first callers wait until startup has run, and later calls do
    // nothing.
    std::call_once(started, [] {
        WSADATA data{};
        ::WSAStartup(MAKEWORD(2, 2), &data);
    });
}

int64_t UnixNanoseconds(const FILETIME& time) {
    // FILETIME counts 100 ns steps since 1601-01-01; the Unix epoch is 11644473600 s later.
    const int64_t ticks = (static_cast<int64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
    // The tick count at the Unix epoch gives 0, and one tick later gives 100, since each tick is
    // 100 ns.
    return (ticks - 116444736000000000ll) * 100;
}

}  // namespace platform::win32
