// The show handling: which installation the updater serves, and its preparation.
// Runs twice in every run and does all of it each time.

#include <string>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/file_ops.h"
#include "platform/settings.h"
#include "platform/window_closer.h"
#include "ui/tform1.h"
#include "updater/update_list.h"

namespace {

const char* const kMainProductExe = "Tavrin进销存系统.exe";
const char* const kSiblingProductExe = "Ulvane进销存系统.exe";
const char* const kRepairSource = "rovozovovi.exe";

std::string StripBelow33(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) < 33) ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) < 33) --end;
    return text.substr(begin, end - begin);
}

// The stored value meets the unscrambler as code page 936 bytes. A character the
// code page cannot express is no hexadecimal digit either, so its UTF-8 bytes serve
// just as well to make the unscrambler refuse the value.
std::string StoredValueBytes(const std::string& value) {
    try {
        return platform::Utf8ToCp936(value);
    } catch (const platform::Error&) {
        return value;
    }
}

// The OEM name with ".exe" behind it becomes a file name in the program folder that is
// deleted, replaced and started: a name that could point anywhere else is refused.
// ("." and ".." become "..exe" and "...exe", plain names.)
void CheckPlainFileName(const std::string& name) {
    const bool unsafe = name.find_first_of(std::string("/\\\0", 3)) != std::string::npos;
    if (unsafe) throw platform::Error("EConvertError", "'" + name + "' is not a valid file name");
}

}  // namespace

void Tform1::FormShow() {
    platform::FolderFlush flush;
    const std::filesystem::path& folder = ProgramFolder();
    Names = platform::NameResolver(folder);

    if (platform::IsPresentFile(Names.Resolve(folder / kMainProductExe))) {
        State.MainExeName = kMainProductExe;
        State.UpdateFeed = Feed::Ok;
    } else if (platform::IsPresentFile(Names.Resolve(folder / kSiblingProductExe))) {
        State.MainExeName = kSiblingProductExe;
        State.UpdateFeed = Feed::M;
    } else {
        State.MainExeName = kMainProductExe;
        State.UpdateFeed = Feed::Ok;
    }

    const std::filesystem::path stagingFolder = Names.Resolve(folder / "update");
    platform::CreateFolder(stagingFolder);
    // The files of fixed names may not be written again for a long time (the stamp never
    // once it exists): what a killed write of them left goes when their folder is next used.
    platform::RemoveStaleTemporary(Names.Resolve(stagingFolder / "update_list.txt"));
    platform::RemoveStaleTemporary(Names.Resolve(folder / "data" / "UpdateOK.ini"));

    const std::string dataPath = platform::ReadWholeFile(Names.Resolve(folder / "data" / "DataPath.INI"));
    const auto lines = updater::ListLines(dataPath);
    if (lines.size() < 2) throw platform::Error("EStringListError", "List index out of bounds (1)");
    // The path goes on as the file holds it: an installation unpacked from a Chinese
    // archive has folder names in code page 936, which no decoding would find.
    State.ConnectionText =
        "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=true;Jet OLEDB:Database Password=" +
        platform::Settings::DatabasePassword() + ";Data Source=" + std::string(lines[1]);

    ADOQuery1.SetConnectionString(State.ConnectionText);
    ADOQuery1.Close();
    ADOQuery1.ClearSql();
    ADOQuery1.ClearParameters();
    ADOQuery1.SetSql("select * from 缺省值设定表 where 类别='OEM软件名称' ");
    ADOQuery1.Open();
    if (!StripBelow33(ADOQuery1.FieldAsString("默认值")).empty()) {
        const std::string stored = StoredValueBytes(ADOQuery1.FieldAsString("默认值"));
        State.OemName = platform::Cp936ToUtf8(UnscrambleText(stored, platform::Settings::OemNameKey()));
        CheckPlainFileName(State.OemName);
        State.MainExeName = State.OemName + ".exe";
        platform::CloseAppWindow(State.MainExeName);
        ADOQuery1.Close();
        ADOQuery1.ClearSql();
        ADOQuery1.ClearParameters();
        State.UpdateFeed = Feed::Ok;
        Label1->hide();
    }

    const std::filesystem::path mainExe = Names.Resolve(folder / State.MainExeName);
    const std::filesystem::path repairSource = Names.Resolve(folder / kRepairSource);
    if (platform::IsPresentFile(repairSource)) {
        // Refused while the product runs from the main executable or it is read-only: it stays as it was.
        platform::CopyFileReplacing(repairSource, mainExe);
    }

    const std::filesystem::path stagedMainExe = Names.Resolve(stagingFolder / State.MainExeName);
    if (!platform::IsPresentFile(mainExe) && platform::IsPresentFile(stagedMainExe)) {
        platform::CopyFileNoReplace(stagedMainExe, mainExe);
        ShowMessage("软件主程序不存在，已修复。");
        Close();
    }

    Timer3->SetEnabled(true);
}
