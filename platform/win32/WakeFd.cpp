#include "platform/WakeFd.h"

#include <stdexcept>

#include "platform/win32/Win32.h"

namespace platform {

WakeFd::WakeFd() {
    if (!Socket::Pair(m_reader, m_writer)) throw std::runtime_error("no wake-up sockets");
}

WakeFd::~WakeFd() = default;

void WakeFd::Signal() {
    // A full socket already holds a signal; the byte that does not fit is not missed.
    const char one = 1;
    ::send(win32::AsSocket(m_writer.Native()), &one, 1, 0);
}

bool WakeFd::Clear() {
    char buffer[256];
    bool any = false;
    while (::recv(win32::AsSocket(m_reader.Native()), buffer, sizeof buffer, 0) > 0) any = true;
    return any;
}

bool WakeFd::Wait(std::chrono::milliseconds timeout) {
    return m_reader.WaitReadable(timeout) == Socket::Readiness::Readable && Clear();
}

}  // namespace platform
