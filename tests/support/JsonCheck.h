/*
 * Checks a text as one JSON value by recursive descent, with a single cursor, m_at, that every
 * parsing method moves forward. Problem skips whitespace, parses one value, skips whitespace again
 * and then requires the cursor to be at the end. Each method returns false on failure. Fail keeps
 * only the first message, with the offset at that moment, so callers that fail after an inner
 * failure do not replace it. Value picks the kind from the first character, and anything else is
 * tried as a number.
 */
#pragma once

// A strict check that a text is one JSON value (RFC 8259) and nothing else, for tests of what Tessarin
// writes for other programs: where it is not, the offset and what was expected there.

#include <cctype>
#include <string>
#include <string_view>

namespace testsupport {

class JsonCheck {
public:
    // Empty when the text is valid JSON; otherwise what is wrong, and where.
    static std::string Problem(std::string_view text) {
        JsonCheck check(text);
        check.Space();
        if (!check.Value()) return check.m_problem;
        check.Space();
        // Text after a valid value fails here: for "1 2" the report is offset 2, expecting the end
        // of the text.
        if (check.m_at != text.size()) check.Fail("the end of the text");
        return check.m_problem;
    }

private:
    explicit JsonCheck(std::string_view text) : m_text(text) {}

    // Only the first message is kept: when String fails inside a member name, Object's later "a
    // member name" is dropped.
    bool Fail(const char* expected) {
        if (m_problem.empty()) m_problem = "at offset " + std::to_string(m_at) + ": expected " + expected;
        return false;
    }
    bool More() const { return m_at < m_text.size(); }
    // '\0' past the end fails every comparison with a specific character, so callers need no
    // bounds checks of their own.
    char Peek() const { return More() ? m_text[m_at] : '\0'; }
    void Space() {
        while (More() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) ++m_at;
    }
    // substr stops at the end of the text, so a cut-off "tru" compares unequal and fails.
    bool Literal(std::string_view word) {
        if (m_text.substr(m_at, word.size()) != word) return Fail("a literal");
        m_at += word.size();
        return true;
    }
    bool Value() {
        switch (Peek()) {
            case '{':
                return Object();
            case '[':
                return Array();
            case '"':
                return String();
            case 't':
                return Literal("true");
            case 'f':
                return Literal("false");
            case 'n':
                return Literal("null");
            default:
                return Number();
        }
    }
    bool Object() {
        ++m_at;
        Space();
        // An empty object is accepted only here: after a comma the loop requires a member name, so
        // "{"a":1,}" fails.
        if (Peek() == '}') return ++m_at, true;
        for (;;) {
            Space();
            if (Peek() != '"' || !String()) return Fail("a member name");
            Space();
            if (Peek() != ':') return Fail("':'");
            ++m_at;
            Space();
            if (!Value()) return false;
            Space();
            if (Peek() == '}') return ++m_at, true;
            if (Peek() != ',') return Fail("',' or '}'");
            ++m_at;
        }
    }
    bool Array() {
        ++m_at;
        Space();
        // After a comma a value is required: "[1,]" reaches Number at the ']' and fails at offset
        // 3, expecting "a value".
        if (Peek() == ']') return ++m_at, true;
        for (;;) {
            Space();
            if (!Value()) return false;
            Space();
            if (Peek() == ']') return ++m_at, true;
            if (Peek() != ',') return Fail("',' or ']'");
            ++m_at;
        }
    }
    bool String() {
        ++m_at;
        while (More()) {
            const auto c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') return ++m_at, true;
            if (c < 0x20) return Fail("no control character in a string");
            if (c == '\\') {
                ++m_at;
                const char e = Peek();
                if (e == 'u') {
                    // The four characters after 'u' are checked before the cursor moves; one past
                    // the end reads as 0, which is not a hex digit.
                    for (int i = 1; i <= 4; ++i)
                        if (!std::isxdigit(
                                static_cast<unsigned char>(m_at + i < m_text.size() ? m_text[m_at + i] : 0)))
                            return Fail("four hex digits");
                    m_at += 5;
                    continue;
                }
                if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos)
                    return Fail("an escape");
                ++m_at;
                continue;
            }
            // Utf8 advances over a whole multibyte sequence itself, so only ASCII bytes move the
            // cursor by one here.
            if (c >= 0x80 && !Utf8()) return false;
            if (c < 0x80) ++m_at;
        }
        return Fail("the end of the string");
    }
    bool Utf8() {
        const auto c = static_cast<unsigned char>(m_text[m_at]);
        // The lead byte gives the sequence length: 0xC3 gives 2, so "é" as C3 A9 passes, while any
        // byte below 0xC2 gives 0 and fails.
        const size_t length = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
        if (length == 0 || m_at + length > m_text.size()) return Fail("UTF-8");
        for (size_t i = 1; i < length; ++i)
            if ((static_cast<unsigned char>(m_text[m_at + i]) & 0xC0) != 0x80) return Fail("UTF-8");
        m_at += length;
        return true;
    }
    bool Digits() {
        const size_t start = m_at;
        while (std::isdigit(static_cast<unsigned char>(Peek()))) ++m_at;
        return m_at > start;
    }
    bool Number() {
        if (Peek() == '-') ++m_at;
        // A leading 0 takes no further digits: in "01", Number stops after the '0' and Problem
        // reports offset 1, expecting the end.
        if (Peek() == '0')
            ++m_at;
        else if (!Digits())
            return Fail("a value");
        // The fraction and the exponent are optional, but each needs at least one digit: "1."
        // fails here.
        if (Peek() == '.') {
            ++m_at;
            if (!Digits()) return Fail("a digit after '.'");
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++m_at;
            if (Peek() == '+' || Peek() == '-') ++m_at;
            if (!Digits()) return Fail("an exponent");
        }
        return true;
    }

    std::string_view m_text;
    // The offset reported in the problem message.
    size_t m_at = 0;
    std::string m_problem;
};

}  // namespace testsupport
