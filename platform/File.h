#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "platform/FileIdentity.h"
#include "platform/NativeHandle.h"

namespace platform {

// An open file that closes itself. Reads and writes retry on interruption and short transfers, so a
// caller sees either the bytes it asked for or the end of the file. A failing call leaves
// SystemError::Last() telling why.
class File {
public:
    // Who else has the file open for writing.
    enum class Writers { None, Some, Unknown };

    File() = default;
    explicit File(NativeHandle handle) : m_fd(handle) {}
    ~File() { Close(); }
    File(File&& other) noexcept : m_fd(other.Release()) {}
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;

    static File OpenRead(const std::filesystem::path& path);
    // Opening never waits: not for a writer of a FIFO, nor for the holder of a lease to let go of it.
    static File OpenReadNonBlocking(const std::filesystem::path& path);
    // Creates the file, or empties the one there, for writing; a new file gets 0644 less the umask.
    static File Create(const std::filesystem::path& path);

    explicit operator bool() const { return m_fd != kNoHandle; }
    // The system's handle, for the layer itself (and tests that look at what the system sees).
    NativeHandle Native() const { return m_fd; }
    NativeHandle Release();
    // False when closing failed: after writing, the data may then never have reached the disk.
    bool Close();

    std::optional<uint64_t> Size() const;
    std::optional<FileIdentity> Identity() const { return FileIdentity::Of(*this); }

    // Reads up to `count` bytes from the current position; fewer only at the end of the file.
    // -1 on an error.
    ptrdiff_t Read(void* buffer, size_t count);
    // Reads exactly `count` bytes at `offset`; false on an error or the end of the file.
    bool ReadAt(void* buffer, size_t count, uint64_t offset) const;
    // Writes every byte at the current position unless the file fails.
    bool Write(const void* data, size_t count);
    bool Seek(uint64_t offset);
    // Cuts or extends the file to `size` bytes; what is added reads as zeros and takes no disk space.
    bool Resize(uint64_t size);
    // Returns once the content has reached the disk.
    bool Sync();

    // Told by asking for a read lease, which is granted only while nobody has the file open for writing,
    // and giving it back at once. Unknown where the file system keeps no leases or the lease is not ours
    // to take (a file of another user). The file must be open for reading only. On Windows a file that
    // is open for writing cannot be opened here at all (share modes), so an open file has no writers.
    Writers OtherWriters() const;

private:
    NativeHandle m_fd = kNoHandle;
};

}  // namespace platform
