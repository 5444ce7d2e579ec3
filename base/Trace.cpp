#include "base/Trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/DebugOutput.h"

namespace {

constexpr int kTraceBufferSize = 4096;

// The journal takes a line without a priority as one of the unit's default level: a line begun inside a
// piece ("found\nVendorID = 0x1") gets the priority of the line it continues.
void Write(std::string_view piece, std::string_view priority) {
    const size_t inner =
        piece.empty() ? std::string_view::npos : piece.substr(0, piece.size() - 1).find('\n');
    if (inner == std::string_view::npos || !platform::DebugOutputIsJournal()) {
        platform::DebugOutput(piece);
        return;
    }
    std::string marked;
    for (size_t i = 0; i < piece.size(); ++i) {
        marked += piece[i];
        if (piece[i] == '\n' && i + 1 < piece.size()) marked += priority;
    }
    platform::DebugOutput(marked);
}

void VTrace(const char* format, va_list args, std::string_view priority = "<7>") {
    char buffer[kTraceBufferSize];
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (n < 0) return;
    size_t length = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    Write(std::string_view(buffer, length), priority);
}

// Cuts a signature before its parameter list: the last '(' outside template brackets, so that a
// method of a local class ("T::TestBody()::CLocal::Run()") or a lambda ("C::Run()::<lambda()>") keeps
// the name that matters.
std::string_view BeforeParameters(std::string_view s) {
    int depth = 0;
    size_t cut = s.size();
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '<')
            ++depth;
        else if (c == '>' && depth > 0)
            --depth;
        else if (c == '(' && depth == 0)
            cut = i;
    }
    return s.substr(0, cut);
}

// The last blank-separated word, where blanks inside template brackets ("A<B, C>::f") do not separate.
std::string_view LastSpaceSeparatedWord(std::string_view s) {
    int depth = 0;
    for (size_t i = s.size(); i-- > 0;) {
        char c = s[i];
        if (c == '>')
            ++depth;
        else if (c == '<' && depth > 0)
            --depth;
        else if (c == ' ' && depth == 0)
            return s.substr(i + 1);
    }
    return s;
}

}  // namespace

void Trace(const char* format, ...) {
    if (!LogEnabled(LogLevel::Debug)) return;
    va_list args;
    va_start(args, format);
    VTrace(format, args);
    va_end(args);
}

void TraceW(const char* format, ...) {
    if (!LogEnabled(LogLevel::Debug)) return;
    va_list args;
    va_start(args, format);
    VTrace(format, args);
    va_end(args);
}

namespace trace_detail {

std::string_view QualifiedName(std::string_view pretty) {
    std::string_view name = LastSpaceSeparatedWord(BeforeParameters(pretty));
    // Keep "Class::Method": namespaces in front of the class say nothing the file name does not.
    size_t last = name.rfind("::");
    if (last == std::string_view::npos || last == 0) return name;
    size_t previous = name.rfind("::", last - 1);
    return previous == std::string_view::npos ? name : name.substr(previous + 2);
}

void LinePrefix(const char* file, int line, const char* prettyFunction) {
    std::string_view name = QualifiedName(prettyFunction);
    Trace("%s%s[%4d]<%.*s>: ", platform::DebugOutputIsJournal() ? "<7>" : "", file, line,
          static_cast<int>(name.size()), name.data());
}

// Outside the journal an empty line sets the exit apart; the journal keeps no empty line, and every line of
// the exit is an error there.
void ErrorExitPrefix(const char* file, int line, const char* prettyFunction) {
    std::string_view name = QualifiedName(prettyFunction);
    const bool journal = platform::DebugOutputIsJournal();
    char buffer[kTraceBufferSize];
    const int n =
        std::snprintf(buffer, sizeof buffer, "%s%s[%4d]<%.*s>: ERROR_EXIT\n%s", journal ? "<3>" : "\n", file,
                      line, static_cast<int>(name.size()), name.data(), journal ? "<3>" : "");
    if (n > 0)
        platform::DebugOutput(std::string_view(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1)));
}

void ErrorExitMessage(const char* format, ...) {
    va_list args;
    va_start(args, format);
    VTrace(format, args, "<3>");
    va_end(args);
}

void ErrorExitEnd() {
    platform::DebugOutput(platform::DebugOutputIsJournal() ? "\n" : "\n\n");
    std::exit(1);
}

}  // namespace trace_detail
