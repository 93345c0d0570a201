#pragma once
// The installation-specific values: update server, product database password and
// the two scramble keys. Each has a build-time default and an environment override.
// None of them may be logged, shown or written anywhere.

#include <string>

namespace platform {

class Settings {
public:
    // Reads the three secrets out of the environment and removes them from it, so that
    // no program started later (the product, xdg-open, helpers of the toolkit) inherits
    // them. The program calls it once, before it starts anything; until then, and for a
    // secret the environment does not set, the build-time default holds.
    static void TakeSecretsFromEnvironment();

    // "host" or "host:port", from UPDATER_SERVER, read at each call.
    static std::string ServerHost();
    static std::string DatabasePassword();  // UPDATER_DB_PASSWORD
    static std::string OemNameKey();        // UPDATER_OEM_KEY
    static std::string DefaultScrambleKey(); // UPDATER_SCRAMBLE_KEY
};

}  // namespace platform
