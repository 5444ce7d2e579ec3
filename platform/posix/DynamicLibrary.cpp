/*
 * Owns the handle of a shared library loaded with dlopen and looks up symbols in it. The handle is
 * closed on destruction or move assignment, and a moved-from object holds none.
 */
#include "platform/DynamicLibrary.h"

#include <dlfcn.h>

#include <utility>

namespace platform {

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
    // A file name that is kSuffix alone counts as no name configured.
    if (path.empty() || !path.has_filename() || path.filename() == kSuffix) {
        error = "no library name is configured";
        return DynamicLibrary();
    }
    // A bare name would make dlopen search the system's folders; the library must be the one named.
    std::filesystem::path absolute = std::filesystem::absolute(path);
    // RTLD_NOW resolves every symbol at load time, so a missing one fails here rather than at a
    // later call; RTLD_LOCAL keeps the library's symbols out of the resolution of libraries loaded
    // later.
    void* handle = ::dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : "cannot be loaded";
        return DynamicLibrary();
    }
    return DynamicLibrary(handle);
}

std::filesystem::path DynamicLibrary::FileContaining(const void* address) {
    Dl_info info{};
    // An empty path when no loaded object contains the address.
    if (::dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
    return info.dli_fname;
}

void* DynamicLibrary::Symbol(const char* name) const {
    return m_handle ? ::dlsym(m_handle, name) : nullptr;
}

void DynamicLibrary::Unload() {
    if (m_handle) ::dlclose(std::exchange(m_handle, nullptr));
}

}  // namespace platform
