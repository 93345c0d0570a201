#pragma once
// The frame that the window manager puts around a top-level window, known before the
// window is on screen.

#include <optional>

namespace platform {

struct FrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
};

// Asks the window manager what frame it will give the X11 window `window`, not yet
// mapped (_NET_REQUEST_FRAME_EXTENTS), and waits a short while for the answer. None
// without a display or a window manager that answers.
std::optional<FrameExtents> EstimatedFrameExtents(unsigned long window);

}  // namespace platform
