/*
 * Takes an exclusive, non-blocking flock on a lock file in a folder, so that only one process
 * holds that folder at a time, and records in the file who holds it. Take opens or creates the
 * file, tries the lock once and sets the outcome: Taken with the descriptor kept open, Held with
 * the holder's line read from the file, or Unavailable with the system's reason. The lock lasts as
 * long as the descriptor does; a moved-from lock is left Unavailable.
 */
#include "platform/DirectoryLock.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

int OpenLockFile(const std::filesystem::path& path) {
    // Read-only is enough for flock: a program directory the user may not write can still be locked
    // once the file exists.
    for (int flags : {O_RDWR | O_CREAT, O_RDONLY}) {
        int fd;
        do {
            fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return fd;
    }
    return -1;
}

std::string UserName() {
    const uid_t uid = ::geteuid();
    // Falls back to the numeric user id when the user has no entry in the password database.
    if (const passwd* pw = ::getpwuid(uid); pw && pw->pw_name) return pw->pw_name;
    return std::to_string(uid);
}

std::string ReadHolder(int fd) {
    char buffer[512];
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
    std::string line = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    // Only the first line counts. An empty file, a failed read or an empty first line gives the
    // placeholder text.
    if (auto end = line.find('\n'); end != std::string::npos) line.resize(end);
    return line.empty() ? "another Tessarin that has not said who it is yet" : line;
}

void WriteHolder(int fd, const std::string& line) {
    // Nothing to do about a failure: the lock is held all the same, only the name is missing.
    if (::ftruncate(fd, 0) != 0) return;
    // Written at offset 0 after the truncation, so no tail of a longer line from an earlier holder
    // is left behind; a short write is not retried.
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, line.data(), line.size(), 0);
}

}  // namespace

DirectoryLock::~DirectoryLock() {
    if (m_fd >= 0) ::close(m_fd);
}

DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept
    : m_fd(std::exchange(other.m_fd, -1)),
      m_outcome(std::exchange(other.m_outcome, Outcome::Unavailable)),
      m_detail(std::move(other.m_detail)) {}

DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
        m_outcome = std::exchange(other.m_outcome, Outcome::Unavailable);
        m_detail = std::move(other.m_detail);
    }
    return *this;
}

DirectoryLock DirectoryLock::Take(const std::filesystem::path& folder, const std::string& role) {
    DirectoryLock lock;
    const int fd = OpenLockFile(folder / kFileName);
    if (fd < 0) {
        lock.m_detail = std::strerror(errno);
        return lock;
    }
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        const int error = errno;
        // EWOULDBLOCK means another process holds the lock, and that holder's line is read from
        // the file; any other error is reported as the system's text.
        lock.m_outcome = error == EWOULDBLOCK ? Outcome::Held : Outcome::Unavailable;
        lock.m_detail = error == EWOULDBLOCK ? ReadHolder(fd) : std::strerror(error);
        ::close(fd);
        return lock;
    }
    lock.m_fd = fd;
    lock.m_outcome = Outcome::Taken;
    // Written only once the lock is held. For example, role "watcher" for a user without a name
    // gives "watcher, process 1234 of user 1000".
    WriteHolder(fd, role + ", process " + std::to_string(::getpid()) + " of user " + UserName() + "\n");
    return lock;
}

}  // namespace platform
