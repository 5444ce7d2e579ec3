// The C entries of the virtual printer's driver library. Each one hands over to the device and makes sure
// nothing thrown inside (a full disk, memory) unwinds into a caller written against a C interface.

#include <exception>

#include "DriverExport.h"
#include "VirtualPrinterDevice.h"
#include "base/Trace.h"
#include "tessarin/PrinterDriver.h"

namespace {

// Every exported entry runs through here. Instance() is called inside the try, so a throwing first
// construction of the device is caught too, and the next call tries the construction again. Any
// exception becomes -1 plus a trace line naming the entry, with what() when one is available.
template <class Work>
int32_t Guarded(const char* entry, Work work) {
    try {
        return work(VirtualPrinterDevice::Instance());
    } catch (const std::exception& e) {
        TraceLine("%s failed: %s", entry, e.what());
    } catch (...) {
        TraceLine("%s failed", entry);
    }
    return -1;
}

}  // namespace

extern "C" {

// Entries that take arguments capture them by value; the ones with none capture nothing.
TESSARIN_DRIVER_EXPORT int32_t InitPrinter(int32_t mode) {
    return Guarded("InitPrinter", [=](VirtualPrinterDevice& d) { return d.InitPrinter(mode); });
}

// The header pointer is passed on unchecked; the device answers -1 to a null one.
TESSARIN_DRIVER_EXPORT int32_t StartPrint(const void* ripHead48, int32_t zero) {
    return Guarded("StartPrint", [=](VirtualPrinterDevice& d) { return d.StartPrint(ripHead48, zero); });
}

// A negative count or null data with a positive count is answered -1 by the device, before any
// session counting.
TESSARIN_DRIVER_EXPORT int32_t WriteRipData(const void* data, int32_t count) {
    return Guarded("WriteRipData", [=](VirtualPrinterDevice& d) { return d.WriteRipData(data, count); });
}

// EndRipData and AbortPrint both close the open session, each recorded by its own entry name.
TESSARIN_DRIVER_EXPORT int32_t EndRipData(void) {
    return Guarded("EndRipData", [](VirtualPrinterDevice& d) { return d.EndRipData(); });
}

TESSARIN_DRIVER_EXPORT int32_t AbortPrint(void) {
    return Guarded("AbortPrint", [](VirtualPrinterDevice& d) { return d.AbortPrint(); });
}

// PausePrint and ResumePrint answer 1 only inside a started job.
TESSARIN_DRIVER_EXPORT int32_t PausePrint(void) {
    return Guarded("PausePrint", [](VirtualPrinterDevice& d) { return d.PausePrint(); });
}

TESSARIN_DRIVER_EXPORT int32_t ResumePrint(void) {
    return Guarded("ResumePrint", [](VirtualPrinterDevice& d) { return d.ResumePrint(); });
}

TESSARIN_DRIVER_EXPORT int32_t SkipLines(void) {
    return Guarded("SkipLines", [](VirtualPrinterDevice& d) { return d.SkipLines(); });
}

TESSARIN_DRIVER_EXPORT int32_t EndPrint(void) {
    return Guarded("EndPrint", [](VirtualPrinterDevice& d) { return d.EndPrint(); });
}

TESSARIN_DRIVER_EXPORT int32_t ChangeFeedingData(int32_t value) {
    return Guarded("ChangeFeedingData", [=](VirtualPrinterDevice& d) { return d.ChangeFeedingData(value); });
}

// Answers a configured pass count rather than a status, so the -1 from Guarded is the only failure
// value this entry can return.
TESSARIN_DRIVER_EXPORT int32_t GetCurrentPass(void) {
    return Guarded("GetCurrentPass", [](VirtualPrinterDevice& d) { return d.GetCurrentPass(); });
}

TESSARIN_DRIVER_EXPORT int32_t ChangeBidData(int32_t value) {
    return Guarded("ChangeBidData", [=](VirtualPrinterDevice& d) { return d.ChangeBidData(value); });
}

// Like GetCurrentPass, this answers the configured value, here the ink mode.
TESSARIN_DRIVER_EXPORT int32_t GetCurrentInkmode(void) {
    return Guarded("GetCurrentInkmode", [](VirtualPrinterDevice& d) { return d.GetCurrentInkmode(); });
}

}  // extern "C"

// A signature drifting from the interface would only show as a crash in the loading program.
static_assert(std::is_same_v<decltype(&InitPrinter), PFN_InitPrinter>);
static_assert(std::is_same_v<decltype(&StartPrint), PFN_StartPrint>);
static_assert(std::is_same_v<decltype(&WriteRipData), PFN_WriteRipData>);
static_assert(std::is_same_v<decltype(&EndRipData), PFN_EndRipData>);
static_assert(std::is_same_v<decltype(&AbortPrint), PFN_AbortPrint>);
static_assert(std::is_same_v<decltype(&PausePrint), PFN_PausePrint>);
static_assert(std::is_same_v<decltype(&ResumePrint), PFN_ResumePrint>);
static_assert(std::is_same_v<decltype(&SkipLines), PFN_SkipLines>);
static_assert(std::is_same_v<decltype(&EndPrint), PFN_EndPrint>);
static_assert(std::is_same_v<decltype(&ChangeFeedingData), PFN_ChangeFeedingData>);
static_assert(std::is_same_v<decltype(&GetCurrentPass), PFN_GetCurrentPass>);
static_assert(std::is_same_v<decltype(&ChangeBidData), PFN_ChangeBidData>);
static_assert(std::is_same_v<decltype(&GetCurrentInkmode), PFN_GetCurrentInkmode>);
