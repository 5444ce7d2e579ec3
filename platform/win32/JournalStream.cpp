#include "platform/JournalStream.h"

namespace platform {

// Windows has no journal: warnings and errors of the service go to the Event Log instead.
bool IsJournalStream(std::FILE*) {
    return false;
}

}  // namespace platform
