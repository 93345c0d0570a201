#include "platform/settings.h"

#include <cstdlib>

#include "settings_defaults.h"

namespace platform {

namespace {

// An empty variable counts as unset, so that `UPDATER_SERVER= ./update` keeps the default.
std::string FromEnvironment(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
    return fallback;
}

}  // namespace

std::string Settings::ServerHost() { return FromEnvironment("UPDATER_SERVER", UPDATER_DEFAULT_SERVER); }

std::string Settings::DatabasePassword() {
    return FromEnvironment("UPDATER_DB_PASSWORD", UPDATER_DEFAULT_DB_PASSWORD);
}

std::string Settings::OemNameKey() { return FromEnvironment("UPDATER_OEM_KEY", UPDATER_DEFAULT_OEM_KEY); }

std::string Settings::DefaultScrambleKey() {
    return FromEnvironment("UPDATER_SCRAMBLE_KEY", UPDATER_DEFAULT_SCRAMBLE_KEY);
}

}  // namespace platform
