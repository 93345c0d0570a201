#pragma once
// The HTTP/1.1 client of every request to the update server: plain HTTP over POSIX
// sockets, waiting in short slices so that the AntiFreeze can keep the window alive.
// A request either returns normally or throws HttpError.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "platform/anti_freeze.h"

namespace platform {

class HttpError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class HttpClient {
public:
    explicit HttpClient(const AntiFreeze& antiFreeze);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Receives each block of a 2xx body as it arrives; may throw to fail the request.
    using BodySink = std::function<void(const char* data, size_t size)>;
    // OnWork: running count of the current answer's body, after each block.
    using WorkEvent = std::function<void(int32_t workCount)>;

    bool HandleRedirects = false;
    int ReadTimeout = 99999;  // milliseconds
    WorkEvent OnWork;

    // `address` is 8-bit text (code page 936 bytes after the host), sent unencoded.
    void Get(const std::string& address, const BodySink& sink);
    void Head(const std::string& address);

    int32_t ContentLength() const;
    const std::string& LastStatusLine() const;  // raw bytes of the last status line

    bool Connected() const;
    // Closes the connection and drops its state; asked for during a request, it cancels it.
    void Disconnect();
    // Closes an open socket without anything else; does nothing when none is open.
    void DisconnectSocket();

private:
    struct Impl;
    Impl* impl_;
};

}  // namespace platform
