#pragma once
// An update server for tests of the steps: the feed folder /soft/zarado/ with the
// files put into it, served by a ScriptServer on 127.0.0.1 that UPDATER_SERVER points
// at while the object lives.

#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/script_server.h"

namespace testsupport {

class FeedServer {
public:
    FeedServer();
    ~FeedServer();
    FeedServer(const FeedServer&) = delete;
    FeedServer& operator=(const FeedServer&) = delete;

    // A file of the feed folder; `name` as the list names it (code page 936 bytes).
    void Put(const std::string& name, const std::string& body);
    // A scripted answer for every request of a file of the feed, in place of its body;
    // an empty one serves the file again.
    void Script(const std::string& name, std::function<Answer(const std::string& head)> answer);

    // "GET /soft/zarado/x HTTP/1.1" and the like, in the order the requests came.
    std::vector<std::string> RequestLines() const;
    ScriptServer& server() { return server_; }

private:
    Answer Respond(const std::string& head);

    ScriptServer server_;
    std::string oldServer_;
    bool hadServer_ = false;
    mutable std::mutex mutex_;
    std::map<std::string, std::string> files_;
    std::map<std::string, std::function<Answer(const std::string&)>> scripts_;
};

}  // namespace testsupport
