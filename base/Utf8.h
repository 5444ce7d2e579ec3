#pragma once

// The one UTF-8 decoder and encoder of the programs: text above the platform layer is UTF-8.

#include <optional>
#include <string>
#include <string_view>

// Takes one code point off the front of `s`; empty for an ill-formed sequence (overlong forms, surrogates
// and values beyond U+10FFFF included), leaving `s` as it was.
std::optional<char32_t> NextCodePoint(std::string_view& s);
bool IsValidUtf8(std::string_view s);
void AppendUtf8(std::string& out, char32_t c);
