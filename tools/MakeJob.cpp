// tessarin-makejob: writes a raster job file for tests, benchmarks and demonstrations.

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "JobPattern.h"
#include "platform/File.h"
#include "platform/PathText.h"
#include "platform/SystemError.h"
#include "tessarin/RipHead.h"
#include "tessarin/Version.h"

namespace {

// The Given flags record which of byteperline, color and bit were set explicitly. ParseOptions
// fills the others only after the loop, from the final width and planes, whatever order the
// options came in.
struct Options {
    RipHead head;
    uint32_t planes = 4;
    bool colorGiven = false;
    bool byteperlineGiven = false;
    bool bitGiven = false;
    PatternSpec pattern;
    uint64_t trailing = 0;
    std::string output;
};

void Usage(FILE* out) {
    std::fputs(
        "usage: tessarin-makejob [options] OUTPUT\n"
        "  --width N          pixels per line (default 800)\n"
        "  --height N         raster lines (default 600)\n"
        "  --byteperline N    bytes of one plane row (default: width, one byte per pixel)\n"
        "  --planes N         colour planes written (default 4)\n"
        "  --color N          colour count stored in the header (default: planes)\n"
        "  --bit N            bits per pixel stored in the header (default: derived)\n"
        "  --xdpi N --ydpi N  resolution (default 720 each)\n"
        "  --signature N      first header word (default 0x50524E31)\n"
        "  --reserved A,B,C   the three reserved words (default 0,0,0)\n"
        "  --pattern P        zero | ramp | bands | const:N (default bands); zero writes a sparse file\n"
        "  --trailing N       bytes of 0xEE after the raster data (fewer than one plane leave it a valid "
        "job)\n"
        "  -h, --help         this text\n"
        "  -v, --version      the program's version\n"
        "  --                 the next argument is OUTPUT, even when it starts with -\n",
        out);
}

// Decimal, or hexadecimal after a 0x or 0X prefix. The whole text must be consumed, so "12k", an
// empty text and a bare "0x" all fail.
template <typename T>
bool ParseNumber(std::string_view text, T& value) {
    int base = 10;
    if (text.starts_with("0x") || text.starts_with("0X")) {
        text.remove_prefix(2);
        base = 16;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return ec == std::errc() && end == text.data() + text.size();
}

// Fills the reserved words in order from comma-separated parts. "1,2,3" succeeds. "1,2" fails
// because it ends before the last word, and "1,2,3,4" fails once the loop runs out.
bool ParseReserved(std::string_view text, RipHead& head) {
    for (size_t i = 0; i < head.reserved.size(); ++i) {
        size_t comma = text.find(',');
        std::string_view part = text.substr(0, comma);
        if (!ParseNumber(part, head.reserved[i])) return false;
        if (comma == std::string_view::npos) return i == head.reserved.size() - 1;
        text.remove_prefix(comma + 1);
    }
    return false;
}

// Defaults are set first so that options overwrite them. Help and version exit at once unless they
// come after "--". Returns false for a second output, an unknown option, a missing or bad value,
// or no output at all, and main then prints the usage.
bool ParseOptions(int argc, char** argv, Options& o) {
    o.head.signature = 0x50524E31;
    o.head.xdpi = o.head.ydpi = 720;
    o.head.width = 800;
    o.head.height = 600;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view arg = argv[i];
        if (!optionsEnded && (arg == "-h" || arg == "--help")) {
            Usage(stdout);
            std::exit(0);
        }
        if (!optionsEnded && (arg == "-v" || arg == "--version")) {
            std::puts("tessarin-makejob " TESSARIN_VERSION);
            std::exit(0);
        }
        if (!optionsEnded && arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only one OUTPUT is allowed; a second plain argument makes the whole command line
        // invalid.
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            if (!o.output.empty()) return false;
            o.output = arg;
            continue;
        }
        // Single-dash options other than -h and -v are unknown.
        if (!arg.starts_with("--")) {
            std::fprintf(stderr, "tessarin-makejob: unknown option %s\n", argv[i]);
            return false;
        }
        // Every long option takes the next argument as its value. One given last, with no value
        // after it, is an error.
        if (i + 1 >= argc) return false;
        std::string_view value = argv[++i];
        bool ok = true;
        if (arg == "--width")
            ok = ParseNumber(value, o.head.width);
        else if (arg == "--height")
            ok = ParseNumber(value, o.head.height);
        else if (arg == "--byteperline")
            ok = o.byteperlineGiven = ParseNumber(value, o.head.byteperline);
        else if (arg == "--planes")
            ok = ParseNumber(value, o.planes);
        else if (arg == "--color")
            ok = o.colorGiven = ParseNumber(value, o.head.color);
        else if (arg == "--bit")
            ok = o.bitGiven = ParseNumber(value, o.head.bit);
        else if (arg == "--xdpi")
            ok = ParseNumber(value, o.head.xdpi);
        else if (arg == "--ydpi")
            ok = ParseNumber(value, o.head.ydpi);
        else if (arg == "--signature")
            ok = ParseNumber(value, o.head.signature);
        else if (arg == "--reserved")
            ok = ParseReserved(value, o.head);
        else if (arg == "--trailing")
            ok = ParseNumber(value, o.trailing);
        else if (arg == "--pattern") {
            auto p = ParsePattern(value);
            ok = p.has_value();
            if (ok) o.pattern = *p;
        } else {
            // i has already moved on to the value, so the option's own name is at i - 1.
            std::fprintf(stderr, "tessarin-makejob: unknown option %s\n", argv[i - 1]);
            return false;
        }
        if (!ok) {
            std::fprintf(stderr, "tessarin-makejob: bad value for %s: %s\n", argv[i - 1], argv[i]);
            return false;
        }
    }
    // These are derived only after all options are read. For example, --width 100 --byteperline 50
    // gives bit 50*8/100 = 4.
    if (!o.byteperlineGiven) o.head.byteperline = o.head.width;
    if (!o.colorGiven) o.head.color = o.planes;
    // A width of 0 stores bit 0 instead of dividing by zero.
    if (!o.bitGiven)
        o.head.bit =
            o.head.width ? static_cast<uint32_t>(uint64_t{o.head.byteperline} * 8 / o.head.width) : 0;
    return !o.output.empty();
}

// Writes `height` lines as repeats of a block of up to 256 lines.
bool WriteRaster(platform::File& out, const Options& o) {
    // A line is every plane's row in turn: plane p of line n starts at n*lineBytes + p*rowBytes.
    const uint64_t rowBytes = o.head.byteperline;
    const uint64_t lineBytes = rowBytes * o.planes;
    const uint64_t blockLines = std::min<uint64_t>(256, o.head.height);
    // With zero-byte lines or zero height there is nothing to write, and the block would be empty.
    if (lineBytes == 0 || blockLines == 0) return true;
    std::vector<uint8_t> block(blockLines * lineBytes);
    for (uint64_t n = 0; n < blockLines; ++n)
        for (uint32_t p = 0; p < o.planes; ++p)
            for (uint64_t x = 0; x < rowBytes; ++x)
                block[n * lineBytes + p * rowBytes + x] = PatternByte(o.pattern, x, n, p, rowBytes);
    // Height 600 writes 256, 256, then 88 lines. Repeating the block gives the same bytes as
    // computing every line, because Ramp wraps modulo 256 and Bands fades with line % 256.
    for (uint64_t done = 0; done < o.head.height; done += blockLines) {
        uint64_t lines = std::min<uint64_t>(blockLines, o.head.height - done);
        if (!out.Write(block.data(), lines * lineBytes)) return false;
    }
    return true;
}

}  // namespace

// Writes the header, the raster and then any trailing bytes in order. The first failing step is
// reported with the last system error, and the exit status is 1.
int main(int argc, char** argv) {
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        Usage(stderr);
        return 1;
    }
    platform::File out = platform::File::Create(o.output);
    if (!out) {
        std::fprintf(stderr, "tessarin-makejob: cannot create %s: %s\n", platform::PathText(o.output).c_str(),
                     platform::SystemError::Last().Text().c_str());
        return 1;
    }
    auto header = o.head.ToBytes();
    bool ok = out.Write(header.data(), header.size());
    // Computed in 64 bits so that large jobs do not overflow. For example, 800*4*600 = 1,920,000
    // bytes.
    const uint64_t dataBytes = uint64_t{o.head.byteperline} * o.planes * o.head.height;
    if (ok && o.pattern.pattern == JobPattern::Zero) {
        // A sparse file: the zero lines take no disk space and no time to write, however many there are.
        const uint64_t end = RipHead::kSize + dataBytes;
        // The seek to the new end lets the trailing bytes follow the raster, not overwrite the
        // header's end.
        ok = out.Resize(end) && out.Seek(end);
    } else if (ok) {
        ok = WriteRaster(out, o);
    }
    if (ok && o.trailing > 0) {
        std::vector<uint8_t> tail(o.trailing, 0xEE);
        ok = out.Write(tail.data(), tail.size());
    }
    // A failed Close also counts as a failed write.
    if (!ok || !out.Close()) {
        std::fprintf(stderr, "tessarin-makejob: writing %s failed: %s\n",
                     platform::PathText(o.output).c_str(), platform::SystemError::Last().Text().c_str());
        return 1;
    }
    return 0;
}
