/*
 * Wraps a file descriptor with reads and writes that retry interrupted calls and carry on through
 * partial transfers. Every open adds O_CLOEXEC. The descriptor is owned and is closed by Close;
 * Release hands it out without closing it.
 */
#include "platform/File.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace platform {
namespace {

File OpenRetrying(const std::filesystem::path& path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return File(fd);
}

}  // namespace

// Closes the current descriptor first, and the result of that close is dropped.
File& File::operator=(File&& other) noexcept {
    if (this != &other) {
        Close();
        m_fd = other.Release();
    }
    return *this;
}

File File::OpenRead(const std::filesystem::path& path) {
    return OpenRetrying(path, O_RDONLY);
}

File File::OpenReadNonBlocking(const std::filesystem::path& path) {
    return OpenRetrying(path, O_RDONLY | O_NONBLOCK);
}

File File::Create(const std::filesystem::path& path) {
    return OpenRetrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
}

NativeHandle File::Release() {
    return std::exchange(m_fd, kNoHandle);
}

bool File::Close() {
    // Not retried on EINTR: on Linux the descriptor is gone whatever close reports.
    if (m_fd < 0) return true;
    return ::close(std::exchange(m_fd, -1)) == 0;
}

// The size comes from the file's identity (fstat); nullopt when that fails.
std::optional<uint64_t> File::Size() const {
    const auto status = Identity();
    if (!status) return std::nullopt;
    return status->size;
}

// Loops until count bytes are read or the file ends, and returns the number read, which is less
// than count only at the end. An error returns -1 even after some bytes have arrived.
ptrdiff_t File::Read(void* buffer, size_t count) {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::read(m_fd, out + done, count - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ptrdiff_t>(done);
}

// Reads exactly count bytes at offset without moving the file position; reaching the end of the
// file first counts as a failure.
bool File::ReadAt(void* buffer, size_t count, uint64_t offset) const {
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(m_fd, out + done, count - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool File::Write(const void* data, size_t count) {
    const auto* in = static_cast<const char*>(data);
    while (count > 0) {
        ssize_t n = ::write(m_fd, in, count);
        if (n < 0 && errno == EINTR) continue;
        // A write that takes zero bytes counts as a failure, so the loop always ends.
        if (n <= 0) return false;
        in += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool File::Seek(uint64_t offset) {
    // Succeeds only when the resulting position is the one asked for.
    return ::lseek(m_fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool File::Resize(uint64_t size) {
    return ::ftruncate(m_fd, static_cast<off_t>(size)) == 0;
}

bool File::Sync() {
    return ::fsync(m_fd) == 0;
}

File::Writers File::OtherWriters() const {
    // A read lease is granted only while no other process has the file open for writing, and
    // EAGAIN means one does. The lease is given back at once because it only serves as the test.
    // Any other error leaves the answer Unknown.
    if (::fcntl(m_fd, F_SETLEASE, F_RDLCK) == 0) {
        ::fcntl(m_fd, F_SETLEASE, F_UNLCK);
        return Writers::None;
    }
    return errno == EAGAIN ? Writers::Some : Writers::Unknown;
}

}  // namespace platform
