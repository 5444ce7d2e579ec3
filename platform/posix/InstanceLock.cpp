#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

void Release(NativeHandle fd) {
    if (fd != kNoHandle) ::close(fd);  // closing ends the flock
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

InstanceLock InstanceLock::Take(const std::string& name, const std::filesystem::path& folder) {
    InstanceLock lock;
    const std::filesystem::path path = folder / (name + ".lock");
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return lock;
    int locked;
    do {
        locked = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        lock.m_heldByAnother = errno == EWOULDBLOCK;
        ::close(fd);
        return lock;
    }
    lock.m_handle = fd;
    return lock;
}

}  // namespace platform
