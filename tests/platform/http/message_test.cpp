/*
 * Checks the HTTP message helpers and the cookie store with table-driven GoogleTest cases. Each
 * table pairs an input with its expected result, and a loop feeds every row to the function under
 * test, streaming the input into the failure message so a failing row names itself. Address
 * parsing, request building, status, header, length, framing, redirect, connection and chunk-size
 * parsing are pure functions and are tested one at a time. The cookie tests drive a CookieStore
 * through Take and then HeaderValue, passing explicit times so that lifetimes are checked without
 * a clock.
 */
#include "platform/http/message.h"

#include <gtest/gtest.h>

#include "platform/http/client.h"
#include "platform/http/cookies.h"

namespace {

using namespace platform::http;

// One row: an absolute address and the host, port and request target that ParseAddress must give
// for it, with port 80 expected whenever the address names none.
struct AddressCase {
    const char* address;
    const char* host;
    int port;
    const char* target;
};

// The expected targets show the rules: an empty path becomes "/", the fragment is cut while the
// query stays, a backslash outside a lead-byte pair turns into "/", and spaces and percent escapes
// pass through unchanged.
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
    // Each part is compared on its own and tagged with the address, so a failure shows which part
    // of which row differs.
    for (const AddressCase& c : cases) {
        const Address a = ParseAddress(c.address);
        EXPECT_EQ(a.host, c.host) << c.address;
        EXPECT_EQ(a.port, c.port) << c.address;
        EXPECT_EQ(a.target, c.target) << c.address;
    }
}

// Only the plain http scheme, compared without regard to case, with a non-empty host and a numeric
// port from 1 to 65535 parses. A missing or other scheme, a single slash, an empty host, an empty
// or non-numeric port, and ports 0 and 65536 must all throw HttpError.
TEST(HttpAddress, AnythingButPlainHttpFails) {
    for (const char* address : {"https://h/x", "ftp://h/x", "h/x", "", "http:/h/x", "http:///x", "http://h:0/x",
                                "http://h:65536/x", "http://h:x/y", "http://h:/y"})
        EXPECT_THROW(ParseAddress(address), platform::http::HttpError) << address;
}

// Bytes that would end a line of the request, or split it, never go into one.
TEST(HttpAddress, LineBreaksAndNulFail) {
    // The last address is built with an explicit length of 12 so that the NUL at index 10 stays in
    // the string; built from the literal alone, the string would stop at the NUL.
    for (const std::string& address : {std::string("http://h/a\rX-Injected: yes"), std::string("http://h/a\nb"),
                                      std::string("http://h\r\nX: y/a"), std::string("http://h/a\0b", 12)}) {
        // Both the standalone check and ParseAddress must reject each of these inputs.
        EXPECT_FALSE(FitsInARequestLine(address));
        EXPECT_THROW(ParseAddress(address), platform::http::HttpError);
    }
    // Tab, space and high bytes, including 0x5C after a lead byte, are accepted, so among the
    // bytes tried only CR, LF and NUL are refused.
    EXPECT_TRUE(FitsInARequestLine("http://h/\xB1\x5C\t a.exe"));
}

// The Host value carries the port only when it is not 80.
TEST(HttpRequest, HeadersInOrderAndPortOnlyWhenNot80) {
    EXPECT_EQ(HostHeaderValue("upd.example", 80), "upd.example");
    EXPECT_EQ(HostHeaderValue("upd.example", 8080), "upd.example:8080");

    const Address a{"upd.example", 80, "/soft/zarado/update_list_ok.txt"};
    // The headers come in a fixed order with CRLF endings and a closing blank line, and an empty
    // cookie string adds no Cookie header at all.
    EXPECT_EQ(BuildRequest("GET", a, ""),
              "GET /soft/zarado/update_list_ok.txt HTTP/1.1\r\n"
              "Content-Type: text/html\r\n"
              "Host: upd.example\r\n"
              "Accept: text/html, */*\r\n"
              "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
              "\r\n");
    // A non-empty cookie string adds a Cookie line after User-Agent, and the method word is copied
    // into the request line as given.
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
    // The code is the second whitespace-separated field, and repeated spaces are allowed. The
    // first field is not checked, so "XYZ 100" still gives 100. A sign or a letter gives -1, and
    // so does 1234567890, even though it is below the int32 maximum.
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
    // The lines are fed in order. A continuation with nothing before it is dropped. A line
    // starting with a space or tab extends the previous value, joined by one space with its outer
    // blanks trimmed. A line without a colon is ignored.
    for (const char* line :
         {" orphan continuation", "Content-Length: 7", "content-length: 9", "X-Long: one", "\ttwo", "  three  ",
          "no colon here", "Location:", "Empty : ", "Set-Cookie: a=1", "SET-COOKIE: b=2"})
        h.AddLine(line);
    // ASSERT stops the test here if Find returns null, so the dereferences below never read
    // through a null pointer.
    ASSERT_NE(h.Find("CONTENT-LENGTH"), nullptr);
    // Find returns the first occurrence under a case-insensitive name, so the later value 9 is
    // never seen.
    EXPECT_EQ(*h.Find("CONTENT-LENGTH"), "7");
    EXPECT_EQ(*h.Find("x-long"), "one two three");
    // An empty value is found as an empty string rather than as missing, and "Empty : " shows that
    // blanks before the colon are trimmed from the name as well.
    EXPECT_EQ(*h.Find("Location"), "");
    EXPECT_EQ(*h.Find("Empty"), "");
    EXPECT_EQ(h.Find("no colon here"), nullptr);
    EXPECT_EQ(h.Find("Missing"), nullptr);
    // All gathers every occurrence in arrival order, matching names in any case.
    EXPECT_EQ(h.All("set-cookie"), (std::vector<std::string_view>{"a=1", "b=2"}));
}

TEST(HttpContentLength, DecimalThatFitsOrMinusOne) {
    // The rows accept an optional sign and surrounding blanks. Negative values come back as they
    // are, so -5 gives -5 and -1 cannot tell "-1" apart from a failure. BodyFramingOf treats any
    // negative length as absent, as the -5 row of the framing test shows. INT32_MIN fits, but one
    // past either bound gives -1.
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
    // A null pointer means no Content-Length header and gives -1.
    EXPECT_EQ(ParseContentLength(nullptr), -1);
}

// One framing row: whether the request was HEAD, the status, the already parsed Content-Length
// (negative when there is none), the Transfer-Encoding value and the expected framing.
struct FramingCase {
    bool head;
    int status;
    int32_t contentLength;
    const char* transferEncoding;  // nullptr: no such header
    Framing kind;
};

TEST(HttpFraming, AsHttp11DelimitsABody) {
    // The rows fix the order of decisions. HEAD, 1xx, 204 and 304 have no body. Otherwise a
    // non-negative Content-Length wins over Transfer-Encoding, and 0 means no body. Next, chunked
    // anywhere in the list, in any case, frames by chunks. Anything else reads until the
    // connection closes, and error statuses are framed like 200.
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
        // The length is checked only for Length framing, where it must equal the Content-Length
        // passed in.
        if (f.kind == Framing::Length) {
            EXPECT_EQ(f.length, c.contentLength);
        }
    }
}

TEST(HttpRedirect, StatusOrAnyNonEmptyLocation) {
    // Any 3xx except 304 redirects even without a Location. Any status, 304, 200 and 404 included,
    // redirects when Location is present and non-empty, and an empty Location counts as none.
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
    // The base has a port other than 80 and a query. The results show that the port is kept, that
    // a relative path drops the last segment and the query, that a query-only reference keeps the
    // path, and that an absolute reference with any scheme comes back unchanged, its case
    // included.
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
    // With port 80 the rebuilt address leaves out the port, as the Host header does.
    EXPECT_EQ(ResolveLocation({"h", 80, "/a"}, "b"), "http://h/b");
}

// The examples of RFC 3986 section 5.4 with the base http://a/b/c/d;p?q; a fragment
// is never sent, so it is never part of the result.
TEST(HttpRedirect, LocationResolvedAsRfc3986Resolves) {
    // Extra ".." segments stop at the root, dot segments after "?" are left alone, a fragment is
    // cut wherever it starts, and references with a scheme such as "g:h" come back as they are.
    const Address base{"a", 80, "/b/c/d;p?q"};
    const std::pair<const char*, const char*> cases[] = {
        {"g:h", "g:h"},
        {"g", "http://a/b/c/g"},
        {"./g", "http://a/b/c/g"},
        {"g/", "http://a/b/c/g/"},
        {"/g", "http://a/g"},
        {"//g", "http://g"},
        {"?y", "http://a/b/c/d;p?y"},
        {"g?y", "http://a/b/c/g?y"},
        {"#s", "http://a/b/c/d;p?q"},
        {"g#s", "http://a/b/c/g"},
        {"g?y#s", "http://a/b/c/g?y"},
        {";x", "http://a/b/c/;x"},
        {"g;x?y#s", "http://a/b/c/g;x?y"},
        {"", "http://a/b/c/d;p?q"},
        {".", "http://a/b/c/"},
        {"./", "http://a/b/c/"},
        {"..", "http://a/b/"},
        {"../", "http://a/b/"},
        {"../g", "http://a/b/g"},
        {"../..", "http://a/"},
        {"../../", "http://a/"},
        {"../../g", "http://a/g"},
        {"../../../g", "http://a/g"},
        {"../../../../g", "http://a/g"},
        {"/./g", "http://a/g"},
        {"/../g", "http://a/g"},
        {"g.", "http://a/b/c/g."},
        {".g", "http://a/b/c/.g"},
        {"g..", "http://a/b/c/g.."},
        {"..g", "http://a/b/c/..g"},
        {"./../g", "http://a/b/g"},
        {"./g/.", "http://a/b/c/g/"},
        {"g/./h", "http://a/b/c/g/h"},
        {"g/../h", "http://a/b/c/h"},
        {"g;x=1/./y", "http://a/b/c/g;x=1/y"},
        {"g;x=1/../y", "http://a/b/c/y"},
        {"g?y/./x", "http://a/b/c/g?y/./x"},
        {"g?y/../x", "http://a/b/c/g?y/../x"},
        {"g#s/../x", "http://a/b/c/g"},
        {"http:g", "http:g"},
        // Beyond the examples: dot segments of absolute references and of this
        // client's separators, the backslash among them.
        {"/soft/zarado/../up/x", "http://a/soft/up/x"},
        {"http://other/a/./b/../c", "http://other/a/c"},
        {"//other:81/x/../y?z", "http://other:81/y?z"},
        {"g\\..\\h", "http://a/b/c/h"},
    };
    for (const auto& [location, resolved] : cases) EXPECT_EQ(ResolveLocation(base, location), resolved) << location;
}

TEST(HttpConnection, KeptOpenUnlessClosedOr10WithoutKeepAlive) {
    // HTTP/1.1 stays open unless a Connection token is close, in any case and at any place in the
    // list; HTTP/1.0 stays open only with keep-alive.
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
    // The size is hex in either case, for example "1a" is 1*16+10 = 26, and it ends at a semicolon
    // or trailing blanks. An empty size, a non-hex character, ';' with no size before it, or 17
    // hex digits (68 bits, more than 64) give -1.
    const std::pair<const char*, int64_t> cases[] = {
        {"0", 0}, {"1a", 26}, {"1A;name=value", 26}, {"ff ; x", 255}, {"10  ", 16},
        {"", -1}, {"g", -1},  {"12x", -1},           {";x", -1},      {"fffffffffffffffff", -1},
    };
    for (const auto& [line, size] : cases) EXPECT_EQ(ParseChunkSize(line), size) << '"' << line << '"';
}

using Time = CookieStore::Time;

// 2026-01-01 00:00:00 UTC
constexpr Time kNow{std::chrono::seconds(1767225600)};

// Builds one Headers with a Set-Cookie line per value, for cases that need nothing else.
Headers SetCookies(std::initializer_list<std::string> values) {
    Headers h;
    for (const std::string& v : values) h.AddLine("Set-Cookie: " + v);
    return h;
}

// Hosts match without regard to case, Set-Cookie2 lines are read too, and attributes are never
// sent back. A value without '=' or with an empty name is dropped.
TEST(HttpCookies, StoredPerHostAndSentBackInOrder) {
    CookieStore store;
    Headers first;
    for (const char* line : {"Set-Cookie: sid=abc; Path=/; HttpOnly", "Set-Cookie2: v=1; Version=1", "Set-Cookie: junk",
                             "Set-Cookie: =novalue"})
        first.AddLine(line);
    store.Take("Upd.Example", first, kNow);
    EXPECT_EQ(store.HeaderValue("upd.example", kNow), "sid=abc; v=1");
    EXPECT_EQ(store.HeaderValue("other.example", kNow), "");

    // zz is new, so it goes last, while sid was stored first and keeps first place with its new
    // value.
    Headers second;
    second.AddLine("Set-Cookie: zz=1");
    second.AddLine("Set-Cookie: sid=def");
    store.Take("upd.example", second, kNow);
    EXPECT_EQ(store.HeaderValue("UPD.EXAMPLE", kNow), "sid=def; v=1; zz=1") << "a cookie set again keeps its place";
}

struct CookieCase {
    const char* name;
    std::vector<std::string> earlier;  // Set-Cookie values of an earlier answer
    std::vector<std::string> later;    // ... and of the next one
    int secondsAfter;                  // when the Cookie header is made, from the later answer on
    std::string sent;
};

TEST(HttpCookies, LifetimeSizeAndBytesDecideWhatIsSent) {
    // name4096 is exactly 4096 bytes: 2 for "n=" plus 4094 'v'. The rows show that the size limit
    // counts the whole Set-Cookie value, attributes included, and that a dropped cookie leaves an
    // earlier one of the same name untouched. When both lifetimes are given, Max-Age decides in
    // either order, and a cookie is gone at the very second its lifetime reaches.
    const std::string name4096 = "n=" + std::string(4096 - 2, 'v');
    const CookieCase cases[] = {
        {"Max-Age 0 deletes", {"a=1", "b=2"}, {"a=x; Max-Age=0"}, 0, "b=2"},
        {"negative Max-Age deletes", {"a=1"}, {"a=x; max-age=-5"}, 0, ""},
        {"past Expires deletes", {"a=1", "b=2"}, {"b=x; Expires=Thu, 01 Jan 1970 00:00:00 GMT"}, 0, "a=1"},
        {"future Expires keeps", {}, {"a=1; Expires=Fri, 01 Jan 2100 00:00:00 GMT"}, 0, "a=1"},
        {"unreadable Expires is ignored", {}, {"a=1; Expires=someday"}, 0, "a=1"},
        {"Max-Age wins over Expires", {}, {"a=1; Expires=Thu, 01 Jan 1970 00:00:00 GMT; Max-Age=60"}, 0, "a=1"},
        {"Max-Age wins in either order", {}, {"a=1; Max-Age=0; Expires=Fri, 01 Jan 2100 00:00:00 GMT"}, 0, ""},
        {"unreadable Max-Age is ignored", {}, {"a=1; Max-Age=1x"}, 0, "a=1"},
        {"Max-Age runs out", {}, {"a=1; Max-Age=10", "b=2"}, 10, "b=2"},
        {"Expires runs out", {}, {"a=1; Expires=Thu, 01 Jan 2026 00:00:05 GMT", "b=2"}, 5, "b=2"},
        {"no lifetime lasts", {}, {"a=1"}, 1000000000, "a=1"},
        {"4096 bytes kept", {}, {name4096}, 0, name4096},
        {"4097 bytes dropped", {"n=old"}, {name4096 + "v"}, 0, "n=old"},
        {"attributes count in the size", {}, {"a=1; Path=/" + std::string(4096, 'p')}, 0, ""},
        {"bare CR in the value dropped", {"a=old"}, {"a=b\rX-Injected: yes", "c=d"}, 0, "a=old; c=d"},
        {"bare CR in the name dropped", {}, {"X-Injected: yes\ra=b"}, 0, ""},
        {"NUL dropped", {}, {std::string("a=b\0c", 5)}, 0, ""},
        {"CR in an attribute is never sent", {}, {"a=b; Path=/\rx"}, 0, "a=b"},
    };
    for (const CookieCase& c : cases) {
        CookieStore store;
        Headers earlier;
        for (const std::string& v : c.earlier) earlier.AddLine("Set-Cookie: " + v);
        // The earlier answer is taken one second before kNow and the later one at kNow, and the
        // read is shifted from kNow by secondsAfter.
        store.Take("h", earlier, kNow - std::chrono::seconds(1));
        Headers later;
        for (const std::string& v : c.later) later.AddLine("Set-Cookie: " + v);
        store.Take("h", later, kNow);
        EXPECT_EQ(store.HeaderValue("h", kNow + std::chrono::seconds(c.secondsAfter)), c.sent) << c.name;
    }
}

// Builds the expected header for cookies named prefix plus i, each with value v, for i from "from"
// up to but not including "to", joined by "; ". For example, Numbered("c", 0, 3) gives "c0=v;
// c1=v; c2=v".
std::string Numbered(const char* prefix, size_t from, size_t to) {
    std::string sent;
    for (size_t i = from; i < to; ++i)
        sent += (sent.empty() ? "" : "; ") + std::string(prefix) + std::to_string(i) + "=v";
    return sent;
}

TEST(HttpCookies, FiftyPerHostAndThreeThousandInAll) {
    CookieStore store;
    Headers many;
    for (int i = 0; i < 60; ++i) many.AddLine("Set-Cookie: c" + std::to_string(i) + "=v");
    store.Take("h", many, kNow);
    // The 50-per-host limit holds within a single Take as well as across Takes.
    EXPECT_EQ(store.HeaderValue("h", kNow), Numbered("c", 0, 50)) << "the ones beyond 50 are dropped";

    // c7 changes in place and c0 is deleted, which frees one slot, so extra fits while late, the
    // 51st again, is dropped.
    store.Take("h", SetCookies({"c7=w", "c0=v; Max-Age=0", "extra=v", "late=v"}), kNow);
    EXPECT_EQ(store.HeaderValue("h", kNow), Numbered("c", 1, 7) + "; c7=w; " + Numbered("c", 8, 50) + "; extra=v")
        << "a stored one may change or go, and a deleted one makes room";

    CookieStore again;
    again.Take("h", many, kNow);
    // c3 keeps its place but now runs out at kNow+5; at that time its slot is free, so new is
    // stored and c3 is no longer sent.
    again.Take("h", SetCookies({"c3=w; Max-Age=5"}), kNow);
    again.Take("h", SetCookies({"new=v"}), kNow + std::chrono::seconds(5));
    EXPECT_EQ(again.HeaderValue("h", kNow + std::chrono::seconds(5)),
              Numbered("c", 0, 3) + "; " + Numbered("c", 4, 50) + "; new=v")
        << "a stored one set again with a shorter life makes room when that life ends";

    CookieStore full;
    Headers fifty;
    for (int i = 0; i < 50; ++i) fifty.AddLine("Set-Cookie: c" + std::to_string(i) + "=v; Max-Age=10");
    // 60 hosts with 50 cookies each reach the 3000 limit, and every one of them expires at
    // kNow+10.
    for (int host = 0; host < 60; ++host) full.Take("h" + std::to_string(host), fifty, kNow);
    // At kNow nothing has run out yet, so the cookie for h60 does not fit.
    full.Take("h60", SetCookies({"c0=v"}), kNow);
    EXPECT_EQ(full.HeaderValue("h59", kNow), Numbered("c", 0, 50));
    EXPECT_EQ(full.HeaderValue("h60", kNow), "") << "3000 stored in all";
    // At kNow+10 all the Max-Age=10 cookies have run out, so there is room again.
    full.Take("h60", SetCookies({"c0=v"}), kNow + std::chrono::seconds(10));
    EXPECT_EQ(full.HeaderValue("h60", kNow + std::chrono::seconds(10)), "c0=v") << "expired ones make room";

    // The store is full and the host that sets one more has only cookies that have
    // run out: the sweep empties that host, and the new cookie still lands there.
    CookieStore lasting;
    Headers lastingFifty;
    for (int i = 0; i < 50; ++i) lastingFifty.AddLine("Set-Cookie: c" + std::to_string(i) + "=v");
    for (int host = 0; host < 59; ++host) lasting.Take("h" + std::to_string(host), lastingFifty, kNow);
    Headers shortLived;
    for (int i = 0; i < 40; ++i) shortLived.AddLine("Set-Cookie: s" + std::to_string(i) + "=v; Max-Age=10");
    lasting.Take("x", shortLived, kNow);
    // 59 hosts times 50 plus 40 for x and 10 for y is 2950 + 40 + 10 = 3000, so the store is full
    // before x sets one more.
    lasting.Take("y", SetCookies({"a=1", "b=2", "c=3", "d=4", "e=5", "f=6", "g=7", "h=8", "i=9", "j=10"}), kNow);
    lasting.Take("x", SetCookies({"new=v"}), kNow + std::chrono::seconds(10));
    EXPECT_EQ(lasting.HeaderValue("x", kNow + std::chrono::seconds(10)), "new=v");
}

TEST(HttpCookies, DatesAsRfc6265ReadsThem) {
    using namespace std::chrono;
    // Builds the expected UTC time point from a calendar date, wrapped in optional so it can be
    // compared with what ParseCookieDate returns.
    const auto at = [](int y, unsigned m, unsigned d, int hh, int mm, int ss) {
        return std::optional<Time>(sys_days(year(y) / month(m) / day(d)) + hours(hh) + minutes(mm) + seconds(ss));
    };
    // The rows show lenient reading. The weekday and the zone are ignored, month names match in
    // any case, and full names are accepted. Two-digit years 70 to 99 mean the 1900s and 0 to 69
    // the 2000s, and time fields may have one digit. Impossible dates, hour 24, minute 60, years
    // before 1601, a missing day, month, year or time, and ISO form all give nullopt.
    const std::pair<const char*, std::optional<Time>> cases[] = {
        {"Wed, 21 Oct 2015 07:28:00 GMT", at(2015, 10, 21, 7, 28, 0)},
        {"Sunday, 06-Nov-94 08:49:37 GMT", at(1994, 11, 6, 8, 49, 37)},
        {"Sun Nov  6 08:49:37 1994", at(1994, 11, 6, 8, 49, 37)},
        {"6 november 69 8:9:7", at(2069, 11, 6, 8, 9, 7)},
        {"1 JAN 70 00:00:00", at(1970, 1, 1, 0, 0, 0)},
        {"31 Dec 9999 23:59:59", at(9999, 12, 31, 23, 59, 59)},
        {"29 Feb 2024 12:00:00", at(2024, 2, 29, 12, 0, 0)},
        {"29 Feb 2023 12:00:00", std::nullopt},
        {"32 Oct 2015 07:28:00", std::nullopt},
        {"0 Oct 2015 07:28:00", std::nullopt},
        {"21 Oct 2015 24:00:00", std::nullopt},
        {"21 Oct 2015 07:60:00", std::nullopt},
        {"21 Oct 1600 07:28:00", std::nullopt},
        {"21 Oct 07:28:00", std::nullopt},
        {"21 2015 07:28:00", std::nullopt},
        {"21 Oct 2015", std::nullopt},
        {"2015-10-21T07:28:00Z", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [text, time] : cases) EXPECT_EQ(ParseCookieDate(text), time) << text;
}

}  // namespace
