#pragma once
// The installation-specific values: update server, product database password and
// the two scramble keys. Each has a build-time default and an environment override.
// None of them may be logged, shown or written anywhere.

#include <string>

namespace platform {

class Settings {
public:
    // "host" or "host:port", from UPDATER_SERVER.
    static std::string ServerHost();
    static std::string DatabasePassword();  // UPDATER_DB_PASSWORD
    static std::string OemNameKey();        // UPDATER_OEM_KEY
    static std::string DefaultScrambleKey(); // UPDATER_SCRAMBLE_KEY
};

}  // namespace platform
