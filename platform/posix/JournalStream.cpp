/*
 * Tells whether a stream is connected to the systemd journal by passing JOURNAL_STREAM, together
 * with the stream's device and inode from fstat, to JournalStreamNames.
 */
#include "platform/JournalStream.h"

#include <sys/stat.h>

#include <cstdlib>

namespace platform {

bool IsJournalStream(std::FILE* stream) {
    const char* value = std::getenv("JOURNAL_STREAM");
    if (!value || !*value || !stream) return false;
    const int fd = ::fileno(stream);
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    return JournalStreamNames(value, st.st_dev, st.st_ino);
}

}  // namespace platform
