/*
 * Checks the HTTP message helpers and the cookie store with table-driven GoogleTest cases. In
 * each, a loop feeds rows of input and expected result to the function under test and tags
 * failures with the input. The helpers are pure functions tested one at a time. Cookie tests pass
 * Set-Cookie headers to CookieStore::Take and read back what HeaderValue would send for a host; no
 * time is passed, so no lifetime is checked.
 */
#include "platform/http_message.h"

#include <gtest/gtest.h>

#include "platform/http_client.h"
#include "platform/http_cookies.h"

namespace {

using namespace platform::http;

// One row: an absolute address and the host, port and target expected from it, with port 80 when
// none is named.
struct AddressCase {
    const char* address;
    const char* host;
    int port;
    const char* target;
};

// The rows show an empty path becoming "/", the fragment cut and the query kept, backslashes
// outside a lead-byte pair turned into "/", and spaces and percent escapes kept as they are.
TEST(HttpAddress, HostPortAndTargetAsSent) {
    const AddressCase cases[] = {
        {"http://upd.example/soft/zarado/a.exe", "upd.example", 80, "/soft/zarado/a.exe"},
        {"HTTP://upd.example:8080/x", "upd.example", 8080, "/x"},
        {"http://upd.example", "upd.example", 80, "/"},
        {"http://upd.example:80/x", "upd.example", 80, "/x"},
        {"http://h/soft/zarado/lib\\sub\\a.dll", "h", 80, "/soft/zarado/lib/sub/a.dll"},
        {"http://h/a b.txt", "h", 80, "/a b.txt"},
        {"http://h/x.txt?v=1#part", "h", 80, "/x.txt?v=1"},
        {"http://h#top", "h", 80, "/"},
        {"http://h/%41.txt", "h", 80, "/%41.txt"},
        // Code page 936: 0x5C after a lead byte is a trail byte and stays.
        {"http://h/\xB1\x5C.exe", "h", 80, "/\xB1\x5C.exe"},
        {"http://h/\xD6\xD0\xCE\xC4\\x", "h", 80, "/\xD6\xD0\xCE\xC4/x"},
        // A lead byte pairs with the next byte only; a backslash after that pair is a separator.
        {"http://h/\x81\x81\x5C", "h", 80, "/\x81\x81/"},
        {"http://h/\x80\x5C", "h", 80, "/\x80/"},
        {"http://h/end\xB1", "h", 80, "/end\xB1"},
    };
    for (const AddressCase& c : cases) {
        const Address a = ParseAddress(c.address);
        EXPECT_EQ(a.host, c.host) << c.address;
        EXPECT_EQ(a.port, c.port) << c.address;
        EXPECT_EQ(a.target, c.target) << c.address;
    }
}

// Only plain http with a host and a port from 1 to 65535 parses; anything else must throw
// platform::HttpError.
TEST(HttpAddress, AnythingButPlainHttpFails) {
    for (const char* address : {"https://h/x", "ftp://h/x", "h/x", "", "http:/h/x", "http:///x", "http://h:0/x",
                                "http://h:65536/x", "http://h:x/y", "http://h:/y"})
        EXPECT_THROW(ParseAddress(address), platform::HttpError) << address;
}

TEST(HttpRequest, HeadersInOrderAndPortOnlyWhenNot80) {
    EXPECT_EQ(HostHeaderValue("upd.example", 80), "upd.example");
    EXPECT_EQ(HostHeaderValue("upd.example", 8080), "upd.example:8080");

    const Address a{"upd.example", 80, "/soft/zarado/update_list_ok.txt"};
    // The header order is fixed and no Cookie line is written for an empty cookie string; the port
    // appears in Host only when it is not 80.
    EXPECT_EQ(BuildRequest("GET", a, ""),
              "GET /soft/zarado/update_list_ok.txt HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: upd.example\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
              "\r\n");
    EXPECT_EQ(BuildRequest("HEAD", {"h", 81, "/a"}, "s=1; t=2"),
              "HEAD /a HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: h:81\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
              "Cookie: s=1; t=2\r\n"
              "\r\n");
}

TEST(HttpStatusLine, CodeIsTheSecondFieldOrNone) {
    // The second field must be all digits: "XYZ 100" gives 100, while a sign, a letter or ten
    // digits give -1.
    const std::pair<const char*, int> cases[] = {
        {"HTTP/1.1 200 OK", 200},
        {"HTTP/1.0 404 Not Found", 404},
        {"HTTP/1.1  302  Moved", 302},
        {"HTTP/1.1 204", 204},
        {"HTTP/1.1 20x OK", -1},
        {"HTTP/1.1 OK", -1},
        {"HTTP/1.1", -1},
        {"", -1},
        {"HTTP/1.1 -200 OK", -1},
        {"HTTP/1.1 1234567890 X", -1},
        {"XYZ 100 Continue", 100},
    };
    for (const auto& [line, code] : cases) EXPECT_EQ(StatusCode(line), code) << line;
}

TEST(HttpHeaders, FirstOccurrenceAnyCaseWithContinuations) {
    Headers h;
    // A leading continuation is dropped, indented lines join the previous value with single
    // spaces, and lines without a colon are ignored.
    for (const char* line :
         {" orphan continuation", "Content-Length: 7", "content-length: 9", "X-Long: one", "\ttwo", "  three  ",
          "no colon here", "Location:", "Empty : ", "Set-Cookie: a=1", "SET-COOKIE: b=2"})
        h.AddLine(line);
    // ASSERT ends the test on a null result, so the dereferences below are only reached with a
    // value.
    ASSERT_NE(h.Find("CONTENT-LENGTH"), nullptr);
    EXPECT_EQ(*h.Find("CONTENT-LENGTH"), "7");
    EXPECT_EQ(*h.Find("x-long"), "one two three");
    EXPECT_EQ(*h.Find("Location"), "");
    EXPECT_EQ(*h.Find("Empty"), "");
    EXPECT_EQ(h.Find("no colon here"), nullptr);
    EXPECT_EQ(h.Find("Missing"), nullptr);
    // Here All returns owned strings, every occurrence in arrival order, matched in any case.
    EXPECT_EQ(h.All("set-cookie"), (std::vector<std::string>{"a=1", "b=2"}));
}

TEST(HttpContentLength, DecimalThatFitsOrMinusOne) {
    // The value must be a decimal that fits int32 with optional sign and blanks. Negative inputs
    // come back negative, and both bounds plus one give -1.
    const std::pair<const char*, int32_t> cases[] = {
        {"1234", 1234},
        {" 1234 ", 1234},
        {"\t5120\t", 5120},
        {"0", 0},
        {"-5", -5},
        {"+7", 7},
        {"2147483647", 2147483647},
        {"2147483648", -1},
        {"99999999999999", -1},
        {"-2147483648", INT32_MIN},
        {"-2147483649", -1},
        {"5x", -1},
        {"", -1},
        {"0x10", -1},
        {"1 2", -1},
        {"-", -1},
    };
    for (const auto& [text, value] : cases) {
        const std::string s = text;
        EXPECT_EQ(ParseContentLength(&s), value) << '"' << text << '"';
    }
    // A null pointer means the header is absent.
    EXPECT_EQ(ParseContentLength(nullptr), -1);
}

struct FramingCase {
    bool head;
    int status;
    int32_t contentLength;
    const char* transferEncoding;  // nullptr: no such header
    Framing kind;
};

TEST(HttpFraming, AsHttp11DelimitsABody) {
    // HEAD, 1xx, 204 and 304 have no body. A non-negative length wins over chunked, and 0 means
    // none. Then chunked anywhere in the list frames by chunks, and the rest read until close.
    const FramingCase cases[] = {
        {false, 200, 10, nullptr, Framing::Length},
        {false, 200, 10, "chunked", Framing::Length},
        {false, 200, 0, "chunked", Framing::None},
        {false, 200, -1, "chunked", Framing::Chunked},
        {false, 200, -5, "gzip, Chunked", Framing::Chunked},
        {false, 200, -1, "gzip", Framing::UntilClose},
        {false, 200, -1, nullptr, Framing::UntilClose},
        {false, 204, 10, nullptr, Framing::None},
        {false, 304, 10, nullptr, Framing::None},
        {false, 101, -1, nullptr, Framing::None},
        {false, 404, 300, nullptr, Framing::Length},
        {false, 302, -1, nullptr, Framing::UntilClose},
        {true, 200, 5120, nullptr, Framing::None},
        {true, 404, -1, "chunked", Framing::None},
    };
    for (const FramingCase& c : cases) {
        Headers h;
        if (c.transferEncoding != nullptr) h.AddLine(std::string("Transfer-Encoding: ") + c.transferEncoding);
        const BodyFraming f = BodyFramingOf(c.head, c.status, c.contentLength, h);
        EXPECT_EQ(f.kind, c.kind) << c.status << " " << c.contentLength;
        if (f.kind == Framing::Length) {
            EXPECT_EQ(f.length, c.contentLength);
        }
    }
}

TEST(HttpRedirect, StatusOrAnyNonEmptyLocation) {
    // 3xx other than 304 redirects on status alone; otherwise only a non-empty Location makes a
    // redirect.
    const std::tuple<int, const char*, bool> cases[] = {
        {301, nullptr, true},  {302, nullptr, true},  {300, nullptr, true},  {399, nullptr, true},
        {304, nullptr, false}, {304, "/x", true},     {200, "/x", true},     {404, "/x", true},
        {200, "", false},      {200, nullptr, false}, {400, nullptr, false},
    };
    for (const auto& [status, location, redirect] : cases) {
        Headers h;
        if (location != nullptr) h.AddLine(std::string("Location: ") + location);
        EXPECT_EQ(IsRedirect(status, h), redirect) << status << " " << (location ? location : "(none)");
    }
}

TEST(HttpRedirect, LocationResolvedAgainstTheCurrentAddress) {
    // Relative references keep the host and the 8080 port and drop the last segment and the query,
    // a query-only one keeps the path, and absolute ones come back unchanged.
    const Address current{"h", 8080, "/soft/zarado/a.exe?v=1"};
    const std::pair<const char*, const char*> cases[] = {
        {"http://other/x", "http://other/x"},
        {"HTTPS://h/x", "HTTPS://h/x"},
        {"//other:81/y", "http://other:81/y"},
        {"/root.txt", "http://h:8080/root.txt"},
        {"b/c.txt", "http://h:8080/soft/zarado/b/c.txt"},
        {"c.txt", "http://h:8080/soft/zarado/c.txt"},
        {"?v=2", "http://h:8080/soft/zarado/a.exe?v=2"},
    };
    for (const auto& [location, resolved] : cases) EXPECT_EQ(ResolveLocation(current, location), resolved) << location;
    // Port 80 is left out of the rebuilt address.
    EXPECT_EQ(ResolveLocation({"h", 80, "/a"}, "b"), "http://h/b");
}

TEST(HttpConnection, KeptOpenUnlessClosedOr10WithoutKeepAlive) {
    // A close token, in any case, ends an HTTP/1.1 connection, and HTTP/1.0 stays open only with
    // keep-alive.
    const std::tuple<const char*, const char*, bool> cases[] = {
        {"HTTP/1.1 200 OK", nullptr, true},
        {"HTTP/1.1 200 OK", "close", false},
        {"HTTP/1.1 200 OK", "Keep-Alive, Close", false},
        {"HTTP/1.0 200 OK", nullptr, false},
        {"HTTP/1.0 200 OK", "keep-alive", true},
    };
    for (const auto& [statusLine, connection, open] : cases) {
        Headers h;
        if (connection != nullptr) h.AddLine(std::string("Connection: ") + connection);
        EXPECT_EQ(KeepsConnectionOpen(statusLine, h), open) << statusLine << " " << (connection ? connection : "");
    }
}

TEST(HttpChunked, SizeLineInHexWithExtensions) {
    // Hex up to ';' or blanks, so "ff" gives 255; 17 digits exceed 64 bits and give -1, like empty
    // or non-hex input.
    const std::pair<const char*, int64_t> cases[] = {
        {"0", 0}, {"1a", 26}, {"1A;name=value", 26}, {"ff ; x", 255}, {"10  ", 16},
        {"", -1}, {"g", -1},  {"12x", -1},           {";x", -1},      {"fffffffffffffffff", -1},
    };
    for (const auto& [line, size] : cases) EXPECT_EQ(ParseChunkSize(line), size) << '"' << line << '"';
}

TEST(HttpCookies, StoredPerHostAndSentBackInOrder) {
    CookieStore store;
    Headers first;
    for (const char* line : {"Set-Cookie: sid=abc; Path=/; HttpOnly", "Set-Cookie2: v=1; Version=1", "Set-Cookie: junk",
                             "Set-Cookie: =novalue"})
        first.AddLine(line);
    // Host case is ignored, Set-Cookie2 is read too, attributes are not sent, and "junk" and
    // "=novalue" are dropped.
    store.Take("Upd.Example", first);
    EXPECT_EQ(store.HeaderValue("upd.example"), "sid=abc; v=1");
    EXPECT_EQ(store.HeaderValue("other.example"), "");

    Headers second;
    second.AddLine("Set-Cookie: sid=def");
    // sid is replaced in place, so it stays ahead of v with its new value.
    store.Take("upd.example", second);
    EXPECT_EQ(store.HeaderValue("UPD.EXAMPLE"), "sid=def; v=1") << "a cookie set again keeps its place";
}

}  // namespace
