// A printer driver library built twice for 32-bit Windows, once with cdecl entries and once with stdcall
// ones, both exported under their plain names: makers choose either. It appends the header and every line
// set it receives to header.bin and data.bin in the folder CONVENTION_PRINTER_OUT names, so a test can
// compare what reached it with what the virtual printer received on Linux.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#ifndef CONVENTION
#define CONVENTION
#endif
#define ENTRY extern "C" __declspec(dllexport) int32_t CONVENTION

namespace {

void Append(const char* name, const void* data, size_t size) {
    const char* folder = std::getenv("CONVENTION_PRINTER_OUT");
    if (!folder) return;
    const std::string path = std::string(folder) + "\\" + name;
    if (std::FILE* out = std::fopen(path.c_str(), "ab")) {
        std::fwrite(data, 1, size, out);
        std::fclose(out);
    }
}

int32_t g_lineBytes = 0;

}  // namespace

ENTRY InitPrinter(int32_t mode) {
    return mode >= 0 ? 1 : 0;
}

ENTRY StartPrint(const void* ripHead48, int32_t zero) {
    Append("header.bin", ripHead48, 48);
    return zero == 0 ? 1 : 0;
}

ENTRY WriteRipData(const void* data, int32_t count) {
    Append("data.bin", data, static_cast<size_t>(count));
    g_lineBytes += count;
    return count;
}

ENTRY EndRipData() {
    return 1;
}
ENTRY AbortPrint() {
    return 1;
}
ENTRY PausePrint() {
    return 1;
}
ENTRY ResumePrint() {
    return 1;
}
ENTRY SkipLines() {
    return 1;
}
ENTRY EndPrint() {
    return 1;
}
