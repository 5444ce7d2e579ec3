#include "platform/InstanceLock.h"

#include "platform/win32/Win32.h"

namespace platform {

void InstanceLock::Release(NativeHandle mutex) {
    if (mutex != kNoHandle) ::CloseHandle(win32::AsHandle(mutex));  // the last handle ends the mutex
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
