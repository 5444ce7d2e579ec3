/*
 * Formats a peer as address:port, so ::1 and 5000 give [::1]:5000.
 */
#include "platform/PeerAddress.h"

namespace platform {

std::string PeerAddress::Text() const {
    const std::string host = address.find(':') == std::string::npos ? address : "[" + address + "]";
    return host + ":" + std::to_string(port);
}

}  // namespace platform
