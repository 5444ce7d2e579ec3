#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

// The body of a web console request: one flat JSON object whose values are strings, numbers, true, false
// or null ({"to": "top"}, {"password": "..."}). Anything else (nesting, a second value, bad escapes, more
// than a few kilobytes) is no body. The values are kept as text: strings unescaped, the others as written.
class CJsonBody {
public:
    static constexpr size_t kMaxSize = 16 * 1024;

    static std::optional<CJsonBody> Parse(std::string_view text);

    // The value of a member that is a string; nothing when absent or not a string.
    std::optional<std::string> String(const std::string& key) const;

private:
    struct Value {
        bool isString = false;
        std::string text;
    };
    std::map<std::string, Value> m_members;
};
