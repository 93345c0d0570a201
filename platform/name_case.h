#pragma once
// File names in any letter case. The update lists and the product were written for a
// platform that finds a file whatever the letter case of its name; here an entry is
// found by its exact bytes, so every lookup of a name under the program folder goes
// through NameResolver, which finds the entry the product's platform would open.

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace platform {

// The key under which names that differ only in letter case meet: the text
// case-folded as Unicode folds it. Folding characters rather than bytes reaches the
// double-byte letters of code page 936 (full-width Latin, Greek, Cyrillic) and never
// touches a trail byte that happens to be an ASCII letter. nullopt for bytes that
// are not UTF-8: such a name has no letters to fold and meets only itself.
std::optional<std::string> CaseKey(std::string_view utf8);

// Resolves paths below one base folder, component by component: the entry of
// exactly that name when there is one; else the entry equal to it by CaseKey, the
// first in byte order when several are; else the name as given, so that a new file
// keeps the spelling it was asked for. "." and ".." are resolved by text first, as
// the product's platform does; a path that leaves the base, or is not below it,
// comes back as it was.
//
// Each folder is listed once, on its first lookup, and the listing is kept: a
// resolver lives for one step, and what the step itself creates it reports through
// Created(), so that a later row finds it.
class NameResolver {
public:
    explicit NameResolver(std::filesystem::path base);

    const std::filesystem::path& Base() const { return base_; }

    // `path` is the base followed by the components to resolve. A trailing separator
    // stays, so that a path naming no entry goes on naming none.
    std::filesystem::path Resolve(const std::filesystem::path& path);

    // The updater has just made `path` (a resolved path) exist, or removed it.
    void Created(const std::filesystem::path& path);
    void Removed(const std::filesystem::path& path);

private:
    struct Listing {
        std::unordered_set<std::string> names;
        // Case key -> the names with that key, in byte order.
        std::unordered_map<std::string, std::set<std::string>> sameKey;

        void Add(const std::string& name);
        void Remove(const std::string& name);
    };

    Listing& ListingOf(const std::string& folder);
    std::string ResolveComponent(const std::string& folder, const std::string& name);

    std::filesystem::path base_;
    std::unordered_map<std::string, Listing> listings_;
};

}  // namespace platform
