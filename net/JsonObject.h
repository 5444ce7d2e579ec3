#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// A JSON object written member by member, in order, for the web console's answers. Text is written as
// valid JSON whatever bytes it holds: control characters escaped, bytes that are no UTF-8 as U+FFFD.
class CJsonObject {
public:
    static std::string Quote(std::string_view text);

    CJsonObject& Raw(std::string_view key, std::string_view json);
    CJsonObject& Text(std::string_view key, std::string_view value) { return Raw(key, Quote(value)); }
    CJsonObject& Number(std::string_view key, int64_t value) { return Raw(key, std::to_string(value)); }
    CJsonObject& Real(std::string_view key, double value, int decimals);
    CJsonObject& Bool(std::string_view key, bool value) { return Raw(key, value ? "true" : "false"); }
    CJsonObject& Null(std::string_view key) { return Raw(key, "null"); }
    // Null when there is no value.
    CJsonObject& Optional(std::string_view key, const std::optional<int64_t>& value) {
        return value ? Number(key, *value) : Null(key);
    }
    std::string End() const { return m_text.empty() ? "{}" : m_text + "}"; }

private:
    std::string m_text;
};
