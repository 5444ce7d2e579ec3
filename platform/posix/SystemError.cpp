/*
 * Holds an errno value: Last captures the current one, What sorts it into the few kinds callers
 * tell apart, Text gives the system's message and Restore puts it back into errno.
 */
#include "platform/SystemError.h"

#include <cerrno>
#include <system_error>

namespace platform {

SystemError SystemError::Last() {
    return SystemError(errno);
}

SystemError::Kind SystemError::What() const {
    switch (m_code) {
        case 0:
            return Kind::None;
        case ENOENT:
            return Kind::NotFound;
        case EEXIST:
            return Kind::AlreadyExists;
        case ENOTDIR:
            return Kind::NotAFolder;
        // On Linux EAGAIN and EWOULDBLOCK are one value; the guard avoids a duplicate case label
        // where they are equal.
        case EAGAIN:
#if EWOULDBLOCK != EAGAIN
        case EWOULDBLOCK:
#endif
            return Kind::WouldBlock;
        case ECONNABORTED:
            return Kind::ConnectionAborted;
        case ECONNREFUSED:
            return Kind::ConnectionRefused;
        case EADDRNOTAVAIL:
            return Kind::AddressNotAvailable;
        default:
            return Kind::Other;
    }
}

std::string SystemError::Text() const {
    return std::generic_category().message(m_code);
}

// Lets a caller hand an error on through errno after other calls have overwritten it.
void SystemError::Restore() const {
    errno = m_code;
}

}  // namespace platform
