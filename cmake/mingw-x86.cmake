# 32-bit Windows (PE32), for printer libraries that exist only as 32-bit DLLs.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TESSARIN_MINGW_TRIPLE i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake)
