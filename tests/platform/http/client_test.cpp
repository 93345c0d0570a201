/*
 * Tests the HTTP client against a scripted local server. Each case queues answers on the server,
 * runs a HEAD or GET through the fixture, then checks three things: the outcome, the bytes the
 * server received, and the client's state afterwards (LastStatusLine, ContentLength, Connected).
 * Run installs an OnWork hook that records every progress count and forwards it to the fixture's
 * onWork. Run also turns an HttpError into Outcome.error. The client and server live for the whole
 * test, so cookies and open connections carry from one loop iteration to the next. That is why
 * many loops call Disconnect between cases, so each answer is read on a connection of its own.
 */
#include "platform/http/client.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <functional>

#include "tests/support/script_server.h"

using testsupport::Answer;
using testsupport::Ok;
using testsupport::Response;
using testsupport::ScriptServer;

// Where a GET puts its body: a sink it streams to, or a string that holds it.
enum class Body { Streamed, Held };

namespace {

// What one call gave. ok is set only when the call returned without an HttpError, body holds the
// bytes that reached the sink or the held string, and work holds every OnWork count in call order.
struct Outcome {
    bool ok = false;
    std::string error;  // the failure's text
    std::string body;
    // Tests expect these counts to rise strictly and to end at the size of the body that was read,
    // dropped bodies included.
    std::vector<int32_t> work;
};

// The fixture owns one AntiFreeze, a client built on it, an extra progress hook and one
// ScriptServer. Members are built in declaration order, so antiFreeze exists before the client
// that takes it.
class HttpClientTest : public ::testing::Test {
protected:
    HttpClientTest() {
        // Events are handed on in every wait slice, the way the program runs its requests (see
        // EventsAreHandledDuringEveryWait).
        antiFreeze.OnlyWhenIdle = false;
        // A long silence limit, so only tests that lower ReadTimeout see a read give up.
        client.ReadTimeout = 20000;
    }

    // Picks HEAD, GET into a held string, or GET into a sink that appends each block to o.body.
    // Only HttpError is caught; any other exception leaves Run, and
    // SinkFailureEndsTheRequestAndReachesTheCaller relies on that by calling client.Get itself.
    Outcome Run(bool head, const std::string& address, Body body = Body::Streamed) {
        Outcome o;
        // The hook refers to the local o, so it is cleared at the end before o is handed back.
        client.OnWork = [&](int32_t count) {
            o.work.push_back(count);
            // Lets a test act in the middle of a transfer, for example to cancel or to look at
            // Connected.
            if (onWork) onWork(count);
        };
        try {
            if (head)
                client.Head(address);
            else if (body == Body::Held)
                client.Get(address, o.body);
            else
                client.Get(address, [&](const char* data, size_t size) { o.body.append(data, size); });
            // Reached only when Head or Get returned normally.
            o.ok = true;
        } catch (const platform::http::HttpError& e) {
            o.error = e.what();
        }
        client.OnWork = nullptr;
        return o;
    }
    // Targets are paths on the fixture's server, and the body is streamed.
    Outcome Get(const std::string& target) { return Run(false, server.Address(target)); }
    Outcome Head(const std::string& target) { return Run(true, server.Address(target)); }

    // The Cookie header of request `request`, empty without one.
    std::string CookieSent(size_t request) const {
        // at() throws std::out_of_range when the server has not received that many requests, which
        // fails the test instead of reading past the end.
        const std::string head = server.Requests().at(request);
        const size_t start = head.find("\r\nCookie: ");
        if (start == std::string::npos) return {};
        // The value starts 10 bytes after the match, the length of "\r\nCookie: ". The search for
        // its end starts at start+2 to skip the CRLF that opens the match. Example: for
        // "...\r\nCookie: a=b\r\n\r\n" the value runs from start+10 to the next CRLF, so its
        // length is 3 and it gives "a=b".
        return head.substr(start + 10, head.find("\r\n", start + 2) - start - 10);
    }

    // The Host line the client must send: the literal address plus the port the server listens on.
    std::string HostHeader() const { return "Host: 127.0.0.1:" + std::to_string(server.Port()) + "\r\n"; }
    std::string RequestTarget(size_t request) const {
        const std::string head = server.Requests().at(request);
        const size_t start = head.find(' ') + 1;
        // The request line's target lies between the first space and " HTTP/1.1\r\n", so "GET /a/c
        // HTTP/1.1\r\n..." gives "/a/c".
        return head.substr(start, head.find(" HTTP/1.1\r\n") - start);
    }

    platform::AntiFreeze antiFreeze;
    platform::http::HttpClient client{antiFreeze};
    // Set by tests that must act on a progress count; Run's OnWork calls it after recording the
    // count.
    std::function<void(int32_t)> onWork;
    ScriptServer server;
};

// Strictly rising counts. is_sorted allows equal neighbours and adjacent_find with no predicate
// finds them, so both checks together reject repeats: {3,7,9} passes, {3,3} fails, an empty list
// passes.
bool Ascending(const std::vector<int32_t>& counts) {
    return std::is_sorted(counts.begin(), counts.end()) &&
           std::adjacent_find(counts.begin(), counts.end()) == counts.end();
}

// Builds a chunked body that ends with the zero-size chunk and an empty trailer. Chunked({"abc"})
// gives "3\r\nabc\r\n0\r\n\r\n".
std::string Chunked(const std::vector<std::string>& chunks) {
    std::string body;
    for (const std::string& c : chunks) body += std::to_string(c.size()) + "\r\n" + c + "\r\n";
    return body + "0\r\n\r\n";
}

// --- What goes out ---

struct WireCase {
    // true sends HEAD, false sends GET.
    bool head;
    const char* given;   // appended to http://127.0.0.1:<port>
    const char* target;  // expected on the request line
};

// The server's raw bytes must equal the request line plus the five listed header lines, in that
// order, and nothing else. The cases check how the path is written out: backslashes become
// slashes, a fragment is dropped, a space and bytes at or above 0x80 go out unchanged, and an
// empty path becomes "/".
TEST_F(HttpClientTest, RequestBytesAreExactlyTheRequestLineAndFiveHeaders) {
    const WireCase cases[] = {
        {false, "/soft/zarado/update_list_ok.txt", "/soft/zarado/update_list_ok.txt"},
        {true, "/soft/zarado/a.exe", "/soft/zarado/a.exe"},
        {false, "/soft/zarado/lib\\sub\\a.dll", "/soft/zarado/lib/sub/a.dll"},
        {false, "/soft/zarado/\xB1\x5C\xD6\xD0.exe", "/soft/zarado/\xB1\x5C\xD6\xD0.exe"},
        {false, "/soft/zarado/a b.txt#frag", "/soft/zarado/a b.txt"},
        {true, "", "/"},
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        const WireCase& c = cases[i];
        // One answer per case, read on its own connection because of the Disconnect below.
        server.Queue(Answer(Ok("x")));
        ASSERT_TRUE(Run(c.head, server.Address(c.given)).ok) << c.given;
        const std::string expected = std::string(c.head ? "HEAD " : "GET ") + c.target +
                                     " HTTP/1.1\r\n"
                                     "Content-Type: text/html\r\n" +
                                     HostHeader() +
                                     "Accept: text/html, */*\r\n"
                                     "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\n"
                                     "\r\n";
        client.Disconnect();
        // Connection i belongs to case i. Waiting for the server to see that connection close
        // ensures Received(i) holds every byte the client sent on it.
        ASSERT_TRUE(server.WaitForClientClose(i, 5000));
        EXPECT_EQ(server.Received().at(i), expected) << c.given;
    }
}

// The first request carries no cookie. Both Set-Cookie and Set-Cookie2 are stored, the Path
// attribute is not sent back, and the pairs are joined with "; " on one Cookie line between
// User-Agent and the empty line.
TEST_F(HttpClientTest, CookiesSetByAnAnswerGoBackAsTheLastHeader) {
    server.Queue(
        Answer(Response("200 OK", "Set-Cookie: sid=abc; Path=/\r\nSet-Cookie2: v=1\r\nContent-Length: 0\r\n")));
    server.Queue(Answer(Ok("x")));
    ASSERT_TRUE(Get("/a").ok);
    ASSERT_TRUE(Get("/b").ok);
    const auto requests = server.Requests();
    EXPECT_EQ(requests[0].find("Cookie"), std::string::npos);
    const std::string tail = "User-Agent: Mozilla/3.0 (compatible; Indy Library)\r\nCookie: sid=abc; v=1\r\n\r\n";
    ASSERT_GE(requests[1].size(), tail.size());
    EXPECT_EQ(requests[1].substr(requests[1].size() - tail.size()), tail);
}

// Bytes that an answer sets never make a line of their own in the next request, and
// however many cookies answers set, the next request carries a bounded header. The
// cookies stay from one case to the next, as they do in the program.
TEST_F(HttpClientTest, CookiesFromAnswersAreBoundedAndCannotAddLines) {
    // Builds "; c<i>=" plus ten 'v' for each i in [from, to); numbered(0, 2) gives ";
    // c0=vvvvvvvvvv; c1=vvvvvvvvvv".
    const auto numbered = [](int from, int to) {
        std::string cookies;
        for (int i = from; i < to; ++i) cookies += "; c" + std::to_string(i) + "=" + std::string(10, 'v');
        return cookies;
    };
    std::string flood;
    // Ten thousand distinct cookies in a single answer.
    for (int i = 0; i < 10000; ++i) flood += "Set-Cookie: c" + std::to_string(i) + "=" + std::string(10, 'v') + "\r\n";
    // The string built with an explicit length keeps its NUL byte, which a plain literal would end
    // at. The cases build on each other. First, the line with a lone CR is dropped and c=d is
    // kept. Next, the NUL line is dropped. The flood then adds only c0 to c48, for 50 cookies in
    // all. Finally Max-Age=0 removes c0, late=1 takes the freed place, and later=2 finds the store
    // full again.
    const std::pair<std::string, std::string> cases[] = {
        {"Set-Cookie: a=b\rX-Injected: yes\r\nSet-Cookie: c=d\r\n", "c=d"},
        {std::string("Set-Cookie: a=b\0X\r\n", 19), "c=d"},
        {flood, "c=d" + numbered(0, 49)},
        {"Set-Cookie: c0=x; Max-Age=0\r\nSet-Cookie: late=1\r\nSet-Cookie: later=2\r\n",
         "c=d" + numbered(1, 49) + "; late=1"},
    };
    for (const auto& [setCookies, sent] : cases) {
        server.Queue(Answer(Response("200 OK", setCookies + "Content-Length: 0\r\n")));
        server.Queue(Answer(Ok("x")));
        ASSERT_TRUE(Get("/set").ok) << setCookies.substr(0, 40);
        ASSERT_TRUE(Get("/next").ok);
        const std::string head = server.Requests().back();
        EXPECT_EQ(head.find("X-Injected"), std::string::npos) << head;
        // Equal CR and LF counts mean every line in the head ends in CRLF, so no bare CR or LF
        // from a cookie reached the wire.
        EXPECT_EQ(std::count(head.begin(), head.end(), '\r'), std::count(head.begin(), head.end(), '\n'));
        EXPECT_EQ(CookieSent(server.Requests().size() - 1), sent) << setCookies.substr(0, 40);
    }
}

// --- Redirects ---

TEST_F(HttpClientTest, RedirectWithoutHandleRedirectsFailsWithItsStatusLine) {
    // Without HandleRedirects a 302 is a failure. Only one request goes out, LastStatusLine keeps
    // the redirect's status line, and the 5-byte body is read and counted but not delivered.
    server.Queue(Answer(Response("302 Found", "Location: /b\r\nContent-Length: 5\r\n", "moved")));
    const Outcome o = Get("/a");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(client.LastStatusLine(), "HTTP/1.1 302 Found");
    EXPECT_EQ(o.body, "") << "a redirect body never reaches the sink";
    EXPECT_EQ(o.work, std::vector<int32_t>{5}) << "but it is reported while it is dropped";
}

// The redirect is followed with HEAD again, and ContentLength comes from the second answer, not
// from the first one's 0.
TEST_F(HttpClientTest, TwoHopHeadProbeGivesTheLengthOfTheFinalAnswer) {
    client.HandleRedirects = true;
    server.Queue(Answer(Response("302 Found", "Location: /second\r\nContent-Length: 0\r\n")));
    server.Queue(Answer(Response("200 OK", "Content-Length: 5120\r\n")));
    const Outcome o = Head("/first");
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(client.ContentLength(), 5120);
    ASSERT_EQ(server.Requests().size(), 2u);
    EXPECT_EQ(server.Requests()[1].substr(0, 13), "HEAD /second ");
    EXPECT_TRUE(o.work.empty()) << "a HEAD reports no progress";
}

// Every request gets a redirect to /again, so only the client's own limit ends the chain. `before`
// lets the second pass count only its own requests, 15 for HEAD and 15 for GET.
TEST_F(HttpClientTest, AtMostFifteenRequestsPerCall) {
    client.HandleRedirects = true;
    server.SetResponder(
        [](const std::string&) { return Answer(Response("301 Moved", "Location: /again\r\nContent-Length: 0\r\n")); });
    for (bool head : {true, false}) {
        const size_t before = server.Requests().size();
        EXPECT_FALSE(Run(head, server.Address("/start")).ok);
        EXPECT_EQ(server.Requests().size() - before, 15u) << (head ? "HEAD" : "GET");
    }
}

// A Location header turns even a 200 into a redirect. When it is followed, the fake body's 4 bytes
// are still counted before the real body's 9, and each answer counts from zero.
TEST_F(HttpClientTest, AnyAnswerWithALocationIsARedirect) {
    server.Queue(Answer(Response("200 OK", "Location: /real\r\nContent-Length: 4\r\n", "fake")));
    EXPECT_FALSE(Get("/list").ok) << "not followed without HandleRedirects";

    client.HandleRedirects = true;
    server.Queue(Answer(Response("200 OK", "Location: /real\r\nContent-Length: 4\r\n", "fake")));
    server.Queue(Answer(Ok("real body")));
    const Outcome o = Get("/file");
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.body, "real body");
    EXPECT_EQ(o.work, (std::vector<int32_t>{4, 9})) << "each answer's count starts from 0";
}

// Locations are resolved against /soft/zarado/a.txt. A relative path replaces the last segment,
// "." and ".." segments are folded, the fragment is dropped and the query kept, and a backslash
// becomes a slash. A Location with CR or NUL, a CR inside the host, or an https or ftp scheme is
// not followed, and the call fails after the single request.
TEST_F(HttpClientTest, RedirectTargets) {
    client.HandleRedirects = true;
    const std::string self = "http://127.0.0.1:" + std::to_string(server.Port());
    const std::tuple<std::string, bool, const char*> cases[] = {
        {"b/c.txt", true, "/soft/zarado/b/c.txt"},
        {"/root.txt", true, "/root.txt"},
        {self + "/abs\\x.txt", true, "/abs/x.txt"},
        {"../up/x", true, "/soft/up/x"},
        {"/soft/zarado/../up/x", true, "/soft/up/x"},
        {"./b/../c.txt?v=1#top", true, "/soft/zarado/c.txt?v=1"},
        {self + "/a/./b/../c", true, "/a/c"},
        {"/b\rX-Injected: yes", false, nullptr},
        {std::string("/b\0/c", 5), false, nullptr},
        {"http://127.0.0.1:" + std::to_string(server.Port()) + "\rX-Injected: yes/x", false, nullptr},
        {"https://127.0.0.1:" + std::to_string(server.Port()) + "/x", false, nullptr},
        {"ftp://127.0.0.1/x", false, nullptr},
    };
    for (const auto& [location, followed, target] : cases) {
        const size_t before = server.Requests().size();
        // The NUL case is built with an explicit length, so the whole Location including the NUL
        // is sent.
        server.Queue(Answer(Response("302 Found", "Location: " + location + "\r\nContent-Length: 0\r\n")));
        if (followed) server.Queue(Answer(Ok("x")));
        EXPECT_EQ(Get("/soft/zarado/a.txt").ok, followed) << location;
        ASSERT_EQ(server.Requests().size() - before, followed ? 2u : 1u) << location;
        if (followed) {
            // The followed request is the one right after the redirect, at index before+1.
            EXPECT_EQ(RequestTarget(before + 1), target) << location;
        }
    }
}

struct ReuseCase {
    const char* name;
    Answer redirect;
    size_t connections;
};

// The connection is reused only when the redirect's body was read whole on a connection the server
// keeps (case one). It is replaced after Connection: close, an HTTP/1.0 answer, a body delimited
// by the close, a body cut short, or a body silent longer than RedirectBodyTimeout. The 300 limit
// ends the 5000 pause early.
TEST_F(HttpClientTest, RedirectReusesTheConnectionTheServerKeptOpen) {
    client.HandleRedirects = true;
    client.RedirectBodyTimeout = 300;
    const ReuseCase cases[] = {
        {"kept open", Answer(Response("302 Found", "Location: /b\r\nContent-Length: 3\r\n", "abc")), 1},
        {"Connection: close",
         Answer(Response("302 Found", "Location: /b\r\nConnection: close\r\nContent-Length: 0\r\n")), 2},
        {"HTTP/1.0", Answer("HTTP/1.0 302 Found\r\nLocation: /b\r\nContent-Length: 0\r\n\r\n"), 2},
        {"body until close", Answer(Response("302 Found", "Location: /b\r\n", "abc")).Close(), 2},
        {"body cut short", Answer(Response("302 Found", "Location: /b\r\nContent-Length: 9\r\n", "abc")).Close(), 2},
        {"body silent", Answer(Response("302 Found", "Location: /b\r\nContent-Length: 9\r\n", "abc")).Pause(5000), 2},
    };
    for (const ReuseCase& c : cases) {
        const size_t before = server.ConnectionCount();
        server.Queue(c.redirect);
        server.Queue(Answer(Ok("done")));
        const Outcome o = Get("/a");
        EXPECT_TRUE(o.ok) << c.name;
        EXPECT_EQ(o.body, "done") << c.name;
        // ConnectionCount is cumulative, so the difference counts only this case's connections.
        EXPECT_EQ(server.ConnectionCount() - before, c.connections) << c.name;
        // Ends each case with no open connection, so the next one starts from a fresh connect.
        client.Disconnect();
    }
}

// The server keeps the connection after the redirect, then drops it without answering
// the request that followed: the request fails, and is not sent again on a new one.
TEST_F(HttpClientTest, ARequestLostOnAReusedConnectionIsNotSentAgain) {
    client.HandleRedirects = true;
    // The server keeps the connection 300 after the redirect and then closes it. The client has
    // already written GET /b on that same connection by then.
    server.Queue(Answer(Response("302 Found", "Location: /b\r\nContent-Length: 0\r\n")).Pause(300).Close());
    server.Queue(Answer(Ok("never")));
    EXPECT_FALSE(Get("/a").ok);
    // A single connection in total shows the lost request was not tried again elsewhere.
    EXPECT_EQ(server.ConnectionCount(), 1u);
    const std::string received = server.Received().at(0);
    EXPECT_NE(received.find("GET /b HTTP/1.1\r\n"), std::string::npos) << received;
}

// The second server gets the followed request, and its Host line names its own port.
TEST_F(HttpClientTest, RedirectToAnotherPortOpensANewConnection) {
    client.HandleRedirects = true;
    ScriptServer other;
    server.Queue(Answer(Response("302 Found", "Location: " + other.Address("/x") + "\r\nContent-Length: 0\r\n")));
    other.Queue(Answer(Ok("there")));
    EXPECT_EQ(Get("/a").body, "there");
    EXPECT_EQ(other.Requests().size(), 1u);
    EXPECT_NE(other.Requests()[0].find("Host: 127.0.0.1:" + std::to_string(other.Port()) + "\r\n"), std::string::npos);
}

// --- Answers ---

TEST_F(HttpClientTest, ContentLengthOfTheLastAnswer) {
    // Each HEAD overwrites ContentLength. A missing header gives -1 and spaces around the digits
    // are ignored. Trailing text and 2147483648, which is past int32, also give -1. A negative
    // number is kept, the header name matches in any case, the first of two headers wins, and a
    // value folded onto the next line is joined (77).
    const std::pair<const char*, int32_t> cases[] = {
        {"", -1},
        {"Content-Length:  1234 \r\n", 1234},
        {"Content-Length: 5x\r\n", -1},
        {"Content-Length: 2147483648\r\n", -1},
        {"Content-Length: -5\r\n", -5},
        {"content-LENGTH: 42\r\n", 42},
        {"Content-Length: 7\r\nContent-Length: 9\r\n", 7},
        {"Content-Length:\r\n 77\r\n", 77},
    };
    // -1 before any answer has been read.
    EXPECT_EQ(client.ContentLength(), -1);
    for (const auto& [headers, length] : cases) {
        server.Queue(Answer(Response("200 OK", headers)));
        ASSERT_TRUE(Head("/f").ok) << headers;
        EXPECT_EQ(client.ContentLength(), length) << headers;
    }
}

struct StatusCase {
    const char* answer;
    bool ok;
    const char* lastStatusLine;
};

// Only 2xx succeeds, whatever the reason text. 100 Continue answers are skipped, even two in a
// row, and the answer after them decides. 101, 304, 4xx, 5xx and a non-numeric code fail.
// LastStatusLine keeps the line byte for byte, tab and trailing space included.
TEST_F(HttpClientTest, StatusDecidesSuccess) {
    const StatusCase cases[] = {
        {"HTTP/1.1 304 Not Modified\r\nContent-Length: 10\r\n\r\n", false, "HTTP/1.1 304 Not Modified"},
        {"HTTP/1.1 101 Switching\r\n\r\n", false, "HTTP/1.1 101 Switching"},
        {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
         true, "HTTP/1.1 200 OK"},
        {"HTTP/1.1 204 No Content\r\n\r\n", true, "HTTP/1.1 204 No Content"},
        {"HTTP/1.1 299 Odd\r\nContent-Length: 2\r\n\r\nok", true, "HTTP/1.1 299 Odd"},
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", false, "HTTP/1.1 401 Unauthorized"},
        {"HTTP/1.1 500 Oops\r\nContent-Length: 0\r\n\r\n", false, "HTTP/1.1 500 Oops"},
        {"HTTP/1.1 abc OK\r\nContent-Length: 2\r\n\r\nok", false, "HTTP/1.1 abc OK"},
        {"HTTP/1.1 200 \xB3\xC9\xB9\xA6\tok \r\nContent-Length: 0\r\n\r\n", true, "HTTP/1.1 200 \xB3\xC9\xB9\xA6\tok "},
    };
    for (const StatusCase& c : cases) {
        server.Queue(Answer(c.answer));
        const Outcome o = Get("/s");
        EXPECT_EQ(o.ok, c.ok) << c.answer;
        EXPECT_EQ(client.LastStatusLine(), c.lastStatusLine) << c.answer;
        if (!c.ok) {
            // A failed answer never hands its body to the sink.
            EXPECT_EQ(o.body, "") << c.answer;
        }
    }
}

// The 404 body arrives in three pieces and is read and counted up to its 300 bytes, yet the sink
// gets nothing. ContentLength and LastStatusLine come from this error answer.
TEST_F(HttpClientTest, ErrorPageIsReportedButNeverReachesTheSink) {
    const std::string page(300, 'e');
    server.Queue(Answer(Response("404 Not Found", "Content-Length: 300\r\n"))
                     .Pause(50)
                     .Send(page.substr(0, 100))
                     .Pause(50)
                     .Send(page.substr(100)));
    const Outcome o = Get("/missing");
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.body, "");
    ASSERT_FALSE(o.work.empty());
    EXPECT_TRUE(Ascending(o.work));
    EXPECT_EQ(o.work.back(), 300);
    EXPECT_EQ(client.LastStatusLine(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(client.ContentLength(), 300);
}

TEST_F(HttpClientTest, HeadNeverWaitsForABody) {
    // A long error-body limit, so any wait for the 404's announced 300 bytes would break the 5000
    // bound below.
    client.ErrorBodyTimeout = 20000;
    for (const char* status : {"404 Not Found", "200 OK"}) {
        server.Queue(Answer(Response(status, "Content-Length: 300\r\n")).Pause(20000));
        QElapsedTimer clock;
        clock.start();
        // Only the 200 succeeds. Both calls must return once the empty line ends the header block.
        EXPECT_EQ(Head("/h").ok, status[0] == '2') << status;
        EXPECT_LT(clock.elapsed(), 5000) << status << ": returned after the header block";
        // Drops the connection whose answer is still paused, so the next case does not read on it.
        client.Disconnect();
    }
}

struct BodyCase {
    const char* name;
    Answer answer;
    std::string body;
    bool ok;
};

// A usable Content-Length of 0 next to chunked gives an empty body, while an unusable one ("5x")
// leaves chunked to frame it. Chunk extensions and trailers are skipped. A body without length or
// chunks runs until the close. A cut body fails, but the bytes before the cut have already reached
// the sink: 600 of 1000, or 5 of a chunk announced as hex a (10). A chunk not followed by CRLF
// fails too.
TEST_F(HttpClientTest, BodyDelimitedAsHttp11SaysAndCutBodiesFail) {
    const std::string a(40000, 'a');
    const BodyCase cases[] = {
        {"Content-Length", Answer(Ok("hello")), "hello", true},
        {"Content-Length 0", Answer(Response("200 OK", "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n")), "",
         true},
        {"chunked",
         Answer(Response("200 OK", "Transfer-Encoding: chunked\r\n", "5;ext=1\r\nfirst\r\n"))
             .Pause(100)
             .Send("6\r\nsecond\r\n")
             .Pause(100)
             .Send("5\r\nthird\r\n0\r\nTrailer: x\r\n\r\n"),
         "firstsecondthird", true},
        {"chunked without a usable length",
         Answer(Response("200 OK", "Content-Length: 5x\r\nTransfer-Encoding: chunked\r\n", Chunked({"abc"}))), "abc",
         true},
        {"until close", Answer(Response("200 OK", "", "to the end")).Pause(100).Send(a).Close(), "to the end" + a,
         true},
        {"more than a block", Answer(Ok(a + a)), a + a, true},
        {"Content-Length cut", Answer(Response("200 OK", "Content-Length: 1000\r\n", std::string(600, 'x'))).Close(),
         std::string(600, 'x'), false},
        {"chunk cut", Answer(Response("200 OK", "Transfer-Encoding: chunked\r\n", "a\r\n12345")).Close(), "12345",
         false},
        {"chunk framing cut", Answer(Response("200 OK", "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n")).Close(),
         "abc", false},
        {"chunk framing malformed",
         Answer(Response("200 OK", "Transfer-Encoding: chunked\r\n", "3\r\nabcX\r\n0\r\n\r\n")), "abc", false},
        {"closed inside the header block", Answer("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n").Close(), "", false},
    };
    for (const BodyCase& c : cases) {
        server.Queue(c.answer);
        const Outcome o = Get("/b");
        EXPECT_EQ(o.ok, c.ok) << c.name;
        EXPECT_EQ(o.body, c.body) << c.name;
        EXPECT_TRUE(Ascending(o.work)) << c.name;
        // The last count must equal the delivered size, and 0 stands for no counts at all.
        EXPECT_EQ(o.work.empty() ? 0 : o.work.back(), static_cast<int32_t>(c.body.size())) << c.name;
        // The init-captured prev carries the previous count from one call to the next, so each
        // step is measured. {32768, 40000} passes, while {40000} fails because its first step is
        // 40000 − 0.
        EXPECT_TRUE(std::all_of(o.work.begin(), o.work.end(),
                                [&, prev = 0](int32_t n) mutable {
                                    const bool small = n - prev <= 32768;
                                    prev = n;
                                    return small;
                                }))
            << c.name << ": blocks of at most 32768 bytes";
    }
}

// The pauses make each chunk arrive apart. The counts run on across chunks, 3, then 3+4 = 7, then
// 7+2 = 9, and do not restart at each chunk.
TEST_F(HttpClientTest, ChunkedCountRunsOverAllChunks) {
    server.Queue(Answer(Response("200 OK", "Transfer-Encoding: chunked\r\n", "3\r\nabc\r\n"))
                     .Pause(100)
                     .Send("4\r\ndefg\r\n")
                     .Pause(100)
                     .Send("2\r\nhi\r\n0\r\n\r\n"));
    const Outcome o = Get("/c");
    ASSERT_TRUE(o.ok);
    EXPECT_EQ(o.work, (std::vector<int32_t>{3, 7, 9}));
}

// Failures that bring no complete status line leave LastStatusLine as it was: empty before any
// answer, "HTTP/1.1 200 OK" after /b. These failures are a close before any byte, a close inside
// "HTTP/1.1 20", and a refused connect.
TEST_F(HttpClientTest, NoAnswerLeavesTheLastStatusLine) {
    EXPECT_EQ(client.LastStatusLine(), "");
    server.Queue(Answer().Close());
    EXPECT_FALSE(Get("/a").ok);
    EXPECT_EQ(client.LastStatusLine(), "") << "empty until the first answer";
    server.Queue(Answer(Ok("x")));
    ASSERT_TRUE(Get("/b").ok);
    server.Queue(Answer("HTTP/1.1 20").Close());
    EXPECT_FALSE(Get("/c").ok);
    EXPECT_FALSE(Run(false, "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/d").ok);
    EXPECT_EQ(client.LastStatusLine(), "HTTP/1.1 200 OK");
}

// A line may hold 16384 bytes without its end ("X: " plus 16381 'h'), with CRLF or a bare LF. One
// byte more fails, for status and header lines alike. The 4 MB line without an end must fail
// instead of being read on.
TEST_F(HttpClientTest, LineLimitIsEnforcedWhileReading) {
    const std::string status = "HTTP/1.1 200 OK";
    const std::tuple<const char*, std::string, bool> cases[] = {
        {"header line of 16384", status + "\r\nX: " + std::string(16384 - 3, 'h') + "\r\nContent-Length: 0\r\n\r\n",
         true},
        {"header line of 16384, LF only", status + "\nX: " + std::string(16384 - 3, 'h') + "\nContent-Length: 0\n\n",
         true},
        {"header line of 16385", status + "\r\nX: " + std::string(16385 - 3, 'h') + "\r\nContent-Length: 0\r\n\r\n",
         false},
        {"status line of 16384", status + std::string(16384 - status.size(), 's') + "\r\nContent-Length: 0\r\n\r\n",
         true},
        {"status line of 16385", status + std::string(16385 - status.size(), 's') + "\r\nContent-Length: 0\r\n\r\n",
         false},
        {"endless line", status + "\r\nX: " + std::string(4 << 20, 'h'), false},
    };
    for (const auto& [name, answer, ok] : cases) {
        server.Queue(Answer(answer));
        EXPECT_EQ(Get("/l").ok, ok) << name;
        client.Disconnect();
    }
}

// `start` and field lines after it that with their ends and the closing empty line
// take exactly `size` bytes.
std::string FieldLinesOf(size_t size, std::string block) {
    // The longest line allowed, 16384 bytes, plus its CRLF.
    const size_t line = 16384 + 2;
    while (size - block.size() - 2 > line) block += "X: " + std::string(line - 5, 'h') + "\r\n";
    // The last line fills what is left: 2 for the closing empty line and 5 for "Y: " and its CRLF.
    // Example: size 100 after status and Content-Length lines of 17 + 19 = 36 bytes leaves 62,
    // which needs no X lines. So Y gets 57 'h', and 36 + 62 + 2 = 100.
    block += "Y: " + std::string(size - block.size() - 2 - 5, 'h') + "\r\n";
    return block + "\r\n";
}

// An answer whose header lines with their ends take exactly `size` bytes.
std::string HeaderBlockOf(size_t size, const std::string& status = "HTTP/1.1 200 OK\r\n") {
    // The Content-Length of 2 makes the "ok" that the cases append the body.
    return FieldLinesOf(size, status + "Content-Length: 2\r\n");
}

// kMaxHeaderBlock bounds the status and header lines with their ends, and one byte more fails with
// this text. The limit also ends inputs that never end: 2^17 full 16 KB lines, or folded
// continuation lines that would make one endless header. 100 Continue answers count toward the
// same budget, so 100 of them plus a block of the remaining size exactly fits.
TEST_F(HttpClientTest, HeaderBlockIsBounded) {
    constexpr size_t kMax = platform::http::HttpClient::kMaxHeaderBlock;
    const std::string line16k = "X: " + std::string(16384 - 3, 'h') + "\r\n";
    const std::string interim = "HTTP/1.1 100 Continue\r\n\r\n";
    // The answer stops after the last chunk's "0\r\n", so each trailer case supplies its own field
    // lines and closing empty line.
    const std::string chunked = Response("200 OK", "Transfer-Encoding: chunked\r\n", "2\r\nok\r\n0\r\n");
    const std::string tooLarge = "Header block too large.";
    // The failure's text, empty for an answer that is read.
    const std::tuple<const char*, Answer, std::string> cases[] = {
        {"at the limit", Answer(HeaderBlockOf(kMax) + "ok"), ""},
        {"one byte more", Answer(HeaderBlockOf(kMax + 1) + "ok"), tooLarge},
        {"endless 16 KB lines", Answer("HTTP/1.1 200 OK\r\n").Repeat(line16k, 1 << 17), tooLarge},
        {"endless folded lines", Answer("HTTP/1.1 200 OK\r\nX: a\r\n").Repeat(" continued\r\n", 1ull << 28),
         tooLarge},
        {"100 answers count in", Answer().Repeat(interim, kMax / interim.size()).Send(HeaderBlockOf(100) + "ok"),
         tooLarge},
        {"a few 100 answers", Answer().Repeat(interim, 100).Send(HeaderBlockOf(kMax - 100 * interim.size()) + "ok"),
         ""},
        // The trailer has a limit of its own, the header block's size again.
        {"trailer at the limit", Answer(chunked + FieldLinesOf(kMax, "")), ""},
        {"trailer one byte more", Answer(chunked + FieldLinesOf(kMax + 1, "")), tooLarge},
        {"endless trailer", Answer(chunked).Repeat("T: t\r\n", 1 << 28), tooLarge},
    };
    for (const auto& [name, answer, error] : cases) {
        server.Queue(answer);
        const Outcome o = Get("/h");
        // Compares the failure's text. An empty expected text means the call returned normally.
        EXPECT_EQ(o.error, error) << name;
        if (error.empty()) {
            EXPECT_EQ(o.body, "ok") << name;
        }
        client.Disconnect();
    }
}

// kMaxHeldBody applies only when the body is held in a string. At the limit the call works, and
// one byte more fails. An endless chunked or until-close body fails without growing past the
// limit. A streamed body past the limit is delivered whole.
TEST_F(HttpClientTest, HeldBodyIsBoundedAndStreamedOneIsNot) {
    constexpr int64_t kMax = platform::http::HttpClient::kMaxHeldBody;
    const auto sized = [](int64_t size) {
        return Answer(Response("200 OK", "Content-Length: " + std::to_string(size) + "\r\n")).Pattern(size);
    };
    // One chunk of 0x8000 bytes, the hex size on its first line.
    const std::string chunk = "8000\r\n" + std::string(0x8000, 'c') + "\r\n";
    const std::tuple<const char*, Answer, Body, bool> cases[] = {
        {"held, at the limit", sized(kMax), Body::Held, true},
        {"held, one byte more", sized(kMax + 1), Body::Held, false},
        {"held, endless chunks", Answer(Response("200 OK", "Transfer-Encoding: chunked\r\n")).Repeat(chunk, 1 << 20),
         Body::Held, false},
        {"held, endless until close", Answer(Response("200 OK", "")).Pattern(1ull << 40), Body::Held, false},
        {"streamed, beyond the limit", sized(kMax + 1), Body::Streamed, true},
    };
    for (const auto& [name, answer, body, ok] : cases) {
        server.Queue(answer);
        const Outcome o = Run(false, server.Address("/list"), body);
        EXPECT_EQ(o.ok, ok) << name;
        EXPECT_LE(static_cast<int64_t>(o.body.size()), body == Body::Held ? kMax : kMax + 1) << name;
        if (ok) {
            // A successful held or streamed body ends with a count equal to its size.
            EXPECT_EQ(o.body.size(), o.work.back()) << name;
        }
        client.Disconnect();
    }
}

// A held body takes the room its answer announces, the limit at most; without a
// length it grows, past a megabyte to the limit at once: neither a fixed large
// reservation for every list nor a body of megabytes copied buffer to buffer as it
// arrives. The announced size lies just above a power of two, where a string grown
// block by block holds nearly twice.
TEST_F(HttpClientTest, HeldBodyIsSizedToTheAnswer) {
    constexpr int64_t kMax = platform::http::HttpClient::kMaxHeldBody;
    // 1048583 bytes, just past 2^20 and past the megabyte mark.
    constexpr int64_t kSize = (1 << 20) + 7;
    const std::string chunk = "7\r\nchunked\r\n";
    // mostRoom is the largest capacity allowed after the call: an eighth over the expected room
    // for announced sizes, 28000 for the 7000-byte chunked body, and the limit plus one byte for a
    // body that runs until the close.
    const struct {
        const char* name;
        Answer answer;
        bool ok;
        int64_t mostRoom;
    } cases[] = {
        {"announced", Answer(Response("200 OK", "Content-Length: " + std::to_string(kSize) + "\r\n")).Pattern(kSize),
         true, kSize + kSize / 8},
        {"announced beyond the limit", Answer(Response("200 OK", "Content-Length: 2147483647\r\n")).Pattern(kMax + 1),
         false, kMax + kMax / 8},
        {"chunked", Answer(Response("200 OK", "Transfer-Encoding: chunked\r\n")).Repeat(chunk, 1000).Send("0\r\n\r\n"),
         true, 4 * 7000},
        {"until close, beyond a megabyte", Answer(Response("200 OK", "")).Pattern(kSize).Close(), true, kMax + 1},
    };
    for (const auto& c : cases) {
        server.Queue(c.answer);
        const Outcome o = Run(false, server.Address("/list"), Body::Held);
        EXPECT_EQ(o.ok, c.ok) << c.name;
        // A non-empty body means the capacity check sees a string that was filled, also in the
        // failing case.
        EXPECT_GT(o.body.size(), 0u) << c.name;
        EXPECT_LE(static_cast<int64_t>(o.body.capacity()), c.mostRoom) << c.name;
        client.Disconnect();
    }
}

// --- Waits ---

TEST_F(HttpClientTest, ReadTimeoutBoundsEachSilenceNotTheTransfer) {
    // The trickle's gaps of 200 add up to 1600, more than the 500 limit, yet it succeeds because
    // no single gap reaches 500. A 3000 silence fails wherever it falls: before the status line,
    // inside the header block, or inside the body.
    client.ReadTimeout = 500;
    Answer trickle(Response("200 OK", "Content-Length: 8\r\n"));
    for (int i = 0; i < 8; ++i) trickle.Pause(200).Send("t");
    const std::tuple<const char*, Answer, bool> cases[] = {
        {"trickle longer than the timeout", trickle, true},
        {"silent before the status line", Answer().Pause(3000).Send(Ok("late")), false},
        {"silent inside the header block", Answer("HTTP/1.1 200 OK\r\n").Pause(3000).Send("Content-Length: 0\r\n\r\n"),
         false},
        {"silent inside the body", Answer(Response("200 OK", "Content-Length: 8\r\n", "abc")).Pause(3000).Send("defgh"),
         false},
    };
    for (const auto& [name, answer, ok] : cases) {
        server.Queue(answer);
        EXPECT_EQ(Get("/t").ok, ok) << name;
        client.Disconnect();
    }
}

TEST_F(HttpClientTest, DroppedBodiesHaveTheirOwnSilenceLimits) {
    // ErrorBodyTimeout replaces ReadTimeout while a 404 body is read and dropped, so the 20000
    // pause ends at 300.
    client.ErrorBodyTimeout = 300;
    server.Queue(Answer(Response("404 Not Found", "Content-Length: 100\r\n", "abc")).Pause(20000));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Get("/e").ok);
    EXPECT_LT(clock.elapsed(), 5000) << "the error body's limit, not ReadTimeout";

    client.HandleRedirects = true;
    // A silent redirect body only ends that read. The redirect is still followed and its target's
    // body delivered.
    client.RedirectBodyTimeout = 300;
    server.Queue(Answer(Response("302 Found", "Location: /next\r\nContent-Length: 100\r\n", "abc")).Pause(20000));
    server.Queue(Answer(Ok("followed")));
    clock.restart();
    const Outcome o = Get("/r");
    EXPECT_TRUE(o.ok) << "silence in a redirect body only ends that read";
    EXPECT_EQ(o.body, "followed");
    EXPECT_LT(clock.elapsed(), 5000);
}

struct DroppedCase {
    const char* name;
    Answer answer;
    bool followed;
    bool cut;  // the client closed the connection at the cap
};

// An endless error or redirect body ends at the cap as it would at the server's close:
// the failure is still that answer's, a followed redirect still reaches its target.
TEST_F(HttpClientTest, DroppedBodiesAreCappedAndEndAsAtTheServersClose) {
    // kMaxDroppedBody caps the bytes read of a body that is not delivered, whether an error page
    // or a redirect.
    constexpr int64_t kCap = platform::http::HttpClient::kMaxDroppedBody;
    // Each chunk holds 0x1000 bytes, the hex size on its first line.
    const std::string chunk = "1000\r\n" + std::string(0x1000, 'c') + "\r\n";
    const auto endless = [](const std::string& status, const std::string& headers) {
        return Answer(Response(status, headers)).Pattern(1ull << 40);
    };
    const auto sized = [](const std::string& status, const std::string& headers, int64_t size) {
        return Answer(Response(status, headers + "Content-Length: " + std::to_string(size) + "\r\n")).Pattern(size);
    };
    const auto chunked = [&](const std::string& status, const std::string& headers) {
        return Answer(Response(status, headers + "Transfer-Encoding: chunked\r\n")).Repeat(chunk, 1ull << 30);
    };
    const std::string moved = "Location: /next\r\n";
    const DroppedCase cases[] = {
        {"404 until close", endless("404 Not Found", ""), false, true},
        {"404 of 2 GB", sized("404 Not Found", "", 2000000000), false, true},
        {"404 endless chunks", chunked("404 Not Found", ""), false, true},
        {"302 not followed", endless("302 Found", moved), false, true},
        {"302 until close", endless("302 Found", moved), true, true},
        {"302 of 2 GB", sized("302 Found", moved, 2000000000), true, true},
        {"302 endless chunks", chunked("302 Found", moved), true, true},
        // The edge: a body of exactly the cap is read whole and keeps the connection.
        {"302 at the cap", sized("302 Found", moved, kCap), true, false},
        {"302 a byte past the cap", sized("302 Found", moved, kCap + 1), true, true},
    };
    // Without the cap these never end: give up far past it, so that the case fails instead.
    onWork = [this](int32_t count) {
        // Sixty-four times the cap is far past where the client must stop. Disconnecting there
        // makes a missing cap fail the case instead of running for hours.
        if (count > 64 * kCap) client.Disconnect();
    };
    for (const DroppedCase& c : cases) {
        const size_t before = server.ConnectionCount();
        client.HandleRedirects = c.followed;
        server.Queue(c.answer);
        if (c.followed) server.Queue(Answer(Ok("followed")));
        const Outcome o = Get("/a");
        EXPECT_EQ(o.ok, c.followed) << c.name;
        EXPECT_EQ(o.body, c.followed ? "followed" : "") << c.name;
        // The answer's first step starts with its status line, and cutting at the first CR gives,
        // for example, "HTTP/1.1 404 Not Found".
        const std::string status = c.answer.Steps()[0].bytes;
        EXPECT_EQ(client.LastStatusLine(), c.followed ? "HTTP/1.1 200 OK" : status.substr(0, status.find('\r')))
            << c.name;
        ASSERT_FALSE(o.work.empty()) << c.name;
        // The count reaches the cap exactly and never goes past it.
        EXPECT_EQ(*std::max_element(o.work.begin(), o.work.end()), kCap) << c.name << ": up to the cap, no further";
        // A followed redirect whose body was cut needs a second connection for its target. A body
        // of exactly the cap keeps the connection, and an unfollowed answer opens no other.
        EXPECT_EQ(server.ConnectionCount() - before, c.followed && c.cut ? 2u : 1u) << c.name;
        if (c.cut) {
            // The client, not the server, closed the connection at the cap.
            EXPECT_TRUE(server.WaitForClientClose(before, 5000)) << c.name;
        }
        client.Disconnect();
    }
}

TEST_F(HttpClientTest, ConnectFailures) {
    testsupport::StalledListener stalled;
    // ReadTimeout also bounds the connect to a listener that never accepts, so the call ends after
    // about 400 and not before 350.
    client.ReadTimeout = 400;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Run(false, stalled.Address("/x")).ok);
    EXPECT_GE(clock.elapsed(), 350) << "waited for the connect";
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_FALSE(client.Connected());

    client.ReadTimeout = 20000;
    clock.restart();
    // A refused connect fails at once even with a 20000 limit.
    EXPECT_FALSE(Run(false, "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/x").ok);
    EXPECT_LT(clock.elapsed(), 5000) << "a refused connect fails at once";
}

TEST_F(HttpClientTest, EventsAreHandledDuringEveryWait) {
    // With OnlyWhenIdle a slice that brought data hands nothing on, so up to two
    // slices may pass; the program runs every request with it off.
    const std::pair<bool, qint64> cases[] = {{false, 450}, {true, 700}};
    for (const auto& [onlyWhenIdle, bound] : cases) {
        antiFreeze.OnlyWhenIdle = onlyWhenIdle;
        // The answer spends 700 before its header block and 400 before each of 4 body bytes, 2300
        // in all.
        Answer slow = Answer().Pause(700).Send(Response("200 OK", "Content-Length: 4\r\n"));
        for (int i = 0; i < 4; ++i) slow.Pause(400).Send("s");
        server.Queue(slow);
        QElapsedTimer clock;
        clock.start();
        qint64 last = 0;
        qint64 longestGap = 0;
        QTimer ticker;
        ticker.setInterval(20);
        // The test thread is inside Get, so this only runs when the client's waits hand events on.
        // longestGap records the widest pause between ticks.
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            longestGap = std::max(longestGap, clock.elapsed() - last);
            last = clock.elapsed();
        });
        ticker.start();
        EXPECT_TRUE(Get("/slow").ok);
        ticker.stop();
        // Ticks past 1500 show the timer kept running through the request.
        EXPECT_GT(last, 1500) << "the timer ran during the request";
        EXPECT_LT(longestGap, bound) << "OnlyWhenIdle " << onlyWhenIdle;
    }
}

// --- Connection state and cancel ---

TEST_F(HttpClientTest, ConnectedFromTheConnectUntilTheClose) {
    // Disconnect and DisconnectSocket with nothing open leave the client unconnected and throw
    // nothing.
    EXPECT_FALSE(client.Connected());
    client.DisconnectSocket();
    client.Disconnect();
    EXPECT_FALSE(client.Connected()) << "harmless with nothing open";

    std::vector<bool> seen;
    // The single progress event for the 4-byte body sees the connection open.
    onWork = [&](int32_t) { seen.push_back(client.Connected()); };
    server.Queue(Answer(Ok("kept")));
    ASSERT_TRUE(Get("/a").ok);
    EXPECT_EQ(seen, std::vector<bool>{true});
    EXPECT_TRUE(client.Connected()) << "the server kept it open";
    client.DisconnectSocket();
    EXPECT_FALSE(client.Connected());
    // DisconnectSocket really closed connection 0, as the server saw the close.
    EXPECT_TRUE(server.WaitForClientClose(0, 5000));

    server.Queue(Answer(Response("200 OK", "Connection: close\r\nContent-Length: 1\r\n", "c")));
    ASSERT_TRUE(Get("/b").ok);
    // Connection: close ends the connection at the end of that request.
    EXPECT_FALSE(client.Connected()) << "closed at the end of the request";
}

struct CancelCase {
    const char* name;
    Answer answer;  // unused when `stalledConnect`
    bool stalledConnect;
    bool fromOnWork;
};

// A cancel by Disconnect, from a 400 timer or from the first progress event, ends the call with an
// HttpError. This holds even during a stalled connect, when Connected is already true. The call
// ends within 1000, with no further progress events, and the next request works normally.
TEST_F(HttpClientTest, CancelEndsTheRequestAtOnceAndTheNextOneRunsNormally) {
    const CancelCase cases[] = {
        {"during the connect", Answer(), true, false},
        {"waiting for the status line", Answer().Pause(20000).Send(Ok("late")), false, false},
        {"waiting inside a body",
         Answer(Response("200 OK", "Content-Length: 100\r\n", "0123456789")).Pause(20000).Send(std::string(90, 'x')),
         false, false},
        {"from the progress event",
         Answer(Response("200 OK", "Content-Length: 100000\r\n", std::string(1000, 'p')))
             .Pause(300)
             .Send(std::string(99000, 'q')),
         false, true},
    };
    testsupport::StalledListener stalled;
    for (const CancelCase& c : cases) {
        if (!c.stalledConnect) server.Queue(c.answer);
        QElapsedTimer clock;
        clock.start();
        qint64 cancelledAt = -1;
        bool connectedAtCancel = false;
        size_t eventsAtCancel = 0;
        Outcome o;
        const auto cancel = [&] {
            connectedAtCancel = client.Connected();
            eventsAtCancel = o.work.size();
            cancelledAt = clock.elapsed();
            client.Disconnect();
        };
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, cancel);
        if (c.fromOnWork)
            onWork = [&](int32_t) {
                // Cancels only on the first event, since cancelledAt is set from then on.
                if (cancelledAt < 0) cancel();
            };
        else
            timer.start(400);

        // Sets OnWork here instead of using Run, so EXPECT_THROW sees the HttpError and cancel can
        // read o.work through its reference.
        client.OnWork = [&](int32_t count) {
            o.work.push_back(count);
            if (onWork) onWork(count);
        };
        // The stalled listener keeps the connect pending, so the timer fires during it.
        const std::string address = c.stalledConnect ? stalled.Address("/c") : server.Address("/c");
        EXPECT_THROW(client.Get(address, [&](const char* d, size_t n) { o.body.append(d, n); }), platform::http::HttpError)
            << c.name;
        const qint64 endedAt = clock.elapsed();
        onWork = nullptr;
        client.OnWork = nullptr;

        ASSERT_GE(cancelledAt, 0) << c.name;
        EXPECT_TRUE(connectedAtCancel) << c.name;
        EXPECT_LT(endedAt - cancelledAt, 1000) << c.name << ": ended within a slice";
        EXPECT_EQ(o.work.size(), eventsAtCancel) << c.name << ": no progress event after the cancel";
        EXPECT_FALSE(client.Connected()) << c.name;

        server.Queue(Answer(Ok("after")));
        const Outcome next = Get("/next");
        EXPECT_TRUE(next.ok) << c.name;
        EXPECT_EQ(next.body, "after") << c.name;
        client.Disconnect();
    }
}

// An exception from the sink that is not an HttpError reaches the caller as it is. The connection
// is closed, as the server sees, and the next request runs normally.
TEST_F(HttpClientTest, SinkFailureEndsTheRequestAndReachesTheCaller) {
    struct DiskFull {};
    server.Queue(Answer(Ok(std::string(100, 'd'))));
    EXPECT_THROW(client.Get(server.Address("/f"), [](const char*, size_t) { throw DiskFull(); }), DiskFull);
    EXPECT_FALSE(client.Connected());
    EXPECT_TRUE(server.WaitForClientClose(0, 5000));
    server.Queue(Answer(Ok("fine")));
    EXPECT_EQ(Get("/g").body, "fine");
}

}  // namespace
