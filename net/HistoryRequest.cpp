/*
 * Turns the query values of a history request into a HistoryRequest, refusing the whole request
 * with a reason at the first value that does not parse. Parse walks the values in the multimap's
 * order, hands days to ParseDay and counts to ParseCount, and ignores keys it does not know. It
 * settles the limit only after the loop, once the format is known.
 */
#include "net/HistoryRequest.h"

#include <charconv>

namespace {

// A count is the whole text as a non-negative decimal. "12" gives 12, while "12a" (text left
// over), "" (no digits) and "-3" (negative) give nothing.
std::optional<int64_t> ParseCount(const std::string& text) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::chrono::year_month_day> HistoryRequest::ParseDay(const std::string& text) {
    // Only the fixed shape of four digits, dash, two digits, dash, two digits gets past this. Each
    // field must then parse in full, and day.ok() refuses a day that does not exist, such as month
    // 02 with day 30.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
    const auto number = [&](size_t at, size_t length) -> std::optional<int> {
        int value = 0;
        auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + length, value);
        if (ec != std::errc() || end != text.data() + at + length) return std::nullopt;
        return value;
    };
    auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
    if (!y || !m || !d) return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year(*y),
                                          std::chrono::month(static_cast<unsigned>(*m)),
                                          std::chrono::day(static_cast<unsigned>(*d))};
    if (!day.ok()) return std::nullopt;
    return day;
}

Result<HistoryRequest> HistoryRequest::Parse(const std::multimap<std::string, std::string>& values) {
    HistoryRequest request;
    std::optional<int64_t> limit;
    // A repeated key is handled once per value, in the multimap's order for equal keys, so its
    // last value wins unless an earlier one was refused.
    for (const auto& [key, value] : values) {
        if (key == "since" || key == "until") {
            auto day = ParseDay(value);
            if (!day) return Refused(key + " must be a day written as YYYY-MM-DD");
            (key == "since" ? request.since : request.until) = day;
        } else if (key == "source") {
            request.source = JobSourceFromName(value);
            if (!request.source) return Refused("there is no job source named \"" + value + "\"");
        } else if (key == "outcome") {
            request.outcome = JobOutcomeFromName(value);
            if (!request.outcome) return Refused("there is no outcome named \"" + value + "\"");
        } else if (key == "limit" || key == "offset") {
            auto count = ParseCount(value);
            if (!count) return Refused(key + " must be a whole number from 0");
            if (key == "limit")
                limit = count;
            else
                request.offset = *count;
        } else if (key == "order") {
            if (value != "newest" && value != "oldest") return Refused("the order is newest or oldest");
            request.newestFirst = value == "newest";
        } else if (key == "format") {
            if (value != "json" && value != "csv") return Refused("the format is json or csv");
            request.format = value == "csv" ? Format::Csv : Format::Json;
        }
    }
    // Choosing the limit here makes the order of the keys irrelevant. No limit gives 100 rows for
    // JSON and -1 (every row) for CSV, while an explicit limit=0 stays 0.
    request.limit = limit ? *limit : request.format == Format::Json ? kDefaultPage : -1;
    return request;
}
