// tessarin-inspect: prints a job file's header, its derived values and whether it would be printed.

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "engine/RipFile.h"
#include "tessarin/Version.h"

namespace {

// Reads the head once and prints what each stage allows: the file length whenever the file opened,
// the raw fields unless the file is shorter than a header, and the derived values only for an
// accepted head. Returns 2 on any refusal and 0 on acceptance.
int Inspect(const char* path) {
    HeadReadResult r = CRipFile::ReadHead(path);
    std::printf("%s\n", path);
    if (r.error == HeadError::CannotOpen) {
        std::printf("  refused: %s\n", std::string(HeadErrorText(r.error)).c_str());
        return 2;
    }
    const RipHead& h = r.head;
    std::printf("  file length      %llu bytes\n", static_cast<unsigned long long>(r.fileLength));
    // A file too short for a header has no fields to show, but other refusals still print them, so
    // the reason can be read against the values.
    if (r.error != HeadError::TooShort) {
        std::printf("  signature        0x%08X\n", h.signature);
        std::printf("  X-DPI            %u\n", h.xdpi);
        std::printf("  Y-DPI            %u\n", h.ydpi);
        std::printf("  bytes per line   %u\n", h.byteperline);
        std::printf("  height           %u\n", h.height);
        std::printf("  width            %u\n", h.width);
        std::printf("  reserved         0x%08X 0x%08X 0x%08X\n", h.reserved[0], h.reserved[1], h.reserved[2]);
    }
    // Refusals other than CannotOpen arrive here, after the length and, where present, the fields
    // have already been printed.
    if (!r) {
        std::printf("  refused: %s\n", std::string(HeadErrorText(r.error)).c_str());
        return 2;
    }
    const unsigned long long data = h.DataBytes();
    std::printf("  colour planes    %u (derived from the file length)\n", h.color);
    std::printf("  bits per pixel   %u (derived)\n", h.bit);
    std::printf("  line set         %llu bytes\n", static_cast<unsigned long long>(h.LineBytes()));
    std::printf("  raster data      %llu bytes\n", data);
    // Bytes after the 48-byte header and the raster data. For example, a 1,100-byte file with
    // 1,000 data bytes shows 52.
    std::printf("  trailing bytes   %llu (never read)\n",
                static_cast<unsigned long long>(r.fileLength - 48 - data));
    std::printf("  accepted\n");
    return 0;
}

constexpr const char* kUsage =
    "usage: tessarin-inspect [--] JOBFILE...\n"
    "  -h, --help     this text\n"
    "  -v, --version  the program's version\n"
    "  --             what follows is job files, even when it starts with -\n"
    "Exit status: 0 when every file would be printed, 2 when one would be refused.\n";

}  // namespace

int main(int argc, char** argv) {
    std::vector<const char*> files;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // "-" alone, or any argument not starting with '-', is a job file, as is everything after
        // "--".
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            files.push_back(argv[i]);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "-h" || arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "-v" || arg == "--version") {
            std::puts("tessarin-inspect " TESSARIN_VERSION);
            return 0;
        } else {
            std::fprintf(stderr, "tessarin-inspect: unknown option %s\n%s", argv[i], kUsage);
            return 1;
        }
    }
    // Called with options but no files: the usage goes to stderr with status 1.
    if (files.empty()) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    int status = 0;
    // Inspect returns 0 or 2, so the worst status wins. One refused file makes the exit status 2,
    // while the rest are still inspected.
    for (const char* file : files) status = std::max(status, Inspect(file));
    return status;
}
