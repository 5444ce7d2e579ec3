#include "platform/ServiceNotify.h"

#include <string>

#if TESSARIN_HAVE_LIBSYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace platform {

namespace {

void Notify([[maybe_unused]] const std::string& state) {
#if TESSARIN_HAVE_LIBSYSTEMD
    // The result only says whether a manager was told; a service runs the same either way.
    (void)::sd_notify(0, state.c_str());
#endif
}

}  // namespace

bool ServiceNotify::Supported() {
    return TESSARIN_HAVE_LIBSYSTEMD != 0;
}

void ServiceNotify::Ready(std::string_view status) {
    Notify("READY=1\nSTATUS=" + std::string(status));
}

void ServiceNotify::Stopping() {
    Notify("STOPPING=1");
}

}  // namespace platform
