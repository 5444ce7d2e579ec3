#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/FileIdentity.h"
#include "platform/NativeHandle.h"

namespace platform {

// An open folder, so that names inside it are looked up, made and moved relative to the folder itself:
// nobody can swap a folder on the way for a symbolic link between a check and a move. A failing call
// leaves SystemError::Last() telling why.
class Directory {
public:
    Directory() = default;
    ~Directory();
    Directory(Directory&& other) noexcept;
    Directory& operator=(Directory&& other) noexcept;
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    // The folder the path names; links on the way are followed (the path is the operator's choice).
    static Directory Open(const std::filesystem::path& folder);

    explicit operator bool() const { return m_fd != kNoHandle; }

    // The subfolder `name`, made when it is missing. A symbolic link or a file of that name is not a
    // subfolder: nothing then (NotAFolder), and nothing is followed or replaced.
    Directory OpenOrMakeSubfolder(const std::string& name) const;
    // The entry `name` itself, a link not followed.
    std::optional<FileIdentity> IdentityOf(const std::string& name) const;
    // Moves the entry `name` into `target` as `newName`. Without `replace` an entry of that name is kept
    // and the move fails with AlreadyExists.
    bool Move(const std::string& name, const Directory& target, const std::string& newName,
              bool replace) const;
    bool Remove(const std::string& name) const;

private:
    explicit Directory(NativeHandle handle) : m_fd(handle) {}

    NativeHandle m_fd = kNoHandle;
#ifdef _WIN32
    // Names inside are reached through the folder's path; the open handle, which shares no deletion,
    // keeps the folder from being renamed or removed meanwhile.
    std::filesystem::path m_path;
#endif
};

}  // namespace platform
