#include "updater/file_size.h"

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/tform1.h"

namespace updater {

namespace {

// The path made absolute with "." and ".." resolved by text, like the system's full
// path name; empty when it names no entry (a trailing separator, the root) or the
// current folder is unknown.
std::string EntryPath(const std::filesystem::path& path) {
    std::string text = path.native();
    if (text.empty()) return {};
    if (text.front() != '/') {
        std::error_code error;
        const std::filesystem::path current = std::filesystem::current_path(error);
        if (error) return {};
        text = current.native() + '/' + text;
    }
    if (text.back() == '/') return {};

    std::vector<std::string_view> kept;
    const std::string_view all = text;
    size_t pos = 0;
    while (pos <= all.size()) {
        size_t end = all.find('/', pos);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view part = all.substr(pos, end - pos);
        if (part == "..") {
            if (!kept.empty()) kept.pop_back();
        } else if (!part.empty() && part != ".") {
            kept.push_back(part);
        }
        pos = end + 1;
    }
    std::string entry;
    for (std::string_view part : kept) (entry += '/') += part;
    return entry;
}

// What the system says of the entry the path names; nothing when it names none.
std::optional<struct stat> LookUpEntry(const std::filesystem::path& path) noexcept {
    try {
        const std::string entry = EntryPath(path);
        struct stat info;
        if (entry.empty() || ::stat(entry.c_str(), &info) != 0) return std::nullopt;
        return info;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace

int32_t FileSizeEx(const std::filesystem::path& path) noexcept {
    const std::optional<struct stat> info = LookUpEntry(path);
    if (!info) return -1;
    if (!S_ISREG(info->st_mode)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(info->st_size)));
}

int64_t PlainFileSize(const std::filesystem::path& path) noexcept {
    const std::optional<struct stat> info = LookUpEntry(path);
    return info && S_ISREG(info->st_mode) ? static_cast<int64_t>(info->st_size) : -1;
}

}  // namespace updater

int32_t Tform1::GetFileSizeEX(const std::string& path) { return updater::FileSizeEx(std::filesystem::path(path)); }
