/*
 * Turns an address into a request head and reads an answer's status line, headers and body
 * framing, all as functions over strings. ParseAddress splits host, port and target and passes the
 * target through WireTarget; BuildRequest writes the head from that Address and a cookie string.
 * On the answer side StatusCode, Headers, ParseContentLength and HasToken feed BodyFramingOf,
 * IsRedirect and KeepsConnectionOpen. ResolveLocation turns a Location into a new address string.
 * The only state is the field list inside Headers.
 */
#include "platform/http/message.h"

#include <algorithm>
#include <charconv>

#include "platform/ascii_text.h"
#include "platform/codepage.h"
#include "platform/http/client.h"

namespace platform::http {

namespace {

bool IsDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// RFC 3986 scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
bool HasScheme(std::string_view location) {
    // The colon needs at least one byte before it and every such byte must fit the scheme grammar,
    // so "a/b:c" is no scheme: '/' fails the test.
    const size_t colon = location.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    if (!IsAsciiLetter(location[0])) return false;
    return std::all_of(location.begin() + 1, location.begin() + static_cast<std::ptrdiff_t>(colon), [&](char c) {
        return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

// RFC 3986 section 5.2.4: "." and ".." segments applied to the path they stand in.
std::string RemoveDotSegments(std::string_view path) {
    std::string out;
    const auto dropLastSegment = [&out] {
        // Without a slash the whole output is cleared.
        const size_t slash = out.rfind('/');
        out.erase(slash == std::string::npos ? 0 : slash);
    };
    // Trace of "/a/b/../c/./d": "/a" and "/b" are copied, "/../" drops "/b" and leaves "/c/./d",
    // "/c" is copied, "/./" leaves "/d", giving "/a/c/d".
    while (!path.empty()) {
        if (path.starts_with("../")) {
            path.remove_prefix(3);
        } else if (path.starts_with("./") || path.starts_with("/./")) {
            path.remove_prefix(2);
        } else if (path == "/.") {
            path = "/";
        } else if (path.starts_with("/../")) {
            path.remove_prefix(3);
            dropLastSegment();
        } else if (path == "/..") {
            path = "/";
            dropLastSegment();
        } else if (path == "." || path == "..") {
            path = {};
        } else {
            // The search starts at 1 so that a leading '/' is copied together with the segment
            // after it.
            const size_t end = std::min(path.find('/', 1), path.size());
            out.append(path.substr(0, end));
            path.remove_prefix(end);
        }
    }
    return out;
}

}  // namespace

bool FitsInARequestLine(std::string_view bytes) {
    // One pass with the three bytes spelled out: find_first_of() searches the set anew
    // for every byte, which every request paid over its whole address.
    return std::none_of(bytes.begin(), bytes.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; });
}

Address ParseAddress(std::string_view address) {
    // The scheme is matched without regard to case, and the CR, LF and NUL check covers the whole
    // address before it is split.
    constexpr std::string_view kScheme = "http://";
    if (address.size() < kScheme.size() || !EqualsNoCase(address.substr(0, kScheme.size()), kScheme))
        throw HttpError("Only http addresses can be requested.");
    if (!FitsInARequestLine(address)) throw HttpError("Line break or NUL in address.");
    std::string_view rest = address.substr(kScheme.size());
    // The fragment goes first, so a '/' or ':' inside it cannot change the host or port.
    rest = rest.substr(0, rest.find('#'));
    const size_t slash = rest.find('/');
    const std::string_view authority = rest.substr(0, slash);
    const std::string_view target = slash == std::string_view::npos ? std::string_view("/") : rest.substr(slash);

    Address result;
    // The last ':' of the authority separates the port; without one the whole authority is the
    // host and the port stays 80.
    const size_t colon = authority.rfind(':');
    result.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) {
        const std::string_view port = authority.substr(colon + 1);
        int value = 0;
        // At most five digits keep from_chars within int; anything else leaves value 0, so "host:"
        // or "host:x" throws just as "host:70000" does.
        if (IsDigits(port) && port.size() <= 5) std::from_chars(port.data(), port.data() + port.size(), value);
        if (value < 1 || value > 65535) throw HttpError("Invalid port in address.");
        result.port = value;
    }
    if (result.host.empty()) throw HttpError("No host in address.");
    result.target = WireTarget(target);
    return result;
}

std::string WireTarget(std::string_view target) {
    target = target.substr(0, target.find('#'));
    std::string out;
    out.reserve(target.size());
    for (size_t i = 0; i < target.size(); ++i) {
        const char c = target[i];
        // A lead byte that is the final byte has no trail to pair with and takes the single-byte
        // path.
        if (IsCp936LeadByte(static_cast<unsigned char>(c)) && i + 1 < target.size()) {
            // Both bytes of a double-byte character go out untouched, a 0x5C trail byte included.
            out += c;
            out += target[++i];
        } else {
            out += c == '\\' ? '/' : c;
        }
    }
    return out;
}

std::string HostHeaderValue(const std::string& host, int port) {
    return port == 80 ? host : host + ":" + std::to_string(port);
}

std::string BuildRequest(std::string_view method, const Address& address, const std::string& cookies) {
    std::string request;
    // The target goes in as stored in the Address, which ParseAddress fills through WireTarget.
    request.append(method).append(" ").append(address.target).append(" HTTP/1.1\r\n");
    request += "Content-Type: text/html\r\n";
    request += "Host: " + HostHeaderValue(address.host, address.port) + "\r\n";
    request += "Accept: text/html, */*\r\n";
    request += "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n";
    // The cookie string is not checked here; CookieStore::Set refuses names and values holding CR,
    // LF or NUL before storing them.
    if (!cookies.empty()) request += "Cookie: " + cookies + "\r\n";
    // The empty line ends the head; no body is written.
    request += "\r\n";
    return request;
}

int StatusCode(std::string_view statusLine) {
    std::vector<std::string_view> fields;
    size_t i = 0;
    // Runs of spaces are skipped and only two fields are kept: "HTTP/1.1 404 Not Found" gives 404,
    // while "HTTP/1.1 200OK" gives -1 since its second field is not all digits.
    while (fields.size() < 2 && i < statusLine.size()) {
        const size_t start = statusLine.find_first_not_of(' ', i);
        if (start == std::string_view::npos) break;
        const size_t end = std::min(statusLine.find(' ', start), statusLine.size());
        fields.push_back(statusLine.substr(start, end - start));
        i = end;
    }
    // Nine digits at most, so that the number always fits.
    if (fields.size() < 2 || !IsDigits(fields[1]) || fields[1].size() > 9) return -1;
    int code = 0;
    std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), code);
    return code;
}

void Headers::AddLine(std::string_view line) {
    // A continuation before any header, or one that is blank once trimmed, is dropped; otherwise
    // it joins the last value after one space.
    if (!line.empty() && IsBlank(line.front())) {
        const std::string_view more = Trim(line);
        if (fields_.empty() || more.empty()) return;
        std::string& value = fields_.back().second;
        if (!value.empty()) value += ' ';
        value.append(more);
        return;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    // Name and value are both trimmed; an empty name is still kept.
    fields_.emplace_back(std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1))));
}

// Linear and first match, so a repeated header answers with its earliest value.
const std::string* Headers::Find(std::string_view name) const {
    for (const auto& [key, value] : fields_)
        if (EqualsNoCase(key, name)) return &value;
    return nullptr;
}

std::vector<std::string_view> Headers::All(std::string_view name) const {
    std::vector<std::string_view> values;
    for (const auto& [key, value] : fields_)
        if (EqualsNoCase(key, name)) values.push_back(value);
    return values;
}

int32_t ParseContentLength(const std::string* value) {
    if (value == nullptr) return -1;
    std::string_view text = Trim(*value);
    bool negative = false;
    // One sign is allowed, so "+12" gives 12.
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!IsDigits(text)) return -1;
    int64_t number = 0;
    for (char c : text) {
        number = number * 10 + (c - '0');
        // The bound is one past INT32_MAX so that "-2147483648" can reach INT32_MIN; the same
        // digits without '-' fail the range check below.
        if (number > int64_t{INT32_MAX} + 1) return -1;
    }
    if (negative) number = -number;
    if (number < INT32_MIN || number > INT32_MAX) return -1;
    return static_cast<int32_t>(number);
}

bool HasToken(std::string_view list, std::string_view token) {
    // Each element is trimmed and compared whole: "keep-alive, Upgrade" names "upgrade" but not
    // "keep". A trailing comma leaves an empty list, which ends the loop.
    while (!list.empty()) {
        const size_t comma = list.find(',');
        if (EqualsNoCase(Trim(list.substr(0, comma)), token)) return true;
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
    }
    return false;
}

BodyFraming BodyFramingOf(bool head, int status, int32_t contentLength, const Headers& headers) {
    // Order matters: a HEAD answer and 1xx, 204 and 304 carry no body whatever the headers say;
    // then a Content-Length above zero wins over Transfer-Encoding, and a negative value, -1 for
    // missing included, falls through to the chunked test.
    if (head || (status >= 100 && status < 200) || status == 204 || status == 304) return {Framing::None};
    if (contentLength > 0) return {Framing::Length, contentLength};
    if (contentLength == 0) return {Framing::None};
    const std::string* encoding = headers.Find("Transfer-Encoding");
    if (encoding != nullptr && HasToken(*encoding, "chunked")) return {Framing::Chunked};
    return {Framing::UntilClose};
}

bool IsRedirect(int status, const Headers& headers) {
    // A 200 with a non-empty Location also counts; a 304 counts only through the Location test.
    if (status >= 300 && status <= 399 && status != 304) return true;
    const std::string* location = headers.Find("Location");
    return location != nullptr && !location->empty();
}

bool KeepsConnectionOpen(std::string_view statusLine, const Headers& headers) {
    const std::string* connection = headers.Find("Connection");
    // A "close" token decides first whatever the version; the 1.0 test compares the first nine
    // bytes exactly, case included.
    if (connection != nullptr && HasToken(*connection, "close")) return false;
    // An HTTP/1.0 server closes after each answer unless it says otherwise.
    if (statusLine.substr(0, 9) == "HTTP/1.0 ") return connection != nullptr && HasToken(*connection, "keep-alive");
    return true;
}

std::string ResolveLocation(const Address& current, std::string_view location) {
    // [scheme ":"] ["//" authority] path ["?" query] ["#" fragment]; a fragment is never sent.
    std::string_view rest = location.substr(0, location.find('#'));
    std::string origin;  // the scheme and the authority of the result
    bool relative = true;
    if (HasScheme(rest)) {
        const size_t colon = rest.find(':');
        origin = rest.substr(0, colon + 1);
        rest.remove_prefix(colon + 1);
        relative = false;
    }
    // A reference starting with "//" and no scheme takes "http:"; its authority runs to the first
    // '/' or '?'.
    if (rest.starts_with("//")) {
        const size_t end = std::min(rest.find_first_of("/?", 2), rest.size());
        if (relative) origin = "http:";
        origin.append(rest.substr(0, end));
        rest.remove_prefix(end);
        relative = false;
    }
    if (relative) origin = "http://" + HostHeaderValue(current.host, current.port);

    const size_t question = rest.find('?');
    // The client sends a backslash as "/", so it separates segments here as well.
    const std::string path = WireTarget(rest.substr(0, question));
    const std::string query(question == std::string_view::npos ? std::string_view() : rest.substr(question));
    if (!relative || path.starts_with('/')) return origin + RemoveDotSegments(path) + query;
    const std::string_view base = std::string_view(current.target).substr(0, current.target.find('?'));
    // An empty path keeps the current path: with no '?' the whole current target, query included,
    // else the current path with the new query.
    if (path.empty()) return origin + (question == std::string_view::npos ? current.target : std::string(base) + query);
    // Otherwise the reference is merged after the last '/' of the base path before dot segments
    // are removed.
    return origin + RemoveDotSegments(std::string(base.substr(0, base.rfind('/') + 1)) + path) + query;
}

int64_t ParseChunkSize(std::string_view line) {
    size_t i = 0;
    int64_t size = 0;
    for (; i < line.size(); ++i) {
        const char c = AsciiLower(line[i]);
        int digit;
        if (c >= '0' && c <= '9')
            digit = c - '0';
        else if (c >= 'a' && c <= 'f')
            digit = c - 'a' + 10;
        else
            break;
        // Tested before multiplying: above INT64_MAX >> 4, size * 16 plus a digit would overflow.
        if (size > (INT64_MAX >> 4)) return -1;
        size = size * 16 + digit;
    }
    // At least one hex digit is needed, and after them only blanks or a ';' extension: "1A;
    // name=v" gives 26, "1A x" gives -1.
    if (i == 0) return -1;
    const std::string_view rest = Trim(line.substr(i));
    if (!rest.empty() && rest.front() != ';') return -1;
    return size;
}

}  // namespace platform::http
