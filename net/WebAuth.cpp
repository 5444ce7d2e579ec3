/*
 * Decides whether a web console request may act, and keeps the sessions, failure counts and cached
 * Basic checks that decision needs, all guarded by m_mutex. MayAct tries, in order, a live session
 * whose token matches the request's, then a Basic header already known to be right, then the
 * password itself through Check. Check makes a client wait after repeated failures and forgets
 * them on success; Login also goes through Check before it makes a session. Without a password
 * set, only loopback clients may act.
 */
#include "net/WebAuth.h"

#include <sodium.h>

#include <algorithm>

#include "base/Trace.h"
#include "platform/IpAddress.h"

namespace {

// Tries a client gets before it must wait; each failure after them doubles the wait, up to a minute.
constexpr int kFreeTries = 3;
constexpr std::chrono::seconds kLongestWait{60};
// How long a right Basic header is trusted without a new check, and how many failures or good
// headers are remembered before pruning.
constexpr std::chrono::seconds kBasicRemembered{60};
constexpr size_t kMostRemembered = 1000;

// sodium_bin2hex writes a terminating NUL, hence the extra byte dropped by pop_back; 24 bytes give
// 48 hex characters.
std::string Hex(const unsigned char* bytes, size_t size) {
    std::string out(size * 2 + 1, '\0');
    sodium_bin2hex(out.data(), out.size(), bytes, size);
    out.pop_back();
    return out;
}

}  // namespace

CWebAuth::CWebAuth(std::filesystem::path passwordFile) : m_password(std::move(passwordFile)) {
    // randombytes and the hashes work (and fall back safely) whatever it answers; once is enough.
    if (sodium_init() < 0) TraceLine("libsodium did not start");
    // A new random key each run, used to digest Basic headers before they are remembered in
    // m_goodBasic.
    m_digestKey = RandomToken();
}

std::string CWebAuth::RandomToken() {
    unsigned char bytes[24];
    randombytes_buf(bytes, sizeof bytes);
    return Hex(bytes, sizeof bytes);
}

// Any 127.x.x.x address counts for IPv4, but only the exact IPv6 loopback address for IPv6; an
// unparsable peer is not loopback.
bool CWebAuth::IsLoopback(const std::string& peer) {
    auto address = platform::IpAddress::Parse(peer);
    if (!address) return false;
    if (address->v6) return *address == platform::IpAddress::Loopback(true);
    return address->bytes[0] == 127;
}

// Pairs are split at ';' and stripped of leading spaces; in "a=1; tessarin_session=xyz" the value
// for tessarin_session is "xyz". An absent cookie gives an empty string.
std::string CWebAuth::CookieValue(const std::string& header, const std::string& name) {
    size_t at = 0;
    while (at < header.size()) {
        const size_t end = std::min(header.find(';', at), header.size());
        std::string pair = header.substr(at, end - at);
        pair.erase(0, pair.find_first_not_of(' '));
        const size_t equals = pair.find('=');
        if (equals != std::string::npos && pair.substr(0, equals) == name) return pair.substr(equals + 1);
        at = end + 1;
    }
    return {};
}

// Everything after the first colon is the password, so "user:pa:ss" gives "pa:ss"; the user name
// is ignored and spaces in the encoding are skipped.
std::optional<std::string> CWebAuth::BasicPassword(const std::string& header) {
    static const std::string kScheme = "Basic ";
    if (header.size() <= kScheme.size() || header.compare(0, kScheme.size(), kScheme) != 0)
        return std::nullopt;
    const std::string encoded = header.substr(kScheme.size());
    std::string decoded(encoded.size(), '\0');
    size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(), encoded.c_str(),
                          encoded.size(), " ", &length, nullptr, sodium_base64_VARIANT_ORIGINAL) != 0)
        return std::nullopt;
    decoded.resize(length);
    const size_t colon = decoded.find(':');
    if (colon == std::string::npos) return std::nullopt;
    return decoded.substr(colon + 1);
}

CWebAuth::Answer CWebAuth::Check(const std::string& peer, const std::string& password) {
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(m_mutex);
        auto it = m_failures.find(peer);
        if (it != m_failures.end() && now < it->second.nextTry)
            return {Verdict::Throttled, std::chrono::ceil<std::chrono::seconds>(it->second.nextTry - now)};
    }
    // The slow verification runs without the mutex, so other requests are not held up meanwhile.
    const bool right = m_password.Verify(password);
    std::lock_guard lock(m_mutex);
    if (right) {
        m_failures.erase(peer);
        return {Verdict::Allowed, {}};
    }
    // Records whose wait has passed are dropped, including those with fewer than three failures,
    // whose nextTry was never set.
    if (m_failures.size() >= kMostRemembered)
        std::erase_if(m_failures, [&](const auto& f) { return f.second.nextTry < now; });
    Failures& f = m_failures[peer];
    ++f.count;
    // The third failure waits 1 s, the fourth 2 s, the eighth 32 s; from the ninth, 64 s is capped
    // to 60 s.
    if (f.count >= kFreeTries) {
        const int doublings = std::min(f.count - kFreeTries, 6);
        f.nextTry = now + std::min<std::chrono::seconds>(std::chrono::seconds(1 << doublings), kLongestWait);
    }
    return {Verdict::Unauthorised, {}};
}

CWebAuth::Answer CWebAuth::MayAct(const Request& request) {
    if (!m_password.IsSet()) return {IsLoopback(request.peer) ? Verdict::Allowed : Verdict::Unauthorised, {}};
    const auto session = SessionOf(request.cookie);
    // Lengths are compared first because sodium_memcmp compares only as many bytes as it is given.
    if (session && session->token.size() == request.token.size() &&
        sodium_memcmp(session->token.data(), request.token.data(), request.token.size()) == 0)
        return {Verdict::Allowed, {}};
    auto password = BasicPassword(request.authorization);
    if (!password) return {Verdict::Unauthorised, {}};
    unsigned char digest[32];
    crypto_generichash(digest, sizeof digest,
                       reinterpret_cast<const unsigned char*>(request.authorization.data()),
                       request.authorization.size(),
                       reinterpret_cast<const unsigned char*>(m_digestKey.data()), m_digestKey.size());
    const std::string key = Hex(digest, sizeof digest);
    const Clock::time_point now = Clock::now();
    {
        std::lock_guard lock(m_mutex);
        auto it = m_goodBasic.find(key);
        // A remembered header skips both throttling and verification until it expires.
        if (it != m_goodBasic.end() && now < it->second) return {Verdict::Allowed, {}};
    }
    Answer answer = Check(request.peer, *password);
    if (answer.verdict == Verdict::Allowed) {
        std::lock_guard lock(m_mutex);
        // When full, every remembered header is forgotten at once and pays the full check again.
        if (m_goodBasic.size() >= kMostRemembered) m_goodBasic.clear();
        m_goodBasic[key] = now + kBasicRemembered;
    }
    return answer;
}

std::optional<CWebAuth::Session> CWebAuth::Login(const std::string& peer, const std::string& password,
                                                 Answer& answer) {
    answer = Check(peer, password);
    if (answer.verdict != Verdict::Allowed) return std::nullopt;
    Session session{RandomToken(), RandomToken()};
    std::lock_guard lock(m_mutex);
    const Clock::time_point now = Clock::now();
    // Expired sessions are pruned only here, on each login.
    std::erase_if(m_expiry, [&](const auto& e) {
        if (e.second > now) return false;
        m_sessions.erase(e.first);
        return true;
    });
    m_sessions[session.id] = session;
    m_expiry[session.id] = now + kSessionLife;
    return session;
}

void CWebAuth::Logout(const std::string& cookieHeader) {
    const std::string id = CookieValue(cookieHeader, kCookieName);
    std::lock_guard lock(m_mutex);
    m_sessions.erase(id);
    m_expiry.erase(id);
}

std::optional<CWebAuth::Session> CWebAuth::SessionOf(const std::string& cookieHeader) {
    const std::string id = CookieValue(cookieHeader, kCookieName);
    if (id.empty()) return std::nullopt;
    std::lock_guard lock(m_mutex);
    auto it = m_sessions.find(id);
    // A session past its expiry stays stored until the next login or its logout, but is refused
    // here.
    if (it == m_sessions.end() || m_expiry[id] <= Clock::now()) return std::nullopt;
    return it->second;
}
