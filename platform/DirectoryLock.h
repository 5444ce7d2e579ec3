#pragma once

#include <filesystem>
#include <string>

#include "platform/NativeHandle.h"

namespace platform {

// An exclusive lock on a folder, held for as long as this object lives (and ended by the system when the
// process ends however it ends): the file `Tessarin.lock` in the folder, locked with flock (LockFileEx on
// Windows) and holding a line about its holder, so that a refused process can name who it yields to.
class DirectoryLock {
public:
    enum class Outcome { Taken, Held, Unavailable };

    static constexpr const char* kFileName = "Tessarin.lock";

    DirectoryLock() = default;
    ~DirectoryLock();
    DirectoryLock(DirectoryLock&& other) noexcept;
    DirectoryLock& operator=(DirectoryLock&& other) noexcept;
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // Tries once, never waits. `role` says what this process is ("a headless service"); the process and
    // user are added to it for whoever is refused later.
    static DirectoryLock Take(const std::filesystem::path& folder, const std::string& role);

    Outcome Result() const { return m_outcome; }
    bool Held() const { return m_outcome == Outcome::Taken; }
    // Held by another: its line ("a headless service, process 42 of user root"); Unavailable: why.
    const std::string& Detail() const { return m_detail; }

private:
    NativeHandle m_fd = kNoHandle;
    Outcome m_outcome = Outcome::Unavailable;
    std::string m_detail;
};

}  // namespace platform
