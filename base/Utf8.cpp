/*
 * Decodes UTF-8 one code point at a time with NextCodePoint, which IsValidUtf8 loops over and
 * NextPiece uses to split text into pieces that are either copied as they are or escaped byte by
 * byte as \xNN. EscapedLength and AppendEscapedControlCharacters walk the same pieces, so the
 * length counted matches what is written. EscapeControlCharacters sizes its string with the first
 * and fills it with the second.
 */
#include "base/Utf8.h"

#include <cstdint>
#include <cstdio>

namespace {

constexpr size_t kEscapeLength = 4;  // "\xNN"

// How the next piece of `text` is written: `length` bytes, each escaped or all as they are.
struct Piece {
    size_t length;
    bool escaped;
};

Piece NextPiece(std::string_view text) {
    const auto lead = static_cast<uint8_t>(text.front());
    // C0 controls and DEL are escaped one byte at a time without decoding.
    if (lead < 0x20 || lead == 0x7F) return {1, true};
    std::string_view rest = text;
    const std::optional<char32_t> c = NextCodePoint(rest);
    // A byte that starts no well-formed sequence is escaped alone, and the next piece begins at
    // the following byte: "\xC3A" becomes "\xc3" then "A".
    if (!c) return {1, true};
    const size_t length = text.size() - rest.size();
    // A C1 control is the two bytes C2 80..C2 9F, so U+009B comes out as "\xc2\x9b", eight
    // characters.
    return {length, *c >= 0x80 && *c <= 0x9F};
}

}  // namespace

std::optional<char32_t> NextCodePoint(std::string_view& s) {
    auto byte = [&](size_t i) { return static_cast<uint8_t>(s[i]); };
    uint8_t lead = byte(0);
    if (lead < 0x80) {
        s.remove_prefix(1);
        return lead;
    }
    // A continuation byte (0x80..0xBF) as lead gives length 0 and is rejected.
    size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || s.size() < length) return std::nullopt;
    // The mask keeps the lead's payload bits, e.g. "é" C3 A9: 0xC3 & 0x1F = 3, then (3 << 6) |
    // 0x29 = 0xE9.
    char32_t c = lead & (0x7F >> length);
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return std::nullopt;
        c = (c << 6) | (byte(i) & 0x3F);
    }
    // Indexed by length; an overlong form such as C0 80 decodes to 0 < 0x80 and is rejected.
    static constexpr char32_t kSmallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kSmallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    s.remove_prefix(length);
    return c;
}

bool IsValidUtf8(std::string_view s) {
    while (!s.empty()) {
        if (!NextCodePoint(s)) return false;
    }
    return true;
}

void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

size_t AppendEscapedControlCharacters(char* buffer, size_t size, size_t at, std::string_view text) {
    while (!text.empty()) {
        const Piece piece = NextPiece(text);
        const size_t room = piece.escaped ? piece.length * kEscapeLength : piece.length;
        // A piece that does not fit stops all writing, so no piece is written in part: at 10 with
        // size 12, an escaped byte needing 4 leaves `at` at 10.
        if (at + room > size) break;
        for (size_t i = 0; i < piece.length; ++i) {
            if (!piece.escaped) {
                buffer[at++] = text[i];
                continue;
            }
            char escape[kEscapeLength + 1];
            // The fifth byte of `escape` is snprintf's terminator; only the four characters are
            // copied.
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<uint8_t>(text[i]));
            for (size_t j = 0; j < kEscapeLength; ++j) buffer[at++] = escape[j];
        }
        text.remove_prefix(piece.length);
    }
    return at;
}

size_t EscapedLength(std::string_view text) {
    size_t length = 0;
    while (!text.empty()) {
        const Piece piece = NextPiece(text);
        // Must count exactly as AppendEscapedControlCharacters writes, since
        // EscapeControlCharacters sizes its string with it.
        length += piece.escaped ? piece.length * kEscapeLength : piece.length;
        text.remove_prefix(piece.length);
    }
    return length;
}

std::string EscapeControlCharacters(std::string_view text) {
    std::string escaped(EscapedLength(text), '\0');
    AppendEscapedControlCharacters(escaped.data(), escaped.size(), 0, text);
    return escaped;
}
