#include "platform/DirectoryWatch.h"

#include <utility>
#include <vector>

#include "platform/WakeFd.h"
#include "platform/win32/Win32.h"

namespace platform {

struct DirectoryWatch::Pending {
    OVERLAPPED overlapped{};
    HANDLE done = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::vector<DWORD> buffer = std::vector<DWORD>(16384);  // DWORD-aligned, as the records must be
    bool reading = false;

    ~Pending() { ::CloseHandle(done); }
};

namespace {

// An event that the wake-up signal's socket sets while it holds a signal; gone with this object.
class WakeEvent {
public:
    explicit WakeEvent(const WakeFd* wake, NativeHandle reader) : m_socket(win32::AsSocket(reader)) {
        if (!wake) return;
        m_event = ::WSACreateEvent();
        // Data that waits already sets the event at once.
        ::WSAEventSelect(m_socket, m_event, FD_READ | FD_CLOSE);
    }
    ~WakeEvent() {
        if (m_event == WSA_INVALID_EVENT) return;
        ::WSAEventSelect(m_socket, nullptr, 0);
        ::WSACloseEvent(m_event);
    }
    WakeEvent(const WakeEvent&) = delete;
    WakeEvent& operator=(const WakeEvent&) = delete;

    HANDLE Get() const { return m_event; }

private:
    SOCKET m_socket;
    HANDLE m_event = WSA_INVALID_EVENT;
};

}  // namespace

DirectoryWatch::DirectoryWatch() = default;

DirectoryWatch::~DirectoryWatch() {
    Close();
}

bool DirectoryWatch::Open(const std::filesystem::path& folder) {
    Close();
    const HANDLE handle = ::CreateFileW(
        folder.c_str(), FILE_LIST_DIRECTORY, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OVERLAPPED, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info) || !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        ::CloseHandle(handle);
        ::SetLastError(ERROR_DIRECTORY);
        return false;
    }
    m_fd = win32::FromHandle(handle);
    m_pending = std::make_unique<Pending>();
    m_needsReopen = false;
    if (!StartRead()) {
        Close();
        return false;
    }
    return true;
}

void DirectoryWatch::Close() {
    if (m_fd != kNoHandle) {
        const HANDLE handle = win32::AsHandle(std::exchange(m_fd, kNoHandle));
        if (m_pending && m_pending->reading) {
            // The read must be over before its buffer goes.
            ::CancelIoEx(handle, &m_pending->overlapped);
            DWORD ignored = 0;
            ::GetOverlappedResult(handle, &m_pending->overlapped, &ignored, TRUE);
        }
        ::CloseHandle(handle);
    }
    m_pending.reset();
    m_closed.clear();
}

// No close-after-writing here and no modification either (a large file being written would wake the
// watcher at every write): names and attributes.
bool DirectoryWatch::StartRead() {
    Pending& p = *m_pending;
    ::ResetEvent(p.done);
    p.overlapped = OVERLAPPED{};
    p.overlapped.hEvent = p.done;
    const DWORD filter =
        FILE_NOTIFY_CHANGE_FILE_NAME | FILE_NOTIFY_CHANGE_DIR_NAME | FILE_NOTIFY_CHANGE_ATTRIBUTES;
    p.reading = ::ReadDirectoryChangesW(win32::AsHandle(m_fd), p.buffer.data(),
                                        static_cast<DWORD>(p.buffer.size() * sizeof(DWORD)), FALSE, filter,
                                        nullptr, &p.overlapped, nullptr) != 0;
    return p.reading;
}

DirectoryWatch::WaitResult DirectoryWatch::Wait(std::chrono::milliseconds timeout, const WakeFd* wake) {
    const WakeEvent wakeEvent(wake, wake ? wake->m_reader.Native() : kNoHandle);
    HANDLE handles[2];
    DWORD count = 0;
    const bool watching = m_fd != kNoHandle && m_pending && m_pending->reading;
    if (watching) handles[count++] = m_pending->done;
    if (wake) handles[count++] = wakeEvent.Get();
    const DWORD wait = timeout.count() < 0 ? INFINITE : static_cast<DWORD>(timeout.count());
    if (count == 0) {
        ::Sleep(wait);  // nothing to wait for but the time-out itself
        return WaitResult::TimedOut;
    }
    const DWORD result = ::WaitForMultipleObjects(count, handles, FALSE, wait);
    if (result == WAIT_TIMEOUT) return WaitResult::TimedOut;
    if (result == WAIT_FAILED) return WaitResult::Failed;
    if (!watching || result != WAIT_OBJECT_0) return WaitResult::Woken;
    ReadEvents();
    return WaitResult::Changed;
}

std::set<std::string> DirectoryWatch::TakeClosedNames() {
    return std::exchange(m_closed, {});
}

void DirectoryWatch::ReadEvents() {
    Pending& p = *m_pending;
    DWORD bytes = 0;
    p.reading = false;
    // A failed read (the folder went away) or an empty one (the system's buffer overflowed and changes were
    // lost) both mean: open again and list again.
    if (!::GetOverlappedResult(win32::AsHandle(m_fd), &p.overlapped, &bytes, FALSE) || bytes == 0) {
        m_needsReopen = true;
        return;
    }
    const auto* record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(p.buffer.data());
    for (;;) {
        if (record->Action == FILE_ACTION_REMOVED && record->FileNameLength == 0) m_needsReopen = true;
        if (record->NextEntryOffset == 0) break;
        record = reinterpret_cast<const FILE_NOTIFY_INFORMATION*>(reinterpret_cast<const char*>(record) +
                                                                  record->NextEntryOffset);
    }
    if (!StartRead()) m_needsReopen = true;
}

}  // namespace platform
