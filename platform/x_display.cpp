#include "platform/x_display.h"

#include <strings.h>
#include <xcb/xcb.h>

#include <string_view>

namespace platform {

bool QtNeedsXDisplay(const char* platformVariable) {
    std::string_view platforms = platformVariable != nullptr ? platformVariable : "";
    if (platforms.empty()) return true;
    // "name:option=value;other": the platforms are tried in their order.
    while (!platforms.empty()) {
        const size_t end = platforms.find(';');
        const std::string_view entry = platforms.substr(0, end);
        const std::string_view name = entry.substr(0, entry.find(':'));
        // Qt finds its platform plugins by name in any letter case.
        if (name.size() != 3 || strncasecmp(name.data(), "xcb", 3) != 0) return false;
        platforms = end == std::string_view::npos ? std::string_view() : platforms.substr(end + 1);
    }
    return true;
}

bool XDisplayOpens() {
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    const bool opened = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return opened;
}

}  // namespace platform
