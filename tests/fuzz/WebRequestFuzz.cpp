// What a web console client writes, of any bytes, through the console's own parsing: the history's query
// values, a JSON body, the cookie and Basic headers; and the JSON the console writes read back.

#include <map>

#include "FuzzSupport.h"
#include "net/HistoryRequest.h"
#include "net/JsonBody.h"
#include "net/JsonObject.h"
#include "net/WebAuth.h"

namespace {

// "a=1&b=2": the pairs as a query string holds them (without decoding; the server decodes first).
std::multimap<std::string, std::string> Values(std::string_view query) {
    std::multimap<std::string, std::string> values;
    while (!query.empty()) {
        const size_t end = std::min(query.find('&'), query.size());
        const std::string_view pair = query.substr(0, end);
        const size_t equals = pair.find('=');
        values.emplace(std::string(pair.substr(0, equals)), equals == std::string_view::npos
                                                                ? std::string()
                                                                : std::string(pair.substr(equals + 1)));
        query.remove_prefix(std::min(end + 1, query.size()));
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzsupport::SilenceTrace();
    fuzzsupport::FuzzInput in(data, size);
    const std::string query(in.Short());
    const std::string header(in.Short());
    const std::string body(in.Rest());

    if (auto request = HistoryRequest::Parse(Values(query))) {
        const HistoryRequest& r = request.Value();
        FUZZ_CHECK(r.offset >= 0 && r.limit >= -1);
        FUZZ_CHECK(!r.since || r.since->ok());
    } else {
        FUZZ_CHECK(!request.Reason().empty());
    }

    (void)CWebAuth::CookieValue(header, CWebAuth::kCookieName);
    (void)CWebAuth::BasicPassword(header);
    (void)CWebAuth::IsLoopback(header);

    // Whatever a member holds, the console's own JSON of it reads back; as the same text when it is UTF-8
    // without control characters, which the writer escapes.
    if (auto json = CJsonBody::Parse(body)) {
        if (auto to = json->String("to")) {
            const auto again = CJsonBody::Parse(CJsonObject().Text("to", *to).End());
            FUZZ_CHECK(again && again->String("to"));
        }
    }
    const auto written =
        CJsonBody::Parse(CJsonObject().Text("x", body.substr(0, CJsonBody::kMaxSize / 8)).End());
    FUZZ_CHECK(written && written->String("x"));
    return 0;
}
