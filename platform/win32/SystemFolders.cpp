#include "platform/SystemFolders.h"

#include "platform/win32/Win32.h"

namespace platform {

std::filesystem::path WindowsFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemWindowsDirectoryW(folder, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::filesystem::path(L"C:\\Windows")
                                             : std::filesystem::path(std::wstring(folder, length));
}

// Only a 32-bit program has anything to turn off; on 32-bit Windows the call fails and nothing changes.
SystemFolderRedirectionOff::SystemFolderRedirectionOff() {
#ifndef _WIN64
    m_off = ::Wow64DisableWow64FsRedirection(&m_previous) != 0;
#endif
}

SystemFolderRedirectionOff::~SystemFolderRedirectionOff() {
#ifndef _WIN64
    if (m_off) ::Wow64RevertWow64FsRedirection(m_previous);
#endif
}

}  // namespace platform
