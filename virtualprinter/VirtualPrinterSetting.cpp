// The settings library of the virtual printer. A real printer shows its maker's settings dialog here; on
// Linux there is none, so the call is only recorded, in settings.log of the output folder, for the tests
// and demos that check Tessarin opened the printer settings.

#include <time.h>

#include <chrono>
#include <cstdio>
#include <exception>
#include <fstream>
#include <mutex>
#include <type_traits>

#include "DriverExport.h"
#include "LibraryLocation.h"
#include "VirtualPrinterConfig.h"
#include "base/TimeText.h"
#include "platform/PathText.h"
#include "tessarin/PrinterDriver.h"

namespace {

std::string LocalTimeNow() {
    return LocalText(std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count(),
                     "%Y-%m-%d %H:%M:%S");
}

void RecordSettingDialog() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    const std::filesystem::path folder = VirtualPrinterConfig::Load(LibraryFolder()).outputFolder;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::ofstream log(folder / "settings.log", std::ios::binary | std::ios::app);
    log << LocalTimeNow() << " SettingDialog() = 1\n";
    if (!log.flush())
        std::fprintf(stderr, "VirtualPrinterSetting: cannot write %s\n", platform::PathText(folder).c_str());
}

}  // namespace

extern "C" TESSARIN_DRIVER_EXPORT int32_t SettingDialog(void* /*parentWindow*/) {
    try {
        RecordSettingDialog();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VirtualPrinterSetting: %s\n", e.what());
    }
    // The dialog itself cannot fail, so neither does the call: the log is a by-product.
    return 1;
}

static_assert(std::is_same_v<decltype(&SettingDialog), PFN_SettingDialog>);
