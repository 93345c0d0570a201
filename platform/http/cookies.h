#pragma once
// The cookies that answers set, kept in memory per host for the life of the process
// and sent back with every later request to that host. Paths and domains are not
// looked at: the one update server is the only site this client talks to. What a
// server can make the store hold is bounded by the minimums that RFC 6265 section 6.1
// asks of a client; a cookie beyond them is dropped, never one already stored.

#include <chrono>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/message.h"

namespace platform::http {

class CookieStore {
public:
    static constexpr size_t kMaxCookieSize = 4096;  // bytes of a Set-Cookie value: name, value and attributes
    static constexpr size_t kMaxPerHost = 50;
    static constexpr size_t kMaxCookies = 3000;

    using Time = std::chrono::sys_seconds;

    // Takes every Set-Cookie and Set-Cookie2 header of an answer from `host` at `now`.
    // A cookie whose expiry has passed, or whose Max-Age is 0 or less, deletes the
    // stored one of its name.
    void Take(const std::string& host, const Headers& headers, Time now);
    // "name=value; name2=value2" for `host` at `now`, in the order first set; empty for none.
    std::string HeaderValue(const std::string& host, Time now) const;

private:
    struct Cookie {
        std::string name;
        std::string value;
        std::optional<Time> expiry;  // none: kept for the life of the process
    };
    // In the order first set, which is the order they are sent in; at most
    // kMaxPerHost, so a name is looked up by walking them.
    using Jar = std::vector<Cookie>;

    // `key`: the host as the store knows it.
    void Set(const std::string& key, std::string_view setCookie, Time now);
    // Whether a new cookie for `key` would pass a bound.
    bool IsFull(const std::string& key) const;
    // Drops every cookie that has run out by `now`, when one may have.
    void Sweep(Time now);

    std::map<std::string, Jar> byHost_;
    size_t count_ = 0;
    // No stored cookie runs out before this; none: no stored cookie runs out at all.
    std::optional<Time> nextExpiry_;
};

// A cookie date as RFC 6265 section 5.1.1 reads it; none when it is not one.
std::optional<CookieStore::Time> ParseCookieDate(std::string_view text);

}  // namespace platform::http
