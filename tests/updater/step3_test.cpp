#include <QDate>
#include <algorithm>
#include <cctype>
#include <QLocale>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/errors.h"
#include "tests/support/installation.h"
#include "tests/support/qt_test_env.h"
#include "tests/support/steps_fixture.h"
#include "tests/support/target_kinds.h"
#include "ui/tform1.h"
#include "updater/staged_files.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const std::string kMain = "Tavrin进销存系统.exe";

mode_t Mode(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// After step 2: staged files and the rows that fetched them.
struct Step3 : StepsFixture {
    void Row(const std::string& target, const std::string& progress, int32_t size = 0) {
        AddRow(target, target, size, progress);
    }

    // A file staged by a row that fetched it completely, at the server's size.
    void Staged(const std::string& name, const std::string& contents) {
        WriteFile(folder / "update" / name, contents);
        Row(name, "100%", static_cast<int32_t>(contents.size()));
    }

    bool Logged(const std::string& line) {
        const auto log = LogLines(form);
        return std::find(log.begin(), log.end(), line) != log.end();
    }

    size_t HiddenEntries() {
        size_t hidden = 0;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            hidden += entry.path().filename().string().starts_with(".");
        return hidden;
    }

    // The main executable: a script that records how it was started.
    void InstallProduct() {
        WriteFile(folder / kMain, "#!/bin/sh\necho \"$#:$(pwd)\" > \"$(dirname \"$0\")/started\"\n");
        ::chmod((folder / kMain).c_str(), 0755);
    }
};

TEST_F(Step3, NothingStagedStillStampsStartsTheProductAndCloses) {
    InstallProduct();
    form.Button3Click();
    const std::vector<std::string> log = {"开始替换程序文件。", "更新程序文件完毕。"};
    EXPECT_EQ(LogLines(form), log);
    ASSERT_EQ(user.seen().size(), 1u);
    EXPECT_EQ(user.seen()[0].text, QString::fromUtf8("程序更新替换完毕,准备启动软件。"));
    EXPECT_TRUE(fs::exists(folder / "data/UpdateOK.ini"));
    EXPECT_TRUE(form.QuitRequested());
    // No arguments, and the updater's current folder.
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(folder / "started") == "0:" + fs::current_path().string() + "\n"; },
                          5000))
        << "the product was not started as expected: " << ReadFile(folder / "started");
}

TEST_F(Step3, OnlyCompletelyStagedRowsReplaceTheirExecutables) {
    InstallProduct();
    WriteFile(folder / "a.exe", "old a");
    ::chmod((folder / "a.exe").c_str(), 0751);
    WriteFile(folder / "检查更新.exe", "the updater");
    WriteFile(folder / "b.EXE", "old b");
    WriteFile(folder / "d.exe", "old d");
    for (const char* name : {"b.EXE", "c.exe", "d.exe"}) WriteFile(folder / "update" / name, std::string("new ") + name);
    Staged(kMain, "#!/bin/sh\necho new > \"$(dirname \"$0\")/started\"\n");
    Staged("a.exe", "new a.exe");
    Staged("检查更新.exe", "new 检查更新.exe");
    Row("b.EXE", "57%", 9);
    Row("\\d.exe", "100%", 9);
    form.Button3Click();

    EXPECT_EQ(ReadFile(folder / "a.exe"), "new a.exe");
    EXPECT_EQ(Mode(folder / "a.exe"), 0751u) << "keeps the permission bits of the file it replaced";
    EXPECT_EQ(Mode(folder / kMain), 0755u);
    EXPECT_EQ(ReadFile(folder / "检查更新.exe"), "the updater");
    EXPECT_EQ(ReadFile(folder / "b.EXE"), "old b");
    EXPECT_FALSE(fs::exists(folder / "c.exe"));
    EXPECT_EQ(ReadFile(folder / "d.exe"), "old d");
    EXPECT_TRUE(fs::exists(folder / "update/a.exe")) << "staged files stay staged";
    EXPECT_TRUE(Logged("[c.exe]不在更新列表中，未替换。"));
    EXPECT_TRUE(Logged("[d.exe]不在更新列表中，未替换。"));
    EXPECT_EQ(form.State.ReplaceSource.empty(), false);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(folder / "started") == "new\n"; }, 5000))
        << "the replaced product is started";
    EXPECT_EQ(HiddenEntries(), 0u) << "no temporary file remains";
}

TEST_F(Step3, AStagedFileMustBeTheServersFileOfItsLastRow) {
    // Step 1 found the installed files up to date ("100%"), but the staging folder holds a
    // transfer cut by a kill and an older version from earlier runs.
    WriteFile(folder / "cut.exe", "complete new program");
    WriteFile(folder / "update/cut.exe", "complete");
    Row("cut.exe", "100%", 20);
    WriteFile(folder / "older.exe", "version 2");
    WriteFile(folder / "update/older.exe", "version 1 (a longer one)");
    Row("older.exe", "100%", 9);
    // Named twice: the first transfer failed, the second one staged it.
    WriteFile(folder / "twice.exe", "old");
    Row("twice.exe", "0%", 9);
    Staged("twice.exe", "new twice");
    form.Button3Click();

    EXPECT_EQ(ReadFile(folder / "cut.exe"), "complete new program");
    EXPECT_EQ(ReadFile(folder / "older.exe"), "version 2");
    EXPECT_EQ(ReadFile(folder / "twice.exe"), "new twice");
    EXPECT_TRUE(Logged("[cut.exe]与服务器上的文件大小不符，未替换。"));
    EXPECT_TRUE(Logged("[older.exe]与服务器上的文件大小不符，未替换。"));
    EXPECT_EQ(LogLines(form).back(), "更新程序文件完毕。");
}

// Each kind of entry where an executable is to be replaced: one that may be written is
// replaced, keeping its mode, owner and group; any other makes every attempt fail, so
// the loop runs to its bound and the entry stays as it was.
class Step3Target : public Step3, public ::testing::WithParamInterface<size_t> {};

TEST_P(Step3Target, IsReplacedOnlyWhenItMayBeWritten) {
    const TargetKind kind = TargetKinds()[GetParam()];
    std::string skip;
    const auto keep = kind.make(folder / "tool.exe", skip);
    if (!skip.empty()) GTEST_SKIP() << skip;
    const std::string before = Picture(folder / "tool.exe");
    Staged("tool.exe", kNewContents);
    form.Button3Click();

    EXPECT_EQ(Picture(folder / "tool.exe"), kind.replaceable ? WithNewContents(before) : before);
    EXPECT_EQ(Logged("[tool.exe]无法替换，已保留原文件。"), !kind.replaceable);
    EXPECT_EQ(ReadFile(folder / "update/tool.exe"), kNewContents);
    EXPECT_EQ(LogLines(form).back(), "更新程序文件完毕。");
    EXPECT_EQ(HiddenEntries(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Step3Target, ::testing::Range<size_t>(0, TargetKinds().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string name = TargetKinds()[info.param].name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name;
                         });

TEST_F(Step3, ARunningExecutableIsReplacedOnceItHasEnded) {
    RunningProgram product(folder / "tool.exe", 1);
    ASSERT_TRUE(product.Running());
    Staged("tool.exe", kNewContents);
    form.Button3Click();
    EXPECT_FALSE(product.Running());
    EXPECT_EQ(ReadFile(folder / "tool.exe"), kNewContents);
    EXPECT_FALSE(Logged("[tool.exe]无法替换，已保留原文件。"));
}

// A staged file belongs to the row whose target names it in any letter case, and
// replaces the installed file of its name in any letter case. Where several staged
// files differ only in case, the row's target names the first in byte order.
TEST_F(Step3, StagedFilesMeetTheirRowsAndTargetsWhateverTheLetterCase) {
    WriteFile(folder / "tool.exe", "old tool");
    Staged("TOOL.EXE", "new tool");
    WriteFile(folder / "update/helper.exe", "new helper");
    Row("HELPER.EXE", "100%", 10);
    for (const char* name : {"twin.exe", "TWIN.exe", "Twin.exe"}) WriteFile(folder / "update" / name, "new twin");
    Row("twin.EXE", "100%", 8);
    // Two staged spellings of one new file: whichever comes first makes it, the other replaces it.
    Staged("Dup.exe", "new dup");
    Staged("DUP.exe", "new DUP");
    WriteFile(folder / "data/updateok.INI", "stamped before");
    form.Button3Click();

    EXPECT_EQ(ReadFile(folder / "tool.exe"), "new tool");
    EXPECT_FALSE(fs::exists(folder / "TOOL.EXE"));
    EXPECT_EQ(ReadFile(folder / "helper.exe"), "new helper") << "a new file takes the staged file's name";
    EXPECT_EQ(ReadFile(folder / "TWIN.exe"), "new twin");
    EXPECT_FALSE(fs::exists(folder / "twin.exe"));
    EXPECT_FALSE(fs::exists(folder / "Twin.exe"));
    EXPECT_TRUE(Logged("[twin.exe]不在更新列表中，未替换。"));
    EXPECT_TRUE(Logged("[Twin.exe]不在更新列表中，未替换。"));
    EXPECT_NE(fs::exists(folder / "Dup.exe"), fs::exists(folder / "DUP.exe")) << "one file, not two";
    EXPECT_FALSE(fs::exists(folder / "data/UpdateOK.ini")) << "the stamp was there";
    EXPECT_EQ(LogLines(form).back(), "更新程序文件完毕。");
}

// The updater's own name is passed over only as it is spelled; in another letter case
// the staged file meets the running updater, which is never replaced.
TEST_F(Step3, AStagedUpdaterInAnotherLetterCaseMeetsTheRunningUpdater) {
    RunningProgram updater(folder / "检查更新.exe", 30);
    ASSERT_TRUE(updater.Running());
    const std::string before = ReadFile(folder / "检查更新.exe");
    Staged("检查更新.EXE", "not the updater");
    form.Button3Click();

    EXPECT_EQ(ReadFile(folder / "检查更新.exe"), before);
    EXPECT_FALSE(fs::exists(folder / "检查更新.EXE"));
    EXPECT_TRUE(Logged("[检查更新.EXE]无法替换，已保留原文件。"));
}

TEST_F(Step3, UnattendedAsksFirstAndSaysNothingAtTheEnd) {
    form.State.AutoRun = true;
    form.Button3Click();
    ASSERT_EQ(user.seen().size(), 1u);
    EXPECT_EQ(user.seen()[0].text, QString::fromUtf8("软件更新完毕,确定后重新启动软件,请先保存操作。"));
    EXPECT_TRUE(form.QuitRequested());
    const auto calls = opener.Calls(1);
    ASSERT_EQ(calls.size(), 1u) << "a main executable that is not there goes to xdg-open";
    EXPECT_EQ(calls[0], "[" + (folder / kMain).string() + "]");
}

TEST_F(Step3, StampWrittenOnlyOnceAndNeverThroughALink) {
    WriteFile(folder / "data/UpdateOK.ini", "更新时间：2020-1-1\r\n");
    form.Button3Click();
    EXPECT_EQ(ReadFile(folder / "data/UpdateOK.ini"), "更新时间：2020-1-1\r\n");

    fs::remove(folder / "data/UpdateOK.ini");
    fs::create_symlink(folder / "pointed-at.ini", folder / "data/UpdateOK.ini");
    form.Button3Click();
    EXPECT_FALSE(fs::exists(folder / "pointed-at.ini")) << "the stamp was written where a dangling link points";
    EXPECT_TRUE(fs::is_symlink(folder / "data/UpdateOK.ini"));
    EXPECT_EQ(LogLines(form).back(), "更新程序文件完毕。");
}

TEST_F(Step3, StampThatCannotBeCreatedEndsStep3WhereItIs) {
    fs::remove(folder / "data");
    Staged("a.exe", "new");
    EXPECT_THROW(form.Button3Click(), platform::Error);
    EXPECT_EQ(ReadFile(folder / "a.exe"), "new") << "what was copied stays copied";
    EXPECT_EQ(LogLines(form).back(), "开始替换程序文件。");
    EXPECT_FALSE(form.QuitRequested());
    EXPECT_TRUE(user.seen().empty());
    EXPECT_TRUE(opener.Calls(1, 300).empty()) << "the product is not started";
}

}  // namespace
