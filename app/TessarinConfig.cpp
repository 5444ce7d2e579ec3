#include "app/TessarinConfig.h"

#include <algorithm>

#include "base/IniReader.h"
#include "base/ProfileFile.h"
#include "base/Trace.h"
#include "engine/JobHistory.h"
#include "net/ReceivedJobStore.h"
#include "platform/DynamicLibrary.h"
#include "platform/PathText.h"

namespace {

// An empty name names no library: loading it then fails and says so.
std::filesystem::path LibraryPath(const std::filesystem::path& dir, const std::string& name) {
    return name.empty() ? std::filesystem::path() : dir / (name + platform::DynamicLibrary::kSuffix);
}

// The libraries are named by their base name and lie in the program directory: whoever may edit
// Tessarin.ini must not thereby make the service load code from anywhere else.
bool IsBaseName(const std::string& name) {
    return name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos &&
           name != ".";
}

// The path of the library the key names, or empty with a problem told when the name is not a base name.
std::filesystem::path CheckedLibraryPath(CTessarinConfig& c, const char* key, const std::string& name,
                                         std::string& refusal) {
    if (IsBaseName(name)) return LibraryPath(c.programDirectory, name);
    refusal = std::string(key) + " \"" + name + "\" in " + platform::PathText(c.configPath) +
              " is refused: the library is named by its base name, without a folder or \"..\", and lies in "
              "the program directory " +
              platform::PathText(c.programDirectory);
    TraceLine("%s", refusal.c_str());
    c.problems.push_back(refusal);
    return {};
}

}  // namespace

CTessarinConfig CTessarinConfig::Load(const std::filesystem::path& programDirectory) {
    CTessarinConfig c;
    c.programDirectory = programDirectory;
    c.configPath = programDirectory / "Tessarin.ini";
    std::string unreadable;
    ProfileFile::Load(c.configPath, &unreadable);
    if (!unreadable.empty()) {
        // Every key then reads as its default; the operator must hear why rather than "no library name".
        c.printerDllError = platform::PathText(c.configPath) + " cannot be read (" + unreadable +
                            "): no setting of it is used, so no PrinterDll names the printer library";
        c.problems.push_back(c.printerDllError);
    }
    // What names a library, a folder, a level or who may print is read whole: cut, it would name something
    // else, or let in a wider network than the one written.
    CIniReader ini(c.configPath);
    c.printerDllName = ini.ReadWholeString("setting", "PrinterDll", "");
    c.printerDllPath = CheckedLibraryPath(c, "PrinterDll", c.printerDllName, c.printerDllError);
    std::string settingRefusal;
    c.printerSettingPath = CheckedLibraryPath(
        c, "PrinterSettingDll", ini.ReadWholeString("setting", "PrinterSettingDll", ""), settingRefusal);
    std::string hot = ini.ReadWholeString("setting", "HotFolder", "");
    if (!hot.empty()) c.hotFolder = programDirectory / hot;  // an absolute value replaces the directory
    // Taken as written: the print server refuses a value too small to serve any client, and says so.
    c.nReceiveTimeoutMs = ini.ReadInt("setting", "ReceiveTimeoutMs", c.nReceiveTimeoutMs);
    c.nHotFolderSettleMs = std::max(0, ini.ReadInt("setting", "HotFolderSettleMs", c.nHotFolderSettleMs));
    c.nHotFolderWaitMs = std::max(0, ini.ReadInt("setting", "HotFolderWaitMs", c.nHotFolderWaitMs));
    c.historyPath = programDirectory / CJobHistory::kFileName;
    c.nHistoryDays = std::max(0, ini.ReadInt("setting", "HistoryDays", c.nHistoryDays));
    c.bKeepNetworkJobs = ini.ReadInt("setting", "KeepNetworkJobs", 0) != 0;
    c.receivedFolder = programDirectory / "Received";
    c.nKeepNetworkJobsMiB = static_cast<uint64_t>(std::max(
        0,
        ini.ReadInt("setting", "KeepNetworkJobsMiB", static_cast<int>(CReceivedJobStore::kDefaultLimitMiB))));
    c.clientFilter = CClientFilter::Parse(ini.ReadWholeString("setting", "AllowFrom", ""), c.problems);
    c.listenAddresses =
        CListenAddresses::Parse(ini.ReadWholeString("setting", "ListenAddress", ""), c.problems);
    const int webPort = ini.ReadInt("setting", "WebPort", c.nWebPort);
    if (webPort < 0 || webPort > 65535)
        c.problems.push_back("WebPort " + std::to_string(webPort) + " in " +
                             platform::PathText(c.configPath) + " is no port; the web console is off");
    c.nWebPort = webPort < 0 || webPort > 65535 ? 0 : webPort;
    const std::string webAddresses = ini.ReadWholeString("setting", "WebListenAddress", "");
    if (!webAddresses.empty()) {
        c.webListenAddresses = CListenAddresses::Parse(webAddresses, c.problems).Addresses();
        // A list with nothing usable keeps the console on this machine rather than opening it to all.
        if (c.webListenAddresses.empty())
            c.webListenAddresses.push_back(platform::IpAddress::Loopback(false));
    }
    const auto pathOf = [&](const char* key) {
        const std::string value = ini.ReadWholeString("setting", key, "");
        return value.empty() ? std::filesystem::path() : programDirectory / value;
    };
    c.bWebHttps = ini.ReadInt("setting", "WebHttps", 0) != 0;
    c.webCertificate = pathOf("WebCertificate");
    c.webKey = pathOf("WebKey");
    c.nWebUploadLimitMiB = static_cast<uint64_t>(
        std::max(1, ini.ReadInt("setting", "WebUploadLimitMiB", static_cast<int>(c.nWebUploadLimitMiB))));
    const std::string level = ini.ReadWholeString("setting", "LogLevel", "");
    c.logLevel = LogLevelFromName(level);
    if (!level.empty() && !c.logLevel)
        c.problems.push_back("LogLevel \"" + level + "\" in " + platform::PathText(c.configPath) +
                             " is not one of " + std::string(LogLevelNames()) + "; the service logs at info");
    return c;
}
