/*
 * Lets one instance of a named program hold a folder. Take creates or opens <folder>/<name>.lock
 * and takes an exclusive non-blocking flock on it, which lasts as long as the descriptor stays
 * open.
 */
#include "platform/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

void InstanceLock::Release(NativeHandle fd) {
    if (fd != kNoHandle) ::close(fd);  // closing ends the flock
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
        // Only EWOULDBLOCK means another instance holds the lock; any other failure leaves
        // m_heldByAnother false.
        lock.m_heldByAnother = errno == EWOULDBLOCK;
        ::close(fd);
        return lock;
    }
    lock.m_handle = fd;
    return lock;
}

}  // namespace platform
