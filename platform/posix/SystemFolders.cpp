/*
 * With no Windows folder on POSIX, the path is empty and redirection is never turned off.
 */
#include "platform/SystemFolders.h"

namespace platform {

std::filesystem::path WindowsFolder() {
    return {};
}

SystemFolderRedirectionOff::SystemFolderRedirectionOff() = default;

SystemFolderRedirectionOff::~SystemFolderRedirectionOff() = default;

}  // namespace platform
