// Step 3: the replacement of the staged executables and the restart of the product.

#include <chrono>
#include <thread>

#include "platform/file_ops.h"
#include "platform/shell_open.h"
#include "platform/window_closer.h"
#include "ui/tform1.h"
#include "updater/staged_files.h"
#include "updater/step3_replace.h"

namespace {

const char* const kOwnFileName = "检查更新.exe";

// A file that still cannot be put in place after this many attempts is left alone.
// With the two pauses of each retry this is about six seconds.
constexpr int kCopyAttempts = 30;

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

}  // namespace

namespace updater {

StagedFileVerdict JudgeStagedFile(const std::string& name, const std::vector<RowState>& rows) {
    bool named = false;
    for (const RowState& row : rows) {
        if (row.target != name) continue;
        named = true;
        if (row.progress != "100%") return StagedFileVerdict::NotDownloaded;
    }
    return named ? StagedFileVerdict::Replace : StagedFileVerdict::NotListed;
}

}  // namespace updater

bool Tform1::ReplaceStagedFile() {
    const std::filesystem::path target = ProgramFolder() / State.ReplaceName;
    // The old file is moved aside rather than deleted, so that a copy that never
    // succeeds can put it back: the folder is never left without its executable.
    std::optional<std::filesystem::path> old = platform::MoveAside(target);
    for (int attempt = 1;; ++attempt) {
        if (platform::CopyFileNoReplace(State.ReplaceSource, target)) {
            if (old) {
                platform::KeepPermissions(*old, target);
                platform::DeleteFile(*old);
            }
            return true;
        }
        if (attempt == kCopyAttempts) break;
        Pause();
        platform::CloseAppWindow(State.ReplaceName);
        if (!old) old = platform::MoveAside(target);
        Pause();
    }
    if (old) platform::PutBack(*old, target);
    return false;
}

void Tform1::Button3Click() {
    if (State.AutoRun) ShowMessage("软件更新完毕,确定后重新启动软件,请先保存操作。");
    for (const std::string& title : {std::string("Tavrin进销存系统"), State.MainExeName,
                                     std::string("Ulvane进销存系统"), std::string("收银台")})
        platform::CloseAppWindow(title);
    if (State.AutoRun) Pause();

    const std::string stagingFolder = (ProgramFolder() / "update").string() + "/";
    const std::vector<std::string> staged = FindFiles(stagingFolder, ".exe");
    LogLine("开始替换程序文件。");

    std::vector<updater::RowState> rows;
    for (int i = 0; i < ListView1->Count(); ++i) rows.push_back({ListView1->SubItem(i, 0), ListView1->SubItem(i, 1)});

    for (const std::string& path : staged) {
        const std::string name = std::filesystem::path(path).filename().string();
        if (name == kOwnFileName) continue;
        switch (updater::JudgeStagedFile(name, rows)) {
            case updater::StagedFileVerdict::NotDownloaded:
                continue;
            case updater::StagedFileVerdict::NotListed:
                LogLine("[" + name + "]不在更新列表中，未替换。");
                continue;
            case updater::StagedFileVerdict::Replace:
                break;
        }
        platform::CloseAppWindow(name);
        Pause();
        State.ReplaceName = name;
        State.ReplaceSource = path;
        if (!ReplaceStagedFile()) LogLine("[" + name + "]无法替换，已保留原文件。");
    }

    WriteUpdateStamp();
    LogLine("更新程序文件完毕。");
    if (!State.AutoRun) ShowMessage("程序更新替换完毕,准备启动软件。");
    IdHTTP1.DisconnectSocket();
    platform::ShellOpen((ProgramFolder() / State.MainExeName).string());
    Close();
}
