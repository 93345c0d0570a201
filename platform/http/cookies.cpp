/*
 * Keeps the cookies of answers per lowercased host and rebuilds the Cookie header value from them.
 * Take hands each Set-Cookie and Set-Cookie2 value to Set. Set reads the name=value pair and the
 * Max-Age and Expires attributes (dates through ParseCookieDate), then deletes, updates or appends
 * the cookie. count_ must equal the number of cookies across all jars, and nextExpiry_ never comes
 * after the earliest stored expiry; Set keeps both current, and Sweep, run only when a bound is
 * met, rebuilds them. HeaderValue reads a jar without changing it and skips cookies that have
 * already run out.
 */
#include "platform/http/cookies.h"

#include <algorithm>
#include <array>
#include <iterator>

#include "platform/ascii_text.h"

namespace platform::http {

namespace {

// Cookies live no longer than the process, so any Max-Age beyond this is as good as forever.
constexpr int64_t kLongestMaxAge = 1'000'000'000;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Max-Age as RFC 6265 section 5.2.2 reads it: an optional "-" and digits; none otherwise.
std::optional<int64_t> ParseMaxAge(std::string_view text) {
    // Clamped at every digit, so no run of digits can overflow: "99999999999" gives
    // kLongestMaxAge, "-30" gives -30, and "", "-" or "+5" give none.
    const bool negative = text.starts_with('-');
    if (negative) text.remove_prefix(1);
    if (text.empty() || !std::all_of(text.begin(), text.end(), IsDigit)) return std::nullopt;
    int64_t seconds = 0;
    for (char c : text) seconds = std::min(seconds * 10 + (c - '0'), kLongestMaxAge);
    return negative ? -seconds : seconds;
}

size_t DigitCount(std::string_view s) {
    return static_cast<size_t>(std::find_if_not(s.begin(), s.end(), IsDigit) - s.begin());
}

// The digits a date token begins with, at least `least` and at most `most` of them;
// -1 when the token does not begin so. What follows them is not looked at.
int LeadingNumber(std::string_view token, size_t least, size_t most) {
    // More digits than `most` fail outright rather than being cut: with most 2, "2015" gives -1,
    // not 20, which is what lets a four-digit year pass by the day-of-month test in
    // ParseCookieDate.
    const size_t n = DigitCount(token);
    if (n < least || n > most) return -1;
    int value = 0;
    for (size_t i = 0; i < n; ++i) value = value * 10 + (token[i] - '0');
    return value;
}

// "h:m:s", one or two digits each, at the start of a date token.
std::optional<std::array<int, 3>> ParseTime(std::string_view token) {
    // Each part takes its digits and then, except after the third, must meet a ':'; whatever
    // follows the seconds is left unread, so "7:5:3" gives {7, 5, 3}.
    std::array<int, 3> hms{};
    for (size_t part = 0; part < 3; ++part) {
        hms[part] = LeadingNumber(token, 1, 2);
        if (hms[part] < 0) return std::nullopt;
        token.remove_prefix(DigitCount(token));
        if (part == 2) break;
        if (!token.starts_with(':')) return std::nullopt;
        token.remove_prefix(1);
    }
    return hms;
}

bool IsDateDelimiter(unsigned char c) {
    return c == 0x09 || (c >= 0x20 && c <= 0x2F) || (c >= 0x3B && c <= 0x40) || (c >= 0x5B && c <= 0x60) ||
           (c >= 0x7B && c <= 0x7E);
}

}  // namespace

std::optional<CookieStore::Time> ParseCookieDate(std::string_view text) {
    std::optional<std::array<int, 3>> time;
    int dayOfMonth = -1;
    int month = -1;
    int year = -1;
    // Each token is offered in turn to the time, the day of month, the month and the year, and
    // each takes only the first token that fits it. For "Wed, 21 Oct 2015 07:28:00 GMT": "Wed" and
    // "GMT" fit none, "21" fails as a time and becomes the day, "Oct" gives month 10, "2015" has
    // too many digits for a day and becomes the year, and "07:28:00" becomes the time.
    for (size_t i = 0; i < text.size();) {
        while (i < text.size() && IsDateDelimiter(static_cast<unsigned char>(text[i]))) ++i;
        size_t end = i;
        while (end < text.size() && !IsDateDelimiter(static_cast<unsigned char>(text[end]))) ++end;
        const std::string_view token = text.substr(i, end - i);
        i = end;
        if (token.empty()) continue;

        // When ParseTime fails the assignment leaves time empty again, so later tokens are still
        // tried as the time.
        if (!time && (time = ParseTime(token))) continue;
        if (dayOfMonth < 0) {
            dayOfMonth = LeadingNumber(token, 1, 2);
            if (dayOfMonth >= 0) continue;
        }
        if (month < 0 && token.size() >= 3) {
            static constexpr std::string_view kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                           "jul", "aug", "sep", "oct", "nov", "dec"};
            for (int m = 0; m < 12; ++m)
                if (EqualsNoCase(token.substr(0, 3), kMonths[m])) month = m + 1;
            if (month > 0) continue;
        }
        if (year < 0) {
            year = LeadingNumber(token, 2, 4);
            if (year >= 0) continue;
        }
    }
    // Two-digit years: 70 to 99 become 1970 to 1999, 0 to 69 become 2000 to 2069; a year never
    // found stays -1 and fails the check below.
    if (year >= 70 && year <= 99) year += 1900;
    if (year >= 0 && year <= 69) year += 2000;
    if (!time || dayOfMonth < 1 || dayOfMonth > 31 || month < 1 || year < 1601 || (*time)[0] > 23 ||
        (*time)[1] > 59 || (*time)[2] > 59)
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                                           std::chrono::day(static_cast<unsigned>(dayOfMonth))};
    // The checks above allow day 31 in any month; date.ok() rejects days the calendar lacks, such
    // as 31 April or 29 February outside a leap year.
    if (!date.ok()) return std::nullopt;
    return std::chrono::sys_days(date) + std::chrono::hours((*time)[0]) + std::chrono::minutes((*time)[1]) +
           std::chrono::seconds((*time)[2]);
}

void CookieStore::Take(const std::string& host, const Headers& headers, Time now) {
    // Lowercased here and in HeaderValue, so hosts differing only in case share one jar.
    const std::string key = AsciiLower(host);
    // Values are handled in header order, all Set-Cookie before any Set-Cookie2, so a later value
    // for a name replaces an earlier one.
    for (const char* header : {"Set-Cookie", "Set-Cookie2"})
        for (const std::string_view value : headers.All(header)) Set(key, value, now);
}

void CookieStore::Set(const std::string& key, std::string_view setCookie, Time now) {
    // The bound covers the whole value, attributes included; an oversized one is dropped without
    // touching a stored cookie of its name.
    if (setCookie.size() > kMaxCookieSize) return;
    const size_t semicolon = std::min(setCookie.find(';'), setCookie.size());
    const std::string_view pair = setCookie.substr(0, semicolon);
    const size_t eq = pair.find('=');
    if (eq == std::string_view::npos) return;
    const std::string name(Trim(pair.substr(0, eq)));
    const std::string value(Trim(pair.substr(eq + 1)));
    // Whatever is stored goes out in a Cookie header line of a later request.
    if (name.empty() || !FitsInARequestLine(name) || !FitsInARequestLine(value)) return;

    std::optional<int64_t> maxAge;
    std::optional<Time> expires;
    // `rest` starts at the ';' before each attribute, hence the one-byte drop; an attribute
    // without '=' gets empty text. A later Max-Age or Expires replaces an earlier one only when it
    // parses.
    for (std::string_view rest = setCookie.substr(semicolon); !rest.empty();) {
        rest.remove_prefix(1);
        const std::string_view attribute = rest.substr(0, rest.find(';'));
        rest.remove_prefix(attribute.size());
        const size_t attributeEq = std::min(attribute.find('='), attribute.size());
        const std::string_view key = Trim(attribute.substr(0, attributeEq));
        const std::string_view text = Trim(attribute.substr(std::min(attributeEq + 1, attribute.size())));
        if (EqualsNoCase(key, "Max-Age")) {
            if (const auto seconds = ParseMaxAge(text)) maxAge = seconds;
        } else if (EqualsNoCase(key, "Expires")) {
            if (const auto date = ParseCookieDate(text)) expires = date;
        }
    }
    // Max-Age wins over Expires, whichever comes first.
    const std::optional<Time> expiry = maxAge ? now + std::chrono::seconds(*maxAge) : expires;

    const auto jar = byHost_.find(key);
    Jar::iterator known;
    // `known` is assigned inside the condition and is only read when isKnown holds.
    const bool isKnown = jar != byHost_.end() &&
                         (known = std::find_if(jar->second.begin(), jar->second.end(), [&name](const Cookie& c) {
                              return c.name == name;
                          })) != jar->second.end();
    // A cookie already run out is never stored: it only removes a known one of its name, and an
    // emptied jar is erased so byHost_ holds no empty jars.
    if (expiry && *expiry <= now) {
        if (isKnown) {
            jar->second.erase(known);
            --count_;
            if (jar->second.empty()) byHost_.erase(jar);
        }
        return;
    }
    if (isKnown) {
        // Updating in place keeps the cookie's place in the send order and needs no room under the
        // bounds.
        known->value = value;
        known->expiry = expiry;
    } else {
        // Only a new cookie gets here: Sweep may free room, and if the store is still full the
        // cookie is dropped and no stored one is evicted.
        if (IsFull(key)) Sweep(now);
        if (IsFull(key)) return;
        byHost_[key].push_back(Cookie{name, value, expiry});
        ++count_;
    }
    // nextExpiry_ only moves earlier here; when an update gives a known cookie a later expiry it
    // may stay before every stored expiry, which Sweep tolerates because it recomputes the exact
    // minimum.
    if (expiry && (!nextExpiry_ || *expiry < *nextExpiry_)) nextExpiry_ = expiry;
}

bool CookieStore::IsFull(const std::string& key) const {
    // Either bound, the total or this host's jar, blocks a new cookie.
    if (count_ >= kMaxCookies) return true;
    const auto jar = byHost_.find(key);
    return jar != byHost_.end() && jar->second.size() >= kMaxPerHost;
}

// After a sweep every cookie left lasts beyond `now`, and expiries are whole seconds:
// however many new cookies meet a full store, the next sweep that finds work is a
// second away at the earliest, and until then the guard keeps each one from walking
// the store.
void CookieStore::Sweep(Time now) {
    // Nothing can have run out before nextExpiry_, so the walk is skipped until then.
    if (!nextExpiry_ || *nextExpiry_ > now) return;
    // Rebuilt from the survivors below, so afterwards it is the exact earliest expiry, or none
    // when no survivor has one.
    nextExpiry_.reset();
    for (auto host = byHost_.begin(); host != byHost_.end();) {
        // erase_if returns how many cookies it removed, which keeps count_ equal to the number
        // held.
        count_ -= std::erase_if(host->second, [now](const Cookie& c) { return c.expiry && *c.expiry <= now; });
        for (const Cookie& c : host->second)
            if (c.expiry && (!nextExpiry_ || *c.expiry < *nextExpiry_)) nextExpiry_ = c.expiry;
        host = host->second.empty() ? byHost_.erase(host) : std::next(host);
    }
}

std::string CookieStore::HeaderValue(const std::string& host, Time now) const {
    const auto found = byHost_.find(AsciiLower(host));
    if (found == byHost_.end()) return {};
    std::string value;
    for (const Cookie& c : found->second) {
        // Cookies that have run out are skipped but stay stored, as this method is const; a later
        // Sweep or Set removes them.
        if (c.expiry && *c.expiry <= now) continue;
        if (!value.empty()) value += "; ";
        value += c.name + "=" + c.value;
    }
    return value;
}

}  // namespace platform::http
