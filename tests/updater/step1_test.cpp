/*
 * Tests step 1 of the updater, in which Button11Click fetches the update list from a local
 * FeedServer and saves it byte for byte as update/update_list.txt. It then builds one ListView1
 * row per list line, sends one HEAD request per row and judges each row with JudgeSizes. The Step1
 * fixture gives each test a temporary program folder with an "update" staging folder, a feed, and
 * a Tform1 set to the main executable and the Ok feed. Tests put files on the feed, click, and
 * then compare the rows, the log lines, the request lines the server saw and the button states.
 * Unattended runs (AutoRun) go on into step 2, so some cases also count the downloads and the
 * staged files.
 */
#include "updater/step1_list.h"

#include <QTimer>
#include <gtest/gtest.h>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "tests/support/feed_server.h"
#include "tests/support/qt_test_env.h"
#include "ui/tform1.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The main executable's name in UTF-8. The list and the feed carry it as CP936 bytes through Cp,
// while rows and log lines show it in UTF-8, so the comparisons also check that conversion.
const std::string kMain = "Tavrin进销存系统.exe";

// Gives the CP936 bytes the feed and the list hold for a UTF-8 test text.
std::string Cp(const std::string& utf8) { return platform::Utf8ToCp936(utf8); }

// The texts of one list row: the caption and subitems 0 to 3, which the tests read as target,
// progress, received bytes and size. The defaulted == lets a whole table of rows be compared with
// one EXPECT_EQ.
struct RowTexts {
    std::string caption, target, progress, received, size;
    bool operator==(const RowTexts&) const = default;
};

// Lets gtest print a failing row as its five fields joined by "|".
std::ostream& operator<<(std::ostream& out, const RowTexts& r) {
    return out << r.caption << "|" << r.target << "|" << r.progress << "|" << r.received << "|" << r.size;
}

// Reads every row of ListView1 in display order.
std::vector<RowTexts> Rows(const Tform1& form) {
    std::vector<RowTexts> rows;
    for (int i = 0; i < form.ListView1->Count(); ++i)
        rows.push_back({form.ListView1->Caption(i), form.ListView1->SubItem(i, 0), form.ListView1->SubItem(i, 1),
                        form.ListView1->SubItem(i, 2), form.ListView1->SubItem(i, 3)});
    return rows;
}

// A program folder with its staging folder, as the show handling leaves it.
struct Step1 : ::testing::Test {
    // Members are built in declaration order, so the folder and the feed exist before form, which
    // takes the folder's path and the staging subfolder name.
    TempFolder folder;
    FeedServer feed;
    Tform1 form{folder.path(), {"update"}};

    void SetUp() override {
        // Saving update_list.txt needs the staging folder.
        // SavingTheListFailsWithoutTheStagingFolder shows the exception thrown when it is missing.
        fs::create_directory(folder / "update");
        form.State.MainExeName = kMain;
        form.State.UpdateFeed = Feed::Ok;
    }
};

// Equal sizes are up to date on every row, even -1/-1 and 0/0. Row 0 with a server size of 0 or -1
// and a different local size is SizeError, while another row with the same pair is NeedsUpdate:
// {0, -1, 100} gives SizeError but {1, -1, 100} gives NeedsUpdate.
TEST(SizeVerdict, EqualSizesOnlyAndRowZeroReportsAMissingServerSize) {
    using updater::SizeVerdict;
    struct Case {
        int row;
        int32_t server, local;
        SizeVerdict verdict;
    };
    const Case cases[] = {
        {0, 100, 100, SizeVerdict::UpToDate},   {3, 100, 100, SizeVerdict::UpToDate},
        {0, -1, -1, SizeVerdict::UpToDate},     {2, -1, -1, SizeVerdict::UpToDate},
        {0, 0, 0, SizeVerdict::UpToDate},       {0, 120, 100, SizeVerdict::NeedsUpdate},
        {0, 120, -1, SizeVerdict::NeedsUpdate}, {0, 0, 100, SizeVerdict::SizeError},
        {0, -1, 100, SizeVerdict::SizeError},   {1, 0, 100, SizeVerdict::NeedsUpdate},
        {1, -1, 100, SizeVerdict::NeedsUpdate}, {1, 120, -1, SizeVerdict::NeedsUpdate},
        {1, -5, -5, SizeVerdict::UpToDate},
    };
    for (const Case& c : cases)
        EXPECT_EQ(updater::JudgeSizes(c.row, c.server, c.local), c.verdict) << c.row << " " << c.server << " " << c.local;
}

TEST_F(Step1, BuildsARowPerLineAndJudgesEverySize) {
    WriteFile(folder / kMain, std::string(10, 'm'));
    WriteFile(folder / "lib/b.dll", std::string(7, 'b'));
    fs::create_directory(folder / "folder.dat");
    // The list mixes \r\n, a bare \n and a bare \r as line ends, and all three split lines: five
    // lines make five rows. The first line has no "=", and row 0's target becomes the main
    // executable. "\lib\b.dll" resolves under the program folder, where lib/b.dll has the served 7
    // bytes, so that row is up to date.
    const std::string list = Cp(kMain) + "\r\na.dll=a.dll\nB.DLL=\\lib\\b.dll\rc.txt=c.txt\r\nfolder.dat=folder.dat\r\n";
    feed.Put("update_list_ok.txt", list);
    feed.Put(Cp(kMain), std::string(10, 'm'));
    feed.Put("a.dll", std::string(5, 'a'));
    feed.Put("B.DLL", std::string(7, 'b'));
    // c.txt is not on the feed, so its probe fails and the log gets the server-size error line.
    // folder.dat exists locally as a folder (size 0), and the feed serves it empty (size 0), so
    // that row matches.
    feed.Put("folder.dat", "");

    // Timer3 is turned on before the click so the test can check that step 1 turns it off.
    form.Timer3->SetEnabled(true);
    form.Button11Click();

    // The size column shows the server's size, and the received column stays at "0" because
    // nothing is downloaded in step 1.
    const std::vector<RowTexts> expected = {
        {kMain, kMain, "100%", "0", "10"},
        {"a.dll", "a.dll", "0%", "0", "5"},
        {"B.DLL", "\\lib\\b.dll", "100%", "0", "7"},
        {"c.txt", "c.txt", "0%", "0", "0"},
        {"folder.dat", "folder.dat", "100%", "0", "0"},  // a folder's size is 0
    };
    EXPECT_EQ(Rows(form), expected);
    // The server-size error line comes just before c.txt's own verdict line.
    const std::vector<std::string> log = {
        "读取更新文件列表。", "更新列表读取完毕。",  "[" + kMain + "]已是最新的。", "[a.dll]需要更新。",
        "[\\lib\\b.dll]已是最新的。", "读取服务器文件大小出错。", "[c.txt]需要更新。", "[folder.dat]已是最新的。",
    };
    EXPECT_EQ(LogLines(form), log);
    // One GET for the list and then one HEAD per row in list order, with the main executable's
    // name sent in CP936.
    const std::vector<std::string> requests = {
        "GET /soft/zarado/update_list_ok.txt HTTP/1.1", "HEAD /soft/zarado/" + Cp(kMain) + " HTTP/1.1",
        "HEAD /soft/zarado/a.dll HTTP/1.1",            "HEAD /soft/zarado/B.DLL HTTP/1.1",
        "HEAD /soft/zarado/c.txt HTTP/1.1",            "HEAD /soft/zarado/folder.dat HTTP/1.1",
    };
    EXPECT_EQ(feed.RequestLines(), requests);
    // The saved copy keeps every byte, including the mixed line ends.
    EXPECT_EQ(ReadFile(folder / "update/update_list.txt"), list) << "kept byte for byte";
    // After an interactive step 1, only the step-2 button is enabled, CurrentRow is back at -1 and
    // no quit is asked for.
    EXPECT_TRUE(form.FlatButton1->isEnabled());
    EXPECT_FALSE(form.Timer3->Enabled());
    EXPECT_FALSE(form.Button11->isEnabled());
    EXPECT_EQ(form.State.CurrentRow, -1);
    EXPECT_FALSE(form.QuitRequested());
}

// Program folder + target ends in a separator for these targets, which names no
// entry: the local size is -1, not the folder's 0, so an empty file on the server
// differs from it.
TEST_F(Step1, EmptyTargetsAndTargetsEndingInASeparatorNameNoLocalFile) {
    fs::create_directory(folder / "sub");
    WriteFile(folder / "sub" / "x", "x");
    WriteFile(folder / kMain, "m");
    feed.Put(Cp(kMain), "m");
    const std::string list = Cp(kMain) + "\r\nempty=\r\nsub=sub\\\r\nroot=\\\r\ninsub=\\sub\\\r\nsubdot=sub\\.\r\n";
    feed.Put("update_list_ok.txt", list);
    // Every name is served empty, so each server size is 0, and each verdict depends only on
    // whether the local size is -1 (no entry) or 0 (a folder).
    for (const char* name : {"empty", "sub", "root", "insub", "subdot"}) feed.Put(name, "");

    form.Button11Click();

    const std::vector<RowTexts> expected = {
        {kMain, kMain, "100%", "0", "1"},
        {"empty", "", "0%", "0", "0"},
        {"sub", "sub\\", "0%", "0", "0"},
        {"root", "\\", "0%", "0", "0"},
        {"insub", "\\sub\\", "0%", "0", "0"},
        {"subdot", "sub\\.", "100%", "0", "0"},  // "." resolves to the folder, whose size is 0
    };
    EXPECT_EQ(Rows(form), expected);
    const std::vector<std::string> expectedLog = {
        "读取更新文件列表。", "更新列表读取完毕。", "[" + kMain + "]已是最新的。", "[]需要更新。", "[sub\\]需要更新。", "[\\]需要更新。", "[\\sub\\]需要更新。", "[sub\\.]已是最新的。",
    };
    EXPECT_EQ(LogLines(form), expectedLog);
}

// The M feed fetches update_list_m.txt. Its single line has no "=", and row 0 still takes the main
// executable as its target, not its caption.
TEST_F(Step1, TheMFeedAsksForItsOwnList) {
    form.State.UpdateFeed = Feed::M;
    feed.Put("update_list_m.txt", "main.exe");
    form.Button11Click();
    ASSERT_FALSE(feed.RequestLines().empty());
    EXPECT_EQ(feed.RequestLines()[0], "GET /soft/zarado/update_list_m.txt HTTP/1.1");
    ASSERT_EQ(form.ListView1->Count(), 1);
    EXPECT_EQ(form.ListView1->Caption(0), "main.exe");
    EXPECT_EQ(form.ListView1->SubItem(0, 0), kMain) << "row 0's target is the main executable";
}

// A 200 answer with no Content-Length gives a server size of -1, shown in the size column. For row
// 0, against a local size of 10, that is SizeError, logged as the file-size read error line.
TEST_F(Step1, MainRowWithoutAUsableServerSizeIsASizeError) {
    WriteFile(folder / kMain, std::string(10, 'm'));
    feed.Put("update_list_ok.txt", Cp(kMain));
    feed.Script(Cp(kMain), [](const std::string&) { return Answer(Response("200 OK", "")); });
    form.Button11Click();
    EXPECT_EQ(Rows(form), (std::vector<RowTexts>{{kMain, kMain, "100%", "0", "-1"}}));
    EXPECT_EQ(LogLines(form).back(), "[" + kMain + "]文件大小读取错误。");
}

// One way fetching the list can fail: the server's scripted answer, the status line expected at
// the end of the error log line, and the captions of the rows made from whatever part of the body
// arrived.
struct ListFailure {
    const char* name;
    std::function<Answer(const std::string&)> answer;
    std::string statusLine;
    std::vector<std::string> captions;
};

TEST(Step1ListFailure, IsLoggedWithTheStatusLineAndWhatArrivedIsStillProbed) {
    const ListFailure cases[] = {
        {"404", [](const std::string&) { return Answer(Response("404 Not Found", "Content-Length: 3\r\n", "no!")); },
         "HTTP/1.1 404 Not Found", {}},
        {"redirect",
         [](const std::string&) {
             // The redirect is not followed for the list; its status line is what gets logged.
             return Answer(Response("302 Found", "Location: /elsewhere.txt\r\nContent-Length: 0\r\n"));
         },
         "HTTP/1.1 302 Found", {}},
        {"cut midway",
         [](const std::string&) {
             // Close() ends the connection after 34 of the 100 announced bytes, and the rows come
             // from the part that arrived.
             return Answer(Response("200 OK", "Content-Length: 100\r\n", "a.exe\r\nb.dll=b.dll\r\nc.d")).Close();
         },
         "HTTP/1.1 200 OK", {"a.exe", "b.dll", ""}},  // the cut line "c.d" has no "=": an empty name
        {"404 with an endless page",
         [](const std::string&) { return Answer(Response("404 Not Found", "")).Pattern(1ull << 40); },
         "HTTP/1.1 404 Not Found", {}},
    };
    // Each case runs both interactively and unattended, with its own folder, feed and form built
    // inside the loop so no state carries between runs.
    for (bool unattended : {false, true}) {
        for (const ListFailure& c : cases) {
            TempFolder folder;
            fs::create_directory(folder / "update");
            FeedServer feed;
            feed.Script("update_list_ok.txt", c.answer);
            Tform1 form(folder.path(), {"update"});
            form.State.MainExeName = kMain;
            form.State.AutoRun = unattended;
            // The endless 2^40-byte page must be dropped long before the form reads 64 times
            // kMaxDroppedBody.
            const ReadBound bound(form, 64 * platform::http::HttpClient::kMaxDroppedBody);
            form.Button11Click();
            EXPECT_FALSE(bound.Tripped()) << c.name << ": the page is dropped at the cap";
            const auto log = LogLines(form);
            ASSERT_GE(log.size(), 3u) << c.name;
            // log[1] is the error text followed by the full status line, and log[2] is still the
            // list-done line, so a failed list does not stop step 1.
            EXPECT_EQ(log[1], "读取更新信息出错:" + c.statusLine) << c.name;
            EXPECT_EQ(log[2], "更新列表读取完毕。") << c.name;
            std::vector<std::string> captions;
            for (int i = 0; i < form.ListView1->Count(); ++i) captions.push_back(form.ListView1->Caption(i));
            EXPECT_EQ(captions, c.captions) << c.name;
            size_t heads = 0;
            for (const auto& line : feed.RequestLines()) heads += line.starts_with("HEAD ");
            // Rows made from a partial body are each probed once, and no rows means no HEAD at
            // all.
            EXPECT_EQ(heads, c.captions.size()) << c.name << ": every row is probed";
            EXPECT_EQ(form.QuitRequested(), unattended) << c.name;
            // Unattended runs quit after a failed list, and the list GET is the only GET sent.
            if (unattended) {
                size_t gets = 0;
                for (const auto& line : feed.RequestLines()) gets += line.starts_with("GET ");
                EXPECT_EQ(gets, 1u) << c.name << ": nothing is downloaded after a failed list";
            }
        }
    }
}

TEST(Step1ListFailure, RefusedConnectionLeavesTheStatusLineEmpty) {
    TempFolder folder;
    fs::create_directory(folder / "update");
    // UPDATER_SERVER is set before the form is built and points at a port with nothing listening.
    // No status line arrives, so the error line ends right after the colon.
    setenv("UPDATER_SERVER", ("127.0.0.1:" + std::to_string(ClosedPort())).c_str(), 1);
    Tform1 form(folder.path(), {"update"});
    form.State.MainExeName = kMain;
    form.Button11Click();
    // Cleared again so later tests reach their own feed.
    unsetenv("UPDATER_SERVER");
    const auto log = LogLines(form);
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[1], "读取更新信息出错:");
    EXPECT_EQ(form.ListView1->Count(), 0);
    EXPECT_TRUE(form.FlatButton1->isEnabled());
}

TEST_F(Step1, SavingTheListFailsWithoutTheStagingFolder) {
    // Without the staging folder, saving the list throws a platform::Error of class EFCreateError,
    // and the exception leaves the form mid-step.
    fs::remove(folder / "update");
    feed.Put("update_list_ok.txt", "a.exe\r\n");
    try {
        form.Button11Click();
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.ClassName(), "EFCreateError");
        // rfind(prefix, 0) == 0 checks that the message begins with the "Cannot create file" text
        // and the full path.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + (folder / "update/update_list.txt").string(), 0),
                  0u);
    }
    // Only the placeholder row written before the fetch is there, the step-2 button is still
    // disabled, and only the first log line was written.
    ASSERT_EQ(form.ListView1->Count(), 1);
    EXPECT_EQ(form.ListView1->Caption(0), "读取中...");
    EXPECT_FALSE(form.FlatButton1->isEnabled());
    EXPECT_EQ(LogLines(form), std::vector<std::string>{"读取更新文件列表。"});
}

// slow.dll's HEAD answer is held for 3 s. The single-shot at 400 ms fires while that probe is
// connected and closes the form. The cancelled probe leaves a size of 0, but last.dll is still
// probed (size 5), a quit is asked for and the step-2 button is enabled.
TEST_F(Step1, ClosingTheWindowDuringAProbeStillProbesEveryRow) {
    feed.Put("update_list_ok.txt", "main.exe\r\nslow.dll=slow.dll\r\nlast.dll=last.dll\r\n");
    feed.Put("last.dll", "12345");
    feed.Script("slow.dll", [](const std::string&) {
        return Answer().Pause(3000).Send(Response("200 OK", "Content-Length: 9\r\n"));
    });
    bool closedDuringTheWait = false;
    QTimer::singleShot(400, [&] {
        closedDuringTheWait = form.IdHTTP1.Connected();
        form.Close();
    });
    form.Button11Click();
    EXPECT_TRUE(closedDuringTheWait);
    EXPECT_TRUE(form.QuitRequested());
    ASSERT_EQ(form.ListView1->Count(), 3);
    EXPECT_EQ(form.ListView1->SubItem(1, 3), "0") << "the cancelled probe failed";
    EXPECT_EQ(form.ListView1->SubItem(2, 3), "5") << "the row after it was still probed";
    EXPECT_TRUE(form.FlatButton1->isEnabled());
}

// Lines past a bound make no row and no probe; the log says so once, and the later
// steps work on the rows made as on any list.
TEST(Step1Bound, LinesPastTheBoundMakeNoRow) {
    const std::string list = "main.exe\r\na.dll=a.dll\r\nb.dll=b.dll\r\nc.dll=c.dll\r\nd.dll=d.dll\r\n";
    const std::string cutLine = "更新列表过长，自第4行起不再读取。";
    // SIZE_MAX leaves a bound unlimited.
    constexpr size_t kAny = SIZE_MAX;
    struct Case {
        const char* what;
        updater::ListBounds bounds;
        size_t rows;
    };
    // Row 0 holds "main.exe" twice, every other row its name and its target.
    const Case cases[] = {
        {"rows", {3, kAny, kAny}, 3},
        {"rows, all made", {5, kAny, kAny}, 5},
        {"bytes", {kAny, 16 + 10 + 10 + 9, kAny}, 3},
        {"bytes, all made", {kAny, 16 + 4 * 10, kAny}, 5},
    };
    for (bool unattended : {false, true}) {
        for (const Case& c : cases) {
            const std::string how = std::string(unattended ? "unattended" : "interactive") + ", bound on " + c.what;
            // Called before each run, since every unattended run ends by asking to quit.
            ClearPendingQuit();
            TempFolder folder;
            fs::create_directory(folder / "update");
            fs::create_directory(folder / "data");
            FakeXdgOpen opener;
            BoxAnswerer user;
            FeedServer feed;
            feed.Put("update_list_ok.txt", list);
            for (const char* name : {"main.exe", "a.dll", "b.dll", "c.dll", "d.dll"}) feed.Put(name, std::string(150, 'x'));
            Tform1 form(folder.path(), {"update"});
            form.State.MainExeName = "main.exe";
            form.State.AutoRun = unattended;
            form.ListLimits = c.bounds;
            form.Button11Click();

            // Only the three-row cases cut the list.
            const bool cut = c.rows == 3;
            ASSERT_EQ(form.ListView1->Count(), static_cast<int>(c.rows)) << how;
            EXPECT_EQ(form.ListView1->Caption(c.rows - 1), cut ? "b.dll" : "d.dll") << how;
            const auto log = LogLines(form);
            ASSERT_GE(log.size(), 3u) << how;
            EXPECT_EQ(log[1], "更新列表读取完毕。") << how;
            EXPECT_EQ(std::count(log.begin(), log.end(), cutLine), cut ? 1 : 0) << how;
            if (cut) {
                // The cut line comes right after the list-done line and before any row's verdict.
                EXPECT_EQ(log[2], cutLine) << how << ": before the rows' lines";
            }
            // The saved copy keeps every line even when rows were cut.
            EXPECT_EQ(ReadFile(folder / "update/update_list.txt"), list) << how << ": the copy keeps every line";
            std::vector<std::string> probed, fetched;
            for (const auto& line : feed.RequestLines()) {
                if (line.starts_with("HEAD ")) probed.push_back(line);
                // Downloads are GETs of feed files other than the lists. Each file is 150 bytes
                // and none exists locally, so step 2 fetches every row made.
                if (line.starts_with("GET /soft/zarado/") && !line.starts_with("GET /soft/zarado/update_list"))
                    fetched.push_back(line);
            }
            EXPECT_EQ(probed.size(), c.rows) << how;
            EXPECT_EQ(fetched.size(), unattended ? c.rows : 0u) << how << ": step 2 fetches every row made";
            // c.dll is the fourth row, so it is staged only when step 2 runs and the list was not
            // cut.
            EXPECT_EQ(fs::exists(folder / "update/c.dll"), unattended && !cut) << how;
        }
    }
}

// The local and served main files both hold "same", so nothing needs downloading. Step 2 logs its
// end line, closes the window and disables the step-2 button again.
TEST_F(Step1, UnattendedRunGoesOnIntoStep2) {
    WriteFile(folder / kMain, "same");
    feed.Put("update_list_ok.txt", Cp(kMain));
    feed.Put(Cp(kMain), "same");
    form.State.AutoRun = true;
    form.Button11Click();
    EXPECT_EQ(LogLines(form).back(), "完毕，开始第3步。");
    EXPECT_TRUE(form.QuitRequested()) << "nothing to do: step 2 closed the window";
    EXPECT_FALSE(form.FlatButton1->isEnabled()) << "disabled again by step 2";
}

}  // namespace
