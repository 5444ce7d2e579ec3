/*
 * Holds an open folder handle together with the folder's absolute path; Open and
 * OpenOrMakeSubfolder get that handle from OpenFolder. The handle shares read and write but not
 * delete, so the folder cannot be renamed or removed while it is open. Every operation by name
 * builds the path as m_path joined with the name and calls the path-based Windows function, not
 * one relative to the handle. Open follows links to the folder, while subfolders are opened with
 * entry set, so a link in a subfolder's place is refused.
 */
#include "platform/Directory.h"

#include <utility>

#include "platform/PathText.h"
#include "platform/win32/Win32.h"

namespace platform {
namespace {

// Opens a folder so that nobody may rename or delete it while it is open; `entry`: a link (junction,
// symbolic link) in its place is opened itself, and refused, rather than followed.
NativeHandle OpenFolder(const std::filesystem::path& path, bool entry) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder at all.
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (entry ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE handle =
        ::CreateFileW(path.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return kNoHandle;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool folder = ::GetFileInformationByHandle(handle, &info) &&
                        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
                        !(entry && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT));
    if (!folder) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_DIRECTORY);
        return kNoHandle;
    }
    return win32::FromHandle(handle);
}

}  // namespace

Directory::~Directory() {
    if (m_fd != kNoHandle) ::CloseHandle(win32::AsHandle(m_fd));
}

// The source is left with kNoHandle, so its destructor closes nothing.
Directory::Directory(Directory&& other) noexcept
    : m_fd(std::exchange(other.m_fd, kNoHandle)), m_path(std::move(other.m_path)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (m_fd != kNoHandle) ::CloseHandle(win32::AsHandle(m_fd));
        m_fd = std::exchange(other.m_fd, kNoHandle);
        m_path = std::move(other.m_path);
    }
    return *this;
}

Directory Directory::Open(const std::filesystem::path& folder) {
    Directory directory(OpenFolder(folder, false));
    // Made absolute once, so later joins do not depend on the current folder.
    if (directory) directory.m_path = std::filesystem::absolute(folder);
    return directory;
}

Directory Directory::OpenOrMakeSubfolder(const std::string& name) const {
    const std::filesystem::path path = m_path / PathFromText(name);
    // A folder that already exists is fine; a plain file of that name passes here and is then
    // refused by OpenFolder.
    if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return Directory();
    Directory sub(OpenFolder(path, true));
    if (sub) sub.m_path = path;
    return sub;
}

std::optional<FileIdentity> Directory::IdentityOf(const std::string& name) const {
    return FileIdentity::OfEntry(m_path / PathFromText(name));
}

bool Directory::Move(const std::string& name, const Directory& target, const std::string& newName,
                     bool replace) const {
    const std::filesystem::path from = m_path / PathFromText(name);
    const std::filesystem::path to = target.m_path / PathFromText(newName);
    // Without replace the move fails if newName already exists in the target folder.
    return ::MoveFileExW(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0) != 0;
}

bool Directory::Remove(const std::string& name) const {
    return ::DeleteFileW((m_path / PathFromText(name)).c_str()) != 0;
}

}  // namespace platform
