// Throughput, memory and window responsiveness of a large GET with the program's
// HTTP client, and what hostile answers can make it hold. Modes, so that another
// client can fetch from the same server and every run has a process of its own:
//   http_get_bench serve <bytes>      serves <bytes> of generated body to every GET
//                                     on 127.0.0.1 and prints its port; runs until killed
//   http_get_bench get <address> <file>
//                                     fetches into <file>, prints seconds, MiB/s and the
//                                     longest gap between two turns of the event loop
//   http_get_bench serve-hostile      serves the hostile answers named below on
//                                     127.0.0.1 and prints its port; runs until killed
//   http_get_bench hostile <port> <case>
//                                     runs one case against that server as the list GET
//                                     runs; prints whether it failed, seconds, the longest
//                                     gap and the Cookie header the next request carries
//   http_get_bench caps               prints the client's limits
//   http_get_bench cases              prints the names of the hostile cases

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/loop_gap.h"
#include "bench/serve_forever.h"
#include "platform/http/client.h"
#include "platform/http/cookies.h"

namespace {

[[noreturn]] void Serve(unsigned long long size) {
    bench::ServeForever([size](const std::string&) {
        return testsupport::Answer(testsupport::Response("200 OK", "Content-Length: " + std::to_string(size) + "\r\n"))
            .Pattern(size);
    });
}

int Get(int argc, char** argv, const std::string& address, const char* path) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::perror(path);
        return 1;
    }

    platform::AntiFreeze antiFreeze;
    antiFreeze.OnlyWhenIdle = false;
    platform::http::HttpClient client(antiFreeze);
    client.ReadTimeout = 99000;
    long long received = 0;
    client.OnWork = [&](int32_t) {};

    bench::LoopGapMeter gaps(0);
    QElapsedTimer clock;
    gaps.Start();
    clock.start();
    bool ok = true;
    try {
        client.Get(address, [&](const char* data, size_t size) {
            while (size > 0) {
                const ssize_t n = ::write(fd, data, size);
                if (n < 0) throw platform::http::HttpError("write failed");
                data += n;
                size -= static_cast<size_t>(n);
                received += n;
            }
        });
    } catch (const std::exception& e) {
        std::fprintf(stderr, "GET failed: %s\n", e.what());
        ok = false;
    }
    const qint64 elapsed = clock.nsecsElapsed();
    gaps.Stop();
    client.Disconnect();
    ::close(fd);

    const double seconds = static_cast<double>(elapsed) / 1e9;
    std::printf("bytes %lld seconds %.3f MiB/s %.1f longest_gap_ms %.1f event_turns %lld\n", received, seconds,
                static_cast<double>(received) / 1048576.0 / seconds, gaps.LongestGapMs(), gaps.Turns());
    return ok ? 0 : 1;
}

// --- Hostile answers ---

using testsupport::Answer;
using testsupport::Response;

constexpr unsigned long long kTwoGiB = 2ULL << 30;
constexpr int kBatches = 10;            // answers of the 1 KB cookie case
constexpr int kCookiesPerBatch = 300;   // 3000 cookies of 1 KB in all

std::string SetCookieLines(const std::string& prefix, int count, size_t valueSize) {
    std::string lines;
    for (int i = 0; i < count; ++i)
        lines += "Set-Cookie: " + prefix + std::to_string(i) + "=" + std::string(valueSize, 'v') + "\r\n";
    return lines;
}

// As many short Set-Cookie lines as the largest header block the client takes holds.
std::string SetCookieLinesUpToTheCap() {
    const std::string end = "Content-Length: 0\r\n\r\n";
    std::string lines = "HTTP/1.1 200 OK\r\n";
    for (int i = 0;; ++i) {
        const std::string line = "Set-Cookie: c" + std::to_string(i) + "=v\r\n";
        if (lines.size() + line.size() + end.size() > platform::http::HttpClient::kMaxHeaderBlock) break;
        lines += line;
    }
    return lines + end;
}

Answer HostileAnswer(const std::string& head) {
    const size_t start = head.find(' ') + 1;
    const std::string target = head.substr(start, head.find(' ', start) - start);
    if (target == "/echo-cookie") {
        const size_t at = head.find("\r\nCookie: ");
        const size_t size = at == std::string::npos ? 0 : head.find("\r\n", at + 2) - at - 10;
        return Answer(testsupport::Ok(std::to_string(size)));
    }
    if (target.starts_with("/cookies/"))
        return Answer(Response("200 OK", SetCookieLines("c", std::stoi(target.substr(9)), 1) + "Content-Length: 0\r\n"));
    if (target == "/cookies-max") return Answer(SetCookieLinesUpToTheCap());
    if (target.starts_with("/cookies1k/")) {
        const std::string prefix = std::string("b").append(target, 11).append("c");
        return Answer(Response("200 OK", SetCookieLines(prefix, kCookiesPerBatch, 1000) + "Content-Length: 0\r\n"));
    }
    const std::string line16k = std::string("X: ").append(16384 - 3, 'h').append("\r\n");
    if (target == "/header-lines") return Answer("HTTP/1.1 200 OK\r\n").Repeat(line16k, kTwoGiB / line16k.size());
    const std::string folded = " continued\r\n";
    if (target == "/folded") return Answer("HTTP/1.1 200 OK\r\nX: a\r\n").Repeat(folded, kTwoGiB / folded.size());
    const std::string chunk = "8000\r\n" + std::string(0x8000, 'c') + "\r\n";
    if (target == "/chunked")
        return Answer(Response("200 OK", "Transfer-Encoding: chunked\r\n")).Repeat(chunk, kTwoGiB / chunk.size());
    if (target == "/until-close") return Answer(Response("200 OK", "")).Pattern(kTwoGiB);
    return Answer(Response("404 Not Found", "Content-Length: 0\r\n"));
}

struct HostileCase {
    const char* name;
    std::vector<std::string> targets;  // the requests it makes, in order
};

const std::vector<HostileCase>& HostileCases() {
    static const std::vector<HostileCase> cases = [] {
        std::vector<std::string> batches;
        for (int b = 0; b < kBatches; ++b) batches.push_back("/cookies1k/" + std::to_string(b));
        return std::vector<HostileCase>{
            {"cookies-10000", {"/cookies/10000"}},
            {"cookies-30000", {"/cookies/30000"}},
            {"cookies-up-to-the-header-cap", {"/cookies-max"}},
            {"cookies-3000-of-1KB", batches},
            {"2GiB-of-16KB-header-lines", {"/header-lines"}},
            {"2GiB-of-folded-lines", {"/folded"}},
            {"endless-chunked-list", {"/chunked"}},
            {"endless-list-until-close", {"/until-close"}},
        };
    }();
    return cases;
}

int Hostile(int argc, char** argv, const std::string& port, const std::string& name) {
    const auto found = std::find_if(HostileCases().begin(), HostileCases().end(),
                                    [&](const HostileCase& c) { return c.name == name; });
    if (found == HostileCases().end()) {
        std::fprintf(stderr, "unknown case %s\n", name.c_str());
        return 2;
    }
    const std::vector<std::string>& targets = found->targets;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::AntiFreeze antiFreeze;
    antiFreeze.OnlyWhenIdle = false;
    platform::http::HttpClient client(antiFreeze);
    client.ReadTimeout = 99000;
    client.OnWork = [](int32_t) {};
    const std::string base = "http://127.0.0.1:" + port;

    bench::LoopGapMeter gaps(0);
    QElapsedTimer clock;
    gaps.Start();
    clock.start();
    int failed = 0;
    long long held = 0;
    for (const std::string& target : targets) {
        // As the list GET: into memory, the whole body kept.
        std::string body;
        try {
            client.Get(base + target, body);
        } catch (const platform::http::HttpError&) {
            ++failed;
        }
        held = std::max<long long>(held, static_cast<long long>(body.size()));
        client.Disconnect();
    }
    const qint64 elapsed = clock.nsecsElapsed();
    gaps.Stop();

    std::string cookieBytes;
    client.Get(base + "/echo-cookie", cookieBytes);
    client.Disconnect();
    std::printf("failed %d/%zu seconds %.3f longest_gap_ms %.1f held_body %lld next_cookie_header %s\n", failed,
                targets.size(), static_cast<double>(elapsed) / 1e9, gaps.LongestGapMs(), held, cookieBytes.c_str());
    return 0;
}

void PrintCases() {
    for (const HostileCase& c : HostileCases()) std::printf("%s\n", c.name);
}

void Caps() {
    using platform::http::CookieStore;
    std::printf("header block %zu bytes; held body %lld bytes; cookie %zu bytes, %zu a host, %zu in all\n",
                platform::http::HttpClient::kMaxHeaderBlock, static_cast<long long>(platform::http::HttpClient::kMaxHeldBody),
                CookieStore::kMaxCookieSize, CookieStore::kMaxPerHost, CookieStore::kMaxCookies);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) Serve(std::strtoull(argv[2], nullptr, 10));
    if (mode == "get" && argc == 4) return Get(argc, argv, argv[2], argv[3]);
    if (mode == "serve-hostile" && argc == 2) bench::ServeForever(HostileAnswer);
    if (mode == "hostile" && argc == 4) return Hostile(argc, argv, argv[2], argv[3]);
    if (mode == "caps" && argc == 2) {
        Caps();
        return 0;
    }
    if (mode == "cases" && argc == 2) {
        PrintCases();
        return 0;
    }
    std::fprintf(stderr,
                 "usage: %s serve <bytes> | get <address> <file> | serve-hostile | hostile <port> <case> | caps"
                 " | cases\n",
                 argv[0]);
    return 2;
}
