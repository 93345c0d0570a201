// The update server as the steps see it: its addresses and the size probe of a file.

#include "updater/server_requests.h"

#include "platform/settings.h"
#include "ui/tform1.h"

std::string FeedFolderAddress() { return "http://" + platform::Settings::ServerHost() + "/soft/zarado/"; }

std::string ListFileName(Feed feed) { return feed == Feed::Ok ? "update_list_ok.txt" : "update_list_m.txt"; }

int32_t Tform1::GetServerFileSize(const std::string& address) {
    try {
        IdHTTP1.HandleRedirects = true;
        IdHTTP1.ReadTimeout = 99000;
        IdHTTP1.Head(address);
        const int32_t size = IdHTTP1.ContentLength();
        IdHTTP1.Disconnect();
        return size;
    } catch (...) {
        LogLine("读取服务器文件大小出错。");
        IdHTTP1.Disconnect();
        return 0;
    }
}
