#include "platform/ReplaceFileContent.h"

#include <atomic>
#include <string>

#include "platform/File.h"
#include "platform/win32/Win32.h"

namespace platform {
namespace {

// A freshly made file beside the target that disappears again unless it was moved into place.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& dir, const std::filesystem::path& targetName) {
        static std::atomic<unsigned> counter{0};
        for (int attempt = 0; attempt < 100 && !m_file; ++attempt) {
            m_path = dir / (L"." + targetName.wstring() + L"." + std::to_wstring(::GetCurrentProcessId()) +
                            L"-" + std::to_wstring(counter++) + L".tmp");
            const HANDLE handle = ::CreateFileW(m_path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                FILE_ATTRIBUTE_HIDDEN, nullptr);
            if (handle != INVALID_HANDLE_VALUE)
                m_file = File(win32::FromHandle(handle));
            else if (::GetLastError() != ERROR_FILE_EXISTS)
                break;
        }
        m_created = static_cast<bool>(m_file);
    }
    ~TemporaryFile() {
        m_file.Close();
        if (m_created) ::DeleteFileW(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    File& Content() { return m_file; }
    // MOVEFILE_WRITE_THROUGH returns once the move is on the disk, which is what syncing the folder
    // gives on Linux.
    bool MoveTo(const std::filesystem::path& target, bool durable) {
        const DWORD flags = MOVEFILE_REPLACE_EXISTING | (durable ? MOVEFILE_WRITE_THROUGH : 0);
        if (!::MoveFileExW(m_path.c_str(), target.c_str(), flags)) return false;
        m_created = false;
        // The temporary was hidden so that file lists skip it while it is written; the target is not.
        const DWORD attributes = ::GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            ::SetFileAttributesW(target.c_str(), attributes & ~FILE_ATTRIBUTE_HIDDEN);
        return true;
    }

private:
    std::filesystem::path m_path;
    File m_file;
    bool m_created = false;
};

}  // namespace

// Windows keeps no permission bits to carry over: a read-only target stays read-only, and a new file gets
// the folder's inherited access, as any new file would.
bool ReplaceFileContent(const std::filesystem::path& target, std::span<const std::byte> bytes,
                        ReplaceOptions options) {
    const DWORD before = ::GetFileAttributesW(target.c_str());
    const bool readOnly =
        options.keepPermissions && before != INVALID_FILE_ATTRIBUTES && (before & FILE_ATTRIBUTE_READONLY);
    if (readOnly) {
        ::SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    TemporaryFile temp(dir, target.filename());
    File& file = temp.Content();
    // The data reaches the disk before the name does, so that after a crash the name holds the whole file.
    return file && file.Write(bytes.data(), bytes.size()) && file.Sync() && file.Close() &&
           temp.MoveTo(target, options.syncFolder);
}

}  // namespace platform
