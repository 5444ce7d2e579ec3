/*
 * Tests the escaping of outside text. EscapeControlCharacters gives the shown form and
 * EscapedLength its size. AppendEscapedControlCharacters writes into a fixed buffer from an offset
 * and returns the new end, never cutting an escape or a character.
 */
#include <gtest/gtest.h>

#include "base/Utf8.h"

// What comes from outside is shown on one line, whatever it holds: every control character and every byte
// that is no UTF-8 as \xNN, every character of any script as it is.
TEST(Utf8Test, ControlCharactersAndStrayBytesAreEscapedAndEveryScriptKept) {
    // Control characters, DEL and C1 controls are escaped both as two UTF-8 bytes and as a lone
    // byte. Cut or overlong sequences are escaped byte by byte. Characters such as U+00A0, CJK
    // text, four-byte characters and backslashes are kept as they are.
    const struct {
        const char* what;
        std::string text;
        std::string shown;
    } cases[] = {
        {"plain", "hot/a.prn", "hot/a.prn"},
        {"a line break forging a line", "x\njob 9999 ended: printed", "x\\x0ajob 9999 ended: printed"},
        {"carriage return, tab, escape", "a\rb\tc\x1b[2J", "a\\x0db\\x09c\\x1b[2J"},
        {"NUL", std::string("a\0b", 3), "a\\x00b"},
        {"DEL", "a\x7f", "a\\x7f"},
        {"C1 CSI U+009B as UTF-8",
         "a\xc2\x9b"
         "31m",
         "a\\xc2\\x9b31m"},
        {"C1 NEL U+0085", "a\xc2\x85z", "a\\xc2\\x85z"},
        {"U+00A0 is no control", "a\xc2\xa0z", "a\xc2\xa0z"},
        {"a lone 0x9B, CSI to an 8-bit terminal",
         "a\x9b"
         "31m",
         "a\\x9b31m"},
        {"a cut sequence", "a\xe4\xb8", "a\\xe4\\xb8"},
        {"an overlong slash", "a\xc0\xaf", "a\\xc0\\xaf"},
        {"Chinese", "打印样张 第1页.prn", "打印样张 第1页.prn"},
        {"four-byte character", "\xF0\x9F\x98\x80.prn", "\xF0\x9F\x98\x80.prn"},
        {"backslashes of a Windows path stay", "C:\\hot\\a.prn", "C:\\hot\\a.prn"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(EscapeControlCharacters(c.text), c.shown);
        // EscapedLength must equal the size of the escaped text in every case.
        EXPECT_EQ(EscapedLength(c.text), c.shown.size());
    }
}

TEST(Utf8Test, ABufferTooShortEndsBeforeAnEscapeOrACharacterWouldBeCut) {
    const std::string text = "ab\n汉";
    // "ab\n汉" escapes to 2 + 4 + 3 = 9 bytes. A size of 5 cannot hold "ab" plus the four-byte
    // escape, so it stops at 2. A size of 8 holds 6 bytes but not the three-byte character. A size
    // of 9 holds everything, with no room kept for a terminator.
    const struct {
        size_t size;
        std::string written;
    } cases[] = {
        {2, "ab"}, {5, "ab"}, {6, "ab\\x0a"}, {8, "ab\\x0a"}, {9, "ab\\x0a汉"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        char buffer[16] = {};
        const size_t end = AppendEscapedControlCharacters(buffer, c.size, 0, text);
        EXPECT_EQ(std::string(buffer, end), c.written);
    }
    char buffer[16] = "log: ";
    // Writing starts at offset 5, after "log: ". "a\tb" adds 1 + 4 + 1 bytes, so the returned end
    // is 11.
    EXPECT_EQ(AppendEscapedControlCharacters(buffer, sizeof buffer, 5, "a\tb"), 11u) << "appended after 5";
    EXPECT_EQ(std::string(buffer, 11), "log: a\\x09b");
}
