#include "updater/target_path.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/ascii_text.h"

namespace updater {

namespace {

constexpr std::string_view kSeparators = "\\/";

std::vector<std::string_view> Components(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t pos = 0;
    for (;;) {
        const size_t end = text.find_first_of(kSeparators, pos);
        parts.push_back(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
        if (end == std::string_view::npos) return parts;
        pos = end + 1;
    }
}

// `path` / `name` as std::filesystem::path joins them. Joined as text: a path object
// splits itself into components on every append, which a row of step 2 paid many
// times over.
void AppendComponent(std::string& path, std::string_view name) {
    if (!path.empty() && path.back() != '/') path += '/';
    path += name;
}

// folder + relative, when relative names a file strictly inside folder.
std::optional<std::filesystem::path> JoinInside(std::string folder, std::string_view relative) {
    if (relative.empty() || kSeparators.find(relative[0]) != std::string_view::npos) return std::nullopt;
    // A drive letter: on the system the list was written for, "C:x" leaves the folder too.
    if (relative.size() >= 2 && platform::IsAsciiLetter(relative[0]) && relative[1] == ':') return std::nullopt;
    // The system would end the name at a zero byte, so the file written would not be the one checked.
    if (relative.find('\0') != std::string_view::npos) return std::nullopt;
    const std::vector<std::string_view> parts = Components(relative);
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        if (part.empty()) {
            if (i + 1 == parts.size()) return std::nullopt;
            continue;
        }
        if (part == "." || part == "..") return std::nullopt;
        AppendComponent(folder, part);
    }
    return folder;
}

}  // namespace

bool IsInPlaceTarget(std::string_view target) { return !target.empty() && target[0] == '\\'; }

std::filesystem::path LocalFileOfTarget(const std::filesystem::path& programFolder, std::string_view target) {
    std::string file = programFolder.native();
    for (std::string_view part : Components(target)) {
        if (!part.empty()) AppendComponent(file, part);
    }
    // Program folder + target, as the system joins them, ends in a separator for an
    // empty target or one ending in "\": a path that names no entry, not the folder.
    if (target.empty() || kSeparators.find(target.back()) != std::string_view::npos) AppendComponent(file, "");
    return file;
}

std::optional<std::filesystem::path> StagedFileOfTarget(const std::filesystem::path& programFolder,
                                                        std::string_view target) {
    if (IsInPlaceTarget(target)) return std::nullopt;
    std::string staging = programFolder.native();
    AppendComponent(staging, "update");
    return JoinInside(std::move(staging), target);
}

std::optional<std::filesystem::path> InPlaceFileOfTarget(const std::filesystem::path& programFolder,
                                                         std::string_view target) {
    if (!IsInPlaceTarget(target)) return std::nullopt;
    return JoinInside(programFolder.native(), target.substr(1));
}

bool LeadsThroughSymlink(const std::filesystem::path& base, const std::filesystem::path& file) {
    // The components of `file` past those it shares with `base` are what
    // file.lexically_relative(base) gives, walked in place: building that path cost more
    // than all the checks, on every row.
    if (file.is_absolute() != base.is_absolute()) return true;
    const auto [below, baseLeft] = std::mismatch(file.begin(), file.end(), base.begin(), base.end(),
                                                 [](const auto& a, const auto& b) { return a.native() == b.native(); });
    // What is left of the base must come to nothing; ".." steps back over a name.
    int namesLeft = 0;
    for (auto it = baseLeft; it != base.end(); ++it) {
        const std::string& name = it->native();
        if (name == "..") {
            --namesLeft;
        } else if (!name.empty() && name != ".") {
            ++namesLeft;
        }
    }
    if (namesLeft != 0 || below == file.end()) return true;
    std::string current = base.native();
    for (auto it = below; it != file.end(); ++it) {
        // Not below base, or a way the checks below would not follow as the system does.
        const std::string& name = it->native();
        if (name.empty() || name == "." || name == "..") return true;
        AppendComponent(current, name);
        struct stat entry;
        if (::lstat(current.c_str(), &entry) != 0) {
            // Nothing exists from here on, so nothing further can be a link.
            return !(errno == ENOENT || errno == ENOTDIR);
        }
        if (S_ISLNK(entry.st_mode)) return true;
    }
    return false;
}

std::optional<std::filesystem::path> DownloadFileOfTarget(platform::NameResolver& names, std::string_view target) {
    const std::filesystem::path& programFolder = names.Base();
    const std::optional<std::filesystem::path> file =
        IsInPlaceTarget(target) ? InPlaceFileOfTarget(programFolder, target) : StagedFileOfTarget(programFolder, target);
    if (!file) return std::nullopt;
    // The link test looks at the names that will be opened, not at their spelling in the list.
    std::filesystem::path resolved = names.Resolve(*file);
    if (LeadsThroughSymlink(programFolder, resolved)) return std::nullopt;
    return resolved;
}

}  // namespace updater
