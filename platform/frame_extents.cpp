#include "platform/frame_extents.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace platform {

namespace {

// A window manager that takes the request answers within a few milliseconds; the bound
// only keeps one that lists the request but never answers from holding a window back.
constexpr std::chrono::milliseconds kAnswerWait{200};
constexpr std::chrono::milliseconds kPollSlice{1};
// _NET_SUPPORTED lists some dozens of atoms.
constexpr uint32_t kMostSupported = 4096;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using Reply = std::unique_ptr<T, FreeDeleter>;

struct Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_window_t root = XCB_NONE;
};

// Qt's own connection and the root window of the screen that DISPLAY names, Qt's
// default screen; none off X11.
std::optional<Connection> QtConnection() {
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app != nullptr ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 == nullptr || x11->connection() == nullptr) return std::nullopt;
    char* host = nullptr;
    int display = 0;
    int screen = 0;
    if (xcb_parse_display(nullptr, &host, &display, &screen) != 0) std::free(host);
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(x11->connection()));
    for (; screen > 0 && screens.rem > 1; --screen) xcb_screen_next(&screens);
    return Connection{x11->connection(), screens.data->root};
}

struct Atoms {
    xcb_atom_t check = XCB_NONE;
    xcb_atom_t supported = XCB_NONE;
    xcb_atom_t request = XCB_NONE;
    xcb_atom_t extents = XCB_NONE;
};

Atoms Intern(xcb_connection_t* xcb) {
    const char* const names[] = {"_NET_SUPPORTING_WM_CHECK", "_NET_SUPPORTED", "_NET_REQUEST_FRAME_EXTENTS",
                                 "_NET_FRAME_EXTENTS"};
    // All asked for before any answer is awaited: one round trip.
    xcb_intern_atom_cookie_t cookies[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i)
        cookies[i] = xcb_intern_atom(xcb, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    xcb_atom_t atoms[std::size(names)];
    for (size_t i = 0; i < std::size(names); ++i) {
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(xcb, cookies[i], nullptr));
        atoms[i] = reply ? reply->atom : XCB_NONE;
    }
    return {atoms[0], atoms[1], atoms[2], atoms[3]};
}

// The 32-bit values of `property` on `window` (at most `most`); none when it is
// absent, of another type or format, or the window is gone. Errors come back here
// rather than through Qt's event queue, which would report them as faults.
std::vector<uint32_t> Values(xcb_connection_t* xcb, xcb_window_t window, xcb_atom_t property, xcb_atom_t type,
                             uint32_t most) {
    xcb_generic_error_t* error = nullptr;
    Reply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(xcb, xcb_get_property(xcb, 0, window, property, type, 0, most), &error));
    std::free(error);
    if (!reply || reply->type != type || reply->format != 32) return {};
    const auto* values = static_cast<const uint32_t*>(xcb_get_property_value(reply.get()));
    return std::vector<uint32_t>(values, values + xcb_get_property_value_length(reply.get()) / 4);
}

bool ManagerRunning(const Connection& connection, const Atoms& atoms) {
    const auto named = Values(connection.xcb, connection.root, atoms.check, XCB_ATOM_WINDOW, 1);
    if (named.size() != 1) return false;
    const auto self = Values(connection.xcb, named[0], atoms.check, XCB_ATOM_WINDOW, 1);
    return self.size() == 1 && self[0] == named[0];
}

}  // namespace

bool WindowManagerRunning() {
    const auto connection = QtConnection();
    return connection && ManagerRunning(*connection, Intern(connection->xcb));
}

std::optional<FrameExtents> FrameExtentsAskedOfWindowManager(unsigned long window) {
    const auto connection = QtConnection();
    if (!connection) return std::nullopt;
    xcb_connection_t* xcb = connection->xcb;
    const Atoms atoms = Intern(xcb);
    if (!ManagerRunning(*connection, atoms)) return std::nullopt;
    const auto supported = Values(xcb, connection->root, atoms.supported, XCB_ATOM_ATOM, kMostSupported);
    if (std::find(supported.begin(), supported.end(), atoms.request) == supported.end()) return std::nullopt;

    xcb_client_message_event_t request{};
    request.response_type = XCB_CLIENT_MESSAGE;
    request.format = 32;
    request.window = static_cast<xcb_window_t>(window);
    request.type = atoms.request;
    xcb_send_event(xcb, 0, connection->root, XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&request));
    xcb_flush(xcb);
    // The answer is a property on the window; its change event would go to Qt's own
    // reader of the connection, so the property is read until it is there.
    const auto deadline = std::chrono::steady_clock::now() + kAnswerWait;
    for (;;) {
        const auto values = Values(xcb, request.window, atoms.extents, XCB_ATOM_CARDINAL, 4);
        if (values.size() == 4)
            return FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                                static_cast<int>(values[3])};
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(kPollSlice);
    }
}

}  // namespace platform
