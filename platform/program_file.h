#pragma once
// The updater's own executable, whose folder is the program folder.

#include <filesystem>

namespace platform {

// The full path of the running executable as the kernel names it: the folder names'
// bytes as they are on disk, whether or not they are UTF-8 (an installation unpacked
// from a Chinese archive has code page 936 names). Throws platform::Error when the
// system cannot tell; a relative or empty path would make every file the program
// touches relative to the current folder.
std::filesystem::path ProgramFile();

}  // namespace platform
