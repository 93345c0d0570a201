/*
 * Serves the feed folder from a ScriptServer. The constructor points UPDATER_SERVER at the
 * server's local port and hands every request head to Respond; the destructor restores the earlier
 * value, or removes the variable if there was none. Put and Script fill their maps under the same
 * mutex that Respond takes, because Respond runs whenever the server calls the responder. For a
 * given path, a scripted answer wins over a put file.
 */
#include "tests/support/feed_server.h"

#include <cstdlib>

namespace testsupport {

namespace {

const std::string kFeedFolder = "/soft/zarado/";

}  // namespace

FeedServer::FeedServer() {
    const char* old = std::getenv("UPDATER_SERVER");
    hadServer_ = old != nullptr;
    if (old) oldServer_ = old;
    // The overwrite flag replaces any earlier value, which was saved just above so that the
    // destructor can bring it back.
    setenv("UPDATER_SERVER", ("127.0.0.1:" + std::to_string(server_.Port())).c_str(), 1);
    server_.SetResponder([this](const std::string& head) { return Respond(head); });
}

FeedServer::~FeedServer() {
    if (hadServer_)
        setenv("UPDATER_SERVER", oldServer_.c_str(), 1);
    else
        unsetenv("UPDATER_SERVER");
}

void FeedServer::Put(const std::string& name, const std::string& body) {
    std::lock_guard lock(mutex_);
    files_[kFeedFolder + name] = body;
}

void FeedServer::Script(const std::string& name, std::function<Answer(const std::string& head)> answer) {
    std::lock_guard lock(mutex_);
    if (answer)
        scripts_[kFeedFolder + name] = std::move(answer);
    else
        scripts_.erase(kFeedFolder + name);
}

std::vector<std::string> FeedServer::RequestLines() const {
    std::vector<std::string> lines;
    // A request line is the head up to its first CRLF, or the whole head if there is none.
    for (const std::string& head : server_.Requests()) lines.push_back(head.substr(0, head.find("\r\n")));
    return lines;
}

Answer FeedServer::Respond(const std::string& head) {
    const size_t methodEnd = head.find(' ');
    // The target lies between the first two spaces: "GET /soft/zarado/x HTTP/1.1" gives
    // "/soft/zarado/x". Lookup is by exact match against the prefixed keys.
    const size_t targetEnd = head.find(' ', methodEnd + 1);
    const std::string method = head.substr(0, methodEnd);
    const std::string target = head.substr(methodEnd + 1, targetEnd - methodEnd - 1);
    std::lock_guard lock(mutex_);
    if (auto script = scripts_.find(target); script != scripts_.end()) return script->second(head);
    auto file = files_.find(target);
    // A HEAD answer keeps the status and Content-Length but has no body; 9 is the length of "not
    // found".
    if (file == files_.end())
        return Answer(method == "HEAD" ? Response("404 Not Found", "Content-Length: 9\r\n")
                                       : Response("404 Not Found", "Content-Length: 9\r\n", "not found"));
    const std::string length = "Content-Length: " + std::to_string(file->second.size()) + "\r\n";
    return Answer(method == "HEAD" ? Response("200 OK", length) : Response("200 OK", length, file->second));
}

}  // namespace testsupport
