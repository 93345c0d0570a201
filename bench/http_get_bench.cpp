// Throughput, memory and window responsiveness of a large GET with the program's
// HTTP client. Two modes, so that another client can fetch from the same server:
//   http_get_bench serve <bytes>      serves <bytes> of generated body to every GET
//                                     on 127.0.0.1 and prints its port; runs until killed
//   http_get_bench get <address> <file>
//                                     fetches into <file>, prints seconds, MiB/s and the
//                                     longest gap between two turns of the event loop

#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/loop_gap.h"
#include "bench/serve_forever.h"
#include "platform/http_client.h"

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
    platform::HttpClient client(antiFreeze);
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
                if (n < 0) throw platform::HttpError("write failed");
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

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "serve" && argc == 3) Serve(std::strtoull(argv[2], nullptr, 10));
    if (mode == "get" && argc == 4) return Get(argc, argv, argv[2], argv[3]);
    std::fprintf(stderr, "usage: %s serve <bytes> | get <address> <file>\n", argv[0]);
    return 2;
}
