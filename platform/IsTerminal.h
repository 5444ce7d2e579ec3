#pragma once

#include <cstdio>

namespace platform {

// True when the stream writes to (or reads from) a terminal, where a person watches, rather than a file,
// a pipe or the journal.
bool IsTerminal(std::FILE* stream);

}  // namespace platform
