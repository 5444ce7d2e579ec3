/*
 * Holds an open folder descriptor and does file operations relative to it, so that later calls
 * name entries inside that folder rather than paths looked up again from the top. Open starts from
 * a path. OpenOrMakeSubfolder, IdentityOf, Move and Remove then act on names inside the held
 * folder. A Directory owns its descriptor and closes it on destruction or move assignment; a
 * moved-from one holds -1, as does one whose open failed.
 */
#include "platform/Directory.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/File.h"

namespace platform {
namespace {

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

// Retries an open interrupted by a signal (EINTR); any other failure returns -1 and leaves errno
// for the caller.
int OpenRetrying(int dirFd, const char* name, int flags) {
    int fd;
    do {
        fd = ::openat(dirFd, name, flags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

Directory::~Directory() {
    if (m_fd >= 0) ::close(m_fd);
}

Directory::Directory(Directory&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}

Directory& Directory::operator=(Directory&& other) noexcept {
    if (this != &other) {
        if (m_fd >= 0) ::close(m_fd);
        m_fd = std::exchange(other.m_fd, -1);
    }
    return *this;
}

Directory Directory::Open(const std::filesystem::path& folder) {
    return Directory(OpenRetrying(AT_FDCWD, folder.c_str(), kFolderFlags));
}

Directory Directory::OpenOrMakeSubfolder(const std::string& name) const {
    // An entry that already exists (EEXIST) is accepted here; whether it is really a folder is
    // decided by the open that follows.
    if (::mkdirat(m_fd, name.c_str(), 0777) != 0 && errno != EEXIST) return Directory();
    // O_NOFOLLOW with O_DIRECTORY refuses a link in the subfolder's place as it refuses a file (ENOTDIR).
    return Directory(OpenRetrying(m_fd, name.c_str(), kFolderFlags | O_NOFOLLOW));
}

std::optional<FileIdentity> Directory::IdentityOf(const std::string& name) const {
    // O_PATH opens the entry without reading it, and with O_NOFOLLOW a link gives its own
    // identity, not its target's.
    const File entry(OpenRetrying(m_fd, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    if (!entry) return std::nullopt;
    return FileIdentity::Of(entry);
}

bool Directory::Move(const std::string& name, const Directory& target, const std::string& newName,
                     bool replace) const {
    if (replace) return ::renameat(m_fd, name.c_str(), target.m_fd, newName.c_str()) == 0;
    if (::renameat2(m_fd, name.c_str(), target.m_fd, newName.c_str(), RENAME_NOREPLACE) == 0) return true;
    // EINVAL or ENOSYS means that renameat2 or RENAME_NOREPLACE is not supported here; any other
    // error is a real failure of the move, with errno kept.
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system that cannot refuse in the rename itself: look first, which leaves a moment between.
    struct stat st {};
    if (::fstatat(target.m_fd, newName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(m_fd, name.c_str(), target.m_fd, newName.c_str()) == 0;
}

bool Directory::Remove(const std::string& name) const {
    return ::unlinkat(m_fd, name.c_str(), 0) == 0;
}

}  // namespace platform
