/*
 * Tells whether a C stream's descriptor refers to a terminal, using isatty.
 */
#include "platform/IsTerminal.h"

#include <unistd.h>

namespace platform {

bool IsTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) != 0;
}

}  // namespace platform
