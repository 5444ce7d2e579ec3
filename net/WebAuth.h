#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "net/WebPassword.h"

// Who may act on the web console. Reading is open to every client the console lets in; an action needs the
// password: HTTP Basic with any user name (for programs), or the session a login of the page made, whose
// requests carry its token in a header a foreign page cannot set. Without a password set, actions are
// allowed from this machine only. Wrong passwords make their client wait longer and longer before it may
// try again.
class CWebAuth {
public:
    using Clock = std::chrono::steady_clock;

    static constexpr const char* kCookieName = "tessarin_session";
    static constexpr const char* kTokenHeader = "X-Tessarin-Token";
    static constexpr std::chrono::hours kSessionLife{12};

    struct Request {
        std::string peer;           // the client's address
        std::string authorization;  // the Authorization header
        std::string cookie;         // the Cookie header
        std::string token;          // the X-Tessarin-Token header
    };
    enum class Verdict { Allowed, Unauthorised, Throttled };
    struct Answer {
        Verdict verdict = Verdict::Unauthorised;
        std::chrono::seconds retryAfter{0};  // Throttled
    };
    struct Session {
        std::string id;     // the cookie's value
        std::string token;  // what the page sends in kTokenHeader
    };

    explicit CWebAuth(std::filesystem::path passwordFile);

    bool PasswordSet() const { return m_password.IsSet(); }
    Answer MayAct(const Request& request);
    // A login of the page: a new session, or the verdict why not.
    std::optional<Session> Login(const std::string& peer, const std::string& password, Answer& answer);
    void Logout(const std::string& cookieHeader);
    // The session the cookie names, if it is alive.
    std::optional<Session> SessionOf(const std::string& cookieHeader);

    static bool IsLoopback(const std::string& peer);
    // The value of one cookie in a Cookie header.
    static std::string CookieValue(const std::string& header, const std::string& name);
    // The password of an HTTP Basic Authorization header; nothing when the header is none.
    static std::optional<std::string> BasicPassword(const std::string& header);

private:
    struct Failures {
        int count = 0;
        Clock::time_point nextTry;
    };
    // Checks the password for `peer`, keeping count of its failures; Throttled before a check when it
    // must wait.
    Answer Check(const std::string& peer, const std::string& password);
    static std::string RandomToken();

    CWebPassword m_password;
    std::mutex m_mutex;
    std::map<std::string, Session> m_sessions;  // by id
    std::map<std::string, Clock::time_point> m_expiry;
    std::map<std::string, Failures> m_failures;  // by client address
    // Digests of Basic headers that were right, for a while, so a program polling with the password does
    // not pay the slow hash on every request.
    std::map<std::string, Clock::time_point> m_goodBasic;
    std::string m_digestKey;
};
