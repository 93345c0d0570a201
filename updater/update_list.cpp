#include "updater/update_list.h"

#include <charconv>
#include <deque>
#include <optional>
#include <unordered_map>

#include "platform/ascii_text.h"
#include "platform/codepage.h"
#include "platform/name_case.h"

namespace updater {

namespace {

bool IsAscii(std::string_view text) {
    for (char ch : text)
        if (static_cast<unsigned char>(ch) >= 0x80) return false;
    return true;
}

// Names meet through a key that ignores ASCII letter case. An ASCII name is its own
// key, so the usual list of plain file names costs no conversion. Any other name is
// decoded and case-folded as a whole: folding characters rather than bytes reaches
// the double-byte letters of the code page (full-width Latin, Greek, Cyrillic) and
// can never touch a trail byte that happens to be an ASCII letter. Folding leaves no
// ASCII capital, so the two kinds of key compare alike; bytes that are no character
// decode to private-use characters, which have no case.
struct KeyHash {
    size_t operator()(std::string_view key) const {
        size_t hash = 14695981039346656037ull;
        for (char ch : key) hash = (hash ^ static_cast<unsigned char>(platform::AsciiLower(ch))) * 1099511628211ull;
        return hash;
    }
};

struct KeyEqual {
    bool operator()(std::string_view a, std::string_view b) const { return platform::EqualsNoCase(a, b); }
};

// The target of the first line of each name. Later lines never replace an entry.
class TargetsByName {
public:
    // The target of the first line that had `name`: `target` when this is that line.
    std::string_view Take(std::string_view name, std::string_view target) {
        if (IsAscii(name)) return map_.try_emplace(name, target).first->second;
        // Decoding always gives UTF-8, so every name has a key.
        std::string key = *platform::CaseKey(platform::Cp936ToUtf8(name));
        if (const auto found = map_.find(key); found != map_.end()) return found->second;
        // Held for the map's lifetime; a deque never moves what it holds.
        folded_.push_back(std::move(key));
        return map_.emplace(folded_.back(), target).first->second;
    }

private:
    std::unordered_map<std::string_view, std::string_view, KeyHash, KeyEqual> map_;
    std::deque<std::string> folded_;
};

}  // namespace

std::string UpdateListRow::DownloadNameUtf8() const { return platform::Cp936ToUtf8(downloadName); }

std::string UpdateListRow::TargetUtf8() const { return platform::Cp936ToUtf8(target); }

int32_t ServerSizeOf(const std::string& text) {
    int32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

LineReader::LineReader(std::string_view bytes) : bytes_(bytes.substr(0, bytes.find('\0'))) {}

bool LineReader::Next(std::string_view& line) {
    if (pos_ >= bytes_.size()) return false;
    const size_t end = bytes_.find_first_of("\r\n", pos_);
    if (end == std::string_view::npos) {
        line = bytes_.substr(pos_);
        pos_ = bytes_.size();
        return true;
    }
    line = bytes_.substr(pos_, end - pos_);
    pos_ = end + 1;
    if (bytes_[end] == '\r' && pos_ < bytes_.size() && bytes_[pos_] == '\n') ++pos_;
    return true;
}

std::vector<std::string_view> ListLines(std::string_view bytes) {
    std::vector<std::string_view> lines;
    LineReader reader(bytes);
    for (std::string_view line; reader.Next(line);) lines.push_back(line);
    return lines;
}

UpdateList ParseUpdateList(std::string_view bytes, std::string_view mainTarget, const ListBounds& bounds) {
    UpdateList list;
    LineReader reader(bytes);
    TargetsByName targets;
    // Rows of lines without "=": their target is that of the first line that begins
    // with "=", which may come after them, so they get it at the end.
    std::vector<size_t> unnamed;
    std::optional<std::string_view> unnamedTarget;
    size_t held = 0;
    for (std::string_view line; reader.Next(line);) {
        if (list.rows.size() == bounds.rows) {
            list.cut = true;
            break;
        }
        const size_t eq = line.find('=');
        // "=" (0x3D) is never a trail byte of code page 936, so a byte search is safe.
        const std::string_view name = eq == std::string_view::npos ? std::string_view() : line.substr(0, eq);
        std::string_view target;
        if (eq != std::string_view::npos)
            target = targets.Take(name, line.substr(eq + 1));
        else if (!list.rows.empty() && unnamedTarget)
            target = *unnamedTarget;
        const UpdateListRow row = list.rows.empty() ? UpdateListRow{line, mainTarget} : UpdateListRow{name, target};
        const size_t rowBytes = row.downloadName.size() + row.target.size();
        // The first line that begins with "=" names the target of the rows without one
        // before it too.
        const bool lendsTarget = eq == 0 && !unnamedTarget;
        const size_t lent = lendsTarget ? unnamed.size() * target.size() : 0;
        if (rowBytes > bounds.rowBytes || held + rowBytes + lent > bounds.bytes) {
            list.cut = true;
            break;
        }
        held += rowBytes + lent;
        if (lendsTarget) unnamedTarget = target;
        if (eq == std::string_view::npos && !list.rows.empty() && !unnamedTarget) unnamed.push_back(list.rows.size());
        list.rows.push_back(row);
    }
    for (size_t row : unnamed) list.rows[row].target = unnamedTarget.value_or(std::string_view());
    return list;
}

}  // namespace updater
