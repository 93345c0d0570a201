// The product window closer against real windows: fake products on a virtual
// display managed by openbox, which frames the visible ones.

#include "platform/window_closer.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "tests/support/desktop.h"
#include "tests/support/qt_test_env.h"

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

using namespace testsupport;
using platform::CloseAppWindow;

namespace {

const std::string kTitle = "Tavrin进销存系统.exe";

bool PollUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return done();
}

// Sets an environment variable for the length of a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        if (const char* old = getenv(name)) old_ = old;
        if (value != nullptr) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_, old_->c_str(), 1);
        else unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The test's own look at the display, apart from the closer's.
class Observer {
public:
    explicit Observer(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~Observer() {
        if (display_ != nullptr) XCloseDisplay(display_);
    }
    Observer(const Observer&) = delete;
    Observer& operator=(const Observer&) = delete;

    bool Exists(Window window) const { return MapState(window).has_value(); }
    bool Mapped(Window window) const { return MapState(window) == IsViewable; }

    // True once the fake has handled every event sent to it before this call.
    bool Settled(Window window) {
        return IgnoringErrors([&] {
            const long serial = ++pings_;
            XEvent event{};
            event.xclient.type = ClientMessage;
            event.xclient.window = window;
            event.xclient.message_type = XInternAtom(display_, "_FAKE_PRODUCT_PING", False);
            event.xclient.format = 32;
            event.xclient.data.l[0] = serial;
            XSendEvent(display_, window, False, NoEventMask, &event);
            XFlush(display_);
            return PollUntil([&] { return Pong(window) == serial; }, 5000);
        });
    }

    // Raises a framed window through the window manager and waits until it is topmost.
    bool Raise(Window window) {
        return IgnoringErrors([&] {
            XRaiseWindow(display_, window);
            XFlush(display_);
            return PollUntil([&] { return TopmostClient() == window; }, 5000);
        });
    }

private:
    // The windows looked at may be gone; the default handler would end the test.
    bool IgnoringErrors(const std::function<bool()>& look) const {
        auto previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
        const bool result = look();
        XSync(display_, False);
        XSetErrorHandler(previous);
        return result;
    }

    std::optional<int> MapState(Window window) const {
        XWindowAttributes attributes{};
        if (!IgnoringErrors([&] { return XGetWindowAttributes(display_, window, &attributes) != 0; }))
            return std::nullopt;
        return attributes.map_state;
    }

    std::vector<long> Property(Window window, const char* name, Atom type) const {
        Atom actual = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::vector<long> values;
        if (XGetWindowProperty(display_, window, XInternAtom(display_, name, False), 0, 4096, False, type, &actual,
                               &format, &count, &after, &data) == Success &&
            format == 32 && data != nullptr)
            values.assign(reinterpret_cast<long*>(data), reinterpret_cast<long*>(data) + count);
        if (data != nullptr) XFree(data);
        return values;
    }

    long Pong(Window window) const {
        const std::vector<long> values = Property(window, "_FAKE_PRODUCT_PONG", XA_CARDINAL);
        return values.empty() ? 0 : values.front();
    }

    // openbox lists the windows it manages bottom first.
    Window TopmostClient() const {
        const std::vector<long> values = Property(DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING", XA_WINDOW);
        return values.empty() ? None : static_cast<Window>(values.back());
    }

    Display* display_;
    long pings_ = 0;
};

struct Fake {
    std::string windowClass = "TApplication";
    std::string title = kTitle;
    std::string titleIn = "both";
    bool hidden = false;
    std::vector<std::string> more = {};  // further options of fake_product_window
    bool raise = false;                  // raised above the others once all are up
};

// A fake product running on the desktop until the object goes.
class FakeProduct {
public:
    FakeProduct(const Desktop& desktop, const TempFolder& folder, int index, const Fake& fake)
        : marker_(folder / ("closed-" + std::to_string(index))), ready_(folder / ("ready-" + std::to_string(index))) {
        std::vector<std::string> argv = {FAKE_PRODUCT_WINDOW, "--class", fake.windowClass, "--title", fake.title,
                                         "--title-in", fake.titleIn, "--marker", marker_.string(), "--ready",
                                         ready_.string()};
        if (fake.hidden) argv.push_back("--hidden");
        argv.insert(argv.end(), fake.more.begin(), fake.more.end());
        process_ = std::make_unique<Process>(argv, std::map<std::string, std::string>{{"DISPLAY", desktop.display()}});
        if (PollUntil([&] { return std::filesystem::exists(ready_); }, 10000))
            window_ = static_cast<Window>(std::stoul(ReadFile(ready_)));
    }

    Window window() const { return window_; }
    bool CloseRequested() const { return std::filesystem::exists(marker_); }
    bool Running() { return process_->Running(); }

private:
    std::filesystem::path marker_;
    std::filesystem::path ready_;
    std::unique_ptr<Process> process_;
    Window window_ = None;
};

// The desktop with the fakes up, in order, and the closer's DISPLAY pointing at it.
struct Scene {
    explicit Scene(const std::vector<Fake>& fakes) : display("DISPLAY", desktop.display().c_str()) {
        if (!desktop.available()) return;
        observer = std::make_unique<Observer>(desktop.display());
        for (const Fake& fake : fakes) {
            products.push_back(std::make_unique<FakeProduct>(desktop, folder, static_cast<int>(products.size()), fake));
            ready = ready && products.back()->window() != None;
        }
        for (std::size_t i = 0; i < fakes.size() && ready; ++i)
            if (fakes[i].raise) ready = observer->Raise(products[i]->window());
    }

    Desktop desktop;
    ScopedEnv display;
    TempFolder folder;
    std::unique_ptr<Observer> observer;
    std::vector<std::unique_ptr<FakeProduct>> products;
    bool ready = true;
};

struct WhichCase {
    const char* what;
    std::vector<Fake> fakes;  // started in this order
    std::string asked;        // the title asked for
    std::vector<bool> closed;
};

TEST(WindowCloser, AsksTheTopmostWindowWithTheTitleWhenTheApplicationWindowBearsIt) {
    const Fake hiddenApplication{.hidden = true};
    const Fake mainWindow{.windowClass = "TFormMain"};
    const WhichCase cases[] = {
        {"a hidden application window alone", {hiddenApplication}, kTitle, {true}},
        // openbox keeps the frames of the windows it manages below the windows it
        // does not, such as hidden ones, whatever their age.
        {"a hidden application window above the main window's frame",
         {hiddenApplication, mainWindow},
         kTitle,
         {true, false}},
        {"the older application window raised above the main window",
         {Fake{.raise = true}, mainWindow},
         kTitle,
         {true, false}},
        {"the main window raised above the application window",
         {Fake{}, Fake{.windowClass = "TFormMain", .raise = true}},
         kTitle,
         {false, true}},
        {"title in _NET_WM_NAME only", {Fake{.titleIn = "net"}}, kTitle, {true}},
        {"Chinese title in WM_NAME only (COMPOUND_TEXT)", {Fake{.titleIn = "wm-name"}}, kTitle, {true}},
        {"Latin-1 title in WM_NAME only (STRING)",
         {Fake{.title = "Café.exe", .titleIn = "wm-name"}},
         "Café.exe",
         {true}},
        {"no application window, only the main window", {mainWindow}, kTitle, {false}},
        {"the application window titled otherwise",
         {mainWindow, Fake{.title = "Tavrin进销存系统"}},
         kTitle,
         {false, false}},
        {"the first window with the title lacks the close protocol",
         {mainWindow, Fake{.hidden = true, .more = {"--no-delete-protocol"}}},
         kTitle,
         {false, false}},
    };
    for (const WhichCase& c : cases) {
        SCOPED_TRACE(c.what);
        Scene scene(c.fakes);
        if (!scene.desktop.available()) GTEST_SKIP() << scene.desktop.whyUnavailable();
        ASSERT_TRUE(scene.ready) << "the fake products did not come up";

        CloseAppWindow(c.asked);

        for (std::size_t i = 0; i < c.closed.size(); ++i) {
            FakeProduct& product = *scene.products[i];
            if (c.closed[i]) {
                EXPECT_TRUE(product.CloseRequested()) << "window " << i << " was not asked";
            } else {
                ASSERT_TRUE(scene.observer->Settled(product.window())) << "window " << i << " went away";
                EXPECT_FALSE(product.CloseRequested()) << "window " << i << " was asked";
            }
        }
    }
}

int g_foreignErrors = 0;

int CountForeignErrors(Display*, XErrorEvent*) {
    ++g_foreignErrors;
    return 0;
}

TEST(WindowCloser, ReturnsOnceTheWindowHasGone) {
    struct Case {
        const char* onClose;
        bool processEnds;
    };
    for (const Case c : {Case{"exit", true}, Case{"withdraw", false}}) {
        SCOPED_TRACE(c.onClose);
        Scene scene({Fake{.more = {"--on-close", c.onClose, "--close-delay-ms", "300"}}});
        if (!scene.desktop.available()) GTEST_SKIP() << scene.desktop.whyUnavailable();
        ASSERT_TRUE(scene.ready) << "the fake product did not come up";
        FakeProduct& product = *scene.products[0];
        g_foreignErrors = 0;
        XSetErrorHandler(CountForeignErrors);

        CloseAppWindow(kTitle);

        // Watching a destroyed window go raises errors of the closer's own, which
        // must neither reach the handler in place nor replace it.
        EXPECT_EQ(XSetErrorHandler(nullptr), &CountForeignErrors);
        EXPECT_EQ(g_foreignErrors, 0);
        EXPECT_TRUE(product.CloseRequested());
        EXPECT_FALSE(scene.observer->Mapped(product.window())) << "returned before the window went";
        if (c.processEnds) {
            EXPECT_FALSE(scene.observer->Exists(product.window()));
        } else {
            EXPECT_TRUE(scene.observer->Exists(product.window()));
            EXPECT_TRUE(product.Running());
        }
    }
}

TEST(WindowCloser, PassesOverAWindowThatStays) {
    Scene scene({Fake{.more = {"--on-close", "ignore"}}});
    if (!scene.desktop.available()) GTEST_SKIP() << scene.desktop.whyUnavailable();
    ASSERT_TRUE(scene.ready) << "the fake product did not come up";
    FakeProduct& product = *scene.products[0];

    CloseAppWindow(kTitle);

    EXPECT_TRUE(product.CloseRequested());
    EXPECT_TRUE(scene.observer->Mapped(product.window()));
    EXPECT_TRUE(product.Running());
}

int ProcessHandler(Display*, XErrorEvent*) { return 0; }

// The closer puts its own X error handler in place only while its connection is
// open; without a display it returns at once and leaves the process's handler.
TEST(WindowCloser, WithoutADisplayDoesNothing) {
    const XErrorHandler before = XSetErrorHandler(ProcessHandler);
    for (const char* display : {static_cast<const char*>(nullptr), "", ":4099"}) {
        SCOPED_TRACE(display == nullptr ? "DISPLAY unset" : display);
        ScopedEnv env("DISPLAY", display);
        CloseAppWindow(kTitle);
        EXPECT_EQ(XSetErrorHandler(ProcessHandler), &ProcessHandler);
    }
    XSetErrorHandler(before);
}

}  // namespace
