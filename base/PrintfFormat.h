#pragma once

// Lets the compiler check the arguments of a function that formats as printf does. The program formats
// as C99 does (%zu, %lld), on Windows too, where mingw's own printf stands in for the old runtime's
// (__USE_MINGW_ANSI_STDIO); there the check must be told so, or it judges by the old runtime's formats.
#ifdef __MINGW32__
#define TESSARIN_PRINTF_FORMAT(formatAt, argumentsAt) \
    __attribute__((format(gnu_printf, formatAt, argumentsAt)))
#else
#define TESSARIN_PRINTF_FORMAT(formatAt, argumentsAt) __attribute__((format(printf, formatAt, argumentsAt)))
#endif
