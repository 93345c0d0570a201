#include "updater/staged_files.h"

#include <sys/stat.h>

#include <QDate>
#include <QLocale>

#include "platform/ascii_text.h"
#include "platform/codepage.h"
#include "platform/file_ops.h"
#include "ui/tform1.h"
#include "updater/stamp_date.h"

namespace updater {

uint32_t EntryAttributes(const std::filesystem::path& entry) {
    struct stat st {};
    if (::lstat(entry.c_str(), &st) != 0) return 0;
    uint32_t attributes = S_ISDIR(st.st_mode) ? kAttrDirectory : kAttrArchive;
    if ((st.st_mode & S_IWUSR) == 0) attributes |= kAttrReadOnly;
    if (entry.filename().string().starts_with('.')) attributes |= kAttrHidden;
    return attributes;
}

std::string Extension(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

std::string UpdateStampLine(const std::string& shortDate) {
    return platform::Utf8ToCp936("更新时间：" + shortDate) + "\r\n";
}

}  // namespace updater

std::vector<std::string> Tform1::FindFiles(const std::string& folder, const std::string& extension) {
    const std::string wanted = platform::AsciiUpper(extension);
    std::vector<std::string> found;
    std::error_code ec;
    // Entries in the order the directory reports them; a folder that cannot be read gives none.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (updater::EntryAttributes(it->path()) == updater::kAttrDirectory) continue;
        if (platform::AsciiUpper(updater::Extension(name)) == wanted) found.push_back(folder + name);
    }
    return found;
}

void Tform1::WriteUpdateStamp() {
    const std::filesystem::path stamp = Names.Resolve(ProgramFolder() / "data" / "UpdateOK.ini");
    // Any entry but a folder is the stamp, a link too, dangling or not: nothing is
    // written through it or over it. A folder makes the creation fail.
    const uint32_t existing = updater::EntryAttributes(stamp);
    if (existing != 0 && (existing & updater::kAttrDirectory) == 0) return;
    const QString date = updater::StampDate(QLocale::system(), QDate::currentDate());
    platform::SaveNewFile(stamp, updater::UpdateStampLine(date.toStdString()));
}
