// Asks a running product to close its window, on X11. A product shows itself through
// a hidden application window of the class "TApplication" plus its visible windows,
// all titled alike; the close request goes to the topmost of them, whatever its class.

#include "platform/window_closer.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <chrono>
#include <deque>
#include <thread>

namespace platform {

namespace {

// How long one close request may hold the caller while the window goes. A product
// that asks its user something first, or hangs, is passed over after this; the
// callers carry on as if it had closed, and the copy-retry of the replacement asks
// again on its next round.
constexpr std::chrono::milliseconds kGoneBound{2000};
constexpr std::chrono::milliseconds kPollSlice{20};

const char* const kApplicationClass = "TApplication";

// Windows of other clients may vanish at any moment between our requests; the
// default Xlib handler would end the process on that BadWindow. Errors on our own
// connection are dropped (each call checks its own status), others go on as before.
Display* g_ownDisplay = nullptr;
XErrorHandler g_previousHandler = nullptr;

int DropOwnErrors(Display* display, XErrorEvent* event) {
    if (display == g_ownDisplay || g_previousHandler == nullptr) return 0;
    return g_previousHandler(display, event);
}

// A connection of our own for the length of one call, with its errors dropped.
class Connection {
public:
    Connection() : display_(XOpenDisplay(nullptr)) {
        if (display_ == nullptr) return;
        g_ownDisplay = display_;
        g_previousHandler = XSetErrorHandler(DropOwnErrors);
    }
    ~Connection() {
        if (display_ == nullptr) return;
        // Closing syncs, so errors still on their way arrive while our handler is in place.
        XCloseDisplay(display_);
        XSetErrorHandler(g_previousHandler);
        g_ownDisplay = nullptr;
        g_previousHandler = nullptr;
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    Display* display() const { return display_; }

private:
    Display* display_;
};

Atom Intern(Display* display, const char* name) {
    return XInternAtom(display, name, False);
}

bool HasProperty(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display, window, property, 0, 0, False, AnyPropertyType, &type, &format,
                                          &count, &after, &data);
    if (data != nullptr) XFree(data);
    return status == Success && type != None;
}

// Children in stacking order, bottom first.
std::vector<Window> Children(Display* display, Window window) {
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    std::vector<Window> result;
    if (XQueryTree(display, window, &root, &parent, &children, &count) == 0) return result;
    result.assign(children, children + count);
    if (children != nullptr) XFree(children);
    return result;
}

// The window a reparenting window manager framed: the nearest descendant with WM_STATE.
Window ClientInFrame(Display* display, Window frame, Atom wmState) {
    std::deque<Window> pending(1, frame);
    while (!pending.empty()) {
        const Window window = pending.front();
        pending.pop_front();
        for (Window child : Children(display, window)) {
            if (HasProperty(display, child, wmState)) return child;
            pending.push_back(child);
        }
    }
    return None;
}

// The top-level windows, hidden ones included, topmost first: "the first window
// with the title" is the one nearest the top. These are the root's children in
// stacking order, each frame of the window manager standing for the window it holds;
// a window without WM_STATE and no managed window inside (never mapped, or
// withdrawn) stands for itself. Window managers such as openbox keep their frames
// below the windows they do not manage, so a hidden window comes before every
// visible one.
std::vector<Window> TopLevelWindows(Display* display) {
    const Atom wmState = Intern(display, "WM_STATE");
    std::vector<Window> windows = Children(display, DefaultRootWindow(display));
    std::reverse(windows.begin(), windows.end());
    for (Window& window : windows) {
        if (HasProperty(display, window, wmState)) continue;
        if (const Window client = ClientInFrame(display, window, wmState); client != None) window = client;
    }
    return windows;
}

std::string TextProperty(Display* display, XTextProperty& property) {
    std::string text;
    char** list = nullptr;
    int count = 0;
    if (Xutf8TextPropertyToTextList(display, &property, &list, &count) >= Success && list != nullptr) {
        if (count > 0) text = list[0];
        XFreeStringList(list);
    }
    return text;
}

// _NET_WM_NAME when the window has one, else WM_NAME in whatever encoding it came
// (STRING is Latin-1, COMPOUND_TEXT is what older clients write for Chinese).
std::string Title(Display* display, Window window, Atom netWmName, Atom utf8String) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, window, netWmName, 0, 1 << 16, False, utf8String, &type, &format, &count, &after,
                           &data) == Success &&
        type == utf8String && format == 8 && data != nullptr) {
        std::string title(reinterpret_cast<const char*>(data), count);
        XFree(data);
        return title;
    }
    if (data != nullptr) XFree(data);

    XTextProperty name{};
    if (XGetWMName(display, window, &name) == 0) return {};
    std::string title = name.value != nullptr ? TextProperty(display, name) : std::string();
    if (name.value != nullptr) XFree(name.value);
    return title;
}

std::string WindowClass(Display* display, Window window) {
    XClassHint hint{};
    if (XGetClassHint(display, window, &hint) == 0) return {};
    std::string windowClass = hint.res_class != nullptr ? hint.res_class : "";
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return windowClass;
}

bool AcceptsDeleteWindow(Display* display, Window window, Atom deleteWindow) {
    Atom* protocols = nullptr;
    int count = 0;
    if (XGetWMProtocols(display, window, &protocols, &count) == 0) return false;
    const bool accepts = std::find(protocols, protocols + count, deleteWindow) != protocols + count;
    XFree(protocols);
    return accepts;
}

// Gone: destroyed, or, for a window that was mapped, unmapped by its owner
// (withdrawn). A hidden window can only go by being destroyed.
bool Gone(Display* display, Window window, bool wasMapped) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return true;
    return wasMapped && attributes.map_state == IsUnmapped;
}

void AskToCloseAndWait(Display* display, Window window) {
    const Atom protocols = Intern(display, "WM_PROTOCOLS");
    const Atom deleteWindow = Intern(display, "WM_DELETE_WINDOW");
    // Without the protocol the only ways left are the window manager's or a kill,
    // both of which end the product against its will: such a window is passed over.
    if (!AcceptsDeleteWindow(display, window, deleteWindow)) return;

    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display, window, &attributes) == 0) return;
    const bool wasMapped = attributes.map_state != IsUnmapped;

    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(deleteWindow);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);

    // X has no send that waits for the handling, so we watch the window go instead.
    const auto deadline = std::chrono::steady_clock::now() + kGoneBound;
    while (!Gone(display, window, wasMapped) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(kPollSlice);
}

}  // namespace

std::optional<std::size_t> WindowToClose(const std::vector<TopLevelWindow>& windows, const std::string& title) {
    const bool applicationBearsTitle = std::any_of(windows.begin(), windows.end(), [&](const TopLevelWindow& w) {
        return w.windowClass == kApplicationClass && w.title == title;
    });
    if (!applicationBearsTitle) return std::nullopt;
    const auto first =
        std::find_if(windows.begin(), windows.end(), [&](const TopLevelWindow& w) { return w.title == title; });
    return static_cast<std::size_t>(first - windows.begin());
}

void CloseAppWindow(const std::string& title) {
    Connection connection;
    Display* display = connection.display();
    if (display == nullptr) return;

    const Atom netWmName = Intern(display, "_NET_WM_NAME");
    const Atom utf8String = Intern(display, "UTF8_STRING");
    const std::vector<Window> windows = TopLevelWindows(display);
    std::vector<TopLevelWindow> seen;
    seen.reserve(windows.size());
    for (Window window : windows)
        seen.push_back({Title(display, window, netWmName, utf8String), WindowClass(display, window)});

    if (const auto chosen = WindowToClose(seen, title)) AskToCloseAndWait(display, windows[*chosen]);
}

}  // namespace platform
