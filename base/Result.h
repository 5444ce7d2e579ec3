#pragma once

// The one way the core reports an operation that can be refused or fail: a Result holds either the value (or,
// for Result<>, just "done") or an Error with its kind and a reason a person can read, written as the end of
// the sentence "... was refused: <reason>" would be ("the job is not printing").
//
//   Result<> Hold(int64_t id);
//   if (auto done = queue.Hold(id); !done) ReportMessage("Hold refused: " + done.Reason());
//
// The kinds let a front pick its own answer (a web front: 404 for NotFound, 409 for Refused) without reading
// the text.

#include <cassert>
#include <string>
#include <utility>
#include <variant>

enum class ErrorKind {
    Refused,   // the request does not apply to the thing in its present state
    NotFound,  // nothing of that name or id
    Failed,    // tried, and the system could not do it
};

struct Error {
    ErrorKind kind = ErrorKind::Failed;
    std::string reason;
};

inline Error Refused(std::string reason) {
    return {ErrorKind::Refused, std::move(reason)};
}
inline Error NotFound(std::string reason) {
    return {ErrorKind::NotFound, std::move(reason)};
}
inline Error Failed(std::string reason) {
    return {ErrorKind::Failed, std::move(reason)};
}

template <class T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : m_state(std::move(value)) {}
    Result(Error error) : m_state(std::move(error)) {}

    bool Ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return Ok(); }

    const T& Value() const& {
        assert(Ok());
        return std::get<T>(m_state);
    }
    T&& Value() && {
        assert(Ok());
        return std::get<T>(std::move(m_state));
    }
    const Error& GetError() const {
        assert(!Ok());
        return std::get<Error>(m_state);
    }
    ErrorKind Kind() const { return GetError().kind; }
    const std::string& Reason() const { return GetError().reason; }

private:
    std::variant<T, Error> m_state;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error error) : m_error(std::move(error)), m_ok(false) {}

    bool Ok() const { return m_ok; }
    explicit operator bool() const { return m_ok; }
    const Error& GetError() const {
        assert(!m_ok);
        return m_error;
    }
    ErrorKind Kind() const { return GetError().kind; }
    const std::string& Reason() const { return GetError().reason; }

private:
    Error m_error;
    bool m_ok = true;
};

inline Result<> Done() {
    return {};
}
