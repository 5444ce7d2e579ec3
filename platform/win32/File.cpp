#include "platform/File.h"

#include <algorithm>
#include <utility>

#include "platform/win32/Win32.h"

namespace platform {
namespace {

// Others may read, write, rename and delete a file we merely read, as they may on Linux.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

File OpenWith(const std::filesystem::path& path, DWORD access, DWORD share, DWORD disposition) {
    // Backup semantics let a folder be opened too, so that a caller can tell it is one.
    const HANDLE handle = ::CreateFileW(path.c_str(), access, share, nullptr, disposition,
                                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return File(handle == INVALID_HANDLE_VALUE ? kNoHandle : win32::FromHandle(handle));
}

}  // namespace

File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.Release();
    }
    return *this;
}

File File::OpenRead(const std::filesystem::path& path) {
    return OpenWith(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
}

File File::OpenReadNonBlocking(const std::filesystem::path& path) {
    return OpenRead(path);
}

File File::Create(const std::filesystem::path& path) {
    // Readers are let in while it is written, but no second writer.
    return OpenWith(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_ALWAYS);
}

NativeHandle File::Release() {
    return std::exchange(m_fd, kNoHandle);
}

bool File::Close() {
    if (m_fd == kNoHandle) return true;
    return ::CloseHandle(win32::AsHandle(std::exchange(m_fd, kNoHandle))) != 0;
}

// A folder opened here has no size to read up to (Linux tells its block size, and reading it fails).
std::optional<uint64_t> File::Size() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(win32::AsHandle(m_fd), &info)) return std::nullopt;
    if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        ::SetLastError(ERROR_DIRECTORY);
        return std::nullopt;
    }
    return (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

ptrdiff_t File::Read(void* buffer, size_t count) {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        const DWORD ask = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(win32::AsHandle(m_fd), out + done, ask, &got, nullptr)) {
            if (::GetLastError() == ERROR_BROKEN_PIPE) break;  // a pipe's writer closed: its end
            return -1;
        }
        if (got == 0) break;
        done += got;
    }
    return static_cast<ptrdiff_t>(done);
}

bool File::ReadAt(void* buffer, size_t count, uint64_t offset) const {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        OVERLAPPED at{};
        const uint64_t position = offset + done;
        at.Offset = static_cast<DWORD>(position);
        at.OffsetHigh = static_cast<DWORD>(position >> 32);
        const DWORD ask = static_cast<DWORD>(std::min<size_t>(count - done, 1u << 30));
        DWORD got = 0;
        if (!::ReadFile(win32::AsHandle(m_fd), out + done, ask, &got, &at) || got == 0) return false;
        done += got;
    }
    return true;
}

bool File::Write(const void* data, size_t count) {
    const auto* in = static_cast<const char*>(data);
    while (count > 0) {
        const DWORD ask = static_cast<DWORD>(std::min<size_t>(count, 1u << 30));
        DWORD written = 0;
        if (!::WriteFile(win32::AsHandle(m_fd), in, ask, &written, nullptr) || written == 0) return false;
        in += written;
        count -= written;
    }
    return true;
}

bool File::Seek(uint64_t offset) {
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(win32::AsHandle(m_fd), to, nullptr, FILE_BEGIN) != 0;
}

bool File::Resize(uint64_t size) {
    const HANDLE handle = win32::AsHandle(m_fd);
    LARGE_INTEGER here{}, zero{}, to{};
    if (!::SetFilePointerEx(handle, zero, &here, FILE_CURRENT)) return false;
    // Sparse where the file system can: what is added then takes no disk space.
    DWORD returned = 0;
    ::DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    to.QuadPart = static_cast<LONGLONG>(size);
    const bool resized = ::SetFilePointerEx(handle, to, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
    ::SetFilePointerEx(handle, here, nullptr, FILE_BEGIN);
    return resized;
}

bool File::Sync() {
    return ::FlushFileBuffers(win32::AsHandle(m_fd)) != 0;
}

File::Writers File::OtherWriters() const {
    // Whoever opens a file here for reading shares it with no writer (RegularFile), so there is none.
    return Writers::None;
}

}  // namespace platform
