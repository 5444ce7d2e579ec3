#pragma once

#include <string_view>

namespace platform {

// Tells the service manager (systemd, for a unit of Type=notify) how the service stands. Without a
// manager listening (NOTIFY_SOCKET unset), or in a build without libsystemd, every call does nothing.
class ServiceNotify {
public:
    // Whether this build can notify at all: the unit's Type follows it.
    static bool Supported();
    // READY=1: every way in for a job is open. `status` is what `systemctl status` shows.
    static void Ready(std::string_view status);
    // STOPPING=1: the service has begun to shut down.
    static void Stopping();
};

}  // namespace platform
