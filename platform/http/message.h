#pragma once
// The wire side of the update server requests as plain functions over bytes: the
// address and the request that goes out, the status and header lines that come
// back, how a body is delimited, and where a redirect leads.

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::http {

struct Address {
    std::string host;
    int port = 80;
    std::string target;  // as it goes out on the request line
};

// Whether bytes from an answer may go into a line of a request: a CR, LF or NUL
// would end the line early and let the answer write lines of its own.
bool FitsInARequestLine(std::string_view bytes);

// "http://" host [":" port] [target]. Throws HttpError for any other scheme, an
// empty host, a port outside 1..65535 or bytes that do not fit in a request line.
Address ParseAddress(std::string_view address);

// The target as sent: a fragment dropped, every backslash turned into "/" except
// the second byte of a code page 936 double-byte character. No percent-encoding.
std::string WireTarget(std::string_view target);

// The Host header's value: the port is named only when it is not 80.
std::string HostHeaderValue(const std::string& host, int port);

// The whole request head; `cookies` empty means no Cookie header.
std::string BuildRequest(std::string_view method, const Address& address, const std::string& cookies);

// The second blank-separated field of a status line as a number, or -1.
int StatusCode(std::string_view statusLine);

// The header block of one answer, in arrival order.
class Headers {
public:
    // One line of the block; a line that begins with a blank or a tab continues the
    // header before it, and a line without a colon is ignored.
    void AddLine(std::string_view line);
    // The first header of that name (compared without regard to case), or nullptr.
    const std::string* Find(std::string_view name) const;
    // Every header of that name; the views live as long as this block.
    std::vector<std::string_view> All(std::string_view name) const;

private:
    // A deque, so that a block of many thousand lines never moves the ones it holds.
    std::deque<std::pair<std::string, std::string>> fields_;
};

// The Content-Length header's value as a signed 32-bit number; -1 when missing or
// not a decimal number in range. A negative number is kept.
int32_t ParseContentLength(const std::string* value);

// Whether a comma-separated header value names `token` (case-insensitive).
bool HasToken(std::string_view list, std::string_view token);

enum class Framing { None, Length, Chunked, UntilClose };

struct BodyFraming {
    Framing kind = Framing::None;
    int64_t length = 0;  // for Framing::Length
};

BodyFraming BodyFramingOf(bool head, int status, int32_t contentLength, const Headers& headers);

// Redirect: 300..399 except 304, or a non-empty Location whatever the status.
bool IsRedirect(int status, const Headers& headers);

// Whether the server leaves the connection open after this answer's body.
bool KeepsConnectionOpen(std::string_view statusLine, const Headers& headers);

// The address a Location leads to, seen from the address that got it: resolved as
// RFC 3986 section 5.2 resolves a reference, "." and ".." segments removed.
std::string ResolveLocation(const Address& current, std::string_view location);

// The size on a chunk-size line (extensions after ";" ignored), or -1 when malformed.
int64_t ParseChunkSize(std::string_view line);

}  // namespace platform::http
