#include "platform/RegularFile.h"

#include "platform/win32/Win32.h"

namespace platform {

// A file is opened sharing it with readers and with a later rename or delete, but with no writer: while
// its writer (a RIP, a copy) still has it open the open fails with a sharing violation, which is this
// system's "it is still being written".
File RegularFile::Open(const std::filesystem::path& path, bool followLink, Refusal& refusal) {
    const DWORD flags =
        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS | (followLink ? 0 : FILE_FLAG_OPEN_REPARSE_POINT);
    const HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                        nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        refusal = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND      ? Refusal::Missing
                  : error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION ? Refusal::Held
                                                                                      : Refusal::Unreadable;
        return File();
    }
    File file(win32::FromHandle(handle));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) {
        refusal = Refusal::Unreadable;
        return File();
    }
    if (!followLink && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        refusal = Refusal::Link;
        return File();
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || ::GetFileType(handle) != FILE_TYPE_DISK) {
        refusal = Refusal::NotPlainFile;
        ::SetLastError(ERROR_INVALID_PARAMETER);
        return File();
    }
    refusal = Refusal::None;
    return file;
}

}  // namespace platform
