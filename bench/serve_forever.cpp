#include "bench/serve_forever.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace bench {

namespace {

using Responder = std::function<testsupport::Answer(const std::string& head)>;

// A client that keeps one connection open while it opens the next still finds a
// server free; more would only sit in accept().
constexpr int kServingThreads = 4;

bool SendAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// False once the client has closed or the connection failed.
bool ReceiveMore(int fd, std::string& pending) {
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        pending.append(buffer, static_cast<size_t>(n));
        return true;
    }
}

void ServeConnection(int fd, const Responder& responder) {
    const auto send = [fd](const char* data, size_t size) { return SendAll(fd, data, size); };
    const auto pause = [](int ms) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return true;
    };
    std::string pending;
    for (bool open = true; open;) {
        size_t endOfHead;
        while (open && (endOfHead = pending.find("\r\n\r\n")) == std::string::npos) open = ReceiveMore(fd, pending);
        if (!open) break;
        const std::string head = pending.substr(0, endOfHead + 4);
        pending.erase(0, endOfHead + 4);
        open = testsupport::PlayAnswer(responder(head), send, pause);
    }
    // A close with unread bytes would reset the connection; a shut write side and a
    // drained read side give the client a plain end of data.
    ::shutdown(fd, SHUT_WR);
    while (ReceiveMore(fd, pending)) pending.clear();
    ::close(fd);
}

}  // namespace

void ServeForever(Responder responder) {
    int port = 0;
    const int listenFd = testsupport::BoundLoopbackSocket(port);
    if (::listen(listenFd, SOMAXCONN) != 0) {
        std::perror("listen");
        std::exit(1);
    }
    std::printf("%d\n", port);
    std::fflush(stdout);
    std::vector<std::thread> threads;
    for (int i = 0; i < kServingThreads; ++i)
        threads.emplace_back([listenFd, &responder] {
            for (;;) {
                const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) ServeConnection(fd, responder);
            }
        });
    for (;;) pause();
}

}  // namespace bench
