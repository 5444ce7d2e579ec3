/*
 * Tells whether a JOURNAL_STREAM value of the form device:inode names a given file, by parsing
 * both numbers strictly and comparing them.
 */
#include "platform/JournalStream.h"

#include <charconv>

namespace platform {
namespace {

bool ParseNumber(std::string_view text, uint64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Only a whole, non-empty decimal number passes: "12a", "" and "+12" are all refused.
    return !text.empty() && ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

bool JournalStreamNames(std::string_view value, uint64_t device, uint64_t inode) {
    // The split is at the first colon: "8:1234" gives 8 and 1234, while "8:12:3" fails because
    // "12:3" is not a number.
    const size_t colon = value.find(':');
    if (colon == std::string_view::npos) return false;
    uint64_t namedDevice = 0, namedInode = 0;
    return ParseNumber(value.substr(0, colon), namedDevice) &&
           ParseNumber(value.substr(colon + 1), namedInode) && namedDevice == device && namedInode == inode;
}

}  // namespace platform
