#include "platform/DynamicLibrary.h"

#include <cstdint>
#include <fstream>
#include <utility>

#include "platform/PathText.h"
#include "platform/SystemError.h"
#include "platform/win32/Win32.h"

namespace platform {
namespace {

// The machine a program file is built for, from its PE header; 0 when it is no such file.
uint16_t MachineOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char dos[64] = {};
    if (!in.read(reinterpret_cast<char*>(dos), sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return 0;
    const uint32_t peOffset = dos[60] | dos[61] << 8 | dos[62] << 16 | static_cast<uint32_t>(dos[63]) << 24;
    unsigned char pe[6] = {};
    if (!in.seekg(peOffset) || !in.read(reinterpret_cast<char*>(pe), sizeof pe)) return 0;
    if (pe[0] != 'P' || pe[1] != 'E' || pe[2] != 0 || pe[3] != 0) return 0;
    return static_cast<uint16_t>(pe[4] | pe[5] << 8);
}

const char* MachineName(uint16_t machine) {
    switch (machine) {
        case IMAGE_FILE_MACHINE_I386:
            return "32-bit (x86)";
        case IMAGE_FILE_MACHINE_AMD64:
            return "64-bit (x64)";
        case 0xAA64:
            return "ARM64";
        default:
            return "another processor's";
    }
}

#ifdef _WIN64
constexpr uint16_t kOwnMachine = IMAGE_FILE_MACHINE_AMD64;
constexpr const char* kOwnBuild = "64-bit (x64)";
constexpr const char* kOtherBuild = "32-bit (x86)";
#else
constexpr uint16_t kOwnMachine = IMAGE_FILE_MACHINE_I386;
constexpr const char* kOwnBuild = "32-bit (x86)";
constexpr const char* kOtherBuild = "64-bit (x64)";
#endif

}  // namespace

DynamicLibrary::~DynamicLibrary() {
    Unload();
}

DynamicLibrary::DynamicLibrary(DynamicLibrary&& other) noexcept
    : m_handle(std::exchange(other.m_handle, nullptr)) {}

DynamicLibrary& DynamicLibrary::operator=(DynamicLibrary&& other) noexcept {
    if (this != &other) {
        Unload();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

DynamicLibrary DynamicLibrary::Load(const std::filesystem::path& path, std::string& error) {
    if (path.empty() || !path.has_filename() || path.filename() == kSuffix) {
        error = "no library name is configured";
        return DynamicLibrary();
    }
    // A bare name would make the system search its folders; the library must be the one named. Its own
    // libraries are looked for beside it first.
    const std::filesystem::path absolute = std::filesystem::absolute(path);
    // A library of the other architecture cannot be loaded into this program at all: say which build of
    // Tessarin it needs rather than the system's "not a valid application".
    const uint16_t machine = MachineOf(absolute);
    if (machine != 0 && machine != kOwnMachine) {
        error = "it is a " + std::string(MachineName(machine)) + " library and this Tessarin is the " +
                kOwnBuild + " build; install the " +
                (machine == IMAGE_FILE_MACHINE_I386 || machine == IMAGE_FILE_MACHINE_AMD64
                     ? std::string(kOtherBuild) + " build of Tessarin"
                     : std::string("a build of Tessarin for that processor")) +
                ", or a " + kOwnBuild + " build of the library";
        return DynamicLibrary();
    }
    const HMODULE handle = ::LoadLibraryExW(absolute.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!handle) {
        error = SystemError::Last().Text();
        return DynamicLibrary();
    }
    return DynamicLibrary(handle);
}

std::filesystem::path DynamicLibrary::FileContaining(const void* address) {
    HMODULE module = nullptr;
    if (!::GetModuleHandleExW(
            GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
            static_cast<LPCWSTR>(address), &module))
        return {};
    wchar_t name[MAX_PATH * 4];
    const DWORD length = ::GetModuleFileNameW(module, name, MAX_PATH * 4);
    return length == 0 ? std::filesystem::path() : std::filesystem::path(std::wstring(name, length));
}

void* DynamicLibrary::Symbol(const char* name) const {
    return m_handle ? reinterpret_cast<void*>(::GetProcAddress(static_cast<HMODULE>(m_handle), name))
                    : nullptr;
}

void DynamicLibrary::Unload() {
    if (m_handle) ::FreeLibrary(static_cast<HMODULE>(std::exchange(m_handle, nullptr)));
}

#if defined(__i386__)
// The arguments are pushed as both conventions expect them and the stack pointer is restored from a
// register both keep, so it does not matter whether the callee (stdcall) or nobody (cdecl) removed them.
// The stack is aligned to 16 bytes at the call, which any callee is content with.
int32_t DynamicLibrary::CallEitherConvention(void* entry, intptr_t first, intptr_t second) {
    int32_t result;
    __asm__ volatile(
        "movl %%esp, %%esi\n\t"
        "andl $-16, %%esp\n\t"
        "subl $8, %%esp\n\t"
        "pushl %[second]\n\t"
        "pushl %[first]\n\t"
        "call *%[entry]\n\t"
        "movl %%esi, %%esp\n\t"
        : "=a"(result)
        : [entry] "r"(entry), [first] "r"(first), [second] "r"(second)
        : "esi", "ecx", "edx", "memory", "cc");
    return result;
}
#endif

}  // namespace platform
