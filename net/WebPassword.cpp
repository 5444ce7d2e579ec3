/*
 * Stores and checks the web console password as a libsodium crypto_pwhash string on the first line
 * of a file. Set writes a new hash through a whole-file replacement, and Verify reads the file on
 * each call and compares under a mutex.
 */
#include "net/WebPassword.h"

#include <sodium.h>

#include <fstream>
#include <span>

#include "platform/PathText.h"
#include "platform/ReplaceFileContent.h"

namespace {

bool SodiumReady() {
    // The function-local static runs sodium_init once, even when several threads arrive first
    // together.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

}  // namespace

Result<> CWebPassword::Set(const std::filesystem::path& file, std::string_view password) {
    if (password.empty()) return Refused("the password is empty");
    if (!SodiumReady()) return Failed("the password hash cannot be made (libsodium did not start)");
    // crypto_pwhash_STRBYTES holds the hash text and its terminating NUL.
    char hash[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(hash, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        return Failed("the password hash cannot be made (out of memory)");
    // Written with a newline, which StoredHash reads back with getline.
    const std::string line = std::string(hash) + "\n";
    if (!platform::ReplaceFileContent(file, std::as_bytes(std::span(line.data(), line.size())),
                                      {.keepPermissions = true, .syncFolder = true}))
        return Failed(platform::PathText(file) + " cannot be written");
    return Done();
}

std::string CWebPassword::StoredHash() const {
    std::ifstream in(m_file, std::ios::binary);
    std::string hash;
    if (!in || !std::getline(in, hash)) return {};
    // Strips a carriage return left by a file saved with CRLF line ends.
    if (!hash.empty() && hash.back() == '\r') hash.pop_back();
    // A line that could not fit in the hash buffer with its NUL is treated as no hash.
    return hash.size() < crypto_pwhash_STRBYTES ? hash : std::string();
}

bool CWebPassword::IsSet() const {
    // A file that is there but holds no hash still means a password was wanted: nothing is let in by it.
    std::error_code ec;
    // If existence cannot be determined, the password is treated as set.
    return std::filesystem::exists(m_file, ec) || ec;
}

bool CWebPassword::Verify(std::string_view password) const {
    const std::string hash = StoredHash();
    // No stored hash, or libsodium not started, rejects every password.
    if (hash.empty() || !SodiumReady()) return false;
    std::lock_guard lock(m_verifying);
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}
