/*
 * Loads the printer driver library and resolves a fixed table of named entries into two arrays of
 * slots, one table for each kind of user. Bind is the only code that fills the slots; each public
 * factory picks its table. The wrappers call through a slot with the platform's call.
 * CallSettingDialog loads a library on its own for a single call and lets it go.
 */
#include "engine/PrinterLibrary.h"

#include <iterator>

#include "base/Trace.h"

// The engine resolves its entries in this order and the first missing one fails the binding.
const CPrinterLibrary::EntrySpec CPrinterLibrary::kEngineEntries[] = {
    {INDEX_EndPrint, false, "EndPrint", true},       {INDEX_PausePrint, false, "PausePrint", true},
    {INDEX_ResumePrint, false, "ResumePrint", true}, {INDEX_InitPrinter, false, "InitPrinter", true},
    {INDEX_StartPrint, false, "StartPrint", true},   {INDEX_WriteRipData, false, "WriteRipData", true},
    {INDEX_EndRipData, false, "EndRipData", true},   {INDEX_AbortPrint, false, "AbortPrint", true},
    {INDEX_SkipLines, false, "SkipLines", true},
};

// AbortPrint is optional in this table, so its slot may stay null, which AbortPrint() checks with
// Has. SkipLines and EndPrint are not looked up here.
const CPrinterLibrary::EntrySpec CPrinterLibrary::kServerEntries[] = {
    {INDEX_InitPrinter, false, "InitPrinter", true},   {INDEX_StartPrint, false, "StartPrint", true},
    {INDEX_WriteRipData, false, "WriteRipData", true}, {INDEX_EndRipData, false, "EndRipData", true},
    {INDEX_AbortPrint, false, "AbortPrint", false},    {INDEX_PausePrint, false, "PausePrint", true},
    {INDEX_ResumePrint, false, "ResumePrint", true},
};

// These entries fill m_adjust instead of lpfnDriver.
const CPrinterLibrary::EntrySpec CPrinterLibrary::kAdjustEntries[] = {
    {ADJUST_ChangeFeedingData, true, "ChangeFeedingData", true},
    {ADJUST_GetCurrentPass, true, "GetCurrentPass", true},
    {ADJUST_ChangeBidData, true, "ChangeBidData", true},
    {ADJUST_GetCurrentInkmode, true, "GetCurrentInkmode", true},
};

std::unique_ptr<CPrinterLibrary> CPrinterLibrary::Bind(const std::filesystem::path& path,
                                                       const EntrySpec* entries, size_t count,
                                                       std::string& error) {
    // The constructor is private, so the object is created with new inside the class.
    auto binding = std::unique_ptr<CPrinterLibrary>(new CPrinterLibrary());
    std::string why;
    // m_library keeps the library loaded for the life of the binding. On failure the binding is
    // destroyed when it is returned as null.
    binding->m_library = platform::DynamicLibrary::Load(path, why);
    if (!binding->m_library) {
        error = "the printer library " + path.string() + " cannot be loaded: " + why;
        return nullptr;
    }
    for (size_t i = 0; i < count; ++i) {
        const EntrySpec& entry = entries[i];
        void* address = binding->m_library.Symbol(entry.name);
        if (!address && entry.required) {
            error = "the printer library " + path.string() + " lacks the entry " + entry.name;
            return nullptr;
        }
        (entry.adjustment ? binding->m_adjust[entry.slot] : binding->lpfnDriver[entry.slot]) = address;
    }
    return binding;
}

std::unique_ptr<CPrinterLibrary> CPrinterLibrary::BindPrinterLibrary(const std::filesystem::path& path,
                                                                     std::string& error) {
    TraceLine("绑定打印机库");
    return Bind(path, kEngineEntries, std::size(kEngineEntries), error);
}

std::unique_ptr<CPrinterLibrary> CPrinterLibrary::LoadDll(const std::filesystem::path& path,
                                                          std::string& error) {
    // Only the server's factory rejects an empty path before loading.
    if (path.empty()) {
        TraceLine("打印机DLL路径为空");
        error = "the printer library path is empty";
        return nullptr;
    }
    return Bind(path, kServerEntries, std::size(kServerEntries), error);
}

std::unique_ptr<CPrinterLibrary> CPrinterLibrary::BindAdjustment(const std::filesystem::path& path,
                                                                 std::string& error) {
    return Bind(path, kAdjustEntries, std::size(kAdjustEntries), error);
}

int32_t CPrinterLibrary::InitPrinter(int32_t mode) const {
    return Call(INDEX_InitPrinter, mode);
}

int32_t CPrinterLibrary::StartPrint(const void* ripHead48) const {
    // The second argument is always 0.
    return Call(INDEX_StartPrint, ripHead48, 0);
}

int32_t CPrinterLibrary::WriteRipData(const void* data, int32_t count) const {
    return Call(INDEX_WriteRipData, data, count);
}

int32_t CPrinterLibrary::EndRipData() const {
    return Call(INDEX_EndRipData);
}

int32_t CPrinterLibrary::AbortPrint() const {
    // Returns 0 without a call when the entry was not found.
    return Has(INDEX_AbortPrint) ? Call(INDEX_AbortPrint) : 0;
}

int32_t CPrinterLibrary::PausePrint() const {
    return Call(INDEX_PausePrint);
}

int32_t CPrinterLibrary::ResumePrint() const {
    return Call(INDEX_ResumePrint);
}

int32_t CPrinterLibrary::ChangeFeedingData(int32_t value) const {
    return Adjust(ADJUST_ChangeFeedingData, value);
}

int32_t CPrinterLibrary::GetCurrentPass() const {
    return Adjust(ADJUST_GetCurrentPass);
}

int32_t CPrinterLibrary::ChangeBidData(int32_t value) const {
    return Adjust(ADJUST_ChangeBidData, value);
}

int32_t CPrinterLibrary::GetCurrentInkmode() const {
    return Adjust(ADJUST_GetCurrentInkmode);
}

int32_t CallSettingDialog(const std::filesystem::path& path, void* parentWindow) {
    std::string error;
    // The library is a local object, so it is unloaded on return. The text of a load error is
    // discarded.
    platform::DynamicLibrary library = platform::DynamicLibrary::Load(path, error);
    if (!library) return 0;
    void* entry = library.Symbol("SettingDialog");
    return entry ? platform::DynamicLibrary::Call(entry, parentWindow) : 0;
}
