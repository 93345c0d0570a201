#include "platform/jet/connection.h"

#include <algorithm>

#include "platform/ascii_text.h"
#include "platform/codepage.h"
#include "platform/errors.h"

namespace platform::jet {

namespace {

[[noreturn]] void Malformed() {
    throw Error("EOleException", "Format of the initialization string is not valid.");
}

// Reads one value from `at` up to the ";" that ends it (or the end of the text).
std::string ReadValue(std::string_view text, size_t& at) {
    while (at < text.size() && IsBlank(text[at])) ++at;
    if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
        const char quote = text[at];
        std::string value;
        for (++at;; ++at) {
            if (at == text.size()) Malformed();
            if (text[at] != quote) {
                value += text[at];
            } else if (at + 1 < text.size() && text[at + 1] == quote) {
                value += quote;
                ++at;
            } else {
                break;
            }
        }
        ++at;
        while (at < text.size() && IsBlank(text[at])) ++at;
        if (at < text.size() && text[at] != ';') Malformed();
        return value;
    }
    const size_t end = std::min(text.find(';', at), text.size());
    const std::string_view value = Trim(text.substr(at, end - at));
    at = end;
    return std::string(value);
}

}  // namespace

Connection ParseConnection(std::string_view text) {
    Connection c;
    size_t at = 0;
    while (at < text.size()) {
        const size_t end = std::min(text.find(';', at), text.size());
        const size_t equals = text.find('=', at);
        if (equals >= end) {
            if (!Trim(text.substr(at, end - at)).empty()) Malformed();
            at = end + 1;
            continue;
        }
        const std::string_view key = Trim(text.substr(at, equals - at));
        if (key.empty()) Malformed();
        at = equals + 1;
        std::string value = ReadValue(text, at);
        ++at;
        if (EqualsNoCase(key, "Provider")) {
            c.provider = std::move(value);
        } else if (EqualsNoCase(key, "Data Source")) {
            c.dataSource = std::move(value);
        } else if (EqualsNoCase(key, "Jet OLEDB:Database Password")) {
            c.password = std::move(value);
        }
    }
    return c;
}

bool IsJetProvider(std::string_view provider) { return EqualsNoCase(provider, "Microsoft.Jet.OLEDB.4.0"); }

namespace {

std::string InFolder(std::string path, std::string_view currentFolder) {
    if (!path.empty() && path.front() == '/') return path;
    std::string folder(currentFolder);
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + path;
}

}  // namespace

std::string DataSourcePath(std::string_view dataSource, std::string_view currentFolder) {
    std::string path(dataSource);
    for (char& c : path)
        if (c == '\\') c = '/';
    return InFolder(std::move(path), currentFolder);
}

DataSourceFiles DataSourceFilesOf(std::string_view dataSource, std::string_view currentFolder) {
    std::string bytes(dataSource);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (IsCp936LeadByte(static_cast<unsigned char>(bytes[i])) && i + 1 < bytes.size() &&
            IsCp936TrailByte(static_cast<unsigned char>(bytes[i + 1])))
            ++i;
        else if (bytes[i] == '\\')
            bytes[i] = '/';
    }
    return {InFolder(std::move(bytes), currentFolder), DataSourcePath(Cp936ToUtf8(dataSource), currentFolder)};
}

}  // namespace platform::jet
