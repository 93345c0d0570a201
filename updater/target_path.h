#pragma once
// Where an update row's target lives on disk: the one rule by which every step turns
// a target of the update list into a path.
//
// A target is a file name, or a path relative to the program folder with "\" as
// separator, as the list gives it (decoded to UTF-8 first, so the trail byte 0x5C of
// a Chinese character is never taken for a separator). Both "\" and "/" separate.
// A target that begins with "\" is written in place, any other one is staged in the
// update/ folder of the program folder.
//
// Reading is harmless, so the file a row is compared with may lie anywhere the
// target points. Writing is not: a target the list could use to reach outside the
// program folder is refused, and step 2 writes nothing for it.

#include <filesystem>
#include <optional>
#include <string_view>

#include "platform/name_case.h"

namespace updater {

// True for a target that step 2 writes straight into the program folder.
bool IsInPlaceTarget(std::string_view target);

// The local file whose size step 1 compares with the server's: program folder +
// target, separators as the system's, doubled ones collapsed (so a leading "\" or
// "\\" adds nothing). An empty target, or one ending in a separator, keeps a
// trailing separator, so that it names no entry rather than the folder. "." and ".."
// stay; the size lookup resolves them. Row 0 passes the main executable's name.
std::filesystem::path LocalFileOfTarget(const std::filesystem::path& programFolder, std::string_view target);

// Where a target is staged (program folder/update/target) or written in place
// (program folder + target without its one leading "\"). Purely lexical; nullopt
// when the target is of the other kind, or would not name a file inside its folder:
// an empty target or one of separators only (the folder itself), a further leading
// "\" or "/" (absolute or a network path), a drive letter ("C:\x", "C:x"), a "." or
// ".." component, a trailing separator (a folder) or a zero byte.
std::optional<std::filesystem::path> StagedFileOfTarget(const std::filesystem::path& programFolder,
                                                        std::string_view target);
std::optional<std::filesystem::path> InPlaceFileOfTarget(const std::filesystem::path& programFolder,
                                                         std::string_view target);

// True when some existing component of `file` below `base`, the file itself
// included, is a symbolic link or cannot be looked at: writing there could land
// outside `base`. A `file` that is not lexically below `base` counts as leaving it.
bool LeadsThroughSymlink(const std::filesystem::path& base, const std::filesystem::path& file);

// The file step 2 writes (and deletes after a failed transfer) for a target: staged
// or in place by its first character, each name found whatever its letter case in
// the folder `names` resolves below (the program folder); nullopt when the lexical
// rule refuses it or the way to the file it resolves to passes a symbolic link.
std::optional<std::filesystem::path> DownloadFileOfTarget(platform::NameResolver& names, std::string_view target);

}  // namespace updater
