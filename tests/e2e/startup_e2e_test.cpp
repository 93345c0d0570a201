#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/desktop.h"
#include "tests/support/qt_test_env.h"

using namespace testsupport;

namespace {

const char* const kWindowTitle = "检查更新 - 注意：更新时，请先关闭软件。";

// The binary copied into a program folder of its own, as it would be installed.
std::filesystem::path InstallBinary(const TempFolder& folder) {
    const std::filesystem::path target = folder / "update";
    std::filesystem::copy_file(UPDATER_BINARY, target);
    return target;
}

TEST(EndToEnd, WindowAppearsAndAUserClosesIt) {
    Desktop desktop;
    if (!desktop.available()) GTEST_SKIP() << desktop.whyUnavailable();
    TempFolder folder;
    const auto binary = InstallBinary(folder);

    // Started from another folder: the program folder is the binary's, not the current one.
    Process updater({binary.string()}, {{"DISPLAY", desktop.display()}, {"UPDATER_SERVER", "127.0.0.1:9"}});
    const std::string id = desktop.WaitForWindow(kWindowTitle, 15000);
    ASSERT_FALSE(id.empty()) << "the update window did not appear";
    EXPECT_EQ(desktop.WindowTitle(id), kWindowTitle);
    desktop.Screenshot(id, std::filesystem::path(UPDATER_ARTIFACTS) / "update-window.png");

    desktop.CloseWindow(id);
    EXPECT_EQ(updater.Wait(10000), 0);
}

}  // namespace
