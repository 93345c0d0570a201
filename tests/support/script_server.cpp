#include "tests/support/script_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace testsupport {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kPatternPeriod = 251;  // prime, so block edges never line up with it
constexpr size_t kPatternBlock = 65536;

std::string LoopbackAddress(int port, const std::string& target) {
    return "http://127.0.0.1:" + std::to_string(port) + target;
}

// The table is one block plus one period long, so a block-sized window starting at any offset
// below 251 stays inside it: after 65536 bytes the next window starts at 65536 % 251 = 25 and ends
// at 65561.
const std::string& PatternTable() {
    static const std::string table = [] {
        std::string t(kPatternBlock + kPatternPeriod, '\0');
        for (size_t i = 0; i < t.size(); ++i) t[i] = PatternByte(i);
        return t;
    }();
    return table;
}

}  // namespace

Answer& Answer::Send(std::string bytes) {
    steps_.push_back({Step::Kind::Send, std::move(bytes), 0});
    return *this;
}

// amount holds milliseconds here, the byte count for Pattern and the unit count for Repeat.
Answer& Answer::Pause(int ms) {
    steps_.push_back({Step::Kind::Pause, {}, static_cast<uint64_t>(ms)});
    return *this;
}

Answer& Answer::Pattern(uint64_t size) {
    steps_.push_back({Step::Kind::Pattern, {}, size});
    return *this;
}

Answer& Answer::Repeat(std::string unit, uint64_t times) {
    steps_.push_back({Step::Kind::Repeat, std::move(unit), times});
    return *this;
}

Answer& Answer::Close() {
    steps_.push_back({Step::Kind::Close, {}, 0});
    return *this;
}

char PatternByte(uint64_t index) { return static_cast<char>(index % kPatternPeriod); }

// The zeroed address has port 0, so bind takes a free port from the kernel and getsockname reads
// it back into port; on failure the socket is closed before the throw.
int BoundLoopbackSocket(int& port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error("socket failed");
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        ::close(fd);
        throw std::runtime_error("bind to 127.0.0.1 failed");
    }
    port = ntohs(address.sin_port);
    return fd;
}

// Returns false as soon as a callback fails or a Close step is reached, which tells Serve to end
// the connection; true lets it wait for the next request.
bool PlayAnswer(const Answer& answer, const std::function<bool(const char*, size_t)>& send,
                const std::function<bool(int ms)>& pause) {
    for (const Answer::Step& step : answer.Steps()) {
        switch (step.kind) {
            case Answer::Step::Kind::Send:
                if (!send(step.bytes.data(), step.bytes.size())) return false;
                break;
            case Answer::Step::Kind::Pause:
                if (!pause(static_cast<int>(step.amount))) return false;
                break;
            case Answer::Step::Kind::Pattern:
                for (uint64_t sent = 0; sent < step.amount;) {
                    const size_t size = static_cast<size_t>(std::min<uint64_t>(kPatternBlock, step.amount - sent));
                    // Starting at sent % 251 continues the pattern where the previous write
                    // stopped, so byte i of the step is always PatternByte(i).
                    if (!send(PatternTable().data() + sent % kPatternPeriod, size)) return false;
                    sent += size;
                }
                break;
            case Answer::Step::Kind::Repeat: {
                // Small units go out many to a write.
                const uint64_t perWrite = std::max<uint64_t>(1, kPatternBlock / std::max<size_t>(1, step.bytes.size()));
                std::string block;
                for (uint64_t i = 0; i < std::min(perWrite, step.amount); ++i) block += step.bytes;
                for (uint64_t sent = 0; sent < step.amount; sent += perWrite) {
                    const uint64_t units = std::min(perWrite, step.amount - sent);
                    if (!send(block.data(), static_cast<size_t>(units * step.bytes.size()))) return false;
                }
                break;
            }
            case Answer::Step::Kind::Close:
                return false;
        }
    }
    return true;
}

std::string Response(const std::string& status, const std::string& headers, const std::string& body) {
    // Each header line in headers must carry its own CRLF; the added CRLF is the blank line that
    // ends the head.
    return "HTTP/1.1 " + status + "\r\n" + headers + "\r\n" + body;
}

std::string Ok(const std::string& body) {
    return Response("200 OK", "Content-Length: " + std::to_string(body.size()) + "\r\n", body);
}

ScriptServer::ScriptServer() {
    listenFd_ = BoundLoopbackSocket(port_);
    if (::listen(listenFd_, 16) != 0 || ::pipe2(wake_, O_CLOEXEC) != 0) throw std::runtime_error("listen failed");
    acceptor_ = std::thread([this] { AcceptLoop(); });
}

ScriptServer::~ScriptServer() {
    // The byte is never read, so the pipe stays readable and every later poll, in the acceptor and
    // in each worker, sees it; joining the acceptor first means no worker is added while workers
    // are joined, and those already joined by AcceptLoop are no longer joinable.
    const char stop = 0;
    (void)!::write(wake_[1], &stop, 1);
    acceptor_.join();
    for (std::thread& worker : workers_)
        if (worker.joinable()) worker.join();
    ::close(listenFd_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

std::string ScriptServer::Address(const std::string& target) const { return LoopbackAddress(port_, target); }

// Queued answers are taken in order, one per request head, across all connections.
void ScriptServer::Queue(Answer answer) {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(answer));
}

void ScriptServer::SetResponder(std::function<Answer(const std::string&)> responder) {
    std::lock_guard lock(mutex_);
    responder_ = std::move(responder);
}

std::vector<std::string> ScriptServer::Received() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> received;
    for (const Connection& c : connections_) received.push_back(c.received);
    return received;
}

std::vector<std::string> ScriptServer::Requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

size_t ScriptServer::ConnectionCount() const {
    std::lock_guard lock(mutex_);
    return connections_.size();
}

// index counts connections in accept order; the wait ends early once that connection has seen the
// client's end.
bool ScriptServer::WaitForClientClose(size_t index, int timeoutMs) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return index < connections_.size() && connections_[index].closedByClient; });
}

void ScriptServer::AcceptLoop() {
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents != 0) return;
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) continue;
        size_t index;
        std::vector<size_t> ended;
        {
            std::lock_guard lock(mutex_);
            // The record is made before the worker starts, so Serve's index is always valid;
            // workers_ is touched only by this thread and, after it ends, by the destructor.
            index = connections_.size();
            connections_.emplace_back();
            ended.swap(ended_);
        }
        changed_.notify_all();
        for (size_t done : ended) workers_[done].join();
        workers_.emplace_back([this, index, fd] { Serve(index, fd); });
    }
}

void ScriptServer::Serve(size_t index, int fd) {
    // pending holds bytes received but not yet consumed; only heads are cut out, so bytes after a
    // head stay and are searched for the next blank line.
    std::string pending;
    for (;;) {
        size_t endOfHead;
        bool open = true;
        while (open && (endOfHead = pending.find("\r\n\r\n")) == std::string::npos)
            open = Listen(index, fd, -1, pending);
        if (!open) break;
        const std::string head = pending.substr(0, endOfHead + 4);
        pending.erase(0, endOfHead + 4);
        if (!Play(index, fd, Next(head), pending)) break;
    }
    // A close with unread bytes would reset the connection; a shut write side and a
    // drained read side give the client a plain end of data.
    ::shutdown(fd, SHUT_WR);
    // Reads on until the client ends or the server stops, still recording what arrives.
    while (Listen(index, fd, -1, pending)) {
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    // The index is pushed last, so joining this worker from AcceptLoop returns promptly.
    ended_.push_back(index);
}

Answer ScriptServer::Next(const std::string& head) {
    std::function<Answer(const std::string&)> responder;
    {
        std::lock_guard lock(mutex_);
        // The head is logged before an answer is chosen, so Requests also lists heads answered
        // only by a close.
        requests_.push_back(head);
        if (!queue_.empty()) {
            Answer answer = std::move(queue_.front());
            queue_.pop_front();
            return answer;
        }
        responder = responder_;
    }
    return responder ? responder(head) : Answer().Close();
}

bool ScriptServer::Play(size_t index, int fd, const Answer& answer, std::string& pending) {
    return PlayAnswer(
        answer, [&](const char* data, size_t size) { return SendAll(fd, data, size); },
        [&](int ms) {
            // A pause keeps reading, so a client that ends mid-pause ends the answer; rounding up
            // means 0.4 ms left polls for 1 ms rather than 0, which would return at once and spin.
            const auto until = Clock::now() + std::chrono::milliseconds(ms);
            while (Clock::now() < until) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(until - Clock::now()).count();
                if (!Listen(index, fd, static_cast<int>(left), pending)) return false;
            }
            return true;
        });
}

bool ScriptServer::SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        // The socket is non-blocking, so send may take part of the data or none; MSG_NOSIGNAL
        // turns a write to a closed peer into an error instead of SIGPIPE.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n > 0) {
            data += n;
            size -= static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return false;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) > 0 && fds[1].revents != 0) return false;
    }
    return true;
}

bool ScriptServer::Listen(size_t index, int fd, int ms, std::string& pending) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    const int ready = ::poll(fds, 2, ms);
    // A timeout or failed poll counts as still open; the caller decides whether to wait again.
    if (ready <= 0) return true;
    if (fds[1].revents != 0) return false;
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    // Any other failed recv is recorded like the client's end and ends the connection.
    if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
    {
        std::lock_guard lock(mutex_);
        if (n > 0)
            connections_[index].received.append(buffer, static_cast<size_t>(n));
        else
            connections_[index].closedByClient = true;
    }
    changed_.notify_all();
    if (n <= 0) return false;
    pending.append(buffer, static_cast<size_t>(n));
    return true;
}

StalledListener::StalledListener() {
    listenFd_ = BoundLoopbackSocket(port_);
    // A backlog of 0 holds a single connection: the filler's. Later SYNs are dropped
    // and their connects wait.
    if (::listen(listenFd_, 0) != 0) throw std::runtime_error("listen failed");
    // The filler's non-blocking connect is given up to 2000 ms to complete; the constructor goes
    // on either way.
    fillerFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    ::connect(fillerFd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    pollfd p{fillerFd_, POLLOUT, 0};
    ::poll(&p, 1, 2000);
}

StalledListener::~StalledListener() {
    ::close(fillerFd_);
    ::close(listenFd_);
}

std::string StalledListener::Address(const std::string& target) const { return LoopbackAddress(port_, target); }

int ClosedPort() {
    int port = 0;
    ::close(BoundLoopbackSocket(port));
    return port;
}

}  // namespace testsupport
