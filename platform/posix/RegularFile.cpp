/*
 * Opens a path for reading only if it is a plain file, and turns each way of failing into a
 * Refusal for the caller.
 */
#include "platform/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

namespace platform {

File RegularFile::Open(const std::filesystem::path& path, bool followLink, Refusal& refusal) {
    // O_NONBLOCK keeps an open of a FIFO or device from hanging; without followLink a final
    // symbolic link fails with ELOOP, reported as Link.
    const int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
    int fd;
    do {
        fd = ::open(path.c_str(), flags);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        refusal = errno == ENOENT        ? Refusal::Missing
                  : errno == ELOOP       ? Refusal::Link
                  : errno == EWOULDBLOCK ? Refusal::Held
                                         : Refusal::Unreadable;
        return File();
    }
    File file(fd);
    struct stat st {};
    // fstat checks the descriptor just opened, not the path, so the check is on the very object
    // that will be read.
    if (::fstat(fd, &st) != 0) {
        refusal = Refusal::Unreadable;
        return File();
    }
    if (!S_ISREG(st.st_mode)) {
        refusal = Refusal::NotPlainFile;
        // Callers that read errno see a reason for this refusal too.
        errno = EINVAL;
        return File();
    }
    // Reads of a plain file never wait anyway; the flag only mattered for the open.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    refusal = Refusal::None;
    return file;
}

}  // namespace platform
