#pragma once

// What a program directory holds, put together for a test: the built printer libraries, the shipped
// language files, the machine files of the maintenance tools, and the virtual printer's output read back.

#include <cstdint>
#include <filesystem>
#include <string>

#include "base/IniReader.h"
#include "platform/ProgramDirectory.h"
#include "support/TestSupport.h"

namespace testsupport {

inline const std::filesystem::path kBuiltPrinters = TESSARIN_BINARY_DIR "/virtualprinter";
inline const std::filesystem::path kTessarinProgram = TESSARIN_BINARY_DIR "/Tessarin";
inline const std::filesystem::path kShippedLanguages = TESSARIN_SOURCE_DIR "/resources/Language";
// The voltage curves of the tests: curve value n is n / 100.
inline const std::filesystem::path kTestCurveFile = TESSARIN_TEST_DATA_DIR "/maint/default.txt";

// A link serves while one process loads the library from one program directory; a copy when several
// program directories of one process load it one after the other or side by side (the loader hands back
// the object already loaded from the same file, which knows the other directory), or where the directory
// is to hold the files themselves, as an installed one does.
enum class Install { Link, Copy };

// A library of the build folder's virtualprinter/ into the program directory, replacing what is there.
inline void InstallPrinterLibrary(const std::filesystem::path& home, const std::string& file, Install how) {
    std::filesystem::create_directories(home);
    std::filesystem::remove(home / file);
    if (how == Install::Link)
        std::filesystem::create_symlink(kBuiltPrinters / file, home / file);
    else
        std::filesystem::copy_file(kBuiltPrinters / file, home / file);
}

// The virtual printer and its settings library, VirtualPrinter.so and VirtualPrinterSetting.so.
inline void InstallVirtualPrinter(const std::filesystem::path& home, Install how) {
    for (const char* file : {"VirtualPrinter.so", "VirtualPrinterSetting.so"})
        InstallPrinterLibrary(home, file, how);
}

// Language/ as it ships: Language.ini naming Chinese, chinese.ini and english.ini.
inline void InstallShippedLanguages(const std::filesystem::path& home) {
    std::filesystem::create_directories(home / "Language");
    for (const char* file : {"Language.ini", "chinese.ini", "english.ini"})
        std::filesystem::copy_file(kShippedLanguages / file, home / "Language" / file,
                                   std::filesystem::copy_options::overwrite_existing);
}

// The machine at feed 500 (4 passes) and bidirectional 20 (ink mode 0), printing the material "PVC" in
// mode "102": what the adjustment tool corrects.
inline void WriteAdjustableMachine(const std::filesystem::path& home) {
    WriteFile(home / "vkconfig.ini",
              "[MEDIAFEED]\nnMediaFeedingPulse[3]=500\n[HEAD_LAYOUT]\nnBidComp[0]=20\n");
    WriteFile(home / "Tessarin.ini", "[setting]\nCurMaterial=PVC\n");
    WriteFile(home / "Config" / "PVC.ini",
              "[SETTING]\nnBidComp[Speed]=1\nnBidComp[Resolution]=0\nnBidComp[Dot_Mode]=2\n");
}

// Tessarin.ini's [USB] section: the controller board's ids and bulk endpoints (those of the simulated and
// the emulated board unless told), and whether the simulated board stands in for it.
inline std::string UsbSection(uint16_t vendorId = 0x1234, uint16_t productId = 0x5678, int inAddress = 0x81,
                              int outAddress = 0x01, bool simulated = false) {
    return "[USB]\nVendorID=" + std::to_string(vendorId) + "\nProductID=" + std::to_string(productId) +
           "\nEPInAddr=" + std::to_string(inAddress) + "\nEPOutAddr=" + std::to_string(outAddress) +
           "\nSimulated=" + (simulated ? "1" : "0") + "\n";
}

// Tessarin.ini plugging in the simulated controller board, the curve file of the tests and TempVol.txt with
// the values of the board's own example in row 3 and the given head colours (C M Y K K Y M C unless told).
inline void WriteSimulatedBoard(const std::filesystem::path& home,
                                const std::string& colours = "0 1 2 3 3 2 1 0\n") {
    WriteFile(home / "Tessarin.ini", UsbSection(0x1234, 0x5678, 0x81, 0x01, true));
    std::filesystem::create_directories(home / "Align");
    std::filesystem::copy_file(kTestCurveFile, home / "Align" / "default.txt",
                               std::filesystem::copy_options::overwrite_existing);
    std::string values;
    for (int head = 0; head < 8; ++head)
        values += head == 2 ? "22.5 21.0 0.5 -1.2 45.0 44.8 30.0\n" : "0 0 0 0 0 0 0\n";
    WriteFile(home / "Align" / "TempVol.txt", values + colours);
}

// The program directory of this process for as long as it lives.
class ProgramDirectoryOverride {
public:
    explicit ProgramDirectoryOverride(const std::filesystem::path& home) {
        platform::SetProgramDirectory(home);
    }
    ~ProgramDirectoryOverride() { platform::SetProgramDirectory({}); }
    ProgramDirectoryOverride(const ProgramDirectoryOverride&) = delete;
    ProgramDirectoryOverride& operator=(const ProgramDirectoryOverride&) = delete;
};

// ---- the virtual printer's output folder: a folder a print session, with summary.ini at its end ----

inline std::filesystem::path SessionFolder(const std::filesystem::path& output, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "session-%04d", number);
    return output / name;
}

// Sessions numbered from 1 without a gap.
inline int SessionCount(const std::filesystem::path& output) {
    int n = 0;
    while (std::filesystem::exists(SessionFolder(output, n + 1))) ++n;
    return n;
}

inline std::string SessionSummary(const std::filesystem::path& session, const char* key,
                                  const char* fallback = "") {
    return CIniReader(session / "summary.ini").ReadString("Session", key, fallback);
}

inline int SessionSummaryInt(const std::filesystem::path& session, const char* key, int fallback = -1) {
    return CIniReader(session / "summary.ini").ReadInt("Session", key, fallback);
}

}  // namespace testsupport
