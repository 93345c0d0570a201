// The real binary, installed in a generated product folder, on a virtual desktop with
// a window manager, against a local update server; a user answers its message boxes.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <thread>

#include "platform/codepage.h"
#include "platform/settings.h"
#include "tests/support/desktop.h"
#include "tests/support/feed_server.h"
#include "tests/support/installation.h"
#include "tests/support/qt_test_env.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const char* const kWindowTitle = "检查更新 - 注意：更新时，请先关闭软件。";
const char* const kBoxTitle = "^检查更新$";
const std::string kMain = "Tavrin进销存系统.exe";
const std::string kUpdater = "检查更新.exe";

std::string Cp(const std::string& utf8) { return platform::Utf8ToCp936(utf8); }

// A product executable that notes, beside itself, the environment it was started
// with, then that it was started.
std::string Product(const std::string& version) {
    return "#!/bin/sh\nenv > \"$(dirname \"$0\")/environment\"\necho " + version +
           " > \"$(dirname \"$0\")/started\"\n";
}

// The secrets the updater is started with: the configured values, so that it can read
// the product database.
std::map<std::string, std::string> Secrets() {
    return {{"UPDATER_DB_PASSWORD", platform::Settings::DatabasePassword()},
            {"UPDATER_OEM_KEY", platform::Settings::OemNameKey()},
            {"UPDATER_SCRAMBLE_KEY", platform::Settings::DefaultScrambleKey()}};
}

// The product started in `folder` got the display, and none of the secrets.
void ExpectNoSecretsInheritedBy(const fs::path& folder) {
    const std::string environment = "\n" + ReadFile(folder / "environment");
    EXPECT_NE(environment.find("\nDISPLAY="), std::string::npos) << "the product's environment was not noted";
    for (const auto& [name, value] : Secrets()) {
        EXPECT_EQ(environment.find("\n" + name + "="), std::string::npos) << name;
        EXPECT_EQ(environment.find(value), std::string::npos) << "the value of " << name;
    }
}

void WriteExecutable(const fs::path& path, const std::string& bytes) {
    WriteFile(path, bytes);
    ::chmod(path.c_str(), 0755);
}

class EndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() { desktop_ = new Desktop; }
    static void TearDownTestSuite() {
        delete desktop_;
        desktop_ = nullptr;
    }

    void SetUp() override {
        if (!desktop_->available()) GTEST_SKIP() << desktop_->whyUnavailable();
        // Installed under the name the product family gives it: a file named "update"
        // would take the place of the staging folder.
        fs::copy_file(UPDATER_BINARY, installation / kUpdater);
        WriteExecutable(installation / kMain, Product("old"));
        WriteFile(installation / "helper.exe", "old helper");
        WriteFile(installation / "readme.txt", "old readme");
    }

    // The feed of an update: a new main executable, a new staged helper and a file in place.
    void PublishUpdate() {
        feed.Put("update_list_ok.txt", Cp(kMain) + "\r\nhelper.exe=helper.exe\r\nreadme.txt=\\readme.txt\r\n");
        feed.Put(Cp(kMain), Product("new") + std::string(200, '#') + "\n");
        feed.Put("helper.exe", "new helper " + std::string(200, 'h'));
        feed.Put("readme.txt", "new readme " + std::string(200, 'r'));
    }

    // The feed of an installation that is up to date.
    void PublishNothingNew() {
        feed.Put("update_list_ok.txt", Cp(kMain) + "\r\nhelper.exe=helper.exe\r\n");
        feed.Put(Cp(kMain), Product("old"));
        feed.Put("helper.exe", "old helper");
    }

    // The updater installed in `home` (the installation when empty), started from
    // `workingFolder` (the test's own when empty), its environment the test's with the
    // secrets and `environment` added.
    std::unique_ptr<Process> Start(std::vector<std::string> arguments = {},
                                   const std::map<std::string, std::string>& environment = {},
                                   const fs::path& home = {}, const fs::path& workingFolder = {}) {
        arguments.insert(arguments.begin(), ((home.empty() ? installation.path() : home) / kUpdater).string());
        std::map<std::string, std::string> full = Secrets();
        full.insert(environment.begin(), environment.end());
        full["DISPLAY"] = desktop_->display();
        return std::make_unique<Process>(arguments, full, workingFolder);
    }

    // Presses OK on the next message box; returns its window's title, empty when none came.
    std::string AnswerBox(int timeoutMs) {
        const std::string id = desktop_->WaitForWindow(kBoxTitle, timeoutMs);
        if (id.empty()) return {};
        const std::string title = desktop_->WindowTitle(id);
        desktop_->PressKey(id, "Return");
        return title;
    }

    bool UpdateArrived(const fs::path& home = {}) const {
        const fs::path folder = home.empty() ? installation.path() : home;
        return ReadFile(folder / "helper.exe").starts_with("new helper") &&
               ReadFile(folder / "readme.txt").starts_with("new readme") &&
               ReadFile(folder / kMain).starts_with(Product("new"));
    }

    size_t Requests(const std::string& method) const {
        size_t n = 0;
        for (const auto& line : feed.RequestLines()) n += line.starts_with(method + " ");
        return n;
    }

    void CloseDuringTheLastDownloadThenAnswerTheBox(bool stampFails);

    // The window `id`, frame included, ends up centred on the screen: its centre off the
    // screen's by at most `halfPixels` half pixels each way.
    void ExpectCentred(const std::string& id, int halfPixels) const {
        const auto screen = desktop_->ScreenSize();
        std::array<int, 4> frame{};
        const bool centred = WaitUntil(
            [&] {
                frame = desktop_->FrameGeometry(id);
                return std::abs(2 * frame[0] + frame[2] - screen[0]) <= halfPixels &&
                       std::abs(2 * frame[1] + frame[3] - screen[1]) <= halfPixels;
            },
            5000);
        EXPECT_TRUE(centred) << "frame at " << frame[0] << "," << frame[1] << " size " << frame[2] << "x" << frame[3]
                             << " on a screen of " << screen[0] << "x" << screen[1];
    }

    // Each message box a run can show, with the way to bring it up, centred as a
    // whole: over the window, before it is shown, unattended and at a failed start-up.
    void EveryBoxCentred();

    static Desktop* desktop_;
    Installation installation;
    FeedServer feed;
};

Desktop* EndToEnd::desktop_ = nullptr;

// The same runs on a display that no window manager frames.
class WithoutAWindowManager : public EndToEnd {
protected:
    static void SetUpTestSuite() { desktop_ = new Desktop(WindowManager::Absent); }
};

TEST_F(EndToEnd, WindowAppearsAndAUserClosesItBeforeAnyRequest) {
    PublishUpdate();
    // Started from another folder: the program folder is the binary's, not the current one.
    auto updater = Start();
    const std::string id = desktop_->WaitForWindow(kWindowTitle, 15000);
    ASSERT_FALSE(id.empty()) << "the update window did not appear";
    EXPECT_EQ(desktop_->WindowTitle(id), kWindowTitle);
    desktop_->Screenshot(id, fs::path(UPDATER_ARTIFACTS) / "update-window.png");
    desktop_->CloseWindow(id);
    EXPECT_EQ(updater->Wait(10000), 0);
    EXPECT_TRUE(feed.RequestLines().empty()) << "closed before the timer: no request";
}

TEST_F(EndToEnd, InteractiveUpdateFromStartToEnd) {
    PublishUpdate();
    auto updater = Start();
    const std::string id = desktop_->WaitForWindow(kWindowTitle, 15000);
    ASSERT_FALSE(id.empty());
    // Step 1 has judged every row once the last size was asked for.
    ASSERT_TRUE(WaitUntil([&] { return Requests("HEAD") == 3; }, 15000)) << "step 1 did not run";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    desktop_->Screenshot(id, fs::path(UPDATER_ARTIFACTS) / "step1-done.png");
    desktop_->Click(id, 185, 29);  // the download button

    EXPECT_EQ(AnswerBox(20000), "检查更新");
    EXPECT_EQ(updater->Wait(15000), 0);
    EXPECT_TRUE(UpdateArrived());
    EXPECT_TRUE(fs::exists(installation / "data/UpdateOK.ini"));
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(installation / "started") == "new\n"; }, 5000))
        << "the new product was started";
    ExpectNoSecretsInheritedBy(installation.path());
}

TEST_F(EndToEnd, UnattendedUpdateAsksOnceBeforeReplacing) {
    PublishUpdate();
    auto updater = Start({"doit"});
    const std::string box = desktop_->WaitForWindow(kBoxTitle, 20000);
    ASSERT_FALSE(box.empty()) << "no box before the replacement";
    EXPECT_EQ(ReadFile(installation / "helper.exe"), "old helper") << "nothing is replaced before OK";
    desktop_->PressKey(box, "Return");
    // No further box: the run ends by itself.
    EXPECT_EQ(updater->Wait(15000), 0);
    EXPECT_TRUE(UpdateArrived());
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(installation / "started") == "new\n"; }, 5000));
}

// Arabic dates hold Arabic-Indic digits and right-to-left marks, which code page 936
// cannot write: the stamp still gets the date, in ASCII digits and the locale's order.
// The locale is generated for the run: with a locale the C library lacks, the
// updater's window titles do not reach xdotool's search intact.
TEST_F(EndToEnd, UnattendedUpdateStampsTheDateUnderALocaleCodePage936CannotWrite) {
    if (!fs::exists("/usr/share/i18n/locales/ar_EG") || !fs::exists("/usr/lib/locale/C.utf8"))
        GTEST_SKIP() << "the locale sources (Debian package locales) are not installed";
    TempFolder locales;
    ASSERT_EQ(RunCommand({"localedef", "-i", "ar_EG", "-f", "UTF-8", (locales / "ar_EG.UTF-8").string()}).exitCode, 0);
    fs::create_directory_symlink("/usr/lib/locale/C.utf8", locales / "C.utf8");

    PublishUpdate();
    auto updater = Start({"doit"}, {{"LOCPATH", locales.path().string()},
                                    {"LC_ALL", ""},
                                    {"LANG", "C.UTF-8"},
                                    {"LC_TIME", "ar_EG.UTF-8"}});
    EXPECT_EQ(AnswerBox(20000), "检查更新");
    EXPECT_EQ(updater->Wait(15000), 0);
    EXPECT_TRUE(UpdateArrived());
    const std::time_t now = std::time(nullptr);
    std::tm today{};
    ::localtime_r(&now, &today);
    const std::string date = std::to_string(today.tm_mday) + "/" + std::to_string(today.tm_mon + 1) + "/" +
                             std::to_string(today.tm_year + 1900);
    EXPECT_EQ(ReadFile(installation / "data/UpdateOK.ini"), Cp("更新时间：" + date) + "\r\n");
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(installation / "started") == "new\n"; }, 5000));
}

TEST_F(EndToEnd, RunningProductWindowsAreAskedToCloseBeforeTheirFilesAreReplaced) {
    PublishUpdate();
    TempFolder notes;
    std::vector<std::unique_ptr<Process>> products;
    for (const std::string title : {"Tavrin进销存系统", "helper.exe"}) {
        products.push_back(std::make_unique<Process>(
            std::vector<std::string>{FAKE_PRODUCT_WINDOW, "--class", "TApplication", "--title", title, "--marker",
                                     (notes / ("closed " + title)).string(), "--ready",
                                     (notes / ("ready " + title)).string()},
            std::map<std::string, std::string>{{"DISPLAY", desktop_->display()}}));
        ASSERT_TRUE(WaitUntil([&] { return fs::exists(notes / ("ready " + title)); }, 10000)) << title;
    }
    auto updater = Start({"doit"});
    EXPECT_EQ(AnswerBox(20000), "检查更新");
    EXPECT_EQ(updater->Wait(15000), 0);
    ASSERT_TRUE(UpdateArrived());
    for (const std::string title : {"Tavrin进销存系统", "helper.exe"}) {
        ASSERT_TRUE(fs::exists(notes / ("closed " + title))) << title << " was not asked to close";
        EXPECT_LE(fs::last_write_time(notes / ("closed " + title)), fs::last_write_time(installation / "helper.exe"))
            << title << " was asked after its file was replaced";
    }
}

TEST_F(EndToEnd, TheRunningUpdaterIsNeverOverwritten) {
    PublishUpdate();
    // A list that names the updater itself, in place: the row fails and the rest goes on.
    feed.Put("update_list_ok.txt", Cp(kMain) + "\r\nhelper.exe=helper.exe\r\nreadme.txt=\\readme.txt\r\nself=\\" +
                                       Cp(kUpdater) + "\r\n");
    feed.Put("self", "not the updater " + std::string(200, 's'));
    const std::string updaterBytes = ReadFile(installation / kUpdater);
    auto updater = Start({"doit"});
    EXPECT_EQ(AnswerBox(20000), "检查更新");
    EXPECT_EQ(updater->Wait(15000), 0);
    EXPECT_TRUE(UpdateArrived());
    EXPECT_TRUE(ReadFile(installation / kUpdater) == updaterBytes) << "the updater's own file was replaced";
    for (const auto& entry : fs::directory_iterator(installation.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST_F(EndToEnd, AKillDuringADownloadLeavesEveryFileWholeAndTheNextRunCompletesTheUpdate) {
    PublishUpdate();
    // A staged file from an earlier run, then the staged and the in-place transfer each cut
    // by a kill halfway through its body.
    fs::create_directories(installation / "update");
    WriteFile(installation / "update/helper.exe", "staged by an earlier run");
    const std::pair<std::string, fs::path> cuts[] = {{"helper.exe", installation / "update/.helper.exe.updating"},
                                                     {"readme.txt", installation / ".readme.txt.updating"}};
    for (const auto& [name, partial] : cuts) {
        feed.Script(name, [](const std::string& head) {
            const std::string headers = "Content-Length: 300\r\n";
            if (head.starts_with("HEAD ")) return Answer(Response("200 OK", headers));
            return Answer(Response("200 OK", headers, std::string(150, 'p'))).Pause(60000);
        });
        auto updater = Start({"doit"});
        ASSERT_TRUE(WaitUntil(
            [&] {
                const auto lines = feed.RequestLines();
                return std::find(lines.begin(), lines.end(), "GET /soft/zarado/" + name + " HTTP/1.1") != lines.end();
            },
            20000));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        updater->Kill();
        EXPECT_EQ(ReadFile(partial), std::string(150, 'p')) << "the kill did not cut the transfer";
        EXPECT_EQ(ReadFile(installation / "helper.exe"), "old helper");
        EXPECT_EQ(ReadFile(installation / "readme.txt"), "old readme");
        EXPECT_TRUE(!fs::exists(installation / "update/helper.exe") ||
                    ReadFile(installation / "update/helper.exe") == "staged by an earlier run" ||
                    ReadFile(installation / "update/helper.exe") == "new helper " + std::string(200, 'h'))
            << "a cut transfer stands under a staged name";
        feed.Script(name, {});
    }

    auto updater = Start({"doit"});
    EXPECT_EQ(AnswerBox(20000), "检查更新");
    EXPECT_EQ(updater->Wait(15000), 0);
    EXPECT_TRUE(UpdateArrived());
    for (const fs::path& folder : {installation.path(), installation / "update"})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();
}

// A double start: the second run finds the file the first one is writing in use, fails
// that row and leaves the file to the first run, which completes it.
TEST_F(EndToEnd, ASecondRunLeavesAFileTheFirstRunIsWritingToThatRun) {
    PublishUpdate();
    const std::string readme = "new readme " + std::string(289, 'r');
    const std::string half = readme.substr(0, 150);
    // The first run's transfer stops halfway, long enough for the whole second run.
    feed.Script("readme.txt", [&](const std::string& head) {
        const std::string headers = "Content-Length: 300\r\n";
        if (head.starts_with("HEAD ")) return Answer(Response("200 OK", headers));
        return Answer(Response("200 OK", headers, half)).Pause(10000).Send(readme.substr(150));
    });
    const fs::path partial = installation / ".readme.txt.updating";
    auto first = Start({"doit"});
    ASSERT_TRUE(WaitUntil([&] { return ReadFile(partial) == half; }, 20000)) << "the first transfer did not begin";

    auto second = Start({"doit"});
    EXPECT_EQ(AnswerBox(20000), "检查更新");
    EXPECT_EQ(second->Wait(15000), 0);
    EXPECT_EQ(ReadFile(installation / "readme.txt"), "old readme");
    EXPECT_EQ(ReadFile(partial), half) << "the second run took over the first run's file";
    const auto lines = feed.RequestLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "GET /soft/zarado/readme.txt HTTP/1.1"), 1);

    EXPECT_EQ(AnswerBox(20000), "检查更新");
    EXPECT_EQ(first->Wait(15000), 0);
    EXPECT_TRUE(UpdateArrived());
    EXPECT_EQ(ReadFile(installation / "readme.txt"), readme);
    for (const fs::path& folder : {installation.path(), installation / "update"})
        for (const auto& entry : fs::directory_iterator(folder))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << "left behind: " << entry.path();
}

TEST_F(EndToEnd, UnattendedWithNothingToDoShowsNoBox) {
    PublishNothingNew();
    auto updater = Start({"doit"});
    bool boxSeen = false;
    for (int i = 0; i < 200 && updater->Running(); ++i) {
        boxSeen = boxSeen || !desktop_->FindWindows(kBoxTitle).empty();
        if (boxSeen) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_FALSE(boxSeen);
    EXPECT_EQ(updater->Wait(15000), 0);
    EXPECT_EQ(Requests("GET"), 1u);
    EXPECT_FALSE(fs::exists(installation / "started"));
}

TEST_F(EndToEnd, UnattendedWithAFailedListChangesNothing) {
    PublishUpdate();
    const std::pair<const char*, Answer> failures[] = {
        {"404", Answer(Response("404 Not Found", "Content-Length: 0\r\n"))},
        // Read up to the client's cap and dropped there, as if the server had closed.
        {"404 with an endless page", Answer(Response("404 Not Found", "")).Pattern(1ull << 40)},
    };
    for (const auto& [name, answer] : failures) {
        feed.Script("update_list_ok.txt", [answer](const std::string&) { return answer; });
        const size_t gets = Requests("GET");
        auto updater = Start({"doit"});
        EXPECT_EQ(updater->Wait(20000), 0) << name;
        EXPECT_EQ(Requests("GET") - gets, 1u) << name << ": nothing downloaded";
        EXPECT_EQ(ReadFile(installation / "helper.exe"), "old helper") << name;
        EXPECT_FALSE(fs::exists(installation / "started")) << name;
    }
}

TEST_F(EndToEnd, UnattendedUpdateFollowsARedirectWithAnEndlessBody) {
    PublishUpdate();
    feed.Put("helper-moved.exe", "new helper " + std::string(200, 'h'));
    feed.Script("helper.exe", [](const std::string& head) {
        if (head.starts_with("HEAD ")) return Answer(Response("200 OK", "Content-Length: 211\r\n"));
        return Answer(Response("302 Found", "Location: /soft/zarado/helper-moved.exe\r\n")).Pattern(1ull << 40);
    });
    auto updater = Start({"doit"});
    EXPECT_EQ(AnswerBox(20000), "检查更新");
    EXPECT_EQ(updater->Wait(15000), 0);
    EXPECT_TRUE(UpdateArrived());
}

TEST_F(EndToEnd, MissingMainExecutableIsRepairedAndTheRunEnds) {
    PublishUpdate();
    fs::create_directories(installation / "update");
    fs::rename(installation / kMain, installation / "update" / kMain);
    auto updater = Start();
    EXPECT_EQ(AnswerBox(15000), "检查更新");
    EXPECT_EQ(updater->Wait(10000), 0);
    EXPECT_EQ(ReadFile(installation / kMain), Product("old"));
    EXPECT_TRUE(feed.RequestLines().empty());
}

TEST_F(EndToEnd, MissingDataPathEndsWithTheApplicationErrorBox) {
    PublishUpdate();
    fs::remove(installation / "data/DataPath.INI");
    for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, std::vector<std::string>{"doit"}}) {
        auto updater = Start(arguments);
        const std::string box = desktop_->WaitForWindow("^Application Error$", 15000);
        ASSERT_FALSE(box.empty());
        EXPECT_TRUE(desktop_->FindWindows(kWindowTitle).empty()) << "the window is never shown";
        desktop_->PressKey(box, "Return");
        EXPECT_EQ(updater->Wait(10000), 1);
    }
    EXPECT_TRUE(feed.RequestLines().empty());
}

// The window closed while the last row's file is on its way (its body is held back):
// the row fails, step 3 runs, and its box stays until the user answers it; then the
// program ends. With `stampFails` step 3 ends with an error, in the handler's error box.
void EndToEnd::CloseDuringTheLastDownloadThenAnswerTheBox(bool stampFails) {
    if (stampFails) fs::create_directories(installation / "data/UpdateOK.ini");
    const std::string length = "Content-Length: 300\r\n";
    feed.Put("update_list_ok.txt", Cp(kMain) + "\r\n");
    feed.Script(Cp(kMain), [length](const std::string& head) {
        return head.starts_with("HEAD ") ? Answer(Response("200 OK", length))
                                         : Answer(Response("200 OK", length)).Pause(60000);
    });
    auto updater = Start();
    const std::string id = desktop_->WaitForWindow(kWindowTitle, 15000);
    ASSERT_FALSE(id.empty());
    ASSERT_TRUE(WaitUntil([&] { return Requests("HEAD") == 1; }, 15000)) << "step 1 did not run";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // From the list, Tab reaches the download button (the finish button is still disabled).
    desktop_->PressKey(id, "Tab");
    desktop_->PressKey(id, "space");
    ASSERT_TRUE(WaitUntil([&] { return Requests("GET") == 2; }, 10000)) << "the download did not start";
    desktop_->CloseWindow(id);

    const std::string box = desktop_->WaitForWindow(kBoxTitle, 15000);
    ASSERT_FALSE(box.empty()) << "no box after the close";
    // Held for a while: it must not go away by itself.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_FALSE(desktop_->FindWindows(kBoxTitle).empty()) << "the box went away unanswered";
    EXPECT_TRUE(updater->Running());
    EXPECT_FALSE(fs::exists(installation / "started")) << "the product started before the box was answered";
    desktop_->PressKey(box, "Return");
    EXPECT_EQ(updater->Wait(15000), 0);
    if (stampFails) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(fs::exists(installation / "started")) << "the error ended step 3";
    } else {
        EXPECT_TRUE(fs::is_regular_file(installation / "data/UpdateOK.ini"));
        EXPECT_TRUE(WaitUntil([&] { return ReadFile(installation / "started") == "old\n"; }, 5000))
            << "the product was started";
    }
}

TEST_F(EndToEnd, AfterACloseDuringTheLastDownloadTheClosingMessageWaitsForItsAnswer) {
    CloseDuringTheLastDownloadThenAnswerTheBox(false);
}

TEST_F(EndToEnd, AfterACloseDuringTheLastDownloadTheHandlerErrorBoxWaitsForItsAnswer) {
    CloseDuringTheLastDownloadThenAnswerTheBox(true);
}

TEST_F(EndToEnd, InstalledInAFolderWhoseNameIsNotUtf8) {
    PublishUpdate();
    // "测试" in code page 936, as an installation unpacked from a Chinese archive names
    // it: bytes that are no UTF-8.
    const fs::path home = installation.path() / std::string("\xB2\xE2\xCA\xD4");
    fs::create_directory(home);
    for (const std::string& name : {kUpdater, kMain, std::string("helper.exe"), std::string("readme.txt"),
                                   std::string("data")})
        fs::copy(installation / name, home / name, fs::copy_options::recursive);
    // Started from the installation around it, which is to stay as it is.
    auto updater = Start({"doit"}, {}, home, installation.path());
    EXPECT_EQ(AnswerBox(20000), "检查更新");
    EXPECT_EQ(updater->Wait(15000), 0);
    EXPECT_TRUE(UpdateArrived(home));
    EXPECT_TRUE(WaitUntil([&] { return ReadFile(home / "started") == "new\n"; }, 5000)) << "the new product was started";
    ExpectNoSecretsInheritedBy(home);
    EXPECT_EQ(ReadFile(installation / "helper.exe"), "old helper") << "the current folder's installation changed";
    EXPECT_FALSE(fs::exists(installation / "started"));
}

// The product database in a folder named in code page 936 (an installation unpacked
// from a Chinese archive) or in UTF-8 (unpacked with conversion); DataPath.INI holds
// code page 936 either way, with Windows separators. The first character's second
// byte is a backslash (誠 is D5 5C), which must not split the name.
TEST_F(EndToEnd, TheDatabaseIsFoundInAFolderNamedEitherWay) {
    PublishUpdate();
    const std::string cp936Name = "\xD5\x5C\xD0\xC5";  // 誠信
    const std::pair<std::string, std::string> namings[] = {{"code page 936", cp936Name}, {"UTF-8", "誠信"}};
    for (const auto& [naming, folderName] : namings) {
        SCOPED_TRACE(naming);
        const fs::path home = installation / ("home " + naming);
        fs::create_directory(home);
        for (const std::string& name : {kUpdater, kMain, std::string("helper.exe"), std::string("readme.txt"),
                                       std::string("data")})
            fs::copy(installation / name, home / name, fs::copy_options::recursive);
        const fs::path databaseFolder = home / folderName;
        fs::create_directory(databaseFolder);
        fs::copy_file(installation.database(), databaseFolder / "db.mdb");
        WriteFile(home / "data/DataPath.INI", "[DataPath]\r\n" + home.string() + "\\" + cp936Name + "\\db.mdb\r\n");

        auto updater = Start({"doit"}, {}, home);
        EXPECT_EQ(AnswerBox(20000), "检查更新");
        EXPECT_TRUE(desktop_->FindWindows("^Application Error$").empty());
        EXPECT_EQ(updater->Wait(15000), 0);
        EXPECT_TRUE(UpdateArrived(home));
    }
}

TEST_F(EndToEnd, TheWindowAsDesignedWhateverQtOptionsTheCommandLineHolds) {
    const std::vector<std::string> cases[] = {
        {},
        {"-qwindowtitle", "Hello"},
        {"-reverse"},
        {"-qwindowgeometry", "200x100+0+0"},
        {"-platform", "offscreen"},
    };
    const std::array<int, 3> clGray{128, 128, 128}, black{0, 0, 0}, white{255, 255, 255};
    for (const auto& arguments : cases) {
        std::string shown;
        for (const auto& a : arguments) shown += " " + a;
        SCOPED_TRACE("arguments:" + shown);
        auto updater = Start(arguments);
        const std::string id = desktop_->WaitForWindow(kWindowTitle, 15000);
        if (id.empty()) {
            ADD_FAILURE() << "the window did not appear on the display with its caption";
            continue;
        }
        // Centred as a whole, frame included, once the window manager has framed it:
        // off by the half pixel of an odd difference at most.
        ExpectCentred(id, 1);
        const struct {
            const char* what;
            int x, y;
            std::array<int, 3> colour;
        } pixels[] = {
            {"panel border, top left", 0, 0, clGray},
            {"panel border, bottom right", 523, 273, clGray},
            {"list frame", 10, 150, black},
            {"inside the list frame", 11, 200, white},
            {"log frame", 370, 150, black},
            {"inside the log frame, left of its text", 371, 150, white},
            {"the log's text area, where a mirrored scroll bar would be", 378, 150, white},
        };
        for (const auto& p : pixels) EXPECT_EQ(desktop_->Pixel(id, p.x, p.y), p.colour) << p.what;
        desktop_->CloseWindow(id);
        EXPECT_EQ(updater->Wait(10000), 0);
    }
}

void EndToEnd::EveryBoxCentred() {
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::function<void()> prepare;
        // Brings the box up once the updater runs; false when it could not.
        std::function<bool()> bringUp;
        const char* box;
        int exitCode;
    };
    const Case cases[] = {
        {"interactive, over the window", {}, [this] { PublishNothingNew(); },
         [this] {
             const std::string id = desktop_->WaitForWindow(kWindowTitle, 15000);
             if (id.empty() || !WaitUntil([&] { return Requests("HEAD") == 2; }, 15000)) return false;
             std::this_thread::sleep_for(std::chrono::milliseconds(300));
             desktop_->PressKey(id, "Tab");  // from the list to the download button
             desktop_->PressKey(id, "space");
             return true;
         },
         kBoxTitle, 0},
        {"interactive, before the window is shown",
         {},
         [this] {
             fs::create_directories(installation / "update");
             fs::rename(installation / kMain, installation / "update" / kMain);
         },
         [] { return true; }, kBoxTitle, 0},
        {"unattended, the window invisible", {"doit"}, [this] { PublishUpdate(); }, [] { return true; }, kBoxTitle, 0},
        {"the Application Error box", {}, [this] { fs::remove(installation / "data/DataPath.INI"); },
         [] { return true; }, "^Application Error$", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.prepare();
        auto updater = Start(c.arguments);
        ASSERT_TRUE(c.bringUp());
        const std::string box = desktop_->WaitForWindow(c.box, 20000);
        ASSERT_FALSE(box.empty()) << "no box";
        ExpectCentred(box, 4);  // within 2 pixels
        desktop_->PressKey(box, "Return");
        EXPECT_EQ(updater->Wait(15000), c.exitCode);
    }
}

TEST_F(EndToEnd, EveryBoxIsCentredWithItsFrame) { EveryBoxCentred(); }

TEST_F(WithoutAWindowManager, EveryBoxIsCentred) { EveryBoxCentred(); }

TEST_F(WithoutAWindowManager, TheWindowIsCentred) {
    PublishUpdate();
    auto updater = Start();
    const std::string id = desktop_->WaitForWindow(kWindowTitle, 15000);
    ASSERT_FALSE(id.empty()) << "the update window did not appear";
    ExpectCentred(id, 1);
    // Nothing on this display closes a window as a user would.
    updater->Kill();
}

// Every file below `folder` with its bytes, by its path relative to the folder.
std::map<std::string, std::string> Files(const fs::path& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[fs::relative(entry.path(), folder).string()] = entry.is_regular_file() ? ReadFile(entry.path()) : "";
    return files;
}

// A display number that no X server of this machine serves.
std::string UnservedDisplay() {
    for (int n = 1000 + getpid() % 1000;; ++n)
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) && !fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
            return ":" + std::to_string(n);
}

// The updater in `installation`, with the environment changes `env` takes (-u NAME,
// NAME=value) on top of the test's own with Qt's platform unset; its standard error
// is the result's output.
CommandResult RunWithout(const Installation& installation, const std::vector<std::string>& environment,
                         const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"env", "-u", "QT_QPA_PLATFORM"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.insert(argv.end(), {"sh", "-c", "exec \"$0\" \"$@\" 2>&1 >/dev/null", (installation / kUpdater).string()});
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunCommand(argv, Secrets());
}

TEST(WithoutADisplay, OneLineOnStandardErrorAndExitCodeOneBeforeAnyWork) {
    Installation installation;
    FeedServer feed;
    fs::copy_file(UPDATER_BINARY, installation / kUpdater);
    // Nothing new: a run that gets going asks for the list and one size, then ends.
    feed.Put("update_list_ok.txt", Cp(kMain) + "\r\n");
    feed.Put(Cp(kMain), ReadFile(installation / kMain));
    const auto before = Files(installation.path());
    const std::string unserved = UnservedDisplay();
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        std::vector<std::string> arguments;
    };
    const Case cases[] = {
        {"no DISPLAY", {"-u", "DISPLAY"}, {}},
        {"no DISPLAY, unattended", {"-u", "DISPLAY"}, {"doit"}},
        {"a display nobody serves", {"DISPLAY=" + unserved}, {}},
        {"a display nobody serves, unattended", {"DISPLAY=" + unserved}, {"doit"}},
        {"Qt's X11 platform asked for by name", {"-u", "DISPLAY", "QT_QPA_PLATFORM=xcb"}, {"doit"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CommandResult result = RunWithout(installation, c.environment, c.arguments);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find("no display could be opened"), std::string::npos) << result.output;
        EXPECT_EQ(std::count(result.output.begin(), result.output.end(), '\n'), 1) << result.output;
        EXPECT_TRUE(result.output.ends_with("\n")) << result.output;
    }
    EXPECT_TRUE(feed.RequestLines().empty()) << "nothing requested";
    EXPECT_TRUE(Files(installation.path()) == before) << "nothing written";

    // A platform that needs no display still runs.
    const CommandResult offscreen =
        RunWithout(installation, {"-u", "DISPLAY", "QT_QPA_PLATFORM=offscreen"}, {"doit"});
    EXPECT_EQ(offscreen.exitCode, 0) << offscreen.output;
    const auto requests = feed.RequestLines();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const std::string& line) { return line.starts_with("HEAD "); }), 1)
        << "the offscreen run did its work";
}

}  // namespace
