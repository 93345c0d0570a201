#include "platform/http/client.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/http/cookies.h"
#include "platform/http/message.h"

namespace platform::http {

namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kBlockSize = 32768;      // bytes per block of a body
constexpr size_t kMaxLineLength = 16384;  // bytes per status or header line, without its end
constexpr int kMaxRequestsPerCall = 15;   // the first request included
constexpr int kConnectSlice = 125;        // milliseconds

Clock::time_point After(int ms) { return Clock::now() + std::chrono::milliseconds(ms); }

}  // namespace

// What outlives a single request: the connection, the answers' state and the cookies.
struct HttpClient::Impl {
    explicit Impl(const AntiFreeze& a) : antiFreeze(a) {}

    const AntiFreeze& antiFreeze;

    int fd = -1;
    std::string host;
    int port = 0;
    bool reusable = false;
    // Bytes received and not yet consumed are [begin, end). The storage is never freed
    // while the client lives, so a cancel cannot pull memory from under a request.
    std::vector<char> buffer;
    size_t begin = 0;
    size_t end = 0;

    // The request in progress, 0 for none. A cancel sets it to 0; the request notices
    // at its next check and gives up without touching the connection again.
    uint64_t activeRequest = 0;
    uint64_t lastRequest = 0;

    int32_t contentLength = -1;
    std::string lastStatusLine;
    CookieStore cookies;

    size_t Pending() const { return end - begin; }

    void CloseConnection() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        host.clear();
        port = 0;
        reusable = false;
        begin = end = 0;
    }
};

// One call of Get() or Head(): the request with the redirects it follows.
class HttpClient::Exchange {
public:
    // `bodyLimit`: the most bytes of a 2xx body that may be taken in.
    Exchange(HttpClient& client, bool head, const BodySink* sink, int64_t bodyLimit)
        : client_(client),
          s_(*client.impl_),
          head_(head),
          sink_(sink),
          bodyLimit_(bodyLimit),
          token_(++s_.lastRequest) {}

    void Run(const std::string& address) {
        s_.CloseConnection();
        s_.activeRequest = token_;
        try {
            Perform(address);
        } catch (...) {
            if (!Cancelled()) {
                s_.CloseConnection();
                s_.activeRequest = 0;
            }
            throw;
        }
        if (!Cancelled()) s_.activeRequest = 0;
    }

private:
    struct Answer {
        std::string statusLine;
        int status = -1;
        Headers headers;
    };

    enum class Got { Data, Closed, Reset };

    // Bytes of one answer's body taken in so far, and the most that may be. Past the
    // limit a kept body fails the request; a dropped one ends with the connection.
    struct Count {
        int64_t taken;
        int64_t limit;
        bool dropped;
    };

    static CookieStore::Time Now() {
        return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
    }

    bool Cancelled() const { return s_.activeRequest != token_; }

    // After every call that may run foreign code: handlers in Slice, OnWork, the sink.
    void CheckCancel() const {
        if (Cancelled()) throw HttpError("The request was cancelled.");
    }

    void Perform(const std::string& address) {
        std::string current = address;
        for (int count = 1;; ++count) {
            const Address target = ParseAddress(current);
            const std::string request =
                BuildRequest(head_ ? "HEAD" : "GET", target, s_.cookies.HeaderValue(target.host, Now()));
            Open(target);
            // A connection that closes before the answer fails the request, a reused one
            // too: a request is never sent a second time behind the caller's back.
            if (!(Send(request) && AnswerBegins()))
                throw HttpError("The connection closed before the answer.");
            const Answer answer = ReadAnswer(target.host);
            if (answer.status < 0) throw HttpError("Malformed status line: " + answer.statusLine);
            const BodyFraming framing =
                BodyFramingOf(head_, answer.status, s_.contentLength, answer.headers);
            s_.reusable = KeepsConnectionOpen(answer.statusLine, answer.headers) &&
                          framing.kind != Framing::UntilClose;

            if (IsRedirect(answer.status, answer.headers)) {
                const std::string* location = answer.headers.Find("Location");
                if (client_.HandleRedirects && count < kMaxRequestsPerCall && location != nullptr &&
                    !location->empty()) {
                    DropRedirectBody(framing);
                    current = ResolveLocation(target, *location);
                    continue;
                }
                DropBody(framing, client_.ErrorBodyTimeout);
                throw HttpError("Redirect not followed: " + answer.statusLine);
            }
            if (answer.status < 200 || answer.status > 299) {
                DropBody(framing, client_.ErrorBodyTimeout);
                throw HttpError(answer.statusLine);
            }
            ReadBody(framing, client_.ReadTimeout, sink_, {0, bodyLimit_, false});
            if (!s_.reusable || s_.Pending() > 0) s_.CloseConnection();
            return;
        }
    }

    // A redirect body is read only to keep the connection usable: its end by silence
    // or close just ends the read, and the next request then connects anew.
    void DropRedirectBody(const BodyFraming& framing) {
        try {
            DropBody(framing, client_.RedirectBodyTimeout);
        } catch (const HttpError&) {
            if (Cancelled()) throw;
            s_.reusable = false;
        }
    }

    // Uses the connection kept from the previous answer when it leads to the same
    // host and port and is still open, else opens a new one.
    void Open(const Address& target) {
        if (s_.fd >= 0 && s_.reusable && s_.host == target.host && s_.port == target.port && s_.Pending() == 0 &&
            StillOpen())
            return;
        s_.CloseConnection();
        Connect(target);
    }

    // An idle kept-alive connection must show neither a close nor stray bytes.
    bool StillOpen() const {
        pollfd p{s_.fd, POLLIN | POLLRDHUP, 0};
        return ::poll(&p, 1, 0) == 0;
    }

    void Connect(const Address& target) {
        addrinfo hints{};
        hints.ai_family = AF_UNSPEC;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(target.host.c_str(), std::to_string(target.port).c_str(), &hints, &found) != 0 ||
            found == nullptr)
            throw HttpError("Host not found.");
        const std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);

        const Clock::time_point deadline = After(client_.ReadTimeout);
        const int slice = std::min(kConnectSlice, s_.antiFreeze.IdleTimeOut);
        int error = ECONNREFUSED;
        for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
            s_.fd = ::socket(a->ai_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
            if (s_.fd < 0) {
                error = errno;
                continue;
            }
            s_.host = target.host;
            s_.port = target.port;
            if (::connect(s_.fd, a->ai_addr, a->ai_addrlen) == 0) return;
            error = errno;
            if (error == EINPROGRESS) {
                if (!WaitFor(POLLOUT, deadline, slice)) throw HttpError("Connect timed out.");
                socklen_t size = sizeof error;
                if (::getsockopt(s_.fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
                if (error == 0) return;
            }
            s_.CloseConnection();
        }
        throw HttpError(std::string("Could not connect: ") + std::strerror(error));
    }

    // Waits in slices until the socket is ready for `events`; false when `deadline`
    // passed first. The AntiFreeze gets its turn after every slice that brought nothing.
    bool WaitFor(short events, Clock::time_point deadline, int sliceMs) {
        for (;;) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            pollfd p{s_.fd, events, 0};
            const int ready = ::poll(&p, 1, static_cast<int>(std::clamp<long long>(left, 0, std::max(sliceMs, 1))));
            if (ready > 0) return true;
            if (ready < 0 && errno != EINTR) throw HttpError(std::string("Wait failed: ") + std::strerror(errno));
            s_.antiFreeze.Slice(true);
            CheckCancel();
            if (Clock::now() >= deadline) return false;
        }
    }

    // False when the server had already closed the connection.
    bool Send(const std::string& bytes) {
        size_t sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n = ::send(s_.fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
            } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
                if (!WaitFor(POLLOUT, After(client_.ReadTimeout), s_.antiFreeze.IdleTimeOut))
                    throw HttpError("Write timed out.");
            } else if (errno == EPIPE || errno == ECONNRESET) {
                return false;
            } else if (errno != EINTR) {
                throw HttpError(std::string("Write failed: ") + std::strerror(errno));
            }
        }
        s_.antiFreeze.Slice(false);
        CheckCancel();
        return true;
    }

    // Takes in the first bytes of an answer; false when the server closed first. The
    // answer is hardly ever in this soon after its request: waiting for it before the
    // read spares a read that would find nothing, on every request.
    bool AnswerBegins() {
        if (!WaitFor(POLLIN, After(client_.ReadTimeout), s_.antiFreeze.IdleTimeOut))
            throw HttpError("Read timed out.");
        return ReceiveSome(client_.ReadTimeout) == Got::Data;
    }

    // Takes in one block of at most kBlockSize bytes; false when the server closed.
    bool Receive(int timeoutMs) {
        switch (ReceiveSome(timeoutMs)) {
            case Got::Data:
                return true;
            case Got::Closed:
                return false;
            case Got::Reset:
                break;
        }
        throw HttpError("The connection was reset.");
    }

    Got ReceiveSome(int timeoutMs) {
        // Only the cap on a dropped body closes the connection under a read (a cancel
        // is noticed before any read): the read takes it for the server's close.
        if (s_.fd < 0) return Got::Closed;
        if (s_.begin == s_.end) s_.begin = s_.end = 0;
        if (s_.buffer.size() - s_.end < kBlockSize) {
            if (s_.begin > 0) {
                std::memmove(s_.buffer.data(), s_.buffer.data() + s_.begin, s_.Pending());
                s_.end -= s_.begin;
                s_.begin = 0;
            }
            if (s_.buffer.size() - s_.end < kBlockSize) s_.buffer.resize(s_.end + kBlockSize);
        }
        for (;;) {
            const ssize_t n = ::recv(s_.fd, s_.buffer.data() + s_.end, kBlockSize, 0);
            if (n > 0) {
                s_.end += static_cast<size_t>(n);
                s_.antiFreeze.Slice(false);
                CheckCancel();
                return Got::Data;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
                s_.reusable = false;
                return n == 0 ? Got::Closed : Got::Reset;
            }
            if (errno != EINTR && !WaitFor(POLLIN, After(timeoutMs), s_.antiFreeze.IdleTimeOut))
                throw HttpError("Read timed out.");
        }
    }

    // A line up to LF, a CR before it dropped. `block`, when given, is what is left of
    // the header block, and the line with its end is taken from it. The limits hold
    // while reading, so a server that never ends its line or its block cannot make
    // the buffer grow.
    std::string ReadLine(int timeoutMs, size_t* block = nullptr) {
        const size_t most = block == nullptr ? SIZE_MAX : *block;
        size_t scanned = 0;
        for (;;) {
            const char* start = s_.buffer.data() + s_.begin;
            const void* lf =
                s_.Pending() > scanned ? std::memchr(start + scanned, '\n', s_.Pending() - scanned) : nullptr;
            if (lf != nullptr) {
                size_t length = static_cast<size_t>(static_cast<const char*>(lf) - start);
                if (length >= most) throw HttpError("Header block too large.");
                if (block != nullptr) *block -= length + 1;
                s_.begin += length + 1;
                if (length > 0 && start[length - 1] == '\r') --length;
                if (length > kMaxLineLength) throw HttpError("Line too long.");
                return std::string(start, length);
            }
            scanned = s_.Pending();
            if (scanned > kMaxLineLength + 1) throw HttpError("Line too long.");
            if (scanned >= most) throw HttpError("Header block too large.");
            if (!Receive(timeoutMs)) throw HttpError("The connection closed before the end of a line.");
        }
    }

    Answer ReadAnswer(const std::string& host) {
        size_t block = kMaxHeaderBlock;
        for (;;) {
            Answer answer;
            answer.statusLine = ReadLine(client_.ReadTimeout, &block);
            s_.lastStatusLine = answer.statusLine;
            answer.status = StatusCode(answer.statusLine);
            for (std::string line = ReadLine(client_.ReadTimeout, &block); !line.empty();
                 line = ReadLine(client_.ReadTimeout, &block))
                answer.headers.AddLine(line);
            s_.contentLength = ParseContentLength(answer.headers.Find("Content-Length"));
            s_.cookies.Take(host, answer.headers, Now());
            if (answer.status != 100) return answer;
        }
    }

    // A body read only to keep the connection in step: nothing of it is kept, and past
    // kMaxDroppedBody it ends as if the server had closed the connection there.
    void DropBody(const BodyFraming& framing, int timeoutMs) {
        ReadBody(framing, timeoutMs, nullptr, {0, kMaxDroppedBody, true});
    }

    void ReadBody(const BodyFraming& framing, int timeoutMs, const BodySink* sink, Count count) {
        switch (framing.kind) {
            case Framing::None:
                return;
            case Framing::Length:
                ReadExactly(framing.length, timeoutMs, sink, count);
                return;
            case Framing::UntilClose:
                while (s_.Pending() > 0 || Receive(timeoutMs)) Deliver(s_.Pending(), sink, count);
                return;
            case Framing::Chunked:
                for (;;) {
                    const int64_t size = ParseChunkSize(ReadLine(timeoutMs));
                    if (size < 0) throw HttpError("Malformed chunk size.");
                    if (size == 0) break;
                    ReadExactly(size, timeoutMs, sink, count);
                    if (!ReadLine(timeoutMs).empty()) throw HttpError("Malformed chunk end.");
                }
                for (size_t trailer = kMaxHeaderBlock; !ReadLine(timeoutMs, &trailer).empty();) {
                    // Trailer fields carry nothing this client uses.
                }
                return;
        }
    }

    void ReadExactly(int64_t size, int timeoutMs, const BodySink* sink, Count& count) {
        while (size > 0) {
            if (s_.Pending() == 0 && !Receive(timeoutMs)) throw HttpError("The connection closed inside a body.");
            const size_t n = static_cast<size_t>(std::min<int64_t>(size, static_cast<int64_t>(s_.Pending())));
            Deliver(n, sink, count);
            size -= static_cast<int64_t>(n);
        }
    }

    // Hands on one block. The bytes are consumed before foreign code runs, so a
    // Disconnect() inside the sink or OnWork finds consistent state.
    void Deliver(size_t size, const BodySink* sink, Count& count) {
        size = std::min(size, kBlockSize);
        const int64_t room = count.limit - count.taken;
        if (count.dropped && room == 0) {
            s_.CloseConnection();
            return;
        }
        if (count.dropped) size = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(size), room));
        if (static_cast<int64_t>(size) > room) throw HttpError("Body too large.");
        const char* data = s_.buffer.data() + s_.begin;
        s_.begin += size;
        count.taken += static_cast<int64_t>(size);
        if (sink != nullptr && *sink) {
            (*sink)(data, size);
            CheckCancel();
        }
        if (client_.OnWork) {
            client_.OnWork(static_cast<int32_t>(count.taken));
            CheckCancel();
        }
    }

    HttpClient& client_;
    Impl& s_;
    const bool head_;
    const BodySink* const sink_;
    const int64_t bodyLimit_;
    const uint64_t token_;
};

HttpClient::HttpClient(const AntiFreeze& antiFreeze) : impl_(new Impl(antiFreeze)) {}

HttpClient::~HttpClient() {
    impl_->CloseConnection();
    delete impl_;
}

void HttpClient::Get(const std::string& address, const BodySink& sink) {
    Exchange(*this, false, &sink, INT64_MAX).Run(address);
}

void HttpClient::Get(const std::string& address, std::string& body) {
    // Room is taken when a block does not fit. The first block comes after the head of
    // its answer: room for the whole announced body then, so that megabytes are not
    // copied buffer to buffer while the window waits. Without a length the string grows
    // up to a megabyte and then takes room for the limit at once: pages never written
    // cost nothing, while every buffer given up on the way would stay resident.
    constexpr size_t kGrown = 1 << 20;
    const BodySink sink = [this, &body](const char* data, size_t size) {
        if (body.size() + size > body.capacity()) {
            const int64_t announced = std::min<int64_t>(ContentLength(), kMaxHeldBody);
            if (announced > 0)
                body.reserve(body.size() + static_cast<size_t>(announced));
            else if (body.size() + size > kGrown)
                body.reserve(static_cast<size_t>(kMaxHeldBody));
        }
        body.append(data, size);
    };
    Exchange(*this, false, &sink, kMaxHeldBody).Run(address);
}

void HttpClient::Head(const std::string& address) { Exchange(*this, true, nullptr, INT64_MAX).Run(address); }

int32_t HttpClient::ContentLength() const { return impl_->contentLength; }

const std::string& HttpClient::LastStatusLine() const { return impl_->lastStatusLine; }

bool HttpClient::Connected() const { return impl_->fd >= 0; }

void HttpClient::Disconnect() {
    impl_->CloseConnection();
    impl_->activeRequest = 0;
}

void HttpClient::DisconnectSocket() {
    if (Connected()) Disconnect();
}

}  // namespace platform::http
