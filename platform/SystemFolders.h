#pragma once

#include <filesystem>

namespace platform {

// The Windows folder of this machine (C:\Windows as a rule, but not always); empty on other systems.
std::filesystem::path WindowsFolder();

// While it lives, a 32-bit program on 64-bit Windows sees the system folder (System32) as itself, not
// the 32-bit one (SysWOW64) the system would otherwise send it to. For the calling thread only; nothing
// anywhere else.
class SystemFolderRedirectionOff {
public:
    SystemFolderRedirectionOff();
    ~SystemFolderRedirectionOff();
    SystemFolderRedirectionOff(const SystemFolderRedirectionOff&) = delete;
    SystemFolderRedirectionOff& operator=(const SystemFolderRedirectionOff&) = delete;

private:
    // The Win32 side's; the POSIX side has nothing to turn off.
    [[maybe_unused]] void* m_previous = nullptr;
    [[maybe_unused]] bool m_off = false;
};

}  // namespace platform
