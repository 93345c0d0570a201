#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

namespace {

struct Setting {
    const char* variable;
    std::function<std::string()> read;
    size_t defaultLength;  // 0: any
};

class SettingsTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (const char* v : {"UPDATER_SERVER", "UPDATER_DB_PASSWORD", "UPDATER_OEM_KEY", "UPDATER_SCRAMBLE_KEY"})
            unsetenv(v);
    }
};

TEST_F(SettingsTest, DefaultsHaveTheirFormsAndTheEnvironmentOverrides) {
    const Setting settings[] = {
        {"UPDATER_SERVER", platform::Settings::ServerHost, 0},
        {"UPDATER_DB_PASSWORD", platform::Settings::DatabasePassword, 10},
        {"UPDATER_OEM_KEY", platform::Settings::OemNameKey, 12},
        {"UPDATER_SCRAMBLE_KEY", platform::Settings::DefaultScrambleKey, 15},
    };
    for (const Setting& s : settings) {
        unsetenv(s.variable);
        const std::string builtIn = s.read();
        EXPECT_FALSE(builtIn.empty()) << s.variable;
        if (s.defaultLength != 0) {
            EXPECT_EQ(builtIn.size(), s.defaultLength) << s.variable;
        }

        setenv(s.variable, "override-value", 1);
        EXPECT_EQ(s.read(), "override-value") << s.variable;

        setenv(s.variable, "", 1);
        EXPECT_EQ(s.read(), builtIn) << s.variable << ": an empty variable keeps the default";
    }
}

TEST_F(SettingsTest, DefaultKeysHaveTheExpectedShape) {
    unsetenv("UPDATER_OEM_KEY");
    unsetenv("UPDATER_SCRAMBLE_KEY");
    const std::string oem = platform::Settings::OemNameKey();
    EXPECT_NE(oem.find('@'), std::string::npos);
    for (char c : platform::Settings::DefaultScrambleKey()) EXPECT_TRUE(c >= 'a' && c <= 'z');
}

}  // namespace
