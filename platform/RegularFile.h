#pragma once

#include <filesystem>

#include "platform/File.h"

namespace platform {

// Opens a job file for reading the way a file others can write must be opened: never waiting (a FIFO put
// in its place has no writer to wait for, a lease holder is not waited out), optionally without following
// a symbolic link in its last part, and only when the opened descriptor is a plain file.
class RegularFile {
public:
    // Held: another program holds a lease on the file (it is being written); Unreadable: any other reason
    // the file cannot be opened (no permission, an input/output error).
    enum class Refusal { None, Missing, Link, NotPlainFile, Held, Unreadable };

    static File Open(const std::filesystem::path& path, bool followLink, Refusal& refusal);
    // What to tell the operator, after "the file ...".
    static const char* Describe(Refusal refusal);
};

}  // namespace platform
