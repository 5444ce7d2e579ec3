/*
 * Reports whether a C stream writes to a console, since GetConsoleMode succeeds only for console
 * handles.
 */
#include "platform/IsTerminal.h"

#include <io.h>

#include "platform/win32/Win32.h"

namespace platform {

bool IsTerminal(std::FILE* stream) {
    const HANDLE handle = reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(stream)));
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && ::GetConsoleMode(handle, &mode) != 0;
}

}  // namespace platform
