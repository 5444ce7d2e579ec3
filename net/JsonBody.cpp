/*
 * Parses a request body as one flat JSON object into a map from member names to text values. A
 * small Reader walks the text with a single position. Parse drives it member by member, reading a
 * quoted value with String and anything else with Scalar, and refuses the whole body at the first
 * thing it cannot read. String values are unescaped into UTF-8, and other values are kept as
 * written, with a flag telling the two kinds apart.
 */
#include "net/JsonBody.h"

#include <cctype>
#include <cstdint>

namespace {

class Reader {
public:
    explicit Reader(std::string_view text) : m_text(text) {}

    void SkipSpace() {
        while (m_at < m_text.size() &&
               (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n' || m_text[m_at] == '\r'))
            ++m_at;
    }
    // Take, Peek and AtEnd skip whitespace first, so spaces around braces, colons and commas are
    // allowed anywhere.
    bool Take(char c) {
        SkipSpace();
        if (m_at >= m_text.size() || m_text[m_at] != c) return false;
        ++m_at;
        return true;
    }
    bool AtEnd() {
        SkipSpace();
        return m_at == m_text.size();
    }
    bool Peek(char c) {
        SkipSpace();
        return m_at < m_text.size() && m_text[m_at] == c;
    }

    // Reads from the opening quote up to the next unescaped quote. A raw control byte below 0x20,
    // an unknown escape, or text ending before the closing quote gives nothing.
    std::optional<std::string> String() {
        if (!Take('"')) return std::nullopt;
        std::string out;
        while (m_at < m_text.size()) {
            const char c = m_text[m_at++];
            if (c == '"') return out;
            if (static_cast<unsigned char>(c) < 0x20) return std::nullopt;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (m_at >= m_text.size()) return std::nullopt;
            const char e = m_text[m_at++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!Unicode(out)) return std::nullopt;
                    break;
                default:
                    return std::nullopt;
            }
        }
        return std::nullopt;
    }

    // A number, true, false or null, as written.
    std::optional<std::string> Scalar() {
        SkipSpace();
        const size_t start = m_at;
        // The run of letters, digits, signs and dots is taken as one word and then checked. It
        // passes as true, false or null, or as an optional minus, then a digit, then only digits,
        // dots, e, E and signs; so 1.5e3 passes, but abc or a lone minus does not.
        while (m_at < m_text.size() && (std::isalnum(static_cast<unsigned char>(m_text[m_at])) ||
                                        m_text[m_at] == '-' || m_text[m_at] == '+' || m_text[m_at] == '.'))
            ++m_at;
        const std::string word(m_text.substr(start, m_at - start));
        if (word == "true" || word == "false" || word == "null") return word;
        if (word.empty()) return std::nullopt;
        size_t i = word[0] == '-' ? 1 : 0;
        if (i >= word.size() || !std::isdigit(static_cast<unsigned char>(word[i]))) return std::nullopt;
        for (; i < word.size(); ++i) {
            const char c = word[i];
            if (!std::isdigit(static_cast<unsigned char>(c)) && c != '.' && c != 'e' && c != 'E' &&
                c != '-' && c != '+')
                return std::nullopt;
        }
        return word;
    }

private:
    std::optional<uint32_t> Hex4() {
        if (m_at + 4 > m_text.size()) return std::nullopt;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<uint32_t>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<uint32_t>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<uint32_t>(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return value;
    }

    bool Unicode(std::string& out) {
        auto cp = Hex4();
        if (!cp) return false;
        if (*cp >= 0xD800 && *cp < 0xDC00) {  // a surrogate pair
            if (m_at + 2 > m_text.size() || m_text[m_at] != '\\' || m_text[m_at + 1] != 'u') return false;
            m_at += 2;
            auto low = Hex4();
            if (!low || *low < 0xDC00 || *low >= 0xE000) return false;
            *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
        } else if (*cp >= 0xDC00 && *cp < 0xE000) {
            return false;
        }
        if (*cp < 0x80) {
            out += static_cast<char>(*cp);
        } else if (*cp < 0x800) {
            out += static_cast<char>(0xC0 | *cp >> 6);
            out += static_cast<char>(0x80 | (*cp & 0x3F));
        } else if (*cp < 0x10000) {
            out += static_cast<char>(0xE0 | *cp >> 12);
            out += static_cast<char>(0x80 | (*cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (*cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | *cp >> 18);
            out += static_cast<char>(0x80 | (*cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (*cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (*cp & 0x3F));
        }
        return true;
    }

    std::string_view m_text;
    size_t m_at = 0;
};

}  // namespace

std::optional<CJsonBody> CJsonBody::Parse(std::string_view text) {
    if (text.size() > kMaxSize) return std::nullopt;
    Reader in(text);
    CJsonBody body;
    if (!in.Take('{')) return std::nullopt;
    if (!in.Take('}')) {
        do {
            auto key = in.String();
            if (!key || !in.Take(':')) return std::nullopt;
            Value value;
            // A value not starting with a quote goes to Scalar, so an array or a nested object
            // yields an empty word and the body is refused.
            if (in.Peek('"')) {
                auto text = in.String();
                if (!text) return std::nullopt;
                value = {true, std::move(*text)};
            } else {
                auto scalar = in.Scalar();
                if (!scalar) return std::nullopt;
                value = {false, std::move(*scalar)};
            }
            // The first of a repeated member counts, as the other readers of these files take it.
            body.m_members.emplace(std::move(*key), std::move(value));
        } while (in.Take(','));
        if (!in.Take('}')) return std::nullopt;
    }
    // Nothing but whitespace may follow the closing brace, so two objects in a row are no body.
    if (!in.AtEnd()) return std::nullopt;
    return body;
}

std::optional<std::string> CJsonBody::String(const std::string& key) const {
    auto it = m_members.find(key);
    // A number or literal is stored with isString false, so {"to": 5} gives nothing here rather
    // than "5".
    if (it == m_members.end() || !it->second.isString) return std::nullopt;
    return it->second.text;
}
