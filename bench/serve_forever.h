#pragma once
// The server half of a benchmark, run as a process of its own so that its memory and
// threads stay out of the figures of the client it serves: prints its port on
// 127.0.0.1 and answers every request with the responder until it is killed.
//
// It must cost less than the clients it is timed beside: a few threads started once,
// each taking the next connection and serving it to its end with blocking calls,
// nothing recorded. The responder may run on several of them at once.

#include <functional>
#include <string>

#include "tests/support/script_server.h"

namespace bench {

[[noreturn]] void ServeForever(std::function<testsupport::Answer(const std::string& head)> responder);

}  // namespace bench
