#pragma once
// The executables waiting in the staging folder, and the stamp of the first update.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace updater {

// The attribute word of a directory entry as the product's platform reports it:
// 16 for a folder, 32 for a file, plus 1 when the owner may not write it and 2 when
// its name begins with a dot (hidden). A folder thus has the folder attribute alone
// unless it is read-only or hidden.
constexpr uint32_t kAttrReadOnly = 1;
constexpr uint32_t kAttrHidden = 2;
constexpr uint32_t kAttrDirectory = 16;
constexpr uint32_t kAttrArchive = 32;

uint32_t EntryAttributes(const std::filesystem::path& entry);

// The extension of a name: from its last dot on, the dot included; empty without one.
std::string Extension(const std::string& name);

// One line for the stamp file: "更新时间：" + the date in the user's short date format
// + CR LF, in code page 936.
std::string UpdateStampLine(const std::string& shortDate);

}  // namespace updater
