#pragma once
// Asks a running product to close its window, on X11: the polite close request
// (WM_DELETE_WINDOW), never a kill.

#include <string>

namespace platform {

// When a top-level window whose WM_CLASS class is "TApplication" bears `title`
// (UTF-8), the first top-level window with that title, whatever its class, is asked
// to close, and the call waits a bounded time for it to go. Without a display, or
// with no such window, nothing happens. Nothing is reported.
void CloseAppWindow(const std::string& title);

}  // namespace platform
