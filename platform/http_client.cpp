/*
 * Holds the client's state behind an owned pointer; Get and Head throw HttpError with "not
 * connected", Connected reports false, and both disconnect calls return without effect.
 */
#include "platform/http_client.h"

namespace platform {

// contentLength starts at -1, and ContentLength returns it unchanged since nothing here sets it.
struct HttpClient::Impl {
    const AntiFreeze& antiFreeze;
    int32_t contentLength = -1;
    std::string lastStatusLine;
};

HttpClient::HttpClient(const AntiFreeze& antiFreeze) : impl_(new Impl{antiFreeze, -1, {}}) {}
HttpClient::~HttpClient() { delete impl_; }

void HttpClient::Get(const std::string&, const BodySink&) { throw HttpError("not connected"); }
void HttpClient::Head(const std::string&) { throw HttpError("not connected"); }
int32_t HttpClient::ContentLength() const { return impl_->contentLength; }
const std::string& HttpClient::LastStatusLine() const { return impl_->lastStatusLine; }
bool HttpClient::Connected() const { return false; }
void HttpClient::Disconnect() {}
void HttpClient::DisconnectSocket() {}

}  // namespace platform
