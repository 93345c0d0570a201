// Step 2: the download of the changed files, with the progress of each.

#include "updater/step2_download.h"

#include <memory>
#include <optional>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/file_ops.h"
#include "ui/tform1.h"
#include "updater/server_requests.h"
#include "updater/target_path.h"
#include "updater/update_list.h"

namespace updater {

std::string ProgressText(int32_t received, int32_t serverSize) {
    if (serverSize <= 0) return {};
    const long double quotient = static_cast<long double>(received) / static_cast<long double>(serverSize);
    const auto percent = static_cast<int64_t>(quotient * 100.0L);
    return std::to_string(percent) + "%";
}

}  // namespace updater

void Tform1::FlatButton1Click() {
    platform::FolderFlush flush;
    FlatButton1->setEnabled(false);
    Names = platform::NameResolver(ProgramFolder());
    const int rowCount = ListView1->Count();
    int needlessRows = 0;
    for (int i = 0; i < rowCount; ++i) {
        if (State.Closing) return;
        const std::string target = ListView1->SubItem(i, 0);
        std::optional<std::filesystem::path> file;
        std::unique_ptr<platform::TargetFile> open;
        try {
            State.CurrentRow = i;
            if (updater::ServerSizeOf(ListView1->SubItem(i, 3)) < updater::kMinDownloadSize)
                ListView1->SetSubItem(i, 1, "100%");
            if (ListView1->SubItem(i, 1) == "100%") {
                LogLine("[" + target + "]无需下载。");
                ++needlessRows;
                continue;
            }
            LogLine("开始下载:" + target);
            IdHTTP1.HandleRedirects = true;
            IdAntiFreeze1.OnlyWhenIdle = false;
            IdHTTP1.ReadTimeout = 99000;
            const std::string address = FeedFolderAddress() + platform::Utf8ToCp936(ListView1->Caption(i));
            // The target comes from the server: one that would write outside its folder fails the row.
            file = updater::DownloadFileOfTarget(Names, target);
            if (!file) throw platform::Error("EFCreateError", "refused target");
            // Staged or in place, the file changes only once the whole body is in: step 3 must
            // never find a cut file under a staged name, nor the product a cut file of its own.
            open = std::make_unique<platform::TargetFile>(*file, platform::TargetFile::Mode::Replace);
            IdHTTP1.Get(address, [&open](const char* data, size_t size) { open->Write(data, size); });
            open->Commit();
            // A later row may name this file in another letter case.
            Names.Created(*file);
            LogLine("该文件下载完毕。");
            ListView1->SetSubItem(i, 1, "100%");
            IdHTTP1.Disconnect();
        } catch (...) {
            open.reset();
            if (file && !updater::IsInPlaceTarget(target) && platform::DeleteFile(*file)) Names.Removed(*file);
            LogLine("该文件下载出错。");
            State.CurrentRow = -1;
            IdHTTP1.Disconnect();
        }
    }
    LogLine("完毕，开始第3步。");
    State.CurrentRow = -1;
    Button3->setEnabled(true);
    if (needlessRows == rowCount) {
        if (!State.AutoRun) ShowMessage("已是最新版本，无需更新。");
        Close();
    } else {
        Button3Click();
    }
}

void Tform1::IdHTTP1Work(int32_t workCount) {
    if (State.Closing) {
        IdHTTP1.Disconnect();
        return;
    }
    const int row = State.CurrentRow;
    if (row < 0 || row >= ListView1->Count()) return;
    ListView1->SetSubItem(row, 2, std::to_string(workCount));
    const std::string progress = updater::ProgressText(workCount, updater::ServerSizeOf(ListView1->SubItem(row, 3)));
    if (!progress.empty()) ListView1->SetSubItem(row, 1, progress);
}
