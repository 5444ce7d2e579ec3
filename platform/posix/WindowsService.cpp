#include "platform/WindowsService.h"

namespace platform {

// systemd runs the service as any program (ServiceNotify tells it how the service stands).
bool RunAsService(const std::string&, const std::function<int()>&, int&, std::string& error) {
    error = "--service is for Windows; systemd runs tessarind as it is";
    return false;
}

}  // namespace platform
