// The frame asked of the window manager, through Qt on a display of the test's own
// with no window manager on it: the test plays the manager. It sets the properties a
// manager announces itself with, and takes, as a manager does, the requests sent to
// the root window. main() is here: Qt must be started on that display.

#include "platform/frame_extents.h"

#include <QGuiApplication>
#include <QWindow>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/desktop.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

testsupport::Desktop* desktop = nullptr;

// How the root window announces a window manager.
enum class Announcement {
    Nothing,          // no _NET_SUPPORTING_WM_CHECK on the root
    WindowGone,       // it names a window that no longer exists
    WithoutOwnCheck,  // it names a live window that has no such property
    NamingAnother,    // it names a live window whose property names another window
    Live,             // it names a live window whose property names itself
};

// The test's side of the display: a connection of its own that owns the root's
// substructure, as a window manager does, and so receives the frame requests.
class PlayedManager {
public:
    PlayedManager() : display_(XOpenDisplay(desktop->display().c_str())) {
        root_ = DefaultRootWindow(display_);
        check_ = XInternAtom(display_, "_NET_SUPPORTING_WM_CHECK", False);
        supported_ = XInternAtom(display_, "_NET_SUPPORTED", False);
        request_ = XInternAtom(display_, "_NET_REQUEST_FRAME_EXTENTS", False);
        extents_ = XInternAtom(display_, "_NET_FRAME_EXTENTS", False);
        XSelectInput(display_, root_, SubstructureRedirectMask | SubstructureNotifyMask);
        XSync(display_, False);
    }
    ~PlayedManager() {
        XDeleteProperty(display_, root_, check_);
        XDeleteProperty(display_, root_, supported_);
        XCloseDisplay(display_);
    }
    PlayedManager(const PlayedManager&) = delete;
    PlayedManager& operator=(const PlayedManager&) = delete;

    void Announce(Announcement announcement, bool listsTheRequest) {
        const Window check = NewWindow();
        switch (announcement) {
            case Announcement::Nothing:
                break;
            case Announcement::WindowGone:
                SetWindow(root_, check);
                XDestroyWindow(display_, check);
                break;
            case Announcement::WithoutOwnCheck:
                SetWindow(root_, check);
                break;
            case Announcement::NamingAnother:
                SetWindow(root_, check);
                SetWindow(check, NewWindow());
                break;
            case Announcement::Live:
                SetWindow(root_, check);
                SetWindow(check, check);
                break;
        }
        std::vector<long> supported{static_cast<long>(check_), static_cast<long>(extents_)};
        if (listsTheRequest) supported.push_back(static_cast<long>(request_));
        XChangeProperty(display_, root_, supported_, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(supported.data()), static_cast<int>(supported.size()));
        XSync(display_, False);
    }

    // The answer, set before the request comes.
    void SetExtents(Window window, const platform::FrameExtents& frame) {
        const long values[] = {frame.left, frame.right, frame.top, frame.bottom};
        XChangeProperty(display_, window, extents_, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(values), 4);
        XSync(display_, False);
    }

    // The frame requests for `window` that reached the root since the last call. The
    // caller's requests are all handled by the server once its call has returned (a
    // request is followed by a round trip), so this round trip finds them queued.
    int RequestsFor(Window window) {
        XSync(display_, False);
        int requests = 0;
        while (XPending(display_) > 0) {
            XEvent event;
            XNextEvent(display_, &event);
            requests += event.type == ClientMessage && event.xclient.message_type == request_ &&
                        event.xclient.window == window;
        }
        return requests;
    }

private:
    Window NewWindow() { return XCreateSimpleWindow(display_, root_, 0, 0, 10, 10, 0, 0, 0); }
    void SetWindow(Window on, Window named) {
        const long value = static_cast<long>(named);
        XChangeProperty(display_, on, check_, XA_WINDOW, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&value), 1);
    }

    Display* display_;
    Window root_;
    Atom check_, supported_, request_, extents_;
};

TEST(FrameExtents, AskedOnlyOfARunningManagerThatListsTheRequest) {
    if (!desktop->available()) GTEST_SKIP() << desktop->whyUnavailable();
    const platform::FrameExtents frame{2, 3, 24, 5};
    struct Case {
        const char* what;
        Announcement announcement;
        bool listsTheRequest;
        bool answers;
        bool running;
        bool asked;
    };
    const Case cases[] = {
        {"no manager announced", Announcement::Nothing, true, true, false, false},
        {"a manager gone, its check window with it", Announcement::WindowGone, true, true, false, false},
        {"a check window without its own property", Announcement::WithoutOwnCheck, true, true, false, false},
        {"a check window naming another", Announcement::NamingAnother, true, true, false, false},
        {"a running manager that does not list the request", Announcement::Live, false, true, true, false},
        {"a running manager that answers", Announcement::Live, true, true, true, true},
        {"a running manager that never answers", Announcement::Live, true, false, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlayedManager manager;
        manager.Announce(c.announcement, c.listsTheRequest);
        QWindow window;
        window.create();
        const Window id = static_cast<Window>(window.winId());
        if (c.answers) manager.SetExtents(id, frame);

        EXPECT_EQ(platform::WindowManagerRunning(), c.running);
        const auto extents = platform::FrameExtentsAskedOfWindowManager(id);
        EXPECT_EQ(manager.RequestsFor(id), c.asked ? 1 : 0);
        ASSERT_EQ(extents.has_value(), c.asked && c.answers);
        if (extents) {
            EXPECT_EQ(extents->left, frame.left);
            EXPECT_EQ(extents->right, frame.right);
            EXPECT_EQ(extents->top, frame.top);
            EXPECT_EQ(extents->bottom, frame.bottom);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    testsupport::Desktop display(testsupport::WindowManager::Absent);
    desktop = &display;
    if (!display.available()) return RUN_ALL_TESTS();
    setenv("DISPLAY", display.display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
