/*
 * Tests Tform1::FormShow against generated installations. A run reads the second line of
 * data/DataPath.INI as the database path and opens the settings table through ADOQuery1. When that
 * table stores an OEM name, the run uses it; otherwise it picks the main or sibling executable by
 * which one exists. That choice sets MainExeName and the update feed. The run may also restore the
 * main executable from rovozovovi.exe or from the staging folder, and it removes leftover
 * temporary copies of the stamp and list that no other run holds. Failures surface as
 * platform::Error with a class name and message, and leave Timer3 disabled.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>

#include "platform/codepage.h"
#include "platform/file_ops.h"
#include "platform/settings.h"
#include "platform/errors.h"
#include "tests/support/installation.h"
#include "tests/support/jet_writer.h"
#include "tests/support/qt_test_env.h"
#include "tests/support/target_kinds.h"
#include "ui/tform1.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

// The main product's executable selects the Ok feed, the sibling's the M feed.
const std::string kMain = "Tavrin进销存系统.exe";
const std::string kSibling = "Ulvane进销存系统.exe";

// Runs the show handling and returns the error it raised: class name and message.
std::pair<std::string, std::string> ShowError(Tform1& form) {
    try {
        form.FormShow();
    } catch (const platform::Error& e) {
        return {e.ClassName(), e.what()};
    }
    return {};
}

TEST(ShowHandling, DetectsTheProductAndItsFeed) {
    // main and sibling say which executables the installation holds; mainIsFolder puts a folder at
    // the main executable's name.
    struct Case {
        bool main, sibling, mainIsFolder;
        std::string exe;
        Feed feed;
    };
    // The main executable wins when both exist, and with neither the run still settles on it and
    // the Ok feed. Only a regular file counts, so a folder under the main name leaves the decision
    // to the sibling.
    const Case cases[] = {
        {true, false, false, kMain, Feed::Ok},
        {false, true, false, kSibling, Feed::M},
        {true, true, false, kMain, Feed::Ok},
        {false, false, false, kMain, Feed::Ok},
        {false, true, true, kSibling, Feed::M},  // a folder named like the main product counts as absent
    };
    for (const Case& c : cases) {
        Installation installation({.mainProduct = c.main, .siblingProduct = c.sibling});
        if (c.mainIsFolder) fs::create_directory(installation / kMain);
        Tform1 form(installation.path(), {"update"});
        form.FormShow();
        EXPECT_EQ(form.State.MainExeName, c.exe);
        EXPECT_EQ(form.State.UpdateFeed, c.feed);
        // Every detection case also creates the staging folder, enables Timer3 and shows Label1,
        // and none asks to quit.
        EXPECT_TRUE(fs::is_directory(installation / "update")) << "the staging folder";
        EXPECT_TRUE(form.Timer3->Enabled());
        EXPECT_FALSE(form.Label1->isHidden());
        EXPECT_FALSE(form.QuitRequested());
    }
}

TEST(ShowHandling, OemNameBecomesTheMainExecutableAndTheOkFeed) {
    // Only the sibling is installed, yet a stored OEM name overrides detection: the name plus .exe
    // becomes the main executable and the feed is Ok.
    Installation installation({.mainProduct = false, .siblingProduct = true,
                               .storedOemValue = StoredOemName("Acme进销存")});
    Tform1 form(installation.path(), {"update"});
    form.FormShow();
    EXPECT_EQ(form.State.OemName, "Acme进销存");
    EXPECT_EQ(form.State.MainExeName, "Acme进销存.exe");
    EXPECT_EQ(form.State.UpdateFeed, Feed::Ok);
    // Label1 is hidden only while an OEM name is in force. The query ends closed in that case, but
    // stays open without one, as the next test checks.
    EXPECT_TRUE(form.Label1->isHidden());
    EXPECT_FALSE(form.ADOQuery1.Active()) << "the query ends closed after an OEM name";
    // A second run on the unchanged installation decides the same.
    form.FormShow();
    EXPECT_EQ(form.State.MainExeName, "Acme进销存.exe");
    EXPECT_EQ(form.State.UpdateFeed, Feed::Ok);
}

TEST(ShowHandling, StoredValuesThatMeanNoOemName) {
    // nullopt keeps the installation's own database. The other two values are written raw, not
    // through StoredOemName, so empty and whitespace-only text both count as no OEM name.
    const std::optional<std::string> values[] = {std::nullopt, std::string(""), std::string("  \t ")};
    for (const auto& value : values) {
        Installation installation({.mainProduct = false, .siblingProduct = true});
        if (value) {
            WriteJetDatabase(installation.database(), platform::Settings::DatabasePassword(),
                             {SettingsTable({{{"OEM软件名称", *value}}})});
        }
        Tform1 form(installation.path(), {"update"});
        form.FormShow();
        EXPECT_EQ(form.State.MainExeName, kSibling);
        EXPECT_EQ(form.State.UpdateFeed, Feed::M);
        EXPECT_FALSE(form.Label1->isHidden());
        EXPECT_TRUE(form.ADOQuery1.Active()) << "without an OEM name the query stays open";
    }
    // A NULL value reads as empty text.
    Installation nullValue;
    WriteJetDatabase(nullValue.database(), platform::Settings::DatabasePassword(),
                     {SettingsTable({{{"OEM软件名称", std::nullopt}}})});
    Tform1 form(nullValue.path(), {"update"});
    form.FormShow();
    EXPECT_EQ(form.State.MainExeName, kMain);
    // The second run closes the query left open before it opens it again.
    form.FormShow();
    EXPECT_EQ(form.State.MainExeName, kMain);
}

TEST(ShowHandling, OnlyTheFirstOemRowCountsAndATrailingBlankIsHarmless) {
    // Rows are read in order and only the first is used. The space appended after its stored form
    // is ignored, giving First.exe.
    Installation installation;
    WriteJetDatabase(installation.database(), platform::Settings::DatabasePassword(),
                     {SettingsTable({{{"OEM软件名称", StoredOemName("First") + " "}},
                                     {{"OEM软件名称", StoredOemName("Second")}}})});
    Tform1 form(installation.path(), {"update"});
    form.FormShow();
    EXPECT_EQ(form.State.MainExeName, "First.exe");
}

TEST(ShowHandling, OemNamesAreCheckedAsTheFileNamesTheyBecome) {
    struct Case {
        std::string oemName;
        std::string mainExeName;  // empty: refused
    };
    // Each name is judged as name plus .exe. Dots alone become ..exe, ...exe and so on and pass,
    // while any forward or back slash is refused with EConvertError.
    const Case cases[] = {
        {".", "..exe"},
        {"..", "...exe"},
        {"...", "....exe"},
        {"a/b", ""},
        {"/", ""},
        {"a\\b", ""},
    };
    for (const Case& c : cases) {
        Installation installation({.storedOemValue = StoredOemName(c.oemName)});
        Tform1 form(installation.path(), {"update"});
        const auto [className, message] = ShowError(form);
        if (c.mainExeName.empty()) {
            EXPECT_EQ(className, "EConvertError") << c.oemName;
        } else {
            EXPECT_EQ(className, "") << c.oemName << ": " << message;
            EXPECT_EQ(form.State.MainExeName, c.mainExeName);
        }
    }
}

// prepare damages a fresh default installation. The run must then raise an error of className
// whose message starts with messageStart; an empty start accepts any message.
struct FailureCase {
    const char* what;
    std::function<void(const Installation&)> prepare;
    std::string className;
    std::string messageStart;
};

TEST(ShowHandling, FailuresEndTheRunWithTheirErrors) {
    // DataPath.INI is read at index 1, so a file with one line or none raises EStringListError for
    // index 1. An empty path, a missing database, a wrong password or a missing table fail as
    // EOleException. A table without the column the query reads fails as EDatabaseError naming
    // that field. Malformed stored OEM values fail as EConvertError.
    const FailureCase cases[] = {
        {"no DataPath.INI", [](const Installation& i) { fs::remove(i / "data/DataPath.INI"); }, "EFOpenError",
         "Cannot open file \""},
        {"one line", [](const Installation& i) { WriteFile(i / "data/DataPath.INI", "[DataPath]\r\n"); },
         "EStringListError", "List index out of bounds (1)"},
        {"empty file", [](const Installation& i) { WriteFile(i / "data/DataPath.INI", ""); }, "EStringListError",
         "List index out of bounds (1)"},
        {"empty second line", [](const Installation& i) { WriteFile(i / "data/DataPath.INI", "x\r\n\r\n"); },
         "EOleException", ""},
        {"no database file", [](const Installation& i) { fs::remove(i.database()); }, "EOleException", ""},
        {"wrong password",
         [](const Installation& i) {
             // A database locked with a password other than the one the updater uses.
             WriteJetDatabase(i.database(), "otherpass1", {SettingsTable({})});
         },
         "EOleException", "Not a valid password."},
        {"no settings table",
         [](const Installation& i) {
             WriteJetDatabase(i.database(), platform::Settings::DatabasePassword(),
                              {{"其他表", {{"类别", JetType::Text}}, {}}});
         },
         "EOleException", ""},
        {"no value column",
         [](const Installation& i) {
             WriteJetDatabase(i.database(), platform::Settings::DatabasePassword(),
                              {{"缺省值设定表", {{"类别", JetType::Text}, {"值", JetType::Text}}, {}}});
         },
         "EDatabaseError", "ADOQuery1: Field '默认值' not found"},
        {"leading blank",
         [](const Installation& i) {
             WriteJetDatabase(i.database(), platform::Settings::DatabasePassword(),
                              {SettingsTable({{{"OEM软件名称", " " + StoredOemName("X")}}})});
         },
         "EConvertError", "'$ "},
        {"one character",
         [](const Installation& i) {
             WriteJetDatabase(i.database(), platform::Settings::DatabasePassword(),
                              {SettingsTable({{{"OEM软件名称", "A"}}})});
         },
         "EConvertError", "'$' is not a valid integer value"},
        {"OEM name leaving the program folder",
         [](const Installation& i) {
             WriteJetDatabase(i.database(), platform::Settings::DatabasePassword(),
                              {SettingsTable({{{"OEM软件名称", StoredOemName("../../bin/x")}}})});
         },
         "EConvertError", "'../../bin/x' is not a valid file name"},
    };
    for (const FailureCase& c : cases) {
        Installation installation;
        c.prepare(installation);
        Tform1 form(installation.path(), {"update"});
        const auto [className, message] = ShowError(form);
        EXPECT_EQ(className, c.className) << c.what << ": " << message;
        // rfind starting at position 0 only tests whether the message begins with the expected
        // text.
        EXPECT_EQ(message.rfind(c.messageStart, 0), 0u) << c.what << ": " << message;
        // Whatever the failure, no error message may carry the database password.
        EXPECT_EQ(message.find(platform::Settings::DatabasePassword()), std::string::npos) << c.what;
        EXPECT_FALSE(form.Timer3->Enabled()) << c.what << ": the run ended at the error";
    }
}

TEST(ShowHandling, DataPathLinesEndAtCrLfLfOrCr) {
    // The database path is the second line whichever line break the file uses; it is written in
    // code page 936, and the text after it is ignored.
    for (const std::string& separator : {std::string("\r\n"), std::string("\n"), std::string("\r")}) {
        Installation installation;
        WriteFile(installation / "data/DataPath.INI",
                  "[DataPath]" + separator + platform::Utf8ToCp936(installation.database().string()) + separator +
                      "ignored");
        Tform1 form(installation.path(), {"update"});
        EXPECT_NO_THROW(form.FormShow()) << separator.size();
    }
}

// The first run leaves ADOQuery1 open. Pointing DataPath.INI at a copy of the database then makes
// the second run fail on that open query, whereas an unchanged path lets a second run close and
// reopen it.
TEST(ShowHandling, ChangedDatabasePathWhileTheQueryIsOpenFailsTheSecondRun) {
    Installation installation;
    Tform1 form(installation.path(), {"update"});
    form.FormShow();
    ASSERT_TRUE(form.ADOQuery1.Active());
    fs::copy_file(installation.database(), installation / "data/copy.mdb");
    installation.WriteDataPath((installation / "data/copy.mdb").string());
    const auto [className, message] = ShowError(form);
    EXPECT_EQ(className, "EDatabaseError");
    EXPECT_EQ(message, "ADOQuery1: Cannot perform this operation on an open dataset");
}

// Every file of the installation is found whatever the letter case of its name.
TEST(ShowHandling, InstallationFilesInAnyLetterCase) {
    Installation installation({.mainProduct = false, .siblingProduct = true});
    // Every name is re-spelled in another case: the sibling executable, the data folder,
    // DataPath.INI, the staging folder and the repair file. The INI's path uses the DATA spelling
    // actually on disk.
    const std::string sibling = "ulvane进销存系统.EXE";
    fs::rename(installation / kSibling, installation / sibling);
    fs::rename(installation / "data", installation / "DATA");
    const fs::path database = installation / "DATA/产品数据.mdb";
    WriteFile(installation / "DATA/datapath.ini", "[DataPath]\r\n" + platform::Utf8ToCp936(database.string()) + "\r\n");
    fs::remove(installation / "DATA/DataPath.INI");
    fs::create_directory(installation / "Update");
    WriteFile(installation / "ROVOZOVOVI.EXE", ProgramBytes("repair"));
    // Collects the message boxes the run raises; an empty seen() means none was raised.
    BoxAnswerer user;
    Tform1 form(installation.path(), {"update"});
    form.FormShow();

    // Detection matched the re-spelled file but reports the canonical name, and the repair copy
    // landed on the file as it is spelled on disk.
    EXPECT_EQ(form.State.MainExeName, kSibling);
    EXPECT_EQ(form.State.UpdateFeed, Feed::M);
    EXPECT_TRUE(form.ADOQuery1.Active());
    EXPECT_EQ(ReadFile(installation / sibling), ProgramBytes("repair"));
    EXPECT_FALSE(fs::exists(installation / kSibling)) << "no twin of the main executable";
    EXPECT_FALSE(fs::exists(installation / "update")) << "no second staging folder";
    EXPECT_TRUE(user.seen().empty());
}

TEST(ShowHandling, RovozovoviReplacesTheMainExecutableInEveryRun) {
    // rovozovovi.exe is copied over the main executable whether or not it exists, and it wins over
    // a staged copy in the update folder. The repair file itself stays, and no box is raised.
    for (bool mainPresent : {true, false}) {
        Installation installation({.mainProduct = mainPresent});
        WriteFile(installation / "rovozovovi.exe", ProgramBytes("repair"));
        WriteFile(installation / "update" / kMain, ProgramBytes("staged"));
        BoxAnswerer user;
        Tform1 form(installation.path(), {"update"});
        form.FormShow();
        EXPECT_EQ(ReadFile(installation / kMain), ProgramBytes("repair")) << mainPresent;
        EXPECT_TRUE(fs::exists(installation / "rovozovovi.exe"));
        EXPECT_TRUE(user.seen().empty()) << "nothing left to repair";
        EXPECT_FALSE(form.QuitRequested());
    }
}

TEST(ShowHandling, RovozovoviLeavesAMainExecutableThatMayNotBeWrittenAsItWas) {
    // Each target kind puts something at the main executable's path. A kind that cannot be made
    // here sets skip, and keep is held for the rest of the iteration.
    for (const TargetKind& kind : TargetKinds()) {
        SCOPED_TRACE(kind.name);
        Installation installation({.mainProduct = false});
        std::string skip;
        const auto keep = kind.make(installation / kMain, skip);
        if (!skip.empty()) continue;
        // Picture records the target's observable state. Kinds that may be written are then
        // compared with the new contents, and the rest with their unchanged state.
        const std::string before = Picture(installation / kMain);
        WriteFile(installation / "rovozovovi.exe", kNewContents);
        BoxAnswerer user;
        Tform1 form(installation.path(), {"update"});
        form.FormShow();
        EXPECT_EQ(Picture(installation / kMain), kind.replaceable ? WithNewContents(before) : before);
    }
}

TEST(ShowHandling, MissingMainExecutableIsRepairedFromTheStagingFolderThenTheWindowCloses) {
    Installation installation({.mainProduct = false});
    fs::create_directories(installation / "update");
    WriteFile(installation / "update" / kMain, ProgramBytes("staged"));
    BoxAnswerer user;
    Tform1 form(installation.path(), {"update"});
    form.FormShow();
    EXPECT_EQ(ReadFile(installation / kMain), ProgramBytes("staged"));
    // Execute bits must mirror read bits, because each read bit shifted right by two lands on the
    // same class's execute bit. For example, a 0644 file must become 0755 and a 0640 file 0750.
    struct stat st {};
    ::stat((installation / kMain).c_str(), &st);
    EXPECT_EQ(st.st_mode & 0111, (st.st_mode & 0444) >> 2) << "the repaired executable may run wherever it may be read";
    // Exactly one box reports the repair. The run then asks to quit, yet keeps going to its end
    // with Timer3 enabled.
    ASSERT_EQ(user.seen().size(), 1u);
    EXPECT_EQ(user.seen()[0].text, QString::fromUtf8("软件主程序不存在，已修复。"));
    EXPECT_TRUE(form.QuitRequested());
    EXPECT_TRUE(form.State.Closing);
    EXPECT_TRUE(form.Timer3->Enabled()) << "the run goes on to its end";
}

TEST(ShowHandling, LeftoversOfTheStampAndTheListCopyGoUnlessAnotherRunHoldsThem) {
    // When held, another run keeps each temporary copy open for writing; otherwise a killed run
    // left a half-written one behind. Only the unheld leftovers are removed.
    for (const bool held : {false, true}) {
        SCOPED_TRACE(held ? "held by another run" : "left by a killed run");
        Installation installation;
        fs::create_directories(installation / "update");
        const fs::path stamp = installation / "data/UpdateOK.ini";
        const fs::path list = installation / "update/update_list.txt";
        std::vector<std::unique_ptr<HeldWrite>> others;
        for (const fs::path& file : {stamp, list}) {
            if (held) {
                others.push_back(std::make_unique<HeldWrite>(file));
                ASSERT_TRUE(others.back()->opened());
            } else {
                WriteFile(platform::TargetFile::TemporaryFor(file), "half");
            }
        }
        BoxAnswerer user;
        Tform1 form(installation.path(), {"update"});
        form.FormShow();
        for (const fs::path& file : {stamp, list})
            EXPECT_EQ(fs::exists(platform::TargetFile::TemporaryFor(file)), held) << file;
        // The other run can still complete its write after this run has passed.
        for (const auto& other : others) EXPECT_TRUE(other->Finish());
    }
}

// Without a staged copy nothing restores the main executable, and the run neither raises a box nor
// quits.
TEST(ShowHandling, MissingMainExecutableWithoutStagedCopyIsLeftAlone) {
    Installation installation({.mainProduct = false});
    BoxAnswerer user;
    Tform1 form(installation.path(), {"update"});
    form.FormShow();
    EXPECT_FALSE(fs::exists(installation / kMain));
    EXPECT_TRUE(user.seen().empty());
    EXPECT_FALSE(form.QuitRequested());
}

}  // namespace
