# Cross-compiling for Windows with Debian's mingw-w64 compilers (the POSIX thread model, which std::thread
# needs). Included by mingw-x64.cmake and mingw-x86.cmake after they set TESSARIN_MINGW_TRIPLE.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TESSARIN_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TESSARIN_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${TESSARIN_MINGW_TRIPLE}-windres)

# Libraries and headers come from the mingw sysroot and the dependency prefixes built for it
# (CMAKE_PREFIX_PATH); programs (moc, the compilers) from the host.
# The dependency prefixes and their pkg-config folders, as scripts/build-windows.sh hands them on, kept
# for a later reconfiguration by the build tool, which runs without that environment.
if(DEFINED ENV{TESSARIN_WINDOWS_PREFIXES})
  set(TESSARIN_WINDOWS_PREFIXES "$ENV{TESSARIN_WINDOWS_PREFIXES}" CACHE INTERNAL "")
  set(TESSARIN_WINDOWS_PKG_CONFIG_LIBDIR "$ENV{TESSARIN_WINDOWS_PKG_CONFIG_LIBDIR}" CACHE INTERNAL "")
endif()
# The prefixes are roots of their own: a root of ONLY mode finds nothing outside the roots.
set(CMAKE_FIND_ROOT_PATH /usr/${TESSARIN_MINGW_TRIPLE} ${TESSARIN_WINDOWS_PREFIXES})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must see only the Windows prefixes: otherwise the host's libsystemd and SQLite are found.
set(ENV{PKG_CONFIG_LIBDIR} "${TESSARIN_WINDOWS_PKG_CONFIG_LIBDIR}")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# printf and its kin as C99 and POSIX have them (%zu, %lld), not as the old Microsoft runtime does, so the
# log's formats mean the same on both systems.
set(CMAKE_C_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")
set(CMAKE_CXX_FLAGS_INIT "-D__USE_MINGW_ANSI_STDIO=1")

# Everything linked in: the programs and the printer libraries run from a folder with no compiler runtime
# DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# Test programs run under Wine; GoogleTest's discovery runs them at test time, not at build time.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
