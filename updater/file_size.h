#pragma once
// The local size of a file, as the steps compare it with the size the server gives:
// step 1 for an installed file, step 3 for a staged one. Both look the entry up alike.

#include <cstdint>
#include <filesystem>

namespace updater {

// The size of the entry that `path` names, as a signed 32-bit number: the low 32
// bits of its size, so a file of 2 GiB or more can give a negative size. A folder,
// or any other entry that is not a plain file, gives 0; a path that names nothing
// gives -1, and so does a path ending in a separator, which names no entry.
//
// The path is made absolute and its "." and ".." are resolved by text, like the
// system's full path name, before anything on disk is looked at: "gone/../a.dll" is
// a.dll even when gone/ does not exist, and "link/.." is the folder holding link.
//
// A symbolic link gives the size of the file it points to, and -1 when that does not
// exist: the comparison asks whether the file the product reads is the server's, and
// a link's own size says nothing about that.
//
// Raises nothing.
int32_t FileSizeEx(const std::filesystem::path& path) noexcept;

// The whole size of the plain file that `path` names, looked up as above; -1 for
// anything else (nothing there, a folder, a device), which no server size equals.
// Raises nothing.
int64_t PlainFileSize(const std::filesystem::path& path) noexcept;

}  // namespace updater
