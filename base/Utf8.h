#pragma once

// The one UTF-8 decoder and encoder of the programs: text above the platform layer is UTF-8.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Takes one code point off the front of `s`; empty for an ill-formed sequence (overlong forms, surrogates
// and values beyond U+10FFFF included), leaving `s` as it was.
std::optional<char32_t> NextCodePoint(std::string_view& s);
bool IsValidUtf8(std::string_view s);
void AppendUtf8(std::string& out, char32_t c);

// Text from outside (a file name, a path, a client's address or bytes) fit for one line of any output: a
// terminal, a log file, the journal. Every control character is written as \xNN: the C0 controls, DEL, and
// the C1 controls U+0080..U+009F as the two bytes of their UTF-8 (a terminal takes U+009B as the start of
// an escape sequence). So is every byte that is not part of well-formed UTF-8, which a terminal reading
// 8-bit text would take as a C1 control. Every other character, of any script, stays as it is.
std::string EscapeControlCharacters(std::string_view text);
// The same, written into `buffer` from `at` as far as `size` allows, never cutting an escape or a character
// in two; the length reached.
size_t AppendEscapedControlCharacters(char* buffer, size_t size, size_t at, std::string_view text);
// The length of the text once escaped.
size_t EscapedLength(std::string_view text);
