#pragma once
// Whether the desktop that the window is to be shown on can be reached, asked before Qt
// starts: Qt's X11 platform ends the process with an abort when it cannot open the
// display, so the start-up asks first and ends in order.

namespace platform {

// Whether Qt can start only on an X display, given the value of QT_QPA_PLATFORM (null
// when unset): when every platform that it names is xcb, Qt has none to fall back to.
// Unset or empty, Qt takes its default, xcb, the platform this program is made for.
bool QtNeedsXDisplay(const char* platformVariable);

// Whether the X display that DISPLAY names can be opened now.
bool XDisplayOpens();

}  // namespace platform
