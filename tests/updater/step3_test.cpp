#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/errors.h"
#include "tests/support/installation.h"
#include "tests/support/qt_test_env.h"
#include "tests/support/steps_fixture.h"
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
    void Row(const std::string& target, const std::string& progress) { AddRow(target, target, 0, progress); }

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
    for (const char* name : {"a.exe", "检查更新.exe", "b.EXE", "c.exe", "d.exe"}) WriteFile(folder / "update" / name, std::string("new ") + name);
    WriteFile(folder / "update" / kMain, "#!/bin/sh\necho new > \"$(dirname \"$0\")/started\"\n");
    Row(kMain, "100%");
    Row("a.exe", "100%");
    Row("检查更新.exe", "100%");
    Row("b.EXE", "57%");
    Row("\\d.exe", "100%");
    form.Button3Click();

    EXPECT_EQ(ReadFile(folder / "a.exe"), "new a.exe");
    EXPECT_EQ(Mode(folder / "a.exe"), 0751u) << "keeps the permission bits of the file it replaced";
    EXPECT_EQ(Mode(folder / kMain), 0755u);
    EXPECT_EQ(ReadFile(folder / "检查更新.exe"), "the updater");
    EXPECT_EQ(ReadFile(folder / "b.EXE"), "old b");
    EXPECT_FALSE(fs::exists(folder / "c.exe"));
    EXPECT_EQ(ReadFile(folder / "d.exe"), "old d");
    EXPECT_TRUE(fs::exists(folder / "update/a.exe")) << "staged files stay staged";
    const auto log = LogLines(form);
    EXPECT_NE(std::find(log.begin(), log.end(), "[c.exe]不在更新列表中，未替换。"), log.end());
    EXPECT_NE(std::find(log.begin(), log.end(), "[d.exe]不在更新列表中，未替换。"), log.end());
    EXPECT_EQ(form.State.ReplaceSource.empty(), false);
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(folder / "started") == "new\n"; }, 5000))
        << "the replaced product is started";
    size_t leftovers = 0;
    for (const auto& entry : fs::directory_iterator(folder.path()))
        leftovers += entry.path().filename().string().starts_with(".");
    EXPECT_EQ(leftovers, 0u) << "no temporary or set-aside file remains";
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

TEST_F(Step3, AFileThatCannotBeReplacedIsLeftAsItWasAfterTheBound) {
    fs::create_directories(folder / "busy.exe/inside");
    WriteFile(folder / "update/busy.exe", "new");
    Row("busy.exe", "100%");
    form.Button3Click();
    EXPECT_TRUE(fs::is_directory(folder / "busy.exe/inside"));
    const auto log = LogLines(form);
    EXPECT_NE(std::find(log.begin(), log.end(), "[busy.exe]无法替换，已保留原文件。"), log.end());
    EXPECT_EQ(log.back(), "更新程序文件完毕。");
    EXPECT_TRUE(form.QuitRequested());
}

TEST_F(Step3, StampWrittenOnlyOnce) {
    WriteFile(folder / "data/UpdateOK.ini", "更新时间：2020-1-1\r\n");
    form.Button3Click();
    EXPECT_EQ(ReadFile(folder / "data/UpdateOK.ini"), "更新时间：2020-1-1\r\n");
}

TEST_F(Step3, StampThatCannotBeCreatedEndsStep3WhereItIs) {
    fs::remove(folder / "data");
    WriteFile(folder / "update/a.exe", "new");
    Row("a.exe", "100%");
    EXPECT_THROW(form.Button3Click(), platform::Error);
    EXPECT_EQ(ReadFile(folder / "a.exe"), "new") << "what was copied stays copied";
    EXPECT_EQ(LogLines(form).back(), "开始替换程序文件。");
    EXPECT_FALSE(form.QuitRequested());
    EXPECT_TRUE(user.seen().empty());
    EXPECT_TRUE(opener.Calls(1, 300).empty()) << "the product is not started";
}

}  // namespace
