/*
 * Wraps a Win32 or Winsock error code. Last captures the thread's last error. What sorts the code
 * into the layer's portable kinds. Text turns it into a UTF-8 message, and Restore puts it back as
 * the thread's last error.
 */
#include "platform/SystemError.h"

#include "platform/win32/Win32.h"

namespace platform {

SystemError SystemError::Last() {
    return SystemError(static_cast<int>(::GetLastError()));
}

SystemError::Kind SystemError::What() const {
    // Zero is the success code. Both not-found codes map to NotFound. Any code not listed, Winsock
    // or not, falls to Other.
    switch (static_cast<DWORD>(m_code)) {
        case 0:
            return Kind::None;
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return Kind::NotFound;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return Kind::AlreadyExists;
        case ERROR_DIRECTORY:
            return Kind::NotAFolder;
        case WSAEWOULDBLOCK:
            return Kind::WouldBlock;
        case WSAECONNABORTED:
            return Kind::ConnectionAborted;
        case WSAECONNREFUSED:
            return Kind::ConnectionRefused;
        case WSAEADDRNOTAVAIL:
            return Kind::AddressNotAvailable;
        default:
            return Kind::Other;
    }
}

std::string SystemError::Text() const {
    wchar_t* buffer = nullptr;
    // The system allocates the buffer itself, so buffer receives memory that must be released with
    // LocalFree below. Language 0 leaves the choice of language to the system.
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(m_code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string text = length > 0 ? win32::Utf8(std::wstring_view(buffer, length)) : std::string();
    if (buffer) ::LocalFree(buffer);
    // System messages end in a period and CRLF, which are trimmed: "Access is denied.\r\n" becomes
    // "Access is denied".
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == '.'))
        text.pop_back();
    // A code with no system text still yields a message, for example "error 12345".
    return text.empty() ? "error " + std::to_string(m_code) : text;
}

void SystemError::Restore() const {
    ::SetLastError(static_cast<DWORD>(m_code));
}

}  // namespace platform
