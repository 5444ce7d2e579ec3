/*
 * Exercises TextConverter, which turns text from a source encoding into a target one. Convert
 * reads from a string_view that it moves past what it consumed and appends to an output string.
 * When it meets bytes it cannot convert, it returns false and leaves the view at them. The tests
 * cover UTF-8 and GBK round trips, stops on bad input, and an unknown encoding leaving the
 * converter unopened.
 */
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/TextConverter.h"

using platform::TextConverter;

namespace {

// "中文" in UTF-8 and in GBK.
constexpr std::string_view kUtf8 = "\xE4\xB8\xAD\xE6\x96\x87";
constexpr std::string_view kGbk = "\xD6\xD0\xCE\xC4";

// Concatenates `piece` `times` times; zero times gives an empty string.
std::string Repeat(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace

TEST(TextConverterTest, GbkRoundTripsThroughUtf8) {
    // The constructor takes the target encoding first and the source second.
    TextConverter toGbk("GBK", "UTF-8");
    TextConverter toUtf8("UTF-8", "GBK");
    ASSERT_TRUE(toGbk.IsOpen());
    ASSERT_TRUE(toUtf8.IsOpen());
    struct Case {
        std::string utf8, gbk;
    };
    // The long text takes more than one pass through the converter's buffer, both ways.
    const Case cases[] = {
        {std::string(kUtf8), std::string(kGbk)},
        {"[Text]\r\nName=" + std::string(kUtf8) + "\r\n", "[Text]\r\nName=" + std::string(kGbk) + "\r\n"},
        {Repeat(kUtf8, 5000), Repeat(kGbk, 5000)},
        {"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.utf8.size());
        // Convert moves this view forward, so a full conversion leaves it empty.
        std::string_view input = c.utf8;
        std::string gbk = "kept:";
        ASSERT_TRUE(toGbk.Convert(input, gbk));
        EXPECT_TRUE(input.empty());
        EXPECT_EQ(gbk, "kept:" + c.gbk);  // appended to what the output held

        std::string_view back = c.gbk;
        std::string utf8;
        ASSERT_TRUE(toUtf8.Convert(back, utf8));
        EXPECT_TRUE(back.empty());
        EXPECT_EQ(utf8, c.utf8);
    }
}

TEST(TextConverterTest, StopsWhereTheInputCannotBeConverted) {
    struct Case {
        const char* what;
        const char* to;
        const char* from;
        std::string input;
        std::string converted;  // what came out before the stop
        std::string rest;       // where the input was left
    };
    const Case cases[] = {
        {"a byte that is not GBK", "UTF-8", "GBK", std::string(kGbk) + "\xFF" + "ab", std::string(kUtf8),
         "\xFF"
         "ab"},
        {"GBK cut off after a lead byte", "UTF-8", "GBK", "a\xD6", "a", "\xD6"},
        {"a character GBK does not have", "GBK", "UTF-8", "x\xF0\x9F\x98\x80y", "x", "\xF0\x9F\x98\x80y"},
        {"ill-formed UTF-8", "GBK", "UTF-8", "x\xC0\xAFy", "x", "\xC0\xAFy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh converter for each case, so one case's stop cannot carry into the next.
        TextConverter converter(c.to, c.from);
        ASSERT_TRUE(converter.IsOpen());
        std::string_view input = c.input;
        std::string output;
        EXPECT_FALSE(converter.Convert(input, output));
        EXPECT_EQ(output, c.converted);
        // The view is left at the offending bytes, not past them, so a caller can tell what could
        // not be converted.
        EXPECT_EQ(input, c.rest);
    }
}

// An unknown name on either side is enough for IsOpen to report false.
TEST(TextConverterTest, UnknownEncodingDoesNotOpen) {
    EXPECT_FALSE(TextConverter("UTF-8", "NO-SUCH-ENCODING").IsOpen());
    EXPECT_FALSE(TextConverter("NO-SUCH-ENCODING", "GBK").IsOpen());
}
