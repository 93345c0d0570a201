#include "platform/settings.h"

#include <algorithm>
#include <cstdlib>

#include "settings_defaults.h"

namespace platform {

namespace {

struct Secret {
    const char* variable;
    const char* fallback;
    std::string taken;
};

Secret secrets[] = {
    {"UPDATER_DB_PASSWORD", UPDATER_DEFAULT_DB_PASSWORD, {}},
    {"UPDATER_OEM_KEY", UPDATER_DEFAULT_OEM_KEY, {}},
    {"UPDATER_SCRAMBLE_KEY", UPDATER_DEFAULT_SCRAMBLE_KEY, {}},
};

// An empty value counts as unset, so that `UPDATER_SERVER= ./update` keeps the default.
std::string OrDefault(const char* value, const char* fallback) {
    return value != nullptr && *value != '\0' ? value : fallback;
}

std::string SecretValue(const Secret& secret) { return OrDefault(secret.taken.c_str(), secret.fallback); }

}  // namespace

void Settings::TakeSecretsFromEnvironment() {
    for (Secret& secret : secrets) {
        char* value = std::getenv(secret.variable);
        secret.taken = value != nullptr ? value : "";
        // /proc/<pid>/environ shows the environment block the process started with:
        // blank the value there too, not only in the list that children get.
        if (value != nullptr) std::fill(value, value + secret.taken.size(), '\0');
        unsetenv(secret.variable);
    }
}

std::string Settings::ServerHost() { return OrDefault(std::getenv("UPDATER_SERVER"), UPDATER_DEFAULT_SERVER); }

std::string Settings::DatabasePassword() { return SecretValue(secrets[0]); }

std::string Settings::OemNameKey() { return SecretValue(secrets[1]); }

std::string Settings::DefaultScrambleKey() { return SecretValue(secrets[2]); }

}  // namespace platform
