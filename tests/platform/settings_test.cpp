/*
 * Checks how platform::Settings gets its values from the environment. ServerHost reads its
 * variable on every call, and an empty value keeps the built-in host. The three secrets are read
 * only when TakeSecretsFromEnvironment runs: an empty variable keeps the built-in value, and the
 * variable is then removed from the environment list and from the block the process started with.
 * TearDown clears all four variables and takes the secrets again, so no test's values reach the
 * next one.
 */
#include "platform/settings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>

namespace {

// Ties a secret's environment variable to the accessor that reads it and to the length its
// built-in value is expected to have.
struct Setting {
    const char* variable;
    std::function<std::string()> read;
    size_t defaultLength;  // 0: any
};

// The order matters: later checks pick entries by index, such as the scramble key at index 2.
const Setting kSecrets[] = {
    {"UPDATER_DB_PASSWORD", platform::Settings::DatabasePassword, 10},
    {"UPDATER_OEM_KEY", platform::Settings::OemNameKey, 12},
    {"UPDATER_SCRAMBLE_KEY", platform::Settings::DefaultScrambleKey, 15},
};

class SettingsTest : public ::testing::Test {
protected:
    // The variables are unset before the secrets are taken, so the take finds none and the
    // accessors go back to their built-in values.
    void TearDown() override {
        for (const char* v : {"UPDATER_SERVER", "UPDATER_DB_PASSWORD", "UPDATER_OEM_KEY", "UPDATER_SCRAMBLE_KEY"})
            unsetenv(v);
        platform::Settings::TakeSecretsFromEnvironment();  // back to the defaults
    }
};

TEST_F(SettingsTest, TheServerComesFromTheEnvironmentAtEachRead) {
    unsetenv("UPDATER_SERVER");
    const std::string builtIn = platform::Settings::ServerHost();
    EXPECT_FALSE(builtIn.empty());
    setenv("UPDATER_SERVER", "override-value", 1);
    EXPECT_EQ(platform::Settings::ServerHost(), "override-value");
    setenv("UPDATER_SERVER", "", 1);
    // A variable that is set but empty counts as unset, so the host read here must equal the one
    // read before anything was set.
    EXPECT_EQ(platform::Settings::ServerHost(), builtIn) << "an empty variable keeps the default";
}

TEST_F(SettingsTest, SecretsAreTakenOutOfTheEnvironmentOnce) {
    for (const Setting& s : kSecrets) unsetenv(s.variable);
    platform::Settings::TakeSecretsFromEnvironment();
    std::vector<std::string> builtIn;
    for (const Setting& s : kSecrets) {
        builtIn.push_back(s.read());
        EXPECT_EQ(builtIn.back().size(), s.defaultLength) << s.variable;
    }

    setenv("UPDATER_DB_PASSWORD", "override-1", 1);
    setenv("UPDATER_OEM_KEY", "", 1);
    setenv("UPDATER_SCRAMBLE_KEY", "override-3", 1);
    // setenv alone changes nothing the accessors return; only a new take picks up the new values.
    EXPECT_EQ(kSecrets[0].read(), builtIn[0]) << "nothing is read before the secrets are taken";
    platform::Settings::TakeSecretsFromEnvironment();
    // The OEM variable was set to "", so its built-in value stays in place while the other two
    // take the new values.
    const std::string expected[] = {"override-1", builtIn[1], "override-3"};
    for (size_t i = 0; i < std::size(kSecrets); ++i) {
        EXPECT_EQ(kSecrets[i].read(), expected[i]) << kSecrets[i].variable;
        // After the take each variable is gone from this process's environment, so child processes
        // never inherit it.
        EXPECT_EQ(std::getenv(kSecrets[i].variable), nullptr) << kSecrets[i].variable << " is left for children";
    }
    EXPECT_EQ(kSecrets[2].read(), "override-3") << "a second read still has the value";
}

// /proc/<pid>/environ shows the environment block the process started with, not the
// list that setenv and unsetenv change: the secrets must be gone from the block too.
// The check runs in a process started anew, whose block holds the secrets.
TEST_F(SettingsTest, SecretsAreBlankedInTheEnvironmentBlockTheProcessStartedWith) {
    // The threadsafe style starts the test binary again for the death test, so the child's startup
    // block holds the variables set just below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::pair<const char*, const char*> given[] = {
        {"UPDATER_DB_PASSWORD", "blockpass1"},
        {"UPDATER_OEM_KEY", "block@key.cn"},
        {"UPDATER_SCRAMBLE_KEY", "blockscramblekey"},
    };
    // The started process finds them in its block; setting them again there would
    // move them out of it.
    for (const auto& [variable, value] : given)
        if (std::getenv(variable) == nullptr) setenv(variable, value, 1);
    // The child's exit code counts the secret values still found in its startup block; 100 means
    // the block could not be read. The test expects 0.
    EXPECT_EXIT(
        {
            platform::Settings::TakeSecretsFromEnvironment();
            std::ifstream in("/proc/self/environ", std::ios::binary);
            const std::string block((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            int found = 0;
            for (const auto& [variable, value] : given) {
                // The search is by value, not by name, so a blanked value passes even if the
                // variable's name is still there.
                if (block.find(value) != std::string::npos) {
                    std::cerr << variable << " is still in the block\n";
                    ++found;
                }
            }
            std::_Exit(block.empty() ? 100 : found);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(SettingsTest, DefaultKeysHaveTheExpectedShape) {
    const std::string oem = platform::Settings::OemNameKey();
    EXPECT_NE(oem.find('@'), std::string::npos);
    for (char c : platform::Settings::DefaultScrambleKey()) EXPECT_TRUE(c >= 'a' && c <= 'z');
}

}  // namespace
