#pragma once
// The HTTP/1.1 client of every request to the update server: plain HTTP over POSIX
// sockets, waiting in short slices so that the AntiFreeze can keep the window alive.
// A request either returns normally or throws.
//
// Handlers run nested inside a request's waits (through AntiFreeze::Slice) and in
// OnWork; Disconnect() called there cancels the request, which then throws HttpError
// without touching the closed socket again.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/anti_freeze.h"
#include "platform/errors.h"

namespace platform::http {

// Every failure of a request that the client itself detects. Its text is never shown.
class HttpError : public Error {
public:
    explicit HttpError(const std::string& message) : Error("EHttpError", message) {}
};

class HttpClient {
public:
    explicit HttpClient(const AntiFreeze& antiFreeze);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Receives each block of a 2xx body as it arrives. An exception it throws ends
    // the request and reaches the caller of Get() unchanged; the connection is closed.
    using BodySink = std::function<void(const char* data, size_t size)>;
    // OnWork: running count of the current answer's body, after each block.
    using WorkEvent = std::function<void(int32_t workCount)>;

    bool HandleRedirects = false;
    int ReadTimeout = 99999;  // milliseconds: the connect, and every silence while waiting for data
    WorkEvent OnWork;
    // Silence limits while the body of an error answer or of a followed redirect is
    // read and dropped. The program keeps these values; tests shorten them.
    int ErrorBodyTimeout = 2000;
    int RedirectBodyTimeout = 4000;

    // What a server can make the client hold; past either limit the request fails.
    // Bytes of the status and header lines of one answer, line ends included and
    // interim 100 answers counted in; the same again for the trailer of a chunked body.
    static constexpr size_t kMaxHeaderBlock = 1 << 20;
    // Bytes of a body held in memory. The update list is a few kilobytes.
    static constexpr int64_t kMaxHeldBody = 32 << 20;
    // Bytes read of a body that is only dropped (an error page, a redirect's body).
    // Past them the client closes the connection and goes on as if the server had
    // closed it there, so an endless page cannot hold a request forever.
    static constexpr int64_t kMaxDroppedBody = 64 << 10;

    // `address` is 8-bit text (code page 936 bytes after the host), sent unencoded.
    // The body streams to `sink` with no bound.
    void Get(const std::string& address, const BodySink& sink);
    // The body is held in `body`, at most kMaxHeldBody bytes. After a failure `body`
    // holds the part of a 2xx body taken in, as a sink would have.
    void Get(const std::string& address, std::string& body);
    void Head(const std::string& address);

    // Of the last answer received; -1 without a usable Content-Length.
    int32_t ContentLength() const;
    // Raw bytes of the last status line received; empty until the first answer.
    const std::string& LastStatusLine() const;

    // True from the start of a request's connect until that connection is closed.
    bool Connected() const;
    // Closes the connection and drops its state; asked for during a request, it cancels it.
    void Disconnect();
    // Closes an open socket; does nothing when none is open. The client reports no
    // status, so beyond that this is the same as Disconnect().
    void DisconnectSocket();

private:
    struct Impl;
    class Exchange;
    Impl* impl_;
};

}  // namespace platform::http
