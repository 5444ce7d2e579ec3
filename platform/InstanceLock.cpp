/*
 * Gives up the mark when the object dies or is overwritten, and moves it so that only one object
 * owns a handle.
 */
#include "platform/InstanceLock.h"

#include <utility>

namespace platform {

InstanceLock::~InstanceLock() {
    Release(m_handle);
}

// The moved-from object is left with kNoHandle, so its destructor releases nothing.
InstanceLock::InstanceLock(InstanceLock&& other) noexcept
    : m_handle(std::exchange(other.m_handle, kNoHandle)),
      m_heldByAnother(std::exchange(other.m_heldByAnother, false)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    // Without this check, moving into itself would release the mark and then keep its closed
    // handle.
    if (this != &other) {
        Release(m_handle);
        m_handle = std::exchange(other.m_handle, kNoHandle);
        m_heldByAnother = std::exchange(other.m_heldByAnother, false);
    }
    return *this;
}

}  // namespace platform
