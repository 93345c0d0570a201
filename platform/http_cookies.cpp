/*
 * Keeps cookie name and value pairs per lowercased host, in the order first set, and joins them
 * back into a Cookie header value. Everything after the first ';' is dropped, so nothing here
 * expires or is bounded.
 */
#include "platform/http_cookies.h"

#include <algorithm>

namespace platform::http {

namespace {

// Lowercases only ASCII A to Z; every other byte is kept as it is.
std::string Key(const std::string& host) {
    std::string key = host;
    std::transform(key.begin(), key.end(), key.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; });
    return key;
}

// Strips spaces and tabs only; an all-blank string gives empty.
std::string Trimmed(const std::string& s) {
    const size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

}  // namespace

void CookieStore::Take(const std::string& host, const Headers& headers) {
    for (const char* header : {"Set-Cookie", "Set-Cookie2"}) {
        for (const std::string& value : headers.All(header)) {
            const std::string pair = value.substr(0, value.find(';'));
            const size_t eq = pair.find('=');
            if (eq == std::string::npos) continue;
            std::string name = Trimmed(pair.substr(0, eq));
            if (name.empty()) continue;
            // The jar is created only after a non-empty name is found, so a host whose headers
            // hold no usable cookie gets no entry.
            auto& cookies = byHost_[Key(host)];
            auto known = std::find_if(cookies.begin(), cookies.end(), [&](const auto& c) { return c.first == name; });
            // A repeated name replaces the value in place, keeping its first position in the send
            // order.
            if (known != cookies.end())
                known->second = Trimmed(pair.substr(eq + 1));
            else
                cookies.emplace_back(std::move(name), Trimmed(pair.substr(eq + 1)));
        }
    }
}

std::string CookieStore::HeaderValue(const std::string& host) const {
    const auto found = byHost_.find(Key(host));
    if (found == byHost_.end()) return {};
    std::string value;
    for (const auto& [name, cookie] : found->second) {
        if (!value.empty()) value += "; ";
        value += name + "=" + cookie;
    }
    return value;
}

}  // namespace platform::http
