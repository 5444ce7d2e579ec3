#include "app/TessarinConfig.h"

#include <algorithm>

#include "engine/JobHistory.h"
#include "net/ReceivedJobStore.h"
#include "base/IniReader.h"

namespace {

// An empty name names no library: loading it then fails and says so.
std::filesystem::path LibraryPath(const std::filesystem::path& dir, const std::string& name) {
    return name.empty() ? std::filesystem::path() : dir / (name + ".so");
}

}  // namespace

CTessarinConfig CTessarinConfig::Load(const std::filesystem::path& programDirectory) {
    CTessarinConfig c;
    c.programDirectory = programDirectory;
    c.configPath = programDirectory / "Tessarin.ini";
    CIniReader ini(c.configPath);
    c.printerDllName = ini.ReadString("setting", "PrinterDll", "");
    c.printerDllPath = LibraryPath(programDirectory, c.printerDllName);
    c.printerSettingPath = LibraryPath(programDirectory, ini.ReadString("setting", "PrinterSettingDll", ""));
    std::string hot = ini.ReadString("setting", "HotFolder", "");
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
        0, ini.ReadInt("setting", "KeepNetworkJobsMiB", static_cast<int>(CReceivedJobStore::kDefaultLimitMiB))));
    return c;
}
