#include "platform/name_case.h"

#include <QString>
#include <QStringDecoder>

#include <utility>
#include <vector>

#include "platform/ascii_text.h"

namespace platform {

std::optional<std::string> CaseKey(std::string_view utf8) {
    // Folding leaves nothing of ASCII changed but its capitals, and the names of an
    // update list are mostly ASCII: a decode and a fold for each would cost more than
    // the rest of a resolved name.
    if (IsAscii(utf8)) return AsciiLower(std::string(utf8));
    // A byte-order mark at the start is part of the name, not something to drop.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(QByteArrayView(utf8.data(), static_cast<qsizetype>(utf8.size())));
    if (decoder.hasError()) return std::nullopt;
    return text.toCaseFolded().toStdString();
}

void NameResolver::Listing::Add(const std::string& name) {
    // A file written over is reported as created again: its key is there already, and
    // folding the name anew for every such row would cost more than the lookup.
    if (!names.insert(name).second) return;
    if (std::optional<std::string> key = CaseKey(name)) sameKey[std::move(*key)].insert(name);
}

void NameResolver::Listing::Remove(const std::string& name) {
    names.erase(name);
    const std::optional<std::string> key = CaseKey(name);
    if (!key) return;
    const auto found = sameKey.find(*key);
    if (found == sameKey.end()) return;
    found->second.erase(name);
    if (found->second.empty()) sameKey.erase(found);
}

namespace {

// The base as a prefix of the paths below it: without a trailing separator, so that
// the root folder is the empty prefix.
std::string Prefix(const std::filesystem::path& base) {
    std::string text = base.native();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

std::pair<std::string, std::string> FolderAndName(const std::filesystem::path& path) {
    const std::string& text = path.native();
    const size_t slash = text.rfind('/');
    if (slash == std::string::npos) return {std::string(), text};
    return {text.substr(0, slash), text.substr(slash + 1)};
}

}  // namespace

NameResolver::NameResolver(std::filesystem::path base) : base_(std::move(base)) {}

NameResolver::Listing& NameResolver::ListingOf(const std::string& folder) {
    const auto [found, inserted] = listings_.try_emplace(folder);
    if (inserted) {
        std::error_code error;
        // A folder that cannot be listed has no entries to find; names stay as given.
        const std::filesystem::path listed = folder.empty() ? std::filesystem::path("/") : std::filesystem::path(folder);
        for (std::filesystem::directory_iterator it(listed, error), end; !error && it != end; it.increment(error))
            found->second.Add(it->path().filename().native());
    }
    return found->second;
}

std::string NameResolver::ResolveComponent(const std::string& folder, const std::string& name) {
    const Listing& listing = ListingOf(folder);
    if (listing.names.contains(name)) return name;
    const std::optional<std::string> key = CaseKey(name);
    if (!key) return name;
    const auto found = listing.sameKey.find(*key);
    return found == listing.sameKey.end() ? name : *found->second.begin();
}

std::filesystem::path NameResolver::Resolve(const std::filesystem::path& path) {
    const std::string prefix = Prefix(base_);
    const std::string& text = path.native();
    if (text.size() <= prefix.size() || text.compare(0, prefix.size(), prefix) != 0 || text[prefix.size()] != '/')
        return path;

    // Built in place as the components resolve: `resolved` is the folder the next one
    // is looked up in, and `starts` where each resolved name begins, for a "..".
    std::string resolved = prefix;
    std::vector<size_t> starts;
    size_t pos = prefix.size() + 1;
    bool trailingSeparator = false;
    while (pos <= text.size()) {
        size_t end = text.find('/', pos);
        if (end == std::string::npos) end = text.size();
        const std::string part = text.substr(pos, end - pos);
        trailingSeparator = part.empty() && end == text.size();
        if (part == "..") {
            if (starts.empty()) return path;
            resolved.resize(starts.back());
            starts.pop_back();
        } else if (!part.empty() && part != ".") {
            std::string name = ResolveComponent(resolved, part);
            starts.push_back(resolved.size());
            (resolved += '/') += name;
        }
        pos = end + 1;
    }

    if (starts.empty()) {
        // The base itself.
        if (prefix.empty()) return "/";
        return trailingSeparator ? prefix + '/' : prefix;
    }
    if (trailingSeparator) resolved += '/';
    return resolved;
}

void NameResolver::Created(const std::filesystem::path& path) {
    const auto [folder, name] = FolderAndName(path);
    const auto found = listings_.find(folder);
    if (found != listings_.end()) found->second.Add(name);
}

void NameResolver::Removed(const std::filesystem::path& path) {
    const auto [folder, name] = FolderAndName(path);
    const auto found = listings_.find(folder);
    if (found != listings_.end()) found->second.Remove(name);
}

}  // namespace platform
