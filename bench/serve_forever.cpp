#include "bench/serve_forever.h"

#include <unistd.h>

#include <cstdio>

namespace bench {

void ServeForever(std::function<testsupport::Answer(const std::string& head)> responder) {
    testsupport::ScriptServer server;
    server.SetResponder(std::move(responder));
    std::printf("%d\n", server.Port());
    std::fflush(stdout);
    for (;;) pause();
}

}  // namespace bench
