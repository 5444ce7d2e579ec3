#include "base/Trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>

#include "base/Utf8.h"
#include "platform/DebugOutput.h"

namespace {

constexpr int kTraceBufferSize = 4096;
// A %lc argument as it travels through "...": Windows' 16-bit wint_t arrives promoted to int.
using PromotedWint = std::conditional_t<(sizeof(wint_t) < sizeof(int)), int, wint_t>;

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

bool IsOneOf(char c, std::string_view set) {
    return c != '\0' && set.find(c) != std::string_view::npos;
}

// One conversion of a format: its flags, width and precision (a '*' already replaced by its argument),
// its length modifier and its conversion character.
struct Conversion {
    char spec[48] = "%";  // the conversion as snprintf takes it
    size_t specLength = 1;
    bool leftAligned = false;
    int width = 0;
    int precision = -1;  // none
    std::string_view lengthModifier;
    char conversion = '\0';

    void Add(std::string_view text) {
        for (char c : text)
            if (specLength + 2 < sizeof spec) spec[specLength++] = c;
        spec[specLength] = '\0';
    }
    void AddNumber(const char* form, int number) {
        char text[16];
        const int n = std::snprintf(text, sizeof text, form, number);
        if (n > 0) Add(std::string_view(text, static_cast<size_t>(n)));
    }
};

// Reads the conversion after a '%' from `p`, taking the arguments of its '*'s; `p` is left after it.
Conversion ReadConversion(const char*& p, va_list& args) {
    Conversion c;
    for (; IsOneOf(*p, "-+ #0'"); ++p) {
        c.leftAligned = c.leftAligned || *p == '-';
        c.Add(std::string_view(p, 1));
    }
    if (*p == '*') {
        ++p;
        c.width = va_arg(args, int);
        c.leftAligned = c.leftAligned || c.width < 0;
        c.AddNumber("%d", c.width);
    } else {
        for (; *p >= '0' && *p <= '9'; ++p) {
            c.width = c.width * 10 + (*p - '0');
            c.Add(std::string_view(p, 1));
        }
    }
    c.width = c.width < 0 ? -c.width : c.width;
    if (*p == '.') {
        ++p;
        c.precision = 0;
        if (*p == '*') {
            ++p;
            c.precision = va_arg(args, int);
        } else {
            for (; *p >= '0' && *p <= '9'; ++p) c.precision = c.precision * 10 + (*p - '0');
        }
        if (c.precision >= 0) c.AddNumber(".%d", c.precision);
    }
    const char* length = p;
    while (IsOneOf(*p, "hljztLq")) ++p;
    c.lengthModifier = std::string_view(length, static_cast<size_t>(p - length));
    c.Add(c.lengthModifier);
    c.conversion = *p;
    if (*p != '\0') {
        c.Add(std::string_view(p, 1));
        ++p;
    }
    return c;
}

// Writes a piece of text an argument brought, its control characters escaped, padded to the width.
size_t AppendText(char* buffer, size_t size, size_t at, std::string_view text, const Conversion& c) {
    const size_t length = EscapedLength(text);
    const size_t padding = static_cast<size_t>(c.width) > length ? static_cast<size_t>(c.width) - length : 0;
    const auto pad = [&] {
        for (size_t i = 0; i < padding && at < size; ++i) buffer[at++] = ' ';
    };
    if (!c.leftAligned) pad();
    at = AppendEscapedControlCharacters(buffer, size, at, text);
    if (c.leftAligned) pad();
    return at;
}

template <typename T>
size_t AppendFormatted(char* buffer, size_t size, size_t at, const Conversion& c, T value) {
    const int n = std::snprintf(buffer + at, size - at + 1, c.spec, value);
    return n < 0 ? at : std::min(at + static_cast<size_t>(n), size);
}

size_t AppendSigned(char* buffer, size_t size, size_t at, const Conversion& c, va_list& args) {
    const std::string_view m = c.lengthModifier;
    if (m == "l") return AppendFormatted(buffer, size, at, c, va_arg(args, long));
    if (m == "ll" || m == "q") return AppendFormatted(buffer, size, at, c, va_arg(args, long long));
    if (m == "j") return AppendFormatted(buffer, size, at, c, va_arg(args, intmax_t));
    if (m == "z") return AppendFormatted(buffer, size, at, c, va_arg(args, std::make_signed_t<size_t>));
    if (m == "t") return AppendFormatted(buffer, size, at, c, va_arg(args, ptrdiff_t));
    return AppendFormatted(buffer, size, at, c, va_arg(args, int));
}

size_t AppendUnsigned(char* buffer, size_t size, size_t at, const Conversion& c, va_list& args) {
    const std::string_view m = c.lengthModifier;
    if (m == "l") return AppendFormatted(buffer, size, at, c, va_arg(args, unsigned long));
    if (m == "ll" || m == "q") return AppendFormatted(buffer, size, at, c, va_arg(args, unsigned long long));
    if (m == "j") return AppendFormatted(buffer, size, at, c, va_arg(args, uintmax_t));
    if (m == "z") return AppendFormatted(buffer, size, at, c, va_arg(args, size_t));
    if (m == "t") return AppendFormatted(buffer, size, at, c, va_arg(args, std::make_unsigned_t<ptrdiff_t>));
    return AppendFormatted(buffer, size, at, c, va_arg(args, unsigned));
}

// A %c or %s argument, its control characters escaped.
size_t AppendNarrowText(char* buffer, size_t size, size_t at, const Conversion& c, va_list& args) {
    if (c.conversion == 'c') {
        const char character = static_cast<char>(va_arg(args, int));
        return AppendText(buffer, size, at, std::string_view(&character, 1), c);
    }
    const char* text = va_arg(args, const char*);
    if (text == nullptr) text = "(null)";
    const size_t length =
        c.precision >= 0 ? strnlen(text, static_cast<size_t>(c.precision)) : std::strlen(text);
    return AppendText(buffer, size, at, std::string_view(text, length), c);
}

// One conversion with its argument, written at `at`; the length reached.
size_t AppendConversion(char* buffer, size_t size, size_t at, const Conversion& c, va_list& args) {
    switch (c.conversion) {
        case '%':
            buffer[at] = '%';
            return at + 1;
        case 'd':
        case 'i':
            return AppendSigned(buffer, size, at, c, args);
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            return AppendUnsigned(buffer, size, at, c, args);
        case 'e':
        case 'E':
        case 'f':
        case 'F':
        case 'g':
        case 'G':
        case 'a':
        case 'A':
            if (c.lengthModifier == "L")
                return AppendFormatted(buffer, size, at, c, va_arg(args, long double));
            return AppendFormatted(buffer, size, at, c, va_arg(args, double));
        case 'p':
            return AppendFormatted(buffer, size, at, c, va_arg(args, void*));
        case 'c':
        case 's':
            if (c.lengthModifier == "l" && c.conversion == 'c')  // wide text, which this program does not use
                return AppendFormatted(buffer, size, at, c, static_cast<wint_t>(va_arg(args, PromotedWint)));
            if (c.lengthModifier == "l")
                return AppendFormatted(buffer, size, at, c, va_arg(args, const wchar_t*));
            return AppendNarrowText(buffer, size, at, c, args);
        case 'n':
            (void)va_arg(args, void*);  // written nowhere: the trace tells no caller anything
            return at;
        default:  // no conversion printf knows: left out
            return at;
    }
}

// As vsnprintf into `buffer` (whose last byte stays free), the length returned; only the text of the %s
// and %c arguments has its control characters escaped. A file name, a path or a client's bytes then cannot
// end the line and forge one of their own, while a message's own line breaks stay as they are written.
size_t FormatEscapingArguments(char* buffer, size_t bufferSize, const char* format, va_list arguments) {
    va_list args;
    va_copy(args, arguments);
    const size_t size = bufferSize - 1;
    size_t at = 0;
    for (const char* p = format; *p != '\0' && at < size;) {
        if (*p != '%') {
            buffer[at++] = *p++;
            continue;
        }
        ++p;
        const Conversion c = ReadConversion(p, args);
        at = AppendConversion(buffer, size, at, c, args);
    }
    va_end(args);
    buffer[at] = '\0';
    return at;
}

void VTrace(const char* format, va_list args, std::string_view priority = "<7>") {
    char buffer[kTraceBufferSize];
    const size_t length = FormatEscapingArguments(buffer, sizeof buffer, format, args);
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
