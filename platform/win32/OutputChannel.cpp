#include "platform/OutputChannel.h"

#include <io.h>

#include "platform/FileIdentity.h"
#include "platform/win32/Win32.h"

namespace platform {

// A console, a file or a pipe. Windows has no non-blocking writes to a pipe or a console: a write to a
// pipe nobody reads waits until it is read, as it does for a blocking descriptor on Linux. A pipe's room
// is looked at first, so that a full pipe drops the piece rather than holding up the writer.
OutputChannel OutputChannel::ForStream(std::FILE* stream) {
    if (!stream) return OutputChannel();
    const intptr_t handle = ::_get_osfhandle(::_fileno(stream));
    return handle == -1 || handle == -2 ? OutputChannel() : ForDescriptor(handle);
}

OutputChannel OutputChannel::ForDescriptor(NativeHandle handle) {
    OutputChannel channel;
    if (handle == kNoHandle) return channel;
    channel.m_fd = handle;
    channel.m_pipe = ::GetFileType(win32::AsHandle(handle)) == FILE_TYPE_PIPE;
    // The program writes UTF-8 (Chinese texts among it); a console shows it as such only when told.
    DWORD mode = 0;
    if (::GetConsoleMode(win32::AsHandle(handle), &mode)) ::SetConsoleOutputCP(CP_UTF8);
    return channel;
}

OutputChannel OutputChannel::AppendTo(const std::filesystem::path& path) {
    OutputChannel channel;
    const HANDLE handle =
        ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return channel;
    channel.m_own = File(win32::FromHandle(handle));
    channel.m_fd = channel.m_own.Native();
    return channel;
}

bool OutputChannel::Write(std::string_view piece, std::chrono::milliseconds patience) {
    if (m_fd == kNoHandle) return false;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!piece.empty()) {
        if (m_pipe && !HasRoomFor(piece.size()) && !WaitWritable(deadline)) return false;
        DWORD written = 0;
        if (!::WriteFile(win32::AsHandle(m_fd), piece.data(), static_cast<DWORD>(piece.size()), &written,
                         nullptr) ||
            written == 0)
            return false;
        piece.remove_prefix(written);
    }
    return true;
}

bool OutputChannel::WaitWritable(std::chrono::steady_clock::time_point deadline) const {
    // A pipe tells no readiness to wait for: look again now and then until the patience runs out.
    while (std::chrono::steady_clock::now() < deadline) {
        ::Sleep(1);
        if (HasRoomFor(1)) return true;
    }
    return false;
}

bool OutputChannel::HasRoomFor(size_t bytes) const {
    if (!m_pipe) return true;
    DWORD outBuffer = 0;
    DWORD unread = 0;
    if (!::GetNamedPipeInfo(win32::AsHandle(m_fd), nullptr, &outBuffer, nullptr, nullptr) ||
        !::PeekNamedPipe(win32::AsHandle(m_fd), nullptr, 0, nullptr, &unread, nullptr) || outBuffer == 0)
        return true;
    return outBuffer >= unread + bytes;
}

bool OutputChannel::IsAt(const std::filesystem::path& path) const {
    if (!m_own) return false;
    const auto open = FileIdentity::Of(m_own);
    const auto named = FileIdentity::Of(path);
    return open && named && open->device == named->device && open->inode == named->inode;
}

}  // namespace platform
