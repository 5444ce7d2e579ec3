// What the web console reads from a client before any job is touched: JSON bodies, the history's query
// values, cookies and Basic headers; and the JSON it writes.

#include <gtest/gtest.h>

#include "net/HistoryRequest.h"
#include "net/JsonBody.h"
#include "net/JsonObject.h"
#include "net/WebAuth.h"

// Each test feeds literal inputs to a static parser or builder and checks the outcome case by
// case. The body table runs through CJsonBody::Parse, then reads "to" with String. The JsonObject
// test parses built output back with CJsonBody, which ties the writer to the reader. The history
// test passes query multimaps to HistoryRequest::Parse and expects each bad pair alone to be
// refused. The auth test covers cookie lookup, Basic header decoding and loopback address checks.
TEST(JsonBodyTest, FlatObjectsOnly) {
    struct Case {
        const char* body;
        bool parses;
        // nullptr when the body is refused or when "to" is absent or not a string.
        const char* to;  // the string member "to", when there is one
    };
    // A duplicate key keeps its first value, and a non-string "to" still parses but yields no
    // string. Nested values, trailing data or commas, lone surrogates, unknown escapes, raw
    // newlines, bad literals, truncation, empty input and a top-level array refuse the whole body.
    const Case cases[] = {
        {R"({"to": "top"})", true, "top"},
        {R"(  {"to":"up" , "n": 3, "b": true, "z": null}  )", true, "up"},
        {R"({})", true, nullptr},
        {R"({"to": 5})", true, nullptr},
        {R"({"to": "a\"b\\c\u00e9\ud83d\ude00"})", true, "a\"b\\c\xC3\xA9\xF0\x9F\x98\x80"},
        {R"({"to": "top", "to": "bottom"})", true, "top"},
        {R"({"to": {"x": 1}})", false, nullptr},
        {R"({"to": ["top"]})", false, nullptr},
        {R"({"to": "top"} {})", false, nullptr},
        {R"({"to": "top",})", false, nullptr},
        {R"({"to": "\ud83d"})", false, nullptr},
        {R"({"to": "\q"})", false, nullptr},
        {"{\"to\": \"a\nb\"}", false, nullptr},
        {R"({"to": tru})", false, nullptr},
        {R"({"to": -})", false, nullptr},
        {R"({"to")", false, nullptr},
        {"", false, nullptr},
        {"[]", false, nullptr},
    };
    for (const Case& c : cases) {
        const auto body = CJsonBody::Parse(c.body);
        EXPECT_EQ(body.has_value(), c.parses) << c.body;
        // A refused body holds no value, so the member lookup below must not run.
        if (!body) continue;
        const auto to = body->String("to");
        EXPECT_EQ(to.has_value(), c.to != nullptr) << c.body;
        // Both must be present, so neither a missing result nor a null expectation is
        // dereferenced.
        if (to && c.to) {
            EXPECT_EQ(*to, c.to) << c.body;
        }
    }
    // The string alone is kMaxSize bytes, and the braces and key push the body past the limit, so
    // an otherwise valid body is refused.
    EXPECT_FALSE(CJsonBody::Parse("{\"to\": \"" + std::string(CJsonBody::kMaxSize, 'x') + "\"}"));
}

TEST(JsonObjectTest, AnyBytesBecomeValidJsonThatReadsBack) {
    // Members come out in call order, joined by ", " with ": " after each key.
    EXPECT_EQ(CJsonObject().Text("a", "x").Number("n", -3).Bool("b", true).Null("z").End(),
              R"({"a": "x", "n": -3, "b": true, "z": null})");
    EXPECT_EQ(CJsonObject::Quote("\x01\x7f\"\\"), R"("\u0001\u007f\"\\")");
    EXPECT_EQ(CJsonObject::Quote("\xC2\x9B[2J"), R"("\u009b[2J")");  // C1 control (CSI)
    // Each invalid byte becomes the three-byte replacement character, while the valid sequence
    // after the parenthesis is copied unchanged.
    EXPECT_EQ(CJsonObject::Quote("\xFF\xC3(\xE4\xB8\xAD"), "\"\xEF\xBF\xBD\xEF\xBF\xBD(\xE4\xB8\xAD\"");
    const std::string name = "网络 \"job\"\n";
    // Non-ASCII text, quotes and a newline written by Text must read back byte-for-byte.
    const auto back = CJsonBody::Parse(CJsonObject().Text("name", name).End());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->String("name"), name);
}

TEST(HistoryRequestTest, QueryValues) {
    using Values = std::multimap<std::string, std::string>;
    auto plain = HistoryRequest::Parse({});
    ASSERT_TRUE(plain);
    // An empty query is valid and gets the default page size.
    EXPECT_EQ(plain.Value().limit, HistoryRequest::kDefaultPage);  // JSON comes a page at a time
    auto csv = HistoryRequest::Parse(Values{{"format", "csv"}});
    ASSERT_TRUE(csv);
    // CSV without a limit asks for every row.
    EXPECT_EQ(csv.Value().limit, -1);  // the whole export
    // The unknown key is ignored rather than refused, and a limit of zero is kept as given.
    auto full = HistoryRequest::Parse(Values{{"since", "2026-02-28"},
                                             {"until", "2026-03-01"},
                                             {"source", "web"},
                                             {"outcome", "failed"},
                                             {"limit", "0"},
                                             {"offset", "20"},
                                             {"order", "newest"},
                                             {"unknown", "x"}});
    ASSERT_TRUE(full) << full.Reason();
    EXPECT_EQ(full.Value().since, std::chrono::year_month_day(std::chrono::year(2026), std::chrono::February,
                                                              std::chrono::day(28)));
    EXPECT_EQ(full.Value().source, JobSource::Web);
    EXPECT_EQ(full.Value().outcome, JobOutcome::Failed);
    EXPECT_EQ(full.Value().limit, 0);
    EXPECT_EQ(full.Value().offset, 20);
    EXPECT_TRUE(full.Value().newestFirst);
    // A multimap lets "since" appear twice. Each pair is parsed alone, so one bad value is enough
    // to refuse the request.
    for (const auto& [key, value] : Values{{"since", "2026-02-30"},
                                           {"until", "26-01-01"},
                                           {"since", ""},
                                           {"limit", "-1"},
                                           {"limit", "1e3"},
                                           {"offset", "99999999999999999999"},
                                           {"source", "fax"},
                                           {"outcome", "done"},
                                           {"format", "xml"},
                                           {"order", "random"}}) {
        const auto refused = HistoryRequest::Parse(Values{{key, value}});
        EXPECT_FALSE(refused) << key << "=" << value;
        if (!refused) {
            EXPECT_EQ(refused.Kind(), ErrorKind::Refused);
        }
    }
}

TEST(WebAuthTest, HeadersAndAddresses) {
    EXPECT_EQ(CWebAuth::CookieValue("a=1; tessarin_session=abc; b=2", "tessarin_session"), "abc");
    // The name must match a whole cookie name, so a longer name ending in it is not found.
    EXPECT_EQ(CWebAuth::CookieValue("xtessarin_session=abc", "tessarin_session"), "");
    EXPECT_EQ(CWebAuth::CookieValue("", "tessarin_session"), "");
    // Only the text after the first colon is returned, so later colons stay in the password.
    EXPECT_EQ(CWebAuth::BasicPassword("Basic YW55Om9wZW46c2VzYW1l"), "open:sesame");  // any:open:sesame
    EXPECT_EQ(CWebAuth::BasicPassword("Basic bm9jb2xvbg=="), std::nullopt);           // nocolon
    EXPECT_EQ(CWebAuth::BasicPassword("Basic !!!"), std::nullopt);
    EXPECT_EQ(CWebAuth::BasicPassword("Bearer YW55OnB3"), std::nullopt);
    // Any address in the 127 block counts, as does its IPv4-mapped IPv6 form.
    for (const char* loopback : {"127.0.0.1", "127.9.8.7", "::1", "::ffff:127.0.0.1"})
        EXPECT_TRUE(CWebAuth::IsLoopback(loopback)) << loopback;
    for (const char* other : {"10.0.0.1", "::2", "128.0.0.1", "", "localhost", "::ffff:10.0.0.1"})
        EXPECT_FALSE(CWebAuth::IsLoopback(other)) << other;
}
