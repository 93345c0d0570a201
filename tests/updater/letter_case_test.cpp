// An update list written for a platform that finds files whatever the letter case of
// their names, run through the three steps on an installation whose names are
// spelled otherwise.

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/codepage.h"
#include "tests/support/feed_server.h"
#include "tests/support/qt_test_env.h"
#include "tests/support/steps_fixture.h"
#include "ui/tform1.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// Name of the main executable in UTF-8; the feed and the update list use its code page 936
// spelling.
const std::string kMain = "Tavrin进销存系统.exe";

// The names are sorted byte by byte, uppercase before lowercase, so comparisons do not depend on
// the order in which the directory yields them.
std::vector<std::string> EntriesOf(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Installs the main executable and serves identical contents for it, so each test starts with a
// main program that needs no update.
struct LetterCase : StepsFixture {
    FeedServer feed;

    void SetUp() override {
        StepsFixture::SetUp();
        // The Ok feed makes the run fetch update_list_ok.txt, the list file this test serves.
        form.State.UpdateFeed = Feed::Ok;
        WriteFile(folder / kMain, "main");
        feed.Put(platform::Utf8ToCp936(kMain), "main");
    }
};

TEST_F(LetterCase, EveryStepFindsTheInstalledFileAndMakesNoTwin) {
    WriteFile(folder / "tool.exe", "old tool");
    WriteFile(folder / "same.dll", std::string(120, 's'));
    WriteFile(folder / "readme.txt", "old readme");
    WriteFile(folder / "Lib/data.dat", "old data");
    // The first line names the main executable, and each further line is NAME=PATH. A bare name is
    // staged in the update folder and then replaces the installed file. A leading backslash places
    // the file under the program folder, here as LIB while the folder on disk is Lib.
    feed.Put("update_list_ok.txt", platform::Utf8ToCp936(kMain) +
                                       "\r\nTOOL.EXE=TOOL.EXE\r\nSAME.DLL=SAME.DLL\r\nREADME.TXT=\\README.TXT\r\n"
                                       "DATA.DAT=\\LIB\\DATA.DAT\r\n");
    feed.Put("TOOL.EXE", std::string(150, 't'));
    // The same 120 bytes as the installed same.dll, so step 1 judges it current and never
    // downloads it.
    feed.Put("SAME.DLL", std::string(120, 's'));
    feed.Put("README.TXT", std::string(130, 'r'));
    feed.Put("DATA.DAT", std::string(140, 'd'));
    // With AutoRun set, the run ends by requesting the quit that is checked last.
    form.State.AutoRun = true;
    form.Button11Click();

    EXPECT_TRUE(Logged(form, "[SAME.DLL]已是最新的。")) << "step 1 found same.dll's size";
    for (const auto& line : feed.RequestLines()) EXPECT_NE(line, "GET /soft/zarado/SAME.DLL HTTP/1.1");
    EXPECT_EQ(ReadFile(folder / "tool.exe"), std::string(150, 't')) << "step 3 replaced the installed file";
    EXPECT_EQ(ReadFile(folder / "readme.txt"), std::string(130, 'r'));
    EXPECT_EQ(ReadFile(folder / "Lib/data.dat"), std::string(140, 'd'));
    EXPECT_EQ(ReadFile(folder / "update/TOOL.EXE"), std::string(150, 't')) << "a new file keeps the list's spelling";
    // Listed in byte order to match EntriesOf; no upper-case twin of an installed name may appear.
    const std::vector<std::string> installed = {"Lib", kMain, "data", "readme.txt", "same.dll", "tool.exe", "update"};
    EXPECT_EQ(EntriesOf(folder.path()), installed);
    EXPECT_EQ(EntriesOf(folder / "Lib"), std::vector<std::string>{"data.dat"});
    EXPECT_FALSE(Logged(form, "[TOOL.EXE]无法替换，已保留原文件。"));
    EXPECT_TRUE(form.QuitRequested());
}

}  // namespace
