/*
 * Checks QtNeedsXDisplay against platform list values. A display is needed when the value is unset
 * or empty, or when every entry names xcb in any letter case (options after ':' are allowed). A
 * list with any other platform needs none, and so does a name that only starts with xcb.
 */
#include "platform/x_display.h"

#include <gtest/gtest.h>

namespace {

TEST(XDisplay, QtNeedsOneWhenItHasNoPlatformButXcbToTry) {
    struct Case {
        const char* variable;
        bool needed;
    };
    const Case cases[] = {
        {nullptr, true},
        {"", true},
        {"xcb", true},
        {"xcb:nomitshm", true},
        {"xcb;xcb", true},
        {"xcb;", true},
        {"offscreen", false},
        {"minimal", false},
        {"offscreen:fontengine=freetype", false},
        {"xcb;offscreen", false},
        {"wayland;xcb", false},
        {"xcbx", false},
        {"XCB", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::QtNeedsXDisplay(c.variable), c.needed) << (c.variable ? c.variable : "unset");
}

}  // namespace
