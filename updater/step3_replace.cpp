// Step 3: the replacement of the staged executables and the restart of the product.

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/file_ops.h"
#include "platform/shell_open.h"
#include "platform/window_closer.h"
#include "ui/tform1.h"
#include "updater/file_size.h"
#include "updater/staged_files.h"
#include "updater/step3_replace.h"
#include "updater/target_path.h"
#include "updater/update_list.h"

namespace {

const char* const kOwnFileName = "检查更新.exe";

// A file still in use after this many attempts is left alone. With the two pauses of
// each retry this is about six seconds.
constexpr int kCopyAttempts = 30;

void Pause() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

// The name in the staging folder that a row's target resolves to; empty for a target
// that is not staged directly in that folder, which no staged file's name equals.
std::string StagedNameOfTarget(platform::NameResolver& names, const std::filesystem::path& stagingFolder,
                               const std::string& target) {
    const std::optional<std::filesystem::path> staged = updater::StagedFileOfTarget(names.Base(), target);
    if (!staged) return {};
    const std::filesystem::path resolved = names.Resolve(*staged);
    return resolved.parent_path() == stagingFolder ? resolved.filename().string() : std::string();
}

}  // namespace

namespace updater {

StagedFileVerdict JudgeStagedFile(const std::string& name, int64_t stagedSize, const std::vector<RowState>& rows) {
    const auto row = std::find_if(rows.rbegin(), rows.rend(), [&](const RowState& r) { return r.target == name; });
    if (row == rows.rend()) return StagedFileVerdict::NotListed;
    if (row->progress != "100%") return StagedFileVerdict::NotDownloaded;
    if (stagedSize < 0 || stagedSize != row->serverSize) return StagedFileVerdict::WrongSize;
    return StagedFileVerdict::Replace;
}

bool CopyWithRetries(const std::function<platform::CopyOutcome()>& copy, const std::function<void()>& between,
                     int attempts) {
    for (int attempt = 1;; ++attempt) {
        const platform::CopyOutcome outcome = copy();
        if (outcome == platform::CopyOutcome::Copied) return true;
        if (outcome == platform::CopyOutcome::Refused || attempt >= attempts) return false;
        between();
    }
}

}  // namespace updater

bool Tform1::ReplaceStagedFile() {
    const std::filesystem::path target = Names.Resolve(ProgramFolder() / State.ReplaceName);
    // One replacement in place of deleting the old file and copying the new one: the
    // copy is renamed over the old file, so the folder is never without the executable.
    // Only an executable in use (running, or being written by another run) is tried
    // again while its windows are asked to close; one that may not be written
    // (read-only, not a plain file, the updater's own) is refused at the first attempt.
    return updater::CopyWithRetries([&] { return platform::CopyFileReplacing(State.ReplaceSource, target); },
                                    [&] {
                                        Pause();
                                        platform::CloseAppWindow(State.ReplaceName);
                                        Pause();
                                    },
                                    kCopyAttempts);
}

void Tform1::Button3Click() {
    platform::FolderFlush flush;
    if (State.AutoRun) ShowMessage("软件更新完毕,确定后重新启动软件,请先保存操作。");
    for (const std::string& title : {std::string("Tavrin进销存系统"), State.MainExeName,
                                     std::string("Ulvane进销存系统"), std::string("收银台")})
        platform::CloseAppWindow(title);
    if (State.AutoRun) Pause();

    Names = platform::NameResolver(ProgramFolder());
    const std::filesystem::path stagingPath = Names.Resolve(ProgramFolder() / "update");
    const std::string stagingFolder = stagingPath.string() + "/";
    const std::vector<std::string> staged = FindFiles(stagingFolder, ".exe");
    LogLine("开始替换程序文件。");

    std::vector<updater::RowState> rows;
    for (int i = 0; i < ListView1->Count(); ++i)
        rows.push_back({StagedNameOfTarget(Names, stagingPath, ListView1->SubItem(i, 0)), ListView1->SubItem(i, 1),
                        updater::ServerSizeOf(ListView1->SubItem(i, 3))});

    for (const std::string& path : staged) {
        const std::string name = std::filesystem::path(path).filename().string();
        if (name == kOwnFileName) continue;
        switch (updater::JudgeStagedFile(name, updater::PlainFileSize(path), rows)) {
            case updater::StagedFileVerdict::NotDownloaded:
                continue;
            case updater::StagedFileVerdict::WrongSize:
                LogLine("[" + name + "]与服务器上的文件大小不符，未替换。");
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
        if (ReplaceStagedFile())
            Names.Created(Names.Resolve(ProgramFolder() / name));
        else
            LogLine("[" + name + "]无法替换，已保留原文件。");
    }

    WriteUpdateStamp();
    LogLine("更新程序文件完毕。");
    if (!State.AutoRun) ShowMessage("程序更新替换完毕,准备启动软件。");
    IdHTTP1.DisconnectSocket();
    platform::ShellOpen(Names.Resolve(ProgramFolder() / State.MainExeName).string());
    Close();
}
