#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "base/Result.h"

// The web console's password, kept as a salted, slow hash (Argon2id) in the program directory, never as
// itself. The file is read at each check, so a password set while the service runs counts at once.
class CWebPassword {
public:
    static constexpr const char* kFileName = "web-password";

    explicit CWebPassword(std::filesystem::path file) : m_file(std::move(file)) {}

    // Writes the hash of `password` in place of any earlier one; refused for an empty password.
    static Result<> Set(const std::filesystem::path& file, std::string_view password);

    // A password file is there (one that holds no hash lets nobody in).
    bool IsSet() const;
    // Whether `password` is the one set. One check at a time: each takes tens of megabytes for a moment,
    // and guessing must stay slow.
    bool Verify(std::string_view password) const;

private:
    std::string StoredHash() const;

    const std::filesystem::path m_file;
    mutable std::mutex m_verifying;
};
