#include "platform/ServiceNotify.h"

namespace platform {

// The service control manager is told of the service's states by the service's own dispatcher
// (WindowsService), which reports running once the program is up; nothing more to tell here.
bool ServiceNotify::Supported() {
    return false;
}

void ServiceNotify::Ready(std::string_view) {}

void ServiceNotify::Stopping() {}

}  // namespace platform
