#include "platform/DirectoryLock.h"

#include <utility>

#include "platform/SystemError.h"
#include "platform/win32/Win32.h"

namespace platform {
namespace {

// The lock is on a byte far past the holder's line, so that a refused process can still read the line
// (a locked range cannot be read by others on Windows).
constexpr DWORD kLockedByteHigh = 1;

std::string UserName() {
    wchar_t name[256];
    DWORD length = 256;
    return ::GetUserNameW(name, &length) && length > 0 ? win32::Utf8(std::wstring_view(name, length - 1))
                                                       : std::string("unknown");
}

std::string ReadHolder(HANDLE file) {
    char buffer[512];
    OVERLAPPED at{};
    DWORD got = 0;
    std::string line;
    if (::ReadFile(file, buffer, sizeof buffer, &got, &at)) line.assign(buffer, got);
    if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    return line.empty() ? "another Tessarin that has not said who it is yet" : line;
}

void WriteHolder(HANDLE file, const std::string& line) {
    // Nothing to do about a failure: the lock is held all the same, only the name is missing.
    LARGE_INTEGER zero{};
    if (!::SetFilePointerEx(file, zero, nullptr, FILE_BEGIN) || !::SetEndOfFile(file)) return;
    DWORD written = 0;
    ::WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

void CloseLock(NativeHandle handle) {
    if (handle != kNoHandle) ::CloseHandle(win32::AsHandle(handle));  // closing ends the lock
}

}  // namespace

DirectoryLock::~DirectoryLock() {
    CloseLock(m_fd);
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, kNoHandle)),
      m_outcome(std::exchange(other.m_outcome, Outcome::Unavailable)),
      m_detail(std::move(other.m_detail)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
    if (this != &other) {
        CloseLock(m_fd);
        m_fd = std::exchange(other.m_fd, kNoHandle);
        m_outcome = std::exchange(other.m_outcome, Outcome::Unavailable);
        m_detail = std::move(other.m_detail);
    }
    return *this;
}

DirectoryLock DirectoryLock::Take(const std::filesystem::path& folder, const std::string& role) {
    DirectoryLock lock;
    const std::filesystem::path path = folder / kFileName;
    HANDLE file = INVALID_HANDLE_VALUE;
    // Read-only is enough for the lock: a program folder the user may not write can still be locked once
    // the file exists.
    for (DWORD access : {GENERIC_READ | GENERIC_WRITE, DWORD{GENERIC_READ}}) {
        file = ::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        lock.m_detail = SystemError::Last().Text();
        return lock;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockedByteHigh;
    if (!::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const SystemError error = SystemError::Last();
        const bool held = error.Code() == ERROR_LOCK_VIOLATION;
        lock.m_outcome = held ? Outcome::Held : Outcome::Unavailable;
        lock.m_detail = held ? ReadHolder(file) : error.Text();
        ::CloseHandle(file);
        return lock;
    }
    lock.m_fd = win32::FromHandle(file);
    lock.m_outcome = Outcome::Taken;
    WriteHolder(file, role + ", process " + std::to_string(::GetCurrentProcessId()) + " of user " +
                          UserName() + "\n");
    return lock;
}

}  // namespace platform
