// Step 1: the update list and the size comparison.

#include "updater/step1_list.h"

#include "platform/codepage.h"
#include "platform/file_ops.h"
#include "ui/tform1.h"
#include "updater/file_size.h"
#include "updater/server_requests.h"
#include "updater/target_path.h"
#include "updater/update_list.h"

namespace updater {

SizeVerdict JudgeSizes(int row, int32_t serverSize, int32_t localSize) {
    if (serverSize == localSize) return SizeVerdict::UpToDate;
    if (row == 0 && serverSize <= 0) return SizeVerdict::SizeError;
    return SizeVerdict::NeedsUpdate;
}

}  // namespace updater

void Tform1::Button11Click() {
    platform::FolderFlush flush;
    Timer3->SetEnabled(false);
    State.CurrentRow = -1;
    Names = platform::NameResolver(ProgramFolder());
    const std::filesystem::path listCopy = Names.Resolve(ProgramFolder() / "update" / "update_list.txt");
    platform::DeleteFile(listCopy);
    Button11->setEnabled(false);

    {
        // Gone before the copy is read back: a list of the client's 32 MiB held twice
        // over would be a quarter of what the whole step may take.
        std::string received;
        try {
            IdAntiFreeze1.OnlyWhenIdle = false;
            LogLine("读取更新文件列表。");
            IdHTTP1.Get(FeedFolderAddress() + ListFileName(State.UpdateFeed), received);
        } catch (...) {
            LogLine("读取更新信息出错:" + platform::Cp936ToUtf8(IdHTTP1.LastStatusLine()));
            if (State.AutoRun) Close();
        }
        platform::SaveWholeFile(listCopy, received);
    }
    IdHTTP1.Disconnect();
    // Writing a list of megabytes through to the disk takes about as long as the window
    // may go unanswered, and reading it back and making the first row take the rest:
    // the window gets a turn in between, as it does in every network wait.
    IdAntiFreeze1.Slice(false);
    LogLine("更新列表读取完毕。");

    ListView1->Clear();
    const std::string list = platform::ReadWholeFile(listCopy);
    const std::string mainTarget = platform::Utf8ToCp936(State.MainExeName);
    const updater::UpdateList parsed = updater::ParseUpdateList(list, mainTarget, ListLimits);
    // Lines count from 1, the main line being line 1.
    if (parsed.cut) LogLine("更新列表过长，自第" + std::to_string(parsed.rows.size() + 1) + "行起不再读取。");
    const std::vector<updater::UpdateListRow>& lines = parsed.rows;
    for (size_t i = 0; i < lines.size(); ++i) {
        const int row = ListView1->Add();
        ListView1->SetCaption(row, lines[i].DownloadNameUtf8());
        const std::string target = row == 0 ? State.MainExeName : lines[i].TargetUtf8();
        ListView1->SetSubItem(row, 0, target);
        ListView1->SetSubItem(row, 1, "0%");
        ListView1->SetSubItem(row, 2, "0");
        const std::string address = FeedFolderAddress() + std::string(lines[i].downloadName);
        ListView1->SetSubItem(row, 3, std::to_string(GetServerFileSize(address)));

        const int32_t localSize = GetFileSizeEX(Names.Resolve(updater::LocalFileOfTarget(ProgramFolder(), target)).string());
        const int32_t serverSize = updater::ServerSizeOf(ListView1->SubItem(row, 3));
        switch (updater::JudgeSizes(row, serverSize, localSize)) {
            case updater::SizeVerdict::UpToDate:
                ListView1->SetSubItem(row, 1, "100%");
                LogLine("[" + target + "]已是最新的。");
                break;
            case updater::SizeVerdict::NeedsUpdate:
                LogLine("[" + target + "]需要更新。");
                break;
            case updater::SizeVerdict::SizeError:
                LogLine("[" + target + "]文件大小读取错误。");
                ListView1->SetSubItem(row, 1, "100%");
                break;
        }
    }

    FlatButton1->setEnabled(true);
    if (State.AutoRun) FlatButton1Click();
}
