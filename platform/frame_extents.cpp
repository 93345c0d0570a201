#include "platform/frame_extents.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace platform {

namespace {

// A window manager answers at once; one that has not answered by then never will.
constexpr int kAnswerPolls = 50;
constexpr std::chrono::milliseconds kPollSlice{4};

std::optional<FrameExtents> ReadExtents(Display* display, Window window, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    std::optional<FrameExtents> extents;
    if (XGetWindowProperty(display, window, property, 0, 4, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        type == XA_CARDINAL && format == 32 && count == 4) {
        // Format 32 comes as longs, in the order left, right, top, bottom.
        const long* values = reinterpret_cast<const long*>(data);
        extents = FrameExtents{static_cast<int>(values[0]), static_cast<int>(values[1]), static_cast<int>(values[2]),
                               static_cast<int>(values[3])};
    }
    if (data != nullptr) XFree(data);
    return extents;
}

}  // namespace

std::optional<FrameExtents> EstimatedFrameExtents(unsigned long window) {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return std::nullopt;
    const Atom property = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = window;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask,
               &request);
    XFlush(display);
    std::optional<FrameExtents> extents;
    for (int poll = 0; poll < kAnswerPolls && !extents; ++poll) {
        extents = ReadExtents(display, window, property);
        if (!extents) std::this_thread::sleep_for(kPollSlice);
    }
    XCloseDisplay(display);
    return extents;
}

}  // namespace platform
