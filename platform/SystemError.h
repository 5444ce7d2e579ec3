#pragma once

#include <string>

namespace platform {

// Why a call of this layer failed, the one error channel above it: the kinds its callers act on, and the
// operating system's own words for the operator. A failing call leaves it for the calling thread, which
// takes it with Last() before it calls anything else of the layer.
class SystemError {
public:
    enum class Kind {
        None,
        NotFound,           // no such file or folder
        AlreadyExists,      // a name that must be new is taken
        NotAFolder,         // a part of the path, or the name itself, is not a folder
        WouldBlock,         // nothing is waiting yet (a non-blocking socket)
        ConnectionAborted,  // a connection ended before it was accepted
        ConnectionRefused,
        AddressNotAvailable,  // an address to bind that is not one of this machine's
        Other,
    };

    SystemError() = default;
    // The calling thread's last failure: errno here, the thread's last error on Windows.
    static SystemError Last();
    // An error code of the operating system (an errno value, a Windows error code).
    static SystemError FromCode(int code) { return SystemError(code); }

    Kind What() const;
    bool Is(Kind kind) const { return What() == kind; }
    int Code() const { return m_code; }
    // The system's description ("No such file or directory").
    std::string Text() const;
    explicit operator bool() const { return m_code != 0; }
    // Makes this the calling thread's last failure again, after cleaning up with calls that may fail too.
    void Restore() const;

private:
    explicit SystemError(int code) : m_code(code) {}

    int m_code = 0;
};

}  // namespace platform
