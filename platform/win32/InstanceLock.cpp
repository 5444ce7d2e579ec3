#include "platform/InstanceLock.h"

#include <utility>

#include "platform/win32/Win32.h"

namespace platform {
namespace {

void Release(NativeHandle mutex) {
    if (mutex != kNoHandle) ::CloseHandle(win32::AsHandle(mutex));  // the last handle ends the mutex
}

}  // namespace

InstanceLock::~InstanceLock() {
    Release(m_handle);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)),
      m_heldByAnother(std::exchange(other.m_heldByAnother, false)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        Release(m_handle);
        m_handle = std::exchange(other.m_handle, kNoHandle);
        m_heldByAnother = std::exchange(other.m_heldByAnother, false);
    }
    return *this;
}

InstanceLock InstanceLock::Take(const std::string& name, const std::filesystem::path&) {
    InstanceLock lock;
    // The name alone: the mutex lives in the session's namespace, one instance per signed-in user.
    HANDLE mutex = ::CreateMutexW(nullptr, FALSE, win32::Wide(name).c_str());
    const DWORD error = ::GetLastError();
    if (mutex == nullptr) {
        lock.m_heldByAnother = error == ERROR_ACCESS_DENIED;  // made by another user's instance
        return lock;
    }
    if (error == ERROR_ALREADY_EXISTS) {
        ::CloseHandle(mutex);
        lock.m_heldByAnother = true;
        return lock;
    }
    lock.m_handle = win32::FromHandle(mutex);
    return lock;
}

}  // namespace platform
