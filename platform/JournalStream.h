#pragma once

#include <cstdint>
#include <cstdio>
#include <string_view>

namespace platform {

// True when the stream writes to the journal: systemd names the stream it connected standard output or
// error to in JOURNAL_STREAM ("device:inode"), and a descriptor is that stream only when it is that very
// file. A child that inherits the variable but had its output redirected elsewhere is not writing to the
// journal.
bool IsJournalStream(std::FILE* stream);

// True when the JOURNAL_STREAM value names the file with this device and inode.
bool JournalStreamNames(std::string_view value, uint64_t device, uint64_t inode);

}  // namespace platform
