#include "platform/ReplaceFileContent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

#include "platform/File.h"
#include "platform/FileIdentity.h"

namespace platform {
namespace {

// The umask can only be read race-free from /proc: umask() itself would change it for a moment, under the
// feet of other threads creating files.
mode_t ProcessUmask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with("Umask:"))
            return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
    }
    return 022;
}

// The permission bits the replaced file has, or for a new file those open() would give it.
std::optional<mode_t> KeptPermissions(const std::filesystem::path& target) {
    if (auto status = FileIdentity::Of(target)) return static_cast<mode_t>(status->permissions);
    if (errno != ENOENT) return std::nullopt;
    return 0666 & ~ProcessUmask();
}

// A freshly made file beside the target that disappears again unless it was renamed into place.
class TemporaryFile {
public:
    TemporaryFile(const std::filesystem::path& dir, const std::filesystem::path& targetName, mode_t mode) {
        static std::atomic<unsigned> counter{0};
        // A dot name keeps file lists that hide dot files from showing a file being written. O_EXCL rather
        // than mkstemp so that `mode` is what the file is created with, the umask applying to it.
        for (int attempt = 0; attempt < 100 && !m_file; ++attempt) {
            m_path = dir / ("." + targetName.string() + "." + std::to_string(::getpid()) + "-" +
                            std::to_string(counter++) + ".tmp");
            m_file = File(::open(m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode));
            if (!m_file && errno != EEXIST) break;
        }
        m_created = static_cast<bool>(m_file);
    }
    ~TemporaryFile() {
        m_file.Close();
        if (m_created) ::unlink(m_path.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    File& Content() { return m_file; }
    bool RenameTo(const std::filesystem::path& target) {
        if (::rename(m_path.c_str(), target.c_str()) != 0) return false;
        m_created = false;
        return true;
    }

private:
    std::filesystem::path m_path;
    File m_file;
    bool m_created = false;
};

void SyncFolder(const std::filesystem::path& dir) {
    // Only makes the rename itself durable; the file is complete either way, so failure is not an error.
    File folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder) folder.Sync();
}

}  // namespace

bool ReplaceFileContent(const std::filesystem::path& target, std::span<const std::byte> bytes,
                        ReplaceOptions options) {
    std::optional<mode_t> kept;
    if (options.keepPermissions) {
        kept = KeptPermissions(target);
        if (!kept) return false;
    }
    std::filesystem::path dir = target.parent_path();
    if (dir.empty()) dir = ".";
    // Bits to be kept are set only once the content is written, so until then nobody else may read it: a
    // private file's new content is never visible to others, not even for a moment.
    TemporaryFile temp(dir, target.filename(), kept ? 0600 : 0666);
    File& file = temp.Content();
    // The data reaches the disk before the name does, so that after a crash the name holds the whole file.
    if (!file || !file.Write(bytes.data(), bytes.size()) || (kept && ::fchmod(file.Native(), *kept) != 0) ||
        !file.Sync() || !file.Close() || !temp.RenameTo(target)) {
        return false;
    }
    if (options.syncFolder) SyncFolder(dir);
    return true;
}

}  // namespace platform
