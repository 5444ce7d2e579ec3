#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <type_traits>

namespace platform {

// A shared object loaded for as long as this object lives (dlopen / dlclose; LoadLibraryExW / FreeLibrary).
class DynamicLibrary {
public:
    // How a library's file name ends on this system.
#ifdef _WIN32
    static constexpr const char* kSuffix = ".dll";
#else
    static constexpr const char* kSuffix = ".so";
#endif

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

    explicit operator bool() const {
        return m_handle != nullptr;
    }
    // The entry's address, or null when the library does not export it.
    void* Symbol(const char* name) const;

    // Calls an entry that takes up to two arguments (integers of up to 32 bits, or pointers) and returns
    // int32_t. A library's maker picks the calling convention: on 32-bit Windows an entry may be cdecl or
    // stdcall (both export plain names), and a call made for the one would corrupt the stack of the other,
    // so the call is made in a way both are content with. Everywhere else there is one convention.
    template <typename... Args>
    static int32_t Call(void* entry, Args... args) {
        static_assert(sizeof...(Args) <= 2, "entries take at most two arguments");
#if defined(_WIN32) && defined(__i386__)
        intptr_t words[2] = {Word(args)...};
        return CallEitherConvention(entry, words[0], words[1]);
#else
        return reinterpret_cast<int32_t (*)(Args...)>(entry)(args...);
#endif
    }

private:
#if defined(_WIN32) && defined(__i386__)
    template <typename T>
    static intptr_t Word(T value) {
        if constexpr (std::is_pointer_v<T>)
            return reinterpret_cast<intptr_t>(value);
        else
            return static_cast<intptr_t>(value);
    }
    static int32_t CallEitherConvention(void* entry, intptr_t first, intptr_t second);
#endif
    explicit DynamicLibrary(void* handle) : m_handle(handle) {}
    void Unload();

    void* m_handle = nullptr;
};

}  // namespace platform
