#pragma once

#include <filesystem>
#include <string>

namespace platform {

// A shared object loaded for as long as this object lives (dlopen / dlclose).
class DynamicLibrary {
public:
    DynamicLibrary() = default;
    ~DynamicLibrary();
    DynamicLibrary(DynamicLibrary&& other) noexcept;
    DynamicLibrary& operator=(DynamicLibrary&& other) noexcept;
    DynamicLibrary(const DynamicLibrary&) = delete;
    DynamicLibrary& operator=(const DynamicLibrary&) = delete;

    // Loads the library; on failure the object is empty and `error` says why.
    static DynamicLibrary Load(const std::filesystem::path& path, std::string& error);
    // The file of the loaded object (the program or a library) that holds `address`, by the path it was
    // loaded from; empty when no loaded object holds it.
    static std::filesystem::path FileContaining(const void* address);

    explicit operator bool() const { return m_handle != nullptr; }
    // The entry's address, or null when the library does not export it.
    void* Symbol(const char* name) const;

private:
    explicit DynamicLibrary(void* handle) : m_handle(handle) {}
    void Unload();

    void* m_handle = nullptr;
};

}  // namespace platform
