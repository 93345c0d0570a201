#pragma once
// Asks a running product to close its window, on X11: the polite close request
// (WM_DELETE_WINDOW), never a kill.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// When a top-level window whose WM_CLASS class is "TApplication" bears `title`
// (UTF-8), the first top-level window with that title, whatever its class, is asked
// to close, and the call waits a bounded time for it to go. Without a display, or
// with no such window, nothing happens. Nothing is reported.
void CloseAppWindow(const std::string& title);

// A top-level window as the closer sees it: its title in UTF-8 and its WM_CLASS class.
struct TopLevelWindow {
    std::string title;
    std::string windowClass;
};

// Of `windows`, topmost first, the index of the one to ask to close for `title`, or
// none when no "TApplication" window bears that title.
std::optional<std::size_t> WindowToClose(const std::vector<TopLevelWindow>& windows, const std::string& title);

}  // namespace platform
