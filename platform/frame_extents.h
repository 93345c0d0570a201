#pragma once
// The frame that the window manager puts around a top-level window, known before the
// window is on screen. Everything here talks over Qt's own X connection: nothing is
// asked off X11 (offscreen, no display).

#include <optional>

namespace platform {

struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// Whether a window manager runs on the display: the root window's
// _NET_SUPPORTING_WM_CHECK names a live window whose own _NET_SUPPORTING_WM_CHECK
// names itself. A manager that died leaves the root's property behind, naming a
// window that is gone.
bool WindowManagerRunning();

// Asks the window manager what frame it will give the X11 window `window`, not yet
// mapped (_NET_REQUEST_FRAME_EXTENTS), and waits a short while for its answer. None,
// without asking and at once, when no window manager runs or the one that runs does
// not list that request as supported; none too when it does not answer in time.
std::optional<FrameExtents> FrameExtentsAskedOfWindowManager(unsigned long window);

}  // namespace platform
