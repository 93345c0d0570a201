#include "updater/update_list.h"

#include <unordered_map>

#include "platform/codepage.h"
#include "platform/name_case.h"

namespace updater {

namespace {

// The key under which list names meet: their decoded text case-folded. Within code
// page 936 upper-casing, lower-casing and folding make the same names meet; bytes
// that are no character decode to private-use characters, which have no case.
// Decoding always gives UTF-8, so every name has a key.
std::string ListCaseKey(std::string_view name) { return *platform::CaseKey(platform::Cp936ToUtf8(name)); }

struct NameAndTarget {
    std::string_view name;
    std::string_view target;
    bool hasEquals;
};

// "=" (0x3D) is never a trail byte of code page 936, so a byte search is safe.
NameAndTarget SplitAtEquals(std::string_view line) {
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) return {{}, {}, false};
    return {line.substr(0, eq), line.substr(eq + 1), true};
}

}  // namespace

std::string UpdateListRow::DownloadNameUtf8() const { return platform::Cp936ToUtf8(downloadName); }

std::string UpdateListRow::TargetUtf8() const { return platform::Cp936ToUtf8(target); }

std::vector<std::string_view> ListLines(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < bytes.size()) {
        const size_t end = bytes.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back(bytes.substr(pos));
            break;
        }
        lines.push_back(bytes.substr(pos, end - pos));
        pos = end + 1;
        if (bytes[end] == '\r' && pos < bytes.size() && bytes[pos] == '\n') ++pos;
    }
    return lines;
}

std::vector<UpdateListRow> ParseUpdateList(std::string_view bytes, std::string_view mainTarget) {
    const std::vector<std::string_view> lines = ListLines(bytes);

    // The first line of each name wins, so later lines never replace an entry.
    std::unordered_map<std::string, std::string_view> targetOfName;
    targetOfName.reserve(lines.size());
    for (std::string_view line : lines) {
        const NameAndTarget parts = SplitAtEquals(line);
        if (parts.hasEquals) targetOfName.try_emplace(ListCaseKey(parts.name), parts.target);
    }

    std::vector<UpdateListRow> rows;
    if (lines.empty()) return rows;
    rows.reserve(lines.size());
    rows.push_back({std::string(lines[0]), std::string(mainTarget)});
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::string_view name = SplitAtEquals(lines[i]).name;
        const auto found = targetOfName.find(ListCaseKey(name));
        rows.push_back({std::string(name), found == targetOfName.end() ? std::string() : std::string(found->second)});
    }
    return rows;
}

}  // namespace updater
