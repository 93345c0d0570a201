#pragma once
// The cookies that answers set, kept in memory per host for the life of the process
// and sent back with every later request to that host. Paths, domains and expiry
// are not looked at: the one update server is the only site this client talks to.

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/http_message.h"

namespace platform::http {

class CookieStore {
public:
    // Takes every Set-Cookie and Set-Cookie2 header of an answer from `host`.
    void Take(const std::string& host, const Headers& headers);
    // "name=value; name2=value2" for `host`, in the order first set; empty for none.
    std::string HeaderValue(const std::string& host) const;

private:
    std::map<std::string, std::vector<std::pair<std::string, std::string>>> byHost_;
};

}  // namespace platform::http
