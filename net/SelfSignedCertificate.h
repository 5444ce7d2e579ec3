#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "base/Result.h"
#include "platform/IpAddress.h"

// A certificate and key the web console makes for itself when it must speak HTTPS and none was named: an
// ECDSA P-256 key and a self-signed certificate for the addresses it listens on, valid ten years, kept in
// the program directory so that clients that trusted it once keep trusting it. The key file is readable by
// its owner only.
class CSelfSignedCertificate {
public:
    static Result<> Make(const std::filesystem::path& certificate, const std::filesystem::path& key,
                         const std::vector<platform::IpAddress>& addresses);
};
