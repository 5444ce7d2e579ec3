/*
 * Gives a connected socket's remote end as address text and host-order port, read with getpeername
 * and formatted with inet_ntop.
 */
#include "platform/PeerAddress.h"

#include "platform/Socket.h"
#include "platform/win32/Win32.h"

namespace platform {

std::optional<PeerAddress> PeerAddress::Of(const Socket& socket) {
    sockaddr_storage peer{};
    int length = sizeof peer;
    if (::getpeername(win32::AsSocket(socket.Native()), reinterpret_cast<sockaddr*>(&peer), &length) != 0)
        return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    if (peer.ss_family == AF_INET) {
        auto& v4 = reinterpret_cast<sockaddr_in&>(peer);
        if (!::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text)) return std::nullopt;
        return PeerAddress{text, ntohs(v4.sin_port)};
    }
    if (peer.ss_family == AF_INET6) {
        auto& v6 = reinterpret_cast<sockaddr_in6&>(peer);
        const bool mapped = IN6_IS_ADDR_V4MAPPED(&v6.sin6_addr);
        void* bytes = mapped ? static_cast<void*>(&v6.sin6_addr.s6_addr[12]) : &v6.sin6_addr;
        if (!::inet_ntop(mapped ? AF_INET : AF_INET6, bytes, text, sizeof text)) return std::nullopt;
        return PeerAddress{text, ntohs(v6.sin6_port)};
    }
    // Any other address family gives no address.
    return std::nullopt;
}

}  // namespace platform
