#pragma once

// A client of the web console of a service under test: HTTP over loopback, JSON answers read just far
// enough to check them.

#include <httplib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

class WebConsoleClient {
public:
    explicit WebConsoleClient(uint16_t port) : m_client("127.0.0.1", port) {
        m_client.set_connection_timeout(10);
        m_client.set_read_timeout(30);
        m_client.set_write_timeout(30);
    }

    struct Answer {
        int status = 0;  // 0: no answer at all
        std::string body;
        httplib::Headers headers;
        std::string Header(const std::string& name) const {
            auto it = headers.find(name);
            return it == headers.end() ? std::string() : it->second;
        }
    };

    Answer Get(const std::string& path, const httplib::Headers& headers = {}) {
        return Of(m_client.Get(path, headers));
    }
    Answer Post(const std::string& path, const std::string& body = "{}", const httplib::Headers& headers = {},
                const std::string& type = "application/json") {
        return Of(m_client.Post(path, headers, body, type));
    }
    httplib::Client& Raw() { return m_client; }

    // The text of a JSON member `"key": value` after `from` in `json`, as written (a string without its
    // quotes); empty when there is none.
    static std::string Member(const std::string& json, const std::string& key, size_t from = 0) {
        const std::string pattern = "\"" + key + "\": ";
        const size_t at = json.find(pattern, from);
        if (at == std::string::npos) return {};
        size_t start = at + pattern.size();
        if (json[start] == '"') {
            const size_t end = json.find('"', start + 1);
            return json.substr(start + 1, end - start - 1);
        }
        const size_t end = json.find_first_of(",}]\n", start);
        return json.substr(start, end - start);
    }
    // Every value of the member in order.
    static std::vector<std::string> Members(const std::string& json, const std::string& key) {
        std::vector<std::string> values;
        const std::string pattern = "\"" + key + "\": ";
        for (size_t at = json.find(pattern); at != std::string::npos; at = json.find(pattern, at + 1))
            values.push_back(Member(json, key, at));
        return values;
    }

private:
    static Answer Of(const httplib::Result& result) {
        if (!result) return {};
        return {result->status, result->body, result->headers};
    }

    httplib::Client m_client;
};

}  // namespace testsupport
