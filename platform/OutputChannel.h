#pragma once

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string_view>

#include "platform/File.h"

namespace platform {

// A stream written without ever waiting on its reader: standard output or error on a pipe nobody reads, a
// terminal paused with Ctrl+S, the socket of a log daemon. A piece that does not fit at once (or within the
// patience the caller grants) is dropped and the write says so; the caller decides what a loss means.
//
// Pipes, FIFOs and terminals are written through a descriptor of our own, opened non-blocking on the same
// pipe or terminal, so the description we share with the shell (or with a sibling process) keeps its
// blocking mode. Sockets are sent to without waiting; a regular file is written as it is.
class OutputChannel {
public:
    OutputChannel() = default;
    OutputChannel(OutputChannel&&) noexcept = default;
    OutputChannel& operator=(OutputChannel&&) noexcept = default;

    // The stream behind an open standard stream (stdout, stderr); empty when it is closed.
    static OutputChannel ForStream(std::FILE* stream);
    // The same for a handle, which stays open and owned by whoever opened it.
    static OutputChannel ForDescriptor(NativeHandle handle);
    // A file for appending, created when missing (0644 less the umask); empty when it cannot be opened.
    static OutputChannel AppendTo(const std::filesystem::path& path);

    explicit operator bool() const { return m_fd != kNoHandle; }

    // Writes the piece whole with as few writes as the stream allows (one for a piece that fits a pipe's
    // atomic size). False when any of it was dropped: the stream stayed full for longer than `patience`,
    // or it failed (a pipe without a reader, a full disk).
    bool Write(std::string_view piece, std::chrono::milliseconds patience = std::chrono::milliseconds(0));

    // False when the stream is a pipe with less than `bytes` free, so that a caller writing a line in
    // pieces can drop it whole rather than have it cut off mid-way; true where the room cannot be told.
    bool HasRoomFor(size_t bytes) const;

    // True while the file at `path` is the one this channel writes to: false once it was renamed away or
    // removed (log rotation) or when the channel is not a file.
    bool IsAt(const std::filesystem::path& path) const;

private:
    bool WaitWritable(std::chrono::steady_clock::time_point deadline) const;

    File m_own;                     // the descriptor opened for this channel, if any
    NativeHandle m_fd = kNoHandle;  // what is written to: m_own's, or a descriptor borrowed as it is
    bool m_socket = false;
    bool m_pipe = false;
    bool m_blocking = false;  // borrowed and blocking: look before every write
};

}  // namespace platform
