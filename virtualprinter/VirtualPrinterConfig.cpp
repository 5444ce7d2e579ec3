/*
 * Reads VirtualPrinter.ini beside the library into a VirtualPrinterConfig. Counts that must not be
 * negative are clamped, and the output folder is resolved to a usable path. FailsAt then compares
 * a session's per-entry call count against the configured injected failure. The device loads a
 * fresh copy at every InitPrinter, and also whenever it needs settings while no session is open.
 */
#include "VirtualPrinterConfig.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "base/IniReader.h"
#include "base/Trace.h"

namespace {

// Resolution order: an empty value becomes the default, then "~/" is taken from HOME, and a
// relative result goes under the library folder. For example, "~/prints" with HOME=/home/u gives
// /home/u/prints, while the default gives libraryFolder/VirtualPrinterOutput.
std::filesystem::path ResolveOutputFolder(const CIniReader& ini, const std::filesystem::path& libraryFolder) {
    using Config = VirtualPrinterConfig;
    std::string folder = ini.ReadWholeString(Config::kSection, "OutputFolder", Config::kDefaultOutputFolder);
    // An empty value would spill sessions into the program directory itself.
    if (folder.empty()) folder = Config::kDefaultOutputFolder;
    // "~/": the user's own, for a program directory that nobody may write to, such as an installed one.
    if (folder.starts_with("~/")) {
        const char* home = std::getenv("HOME");
        if (home != nullptr && *home != '\0') return std::filesystem::path(home) / folder.substr(2);
        TraceLine("OutputFolder=%s, but HOME is not set; the sessions go to %s", folder.c_str(),
                  Config::kDefaultOutputFolder);
        // Without HOME the default folder is used, and it is then resolved against the library
        // folder below.
        folder = Config::kDefaultOutputFolder;
    }
    const std::filesystem::path path(folder);
    return path.is_absolute() ? path : libraryFolder / path;
}

// An unknown name is traced and yields nullopt, so no call is made to fail.
std::optional<DriverEntry> ReadFailEntry(const CIniReader& ini) {
    std::string name = ini.ReadWholeString(VirtualPrinterConfig::kSection, "FailEntry", "");
    if (name.empty()) return std::nullopt;
    std::optional<DriverEntry> entry = DriverEntryFromName(name);
    if (!entry) TraceLine("FailEntry=%s names no entry of the printer library; nothing fails", name.c_str());
    return entry;
}

}  // namespace

VirtualPrinterConfig VirtualPrinterConfig::Load(const std::filesystem::path& libraryFolder) {
    const CIniReader ini(libraryFolder / kFileName);
    auto readInt = [&ini](const char* key, int fallback) { return ini.ReadInt(kSection, key, fallback); };

    VirtualPrinterConfig config;
    config.outputFolder = ResolveOutputFolder(ini, libraryFolder);
    // A negative value clamps to 0, which keeps every session.
    config.keepSessions = std::max(0, readInt("KeepSessions", kDefaultKeepSessions));
    config.keepData = readInt("KeepData", 1) != 0;
    // A negative value clamps to 0, which means no pacing.
    config.linesPerSecond = std::max(0, readInt("LinesPerSecond", 0));
    config.failEntry = ReadFailEntry(ini);
    // Not clamped; FailsAt ignores any value below 1, so such a setting never fails a call.
    config.failAtCall = readInt("FailAtCall", 1);
    config.failResult = readInt("FailResult", 0);
    config.failSession = readInt("FailSession", 0);
    // PassCount and InkMode are passed through unchecked, as GetCurrentPass and GetCurrentInkmode
    // return them.
    config.passCount = readInt("PassCount", 4);
    config.inkMode = readInt("InkMode", 0);
    config.holdInitMs = std::max(0, readInt("HoldInitMs", 0));
    return config;
}

bool VirtualPrinterConfig::FailsAt(DriverEntry entry, int session, uint64_t call) const {
    // An empty failEntry never equals an entry, so nothing fails. Example: FailEntry=WriteRipData
    // with FailAtCall=3 fails the third WriteRipData of each session, or only in session 2 when
    // FailSession=2.
    if (failEntry != entry || failAtCall < 1 || call != static_cast<uint64_t>(failAtCall)) return false;
    return failSession == 0 || failSession == session;
}
