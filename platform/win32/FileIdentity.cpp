/*
 * Builds a FileIdentity (kind, volume serial as device, 64-bit file index as inode, size,
 * modification time and Unix-style permission bits) from Windows file information, either for a
 * path or for an already open File. A path is opened only to read attributes, with backup
 * semantics so that folders open too, and OfEntry adds FILE_FLAG_OPEN_REPARSE_POINT so that a link
 * itself is described rather than what it points to. Any failure yields an empty optional, with
 * the system's last error left for the caller.
 */
#include "platform/FileIdentity.h"

#include "platform/File.h"
#include "platform/win32/Win32.h"

namespace platform {
namespace {

std::optional<FileIdentity> FromHandle(HANDLE handle, bool entry) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    FileIdentity id;
    const DWORD attributes = info.dwFileAttributes;
    // A reparse point counts as a Link only when the entry itself was opened; a directory is
    // checked before the file type, and anything that is no disk file (a pipe, a console) becomes
    // Other.
    id.kind = entry && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? FileIdentity::Kind::Link
              : (attributes & FILE_ATTRIBUTE_DIRECTORY)            ? FileIdentity::Kind::Directory
              : ::GetFileType(handle) == FILE_TYPE_DISK            ? FileIdentity::Kind::Regular
                                                                   : FileIdentity::Kind::Other;
    id.device = info.dwVolumeSerialNumber;
    // Volume serial and file index together name one file, so two paths or handles match when both
    // fields are equal.
    id.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    id.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    id.modifiedNs = win32::UnixNanoseconds(info.ftLastWriteTime);
    // Windows keeps no mode: a read-only file reads as the mode a file nobody may write has.
    id.permissions = (attributes & FILE_ATTRIBUTE_READONLY) ? 0444 : 0666;
    // Directories also get the execute bits: 0444 becomes 0555 and 0666 becomes 0777.
    if (id.kind == FileIdentity::Kind::Directory) id.permissions |= 0111;
    return id;
}

std::optional<FileIdentity> Look(const std::filesystem::path& path, bool entry) {
    const DWORD flags = FILE_FLAG_BACKUP_SEMANTICS | (entry ? FILE_FLAG_OPEN_REPARSE_POINT : 0);
    const HANDLE handle = ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                        OPEN_EXISTING, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    auto identity = FromHandle(handle, entry);
    // CloseHandle may change the last error, so FromHandle's error is saved and put back for the
    // caller to read.
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    ::SetLastError(error);
    return identity;
}

}  // namespace

std::optional<FileIdentity> FileIdentity::Of(const std::filesystem::path& path) {
    return Look(path, false);
}

std::optional<FileIdentity> FileIdentity::OfEntry(const std::filesystem::path& path) {
    return Look(path, true);
}

// The File keeps its handle open; reparse points are not reported as links here.
std::optional<FileIdentity> FileIdentity::Of(const File& file) {
    return FromHandle(win32::AsHandle(file.Native()), false);
}

}  // namespace platform
