/*
 * Tests step 2 of the updater, in which FlatButton1Click walks ListView1's rows and downloads each
 * row that is not yet at 100% and whose size is at least 100 bytes. A plain target is written into
 * the staging folder, and a target beginning with a backslash is written in place under the
 * program folder. Each download updates the received and progress columns, and step 2 then goes on
 * to step 3. Step2 extends StepsFixture, which supplies the folder, form, user and AddRow, with a
 * FeedServer; Serve puts a file on the feed and adds a row sized to its body. Cases cover the size
 * threshold, error, redirect and cut bodies, letter case, held or unwritable targets, paths that
 * lead outside, and closing the window mid-download.
 */
#include "updater/step2_download.h"

#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/codepage.h"
#include "platform/file_ops.h"
#include "tests/support/feed_server.h"
#include "tests/support/qt_test_env.h"
#include "tests/support/steps_fixture.h"
#include "tests/support/target_kinds.h"
#include "ui/tform1.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

const std::string kMain = "Tavrin进销存系统.exe";

// Counts GET request lines, which in step 2 are downloads.
size_t Gets(const FeedServer& feed) {
    size_t n = 0;
    for (const auto& line : feed.RequestLines()) n += line.starts_with("GET ");
    return n;
}

// Counts only the direct entries of a folder, not entries inside subfolders.
size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

// The quotient received/size is taken first and then turned into a truncated percent, with no
// upper bound, so 300/200 gives "150%". A size of 0 or below gives an empty text.
TEST(ProgressText, QuotientFirstTruncatedWithoutUpperBound) {
    const std::tuple<int32_t, int32_t, std::string> cases[] = {
        {50, 200, "25%"}, {1, 3, "33%"},     {300, 200, "150%"}, {0, 100, "0%"},   {100, 100, "100%"},
        {2, 3, "66%"},    {29, 100, "29%"},  {57, 100, "57%"},   {101, 100, "101%"},
        {2147483647, 100, "2147483646%"},  // the quotient first: 21474836.47 is not exact
        {10, 0, ""},      {10, -1, ""},
    };
    for (const auto& [received, size, text] : cases)
        EXPECT_EQ(updater::ProgressText(received, size), text) << received << "/" << size;
}

struct Step2 : StepsFixture {
    FeedServer feed;

    // A file of the feed and a row for it of the size the server gave.
    void Serve(const std::string& name, const std::string& target, const std::string& body) {
        // The feed holds the name in CP936, the form that step 2 requests.
        feed.Put(platform::Utf8ToCp936(name), body);
        AddRow(name, target, static_cast<int32_t>(body.size()));
    }
};

// Of rows of 99, 100, 0 and -1 bytes and one already at 100%, only the 100-byte row is fetched.
// Every row still ends at "100%", Button3 becomes enabled and step 3 runs through to the quit.
TEST_F(Step2, OnlyRowsNotDoneWithAtLeast100BytesAreFetched) {
    AddRow("r99", "r99.dll", 99);
    Serve("r100", "r100.dll", std::string(100, 'x'));
    AddRow("r0", "r0.dll", 0);
    AddRow("rminus", "rminus.dll", -1);
    AddRow("done", "done.dll", 500, "100%");
    form.FlatButton1->setEnabled(true);
    form.FlatButton1Click();

    const std::vector<std::string> firstLines = {"[r99.dll]无需下载。", "开始下载:r100.dll", "该文件下载完毕。",
                                                 "[r0.dll]无需下载。", "[rminus.dll]无需下载。", "[done.dll]无需下载。",
                                                 "完毕，开始第3步。", "开始替换程序文件。"};
    const auto log = LogLines(form);
    ASSERT_GE(log.size(), firstLines.size());
    EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + firstLines.size()), firstLines);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(form.ListView1->SubItem(i, 1), "100%") << i;
    EXPECT_EQ(form.ListView1->SubItem(1, 2), "100");
    EXPECT_EQ(Gets(feed), 1u);
    EXPECT_EQ(ReadFile(folder / "update/r100.dll"), std::string(100, 'x'));
    EXPECT_FALSE(form.FlatButton1->isEnabled());
    EXPECT_TRUE(form.Button3->isEnabled());
    EXPECT_EQ(form.State.CurrentRow, -1);
    EXPECT_TRUE(form.QuitRequested()) << "step 3 ran to its end";
}

TEST_F(Step2, NothingToFetchSaysSoAndCloses) {
    struct Case {
        bool unattended;
        bool emptyList;
    };
    // Each case builds a fresh form in the same folder: either one row already at 100% or no rows
    // at all. Step 2 logs its end line and quits without running step 3. An interactive run shows
    // exactly one message box, while an unattended run shows none.
    for (const Case c : {Case{false, false}, Case{true, false}, Case{false, true}, Case{true, true}}) {
        ClearPendingQuit();
        Tform1 run(folder.path(), {"update"});
        run.ListView1->Clear();
        if (!c.emptyList) {
            run.ListView1->Add();
            run.ListView1->SetSubItem(0, 1, "100%");
            run.ListView1->SetSubItem(0, 3, "123");
        }
        run.State.AutoRun = c.unattended;
        const size_t boxesBefore = user.seen().size();
        run.FlatButton1Click();
        EXPECT_EQ(LogLines(run).back(), "完毕，开始第3步。");
        EXPECT_TRUE(run.Button3->isEnabled());
        EXPECT_TRUE(run.QuitRequested());
        EXPECT_FALSE(Logged(run, "开始替换程序文件。")) << "step 3 does not run";
        ASSERT_EQ(user.seen().size() - boxesBefore, c.unattended ? 0u : 1u);
        if (!c.unattended) {
            EXPECT_EQ(user.seen().back().text, QString::fromUtf8("已是最新版本，无需更新。"));
        }
    }
}

// missing.dll is not on the feed: its error is logged and no file is made, yet step 3 still
// starts.
TEST_F(Step2, AFailedRowAmongNeedlessOnesStillLeadsToStep3) {
    AddRow("ok", "ok.dll", 10, "100%");
    AddRow("missing", "missing.dll", 200);
    form.FlatButton1Click();
    EXPECT_TRUE(Logged(form, "开始下载:missing.dll"));
    EXPECT_TRUE(Logged(form, "该文件下载出错。"));
    EXPECT_TRUE(Logged(form, "开始替换程序文件。"));
    EXPECT_FALSE(fs::exists(folder / "update/missing.dll"));
}

// The 404 body's 50 bytes count as received, and 50/200 shows as 25%, but none of it is written.
TEST_F(Step2, ErrorBodyReachesTheRowAndStays) {
    AddRow("page", "page.dll", 200);
    feed.Script("page", [](const std::string&) {
        return Answer(Response("404 Not Found", "Content-Length: 50\r\n", std::string(50, 'e')));
    });
    form.FlatButton1Click();
    EXPECT_EQ(form.ListView1->SubItem(0, 2), "50");
    EXPECT_EQ(form.ListView1->SubItem(0, 1), "25%");
    EXPECT_FALSE(fs::exists(folder / "update/page.dll")) << "none of an error page reaches the file";
}

// The redirect's 30 bytes are counted, and then the real file counts afresh from 0 to 300. Its
// last progress event showed 300/200 = 150% before the column was set to 100%.
TEST_F(Step2, RedirectBodyCountsThenTheFileCountsAfresh) {
    AddRow("moved", "moved.dll", 200);
    feed.Script("moved", [](const std::string&) {
        return Answer(Response("302 Found", "Location: /soft/zarado/real\r\nContent-Length: 30\r\n", std::string(30, 'r')));
    });
    feed.Put("real", std::string(300, 'f'));
    form.FlatButton1Click();
    EXPECT_EQ(ReadFile(folder / "update/moved.dll"), std::string(300, 'f'));
    EXPECT_EQ(form.ListView1->SubItem(0, 2), "300");
    EXPECT_EQ(form.ListView1->SubItem(0, 1), "100%") << "set after the download; the last event showed 150%";
}

// The body is read to the cap and dropped there, as if the server had closed: a
// followed redirect still brings the file, one not followed fails the row.
TEST_F(Step2, EndlessRedirectBodyEndsAtTheCap) {
    constexpr int64_t kCap = platform::http::HttpClient::kMaxDroppedBody;
    feed.Put("real", std::string(300, 'f'));
    for (bool unattended : {false, true}) {
        for (bool followed : {true, false}) {
            const std::string how = std::string(unattended ? "unattended" : "interactive") + (followed ? ", followed" : "");
            ClearPendingQuit();
            Tform1 run(folder.path(), {"update"});
            run.State.AutoRun = unattended;
            run.ListView1->Clear();
            testsupport::AddRow(run, "moved", "moved.dll", 200);
            const std::string location = followed ? "Location: /soft/zarado/real\r\n" : "";
            feed.Script("moved", [location](const std::string&) {
                return Answer(Response("302 Found", location)).Pattern(1ull << 40);
            });
            // Removes the file written by the previous iteration, so the exists check reflects
            // only this run.
            fs::remove(folder / "update/moved.dll");
            const ReadBound bound(run, 64 * kCap);
            run.FlatButton1Click();
            EXPECT_FALSE(bound.Tripped()) << how;
            EXPECT_EQ(Logged(run, "该文件下载完毕。"), followed) << how;
            EXPECT_EQ(Logged(run, "该文件下载出错。"), !followed) << how;
            // An unfollowed redirect leaves kCap in the received column, because the dropped body
            // was counted up to the cap.
            EXPECT_EQ(run.ListView1->SubItem(0, 2), followed ? "300" : std::to_string(kCap)) << how;
            EXPECT_EQ(fs::exists(folder / "update/moved.dll"), followed) << how;
            EXPECT_TRUE(Logged(run, "开始替换程序文件。")) << how << ": step 3 follows either way";
        }
    }
}

TEST_F(Step2, StagedAndInPlaceTargets) {
    WriteFile(folder / "lib/a.dll", "old live file");
    ::chmod((folder / "lib/a.dll").c_str(), 0750);
    // "\lib\a.dll" replaces the live file in place, keeping mode 0750 and leaving no temporary
    // file next to it.
    Serve("inplace", "\\lib\\a.dll", std::string(150, 'n'));
    Serve("staged", "s.dll", std::string(120, 's'));
    // "sub\x.dll" and the empty target both fail (0%), because no subfolder is created. The two
    // same.dll rows both succeed, and the second write is the one kept.
    Serve("nosub", "sub\\x.dll", std::string(120, 'x'));
    Serve("empty", "", std::string(120, 'e'));
    Serve("twice1", "same.dll", std::string(110, '1'));
    Serve("twice2", "same.dll", std::string(130, '2'));
    form.FlatButton1Click();

    EXPECT_EQ(ReadFile(folder / "lib/a.dll"), std::string(150, 'n'));
    struct stat st {};
    ::stat((folder / "lib/a.dll").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0750u) << "the replaced file keeps its permission bits";
    EXPECT_EQ(EntriesIn(folder / "lib"), 1u) << "no temporary file left";
    EXPECT_FALSE(fs::exists(folder / "update/lib"));
    EXPECT_EQ(ReadFile(folder / "update/s.dll"), std::string(120, 's'));
    EXPECT_FALSE(fs::exists(folder / "update/sub")) << "no folder is created";
    EXPECT_EQ(ReadFile(folder / "update/same.dll"), std::string(130, '2')) << "the later row wins";
    EXPECT_TRUE(Logged(form, "开始下载:\\lib\\a.dll"));
    const std::vector<std::string> progress = {"100%", "100%", "0%", "0%", "100%", "100%"};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(form.ListView1->SubItem(i, 1), progress[i]) << i;
}

// Each row finds the file of its target whatever the letter case, also a file an
// earlier row of this step made; where no file is found the list's spelling is kept.
TEST_F(Step2, TargetsInAnyLetterCaseWriteTheFileThatIsThere) {
    WriteFile(folder / "readme.txt", "old readme");
    WriteFile(folder / "update/tool.exe", "left by an earlier run");
    // "\README.TXT" writes the existing readme.txt, and "TOOL.EXE" writes the tool.exe already in
    // staging. New.dll is created by new1, and new2's "NEW.DLL" then finds it and overwrites it,
    // leaving two staged entries.
    Serve("readme", "\\README.TXT", std::string(130, 'r'));
    Serve("tool", "TOOL.EXE", std::string(150, 't'));
    Serve("new1", "New.dll", std::string(110, '1'));
    Serve("new2", "NEW.DLL", std::string(120, '2'));
    form.FlatButton1Click();

    EXPECT_EQ(ReadFile(folder / "readme.txt"), std::string(130, 'r'));
    EXPECT_FALSE(fs::exists(folder / "README.TXT"));
    EXPECT_EQ(ReadFile(folder / "update/tool.exe"), std::string(150, 't'));
    EXPECT_EQ(ReadFile(folder / "update/New.dll"), std::string(120, '2')) << "the later row wrote the same file";
    EXPECT_EQ(EntriesIn(folder / "update"), 2u) << "no twin in the staging folder";
}

TEST_F(Step2, InPlaceTargetsAreWrittenOnlyWhenTheyMayBeWritten) {
    const std::vector<TargetKind> kinds = TargetKinds();
    std::vector<std::shared_ptr<void>> keep;
    std::vector<std::string> before;
    const std::string body = std::string(kNewContents) + std::string(120, '.');
    for (size_t k = 0; k < kinds.size(); ++k) {
        const std::string name = "k" + std::to_string(k) + ".exe";
        std::string skip;
        // A kind whose setup returns a non-empty skip text gets an empty picture and is not
        // checked.
        keep.push_back(kinds[k].make(folder / name, skip));
        before.push_back(skip.empty() ? Picture(folder / name) : std::string());
        Serve(name, "\\" + name, body);
    }
    form.FlatButton1Click();
    for (size_t k = 0; k < kinds.size(); ++k) {
        if (before[k].empty()) continue;
        SCOPED_TRACE(kinds[k].name);
        const fs::path file = folder / ("k" + std::to_string(k) + ".exe");
        // Replaceable kinds end up with the new body and 100%, while other kinds keep their
        // earlier picture and miss 100%.
        EXPECT_EQ(Picture(file), kinds[k].replaceable ? WithNewContents(before[k], body) : before[k]);
        EXPECT_EQ(form.ListView1->SubItem(static_cast<int>(k), 1) == "100%", kinds[k].replaceable);
    }
    // No entry whose name begins with a dot may remain in the program folder after the run.
    for (const auto& entry : fs::directory_iterator(folder.path()))
        EXPECT_FALSE(entry.path().filename().string().starts_with(".")) << entry.path();
}

TEST_F(Step2, ATargetAnotherRunIsWritingFailsItsRowAndIsLeftToThatRun) {
    WriteFile(folder / "lib/held.dll", "old live file");
    const std::pair<std::string, fs::path> rows[] = {{"\\lib\\held.dll", folder / "lib/held.dll"},
                                                     {"held.dll", folder / "update/held.dll"}};
    std::vector<std::unique_ptr<HeldWrite>> others;
    for (const auto& [target, file] : rows) {
        // Each HeldWrite must open its target, in place and staged, before the click.
        others.push_back(std::make_unique<HeldWrite>(file));
        ASSERT_TRUE(others.back()->opened());
        Serve("n" + std::to_string(others.size()), target, std::string(150, 'n'));
    }
    Serve("free", "free.dll", std::string(120, 'f'));
    form.FlatButton1Click();

    // Both held targets fail without a GET, and only the free row is downloaded.
    EXPECT_EQ(Gets(feed), 1u) << "only the free file is fetched";
    const std::vector<std::string> log = LogLines(form);
    EXPECT_EQ(std::count(log.begin(), log.end(), "该文件下载出错。"), 2);
    EXPECT_EQ(ReadFile(folder / "lib/held.dll"), "old live file");
    EXPECT_EQ(ReadFile(folder / "update/free.dll"), std::string(120, 'f'));
    for (size_t i = 0; i < others.size(); ++i) {
        SCOPED_TRACE(rows[i].first);
        // The other run's temporary file still holds its partial "first ", and after Finish its
        // own write completes the target as "first run".
        EXPECT_EQ(ReadFile(platform::TargetFile::TemporaryFor(rows[i].second)), "first ");
        EXPECT_TRUE(others[i]->Finish());
        EXPECT_EQ(ReadFile(rows[i].second), "first run");
    }
}

TEST_F(Step2, CutBodyIsNeverTakenForTheFile) {
    WriteFile(folder / "live.dll", "the installed file");
    WriteFile(folder / "update/cut.dll", "left by an earlier run");
    for (const char* name : {"cut", "livecut"}) {
        feed.Script(name, [](const std::string&) {
            // 600 of the announced 1000 bytes are sent before the connection closes.
            return Answer(Response("200 OK", "Content-Length: 1000\r\n", std::string(600, 'c'))).Close();
        });
    }
    AddRow("cut", "cut.dll", 1000);
    AddRow("livecut", "\\live.dll", 1000);
    form.FlatButton1Click();
    // A cut body never becomes the file: the staged file left by an earlier run is removed, while
    // the live file is kept unchanged. Both rows show 600 received and 60%.
    EXPECT_FALSE(fs::exists(folder / "update/cut.dll")) << "a cut staged file is deleted";
    EXPECT_EQ(ReadFile(folder / "live.dll"), "the installed file");
    EXPECT_EQ(EntriesIn(folder.path()), 3u) << "update, data, live.dll: no temporary file";
    EXPECT_FALSE(Logged(form, "该文件下载完毕。"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(form.ListView1->SubItem(i, 1), "60%") << i;
        EXPECT_EQ(form.ListView1->SubItem(i, 2), "600") << i;
    }
}

TEST_F(Step2, HostileTargetsWriteNothingOutside) {
    TempFolder outside;
    fs::create_directory(folder / "update/sub");
    fs::create_directory_symlink(outside.path(), folder / "update/link");
    // These targets climb with "..", name a drive or a network share, pass through the symlink in
    // staging, or give an absolute POSIX path.
    const char* targets[] = {"..\\..\\x.exe", "\\..\\x.exe", "C:\\x.exe", "C:x.exe", "\\\\server\\x.exe",
                             "link\\x.exe", "sub\\..\\..\\x.exe", "/tmp/x.exe"};
    int i = 0;
    for (const char* target : targets) Serve("evil" + std::to_string(i++), target, std::string(200, 'v'));
    form.FlatButton1Click();
    EXPECT_EQ(EntriesIn(outside.path()), 0u);
    // Nothing is written outside, the program folder still holds only update and data, and no row
    // reaches 100%.
    EXPECT_EQ(EntriesIn(folder.path()), 2u) << "update and data only";
    EXPECT_EQ(EntriesIn(folder.path().parent_path() / folder.path().filename()), 2u);
    EXPECT_FALSE(fs::exists(folder.path().parent_path() / "x.exe"));
    for (int r = 0; r < form.ListView1->Count(); ++r) EXPECT_NE(form.ListView1->SubItem(r, 1), "100%") << targets[r];
}

TEST_F(Step2, ClosingWhileARowIsFetched) {
    // Closed during the first of two rows: it fails, the next turn ends step 2.
    // Closed during the last row: it fails, the end line is written and step 3 runs.
    for (bool closeDuringLast : {false, true}) {
        ClearPendingQuit();
        TempFolder dir;
        FeedServer feed;
        fs::create_directory(dir / "update");
        fs::create_directory(dir / "data");
        Tform1 run(dir.path(), {"update"});
        run.State.MainExeName = kMain;
        run.ListView1->Clear();
        const std::string slow = closeDuringLast ? "second" : "first";
        for (const std::string name : {"first", "second"}) {
            const int row = run.ListView1->Add();
            run.ListView1->SetCaption(row, name);
            run.ListView1->SetSubItem(row, 0, name + ".dll");
            run.ListView1->SetSubItem(row, 1, "0%");
            run.ListView1->SetSubItem(row, 3, "1000");
            if (name == slow) {
                feed.Script(name, [](const std::string&) {
                    return Answer(Response("200 OK", "Content-Length: 1000\r\n", std::string(100, 'a')))
                        .Pause(5000)
                        .Send(std::string(900, 'b'));
                });
            } else {
                feed.Put(name, std::string(1000, 'f'));
            }
        }
        // The close comes at 500 ms, while the slow row's body is paused for 5 s after its first
        // 100 bytes. That row shows 100 received and leaves no file.
        QTimer::singleShot(500, [&] { run.Close(); });
        run.FlatButton1Click();
        const int slowRow = closeDuringLast ? 1 : 0;
        EXPECT_EQ(run.ListView1->SubItem(slowRow, 2), "100") << closeDuringLast;
        EXPECT_FALSE(fs::exists(dir / ("update/" + slow + ".dll")));
        EXPECT_EQ(Logged(run, "完毕，开始第3步。"), closeDuringLast);
        EXPECT_EQ(Logged(run, "开始替换程序文件。"), closeDuringLast);
        EXPECT_EQ(run.Button3->isEnabled(), closeDuringLast);
        if (!closeDuringLast) {
            EXPECT_EQ(run.ListView1->SubItem(1, 1), "0%") << "no turn after the close";
        }
    }
}

}  // namespace
