#pragma once

#include <filesystem>
#include <string>

#include "platform/NativeHandle.h"

namespace platform {

// The mark of the one running instance of a program, held for as long as this object lives and dropped by
// the system when the process ends however it ends. On Windows it is the named mutex of that name, in the
// user's session; elsewhere an flock on the file `<name>.lock` in `folder` (the user's runtime folder).
class InstanceLock {
public:
    InstanceLock() = default;
    ~InstanceLock();
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    // Tries once, never waits. Not held: another instance holds it, or the mark could not be made at all
    // (then this instance runs rather than refusing to start for a reason the operator cannot see).
    static InstanceLock Take(const std::string& name, const std::filesystem::path& folder);

    bool Held() const { return m_handle != kNoHandle; }
    // Another instance holds it (as opposed to a failure to make the mark).
    bool HeldByAnother() const { return m_heldByAnother; }

private:
    // Ends the mark (the system's part: closing the lock file or the mutex).
    static void Release(NativeHandle handle);

    NativeHandle m_handle = kNoHandle;
    bool m_heldByAnother = false;
};

}  // namespace platform
