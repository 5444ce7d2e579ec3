#pragma once

// A small file system of its own for a test: a tmpfs of a chosen size mounted on a fresh folder, to fill
// up or to turn read-only under the code being tested. Mounting needs root (or the capability); where the
// system refuses, Mounted() is false and Why() says why, for the test's skip message.

#include <sys/mount.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "support/TestSupport.h"

namespace testsupport {

class ScratchMount {
public:
    explicit ScratchMount(const std::string& size = "256k") : m_options("size=" + size + ",mode=0755") {
        m_path = m_dir / "mnt";
        std::filesystem::create_directories(m_path);
        if (::mount("tmpfs", m_path.c_str(), "tmpfs", 0, m_options.c_str()) == 0)
            m_mounted = true;
        else
            m_why = std::string("mounting a tmpfs was refused: ") + std::strerror(errno);
    }
    ~ScratchMount() {
        if (m_mounted) ::umount2(m_path.c_str(), MNT_DETACH);
    }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;

    bool Mounted() const { return m_mounted; }
    const std::string& Why() const { return m_why; }
    const std::filesystem::path& Path() const { return m_path; }
    std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

    // Every write from now on fails with EROFS, for root too.
    bool MakeReadOnly() {
        return ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, m_options.c_str()) == 0;
    }
    bool MakeWritable() {
        return ::mount("tmpfs", m_path.c_str(), "tmpfs", MS_REMOUNT, m_options.c_str()) == 0;
    }

    // Fills what is left of the file system with one file; false when it did not end full.
    bool Fill(const std::string& name = "filler") {
        std::FILE* file = std::fopen((m_path / name).c_str(), "wb");
        if (!file) return false;
        static const char block[4096] = {};
        bool full = false;
        while (!full)
            full = std::fwrite(block, 1, sizeof block, file) != sizeof block || std::fflush(file) != 0;
        // Whatever fits a byte at a time, so no page is left half used.
        while (std::fputc(0, file) != EOF && std::fflush(file) == 0) {
        }
        std::fclose(file);
        std::error_code ec;
        return std::filesystem::space(m_path, ec).available < 4096 && !ec;
    }
    void Unfill(const std::string& name = "filler") { std::filesystem::remove(m_path / name); }

private:
    TempDir m_dir;
    std::filesystem::path m_path;
    std::string m_options;
    bool m_mounted = false;
    std::string m_why;
};

}  // namespace testsupport
