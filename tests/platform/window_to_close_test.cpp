/*
 * Table test of platform::WindowToClose, which takes top-level windows listed topmost first, each
 * with a title and a class, and returns the index of the one to close or nothing. The cases expect
 * the topmost window whose title matches exactly, but only when some window of class
 * "TApplication" bears that title. Class and title are both compared byte for byte.
 */
#include <gtest/gtest.h>

#include "platform/window_closer.h"

using platform::TopLevelWindow;
using platform::WindowToClose;

namespace {

const std::string kTitle = "Tavrin进销存系统.exe";

struct Case {
    const char* what;
    std::vector<TopLevelWindow> windows;  // topmost first
    std::optional<std::size_t> chosen;
};

TEST(WindowToClose, ChoosesTheTopmostWindowWithTheTitleOnlyWhenTheApplicationBearsIt) {
    // In the third case, index 1 is chosen even though its class is TFormMain, because the
    // TApplication window at index 2 has the same title.
    const Case cases[] = {
        {"no windows", {}, std::nullopt},
        {"the application window alone", {{kTitle, "TApplication"}}, 0},
        {"main window above the application window",
         {{"其他", "TApplication"}, {kTitle, "TFormMain"}, {kTitle, "TApplication"}},
         1},
        {"application window above the main window", {{kTitle, "TApplication"}, {kTitle, "TFormMain"}}, 0},
        {"a window of another class alone", {{kTitle, "TFormMain"}, {kTitle, "tapplication"}}, std::nullopt},
        {"the application window titled otherwise",
         {{kTitle, "TFormMain"}, {"Tavrin进销存系统", "TApplication"}, {kTitle + " ", "TApplication"}},
         std::nullopt},
        {"the title compared byte for byte", {{"tavrin进销存系统.EXE", "TApplication"}}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(WindowToClose(c.windows, kTitle), c.chosen) << c.what;
}

}  // namespace
