/*
 * Gives, for each way opening a job file can be refused, the words that complete "the file ...".
 */
#include "platform/RegularFile.h"

namespace platform {

const char* RegularFile::Describe(Refusal refusal) {
    switch (refusal) {
        case Refusal::None:
            return "can be read";
        case Refusal::Missing:
            return "does not exist";
        case Refusal::Link:
            return "is a symbolic link, which is not followed";
        case Refusal::NotPlainFile:
            return "is not a plain file";
        case Refusal::Held:
            return "is held open by another program";
        case Refusal::Unreadable:
            return "cannot be opened for reading";
    }
    // A value outside the enumerators falls through the switch and gets this general phrase.
    return "cannot be opened";
}

}  // namespace platform
