/*
 * Writes JSON text. Quote turns any byte string into a quoted JSON string, and Raw and Real append
 * key-value members to the object text in m_text in call order.
 */
#include "net/JsonObject.h"

#include <charconv>
#include <cstdio>

std::string CJsonObject::Quote(std::string_view text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            if (c == '"' || c == '\\') {
                out += '\\';
                out += static_cast<char>(c);
            } else if (c < 0x20 || c == 0x7F) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
            ++at;
            continue;
        }
        // A well-formed UTF-8 sequence is kept as it is, anything else becomes U+FFFD.
        const size_t length = c >= 0xF0 && c < 0xF5   ? 4
                              : c >= 0xE0 && c < 0xF0 ? 3
                              : c >= 0xC2 && c < 0xE0 ? 2
                                                      : 0;
        // The lead byte sets the length: C2–DF gives two, E0–EF three, F0–F4 four. Any other byte
        // gets length 0 and becomes U+FFFD, and only one byte is consumed, so C3 followed by A
        // gives U+FFFD and then A.
        bool good = length != 0 && at + length <= text.size();
        uint32_t cp = length ? c & (0x7Fu >> length) : 0;
        for (size_t i = 1; good && i < length; ++i) {
            const unsigned char next = static_cast<unsigned char>(text[at + i]);
            good = (next & 0xC0) == 0x80;
            cp = cp << 6 | (next & 0x3F);
        }
        // Overlong three- and four-byte forms, surrogates and code points past 0x10FFFF are
        // refused too. E2 82 AC decodes to 0x20AC and is copied as is.
        good = good && !(length == 3 && cp < 0x800) && !(length == 4 && cp < 0x10000) && cp <= 0x10FFFF &&
               !(cp >= 0xD800 && cp < 0xE000);
        // C1 controls would be taken as terminal commands by whoever prints the text.
        if (good && cp >= 0x80 && cp < 0xA0) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", cp);
            out += escaped;
        } else if (good) {
            out.append(text.substr(at, length));
        } else {
            out += "\xEF\xBF\xBD";
        }
        at += good ? length : 1;
    }
    return out + "\"";
}

CJsonObject& CJsonObject::Raw(std::string_view key, std::string_view json) {
    // The first member opens the object, and each later one is joined to it with a comma.
    m_text += m_text.empty() ? "{" : ", ";
    m_text += Quote(key);
    m_text += ": ";
    m_text += json;
    return *this;
}

CJsonObject& CJsonObject::Real(std::string_view key, double value, int decimals) {
    char buffer[64];
    // Fixed notation with the given number of decimals, so 3.14159 with 2 gives 3.14. A value
    // whose digits do not fit in 64 characters is written as 0.
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    return Raw(key, ec == std::errc() ? std::string_view(buffer, static_cast<size_t>(end - buffer)) : "0");
}
