#pragma once
// Opens a file or an address as a desktop user's double-click would: an executable
// file is started, anything else goes to the program xdg-open associates with it.

#include <string>

namespace platform {

// `target` is a path, its bytes as they are, or an address. Never goes through a
// shell; nothing waits for the program started, and whether it starts is not reported.
void ShellOpen(const std::string& target);

}  // namespace platform
