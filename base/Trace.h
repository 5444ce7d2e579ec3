#pragma once

// The diagnostic trace: one line per operation, written to the debugger channel; the debug level of the log
// (base/Log.h), so below it nothing of a line is formatted or written.
//
//   TraceLine("Open USB success!\nVendorID = 0x%x", vid);
//   TraceErrorExit("listen() failed");
//
// A line is three separate pieces (prefix, message, line end) so that nothing is assembled or allocated.
// In the journal each line begins with the debug priority "<7>", also those inside a message.

#include <string_view>

#include "base/Log.h"
#include "base/PrintfFormat.h"

// Format into a 4096-character stack buffer (longer messages are cut) and write as one piece; nothing
// below the debug level.
void Trace(const char* format, ...) TESSARIN_PRINTF_FORMAT(1, 2);
// The wide-text sink of the original system; texts are UTF-8 here, so it behaves as Trace.
void TraceW(const char* format, ...) TESSARIN_PRINTF_FORMAT(1, 2);

namespace trace_detail {

// "Class::Method" (or the bare function name) taken from a compiler function signature.
std::string_view QualifiedName(std::string_view prettyFunction);

void LinePrefix(const char* file, int line, const char* prettyFunction);
// An error exit is written at every level, as an error in the journal.
void ErrorExitPrefix(const char* file, int line, const char* prettyFunction);
void ErrorExitMessage(const char* format, ...) TESSARIN_PRINTF_FORMAT(1, 2);
[[noreturn]] void ErrorExitEnd();

}  // namespace trace_detail

#define TraceLine(...)                                                                \
    do {                                                                              \
        if (::LogEnabled(LogLevel::Debug)) {                                          \
            ::trace_detail::LinePrefix(__FILE_NAME__, __LINE__, __PRETTY_FUNCTION__); \
            ::Trace(__VA_ARGS__);                                                     \
            ::Trace("\n");                                                            \
        }                                                                             \
    } while (0)

#define TraceErrorExit(...)                                                            \
    do {                                                                               \
        ::trace_detail::ErrorExitPrefix(__FILE_NAME__, __LINE__, __PRETTY_FUNCTION__); \
        ::trace_detail::ErrorExitMessage(__VA_ARGS__);                                 \
        ::trace_detail::ErrorExitEnd();                                                \
    } while (0)
