/*
 * Tests the helpers behind the staged-file step and the update stamp. Tform1::FindFiles lists a
 * folder's direct entries by extension, and updater::JudgeStagedFile rules on a staged file from
 * the rows of the download list. updater::CopyWithRetries repeats a copy only while its target is
 * in use. UpdateStampLine builds the stamp line, which WriteUpdateStamp writes only when no stamp
 * exists yet.
 */
#include <QDate>
#include <QLocale>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "platform/errors.h"
#include "tests/support/qt_test_env.h"
#include "ui/tform1.h"
#include "updater/staged_files.h"
#include "updater/stamp_date.h"
#include "updater/step3_replace.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

TEST(FindFiles, ListsExecutablesDirectlyInTheFolderWhateverTheirCase) {
    TempFolder dir;
    for (const char* name : {"a.exe", "B.EXE", "c.Exe", "tool.exe.bak", "tool.exe1", "noext", "x.dll", "中文.exe",
                             ".hidden.exe", "sub/deep.exe"})
        WriteFile(dir / name, "x");
    fs::create_directory(dir / "plainfolder.exe");
    fs::create_directory(dir / ".hiddenfolder.exe");
    fs::create_directory(dir / "readonly.exe");
    ::chmod((dir / "readonly.exe").c_str(), 0555);

    const std::string folder = dir.path().string() + "/";
    // The folder is passed with a trailing slash, and each result is that string plus the entry
    // name; the order is unspecified, hence the sort.
    std::vector<std::string> found = Tform1::FindFiles(folder, ".exe");
    std::sort(found.begin(), found.end());
    std::vector<std::string> expected;
    // A folder with any attribute beyond the folder bit is listed like a file.
    for (const char* name : {".hidden.exe", ".hiddenfolder.exe", "B.EXE", "a.exe", "c.Exe", "readonly.exe", "中文.exe"})
        expected.push_back(folder + name);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    ::chmod((dir / "readonly.exe").c_str(), 0755);
}

TEST(FindFiles, AMissingFolderGivesNothing) {
    TempFolder dir;
    EXPECT_TRUE(Tform1::FindFiles((dir / "update").string() + "/", ".exe").empty());
}

TEST(FindFiles, ExtensionOfAName) {
    // The extension starts at the last dot and keeps its case. A name whose only dot is its first
    // character is all extension, and a trailing dot gives just the dot.
    const std::pair<std::string, std::string> cases[] = {
        {"a.exe", ".exe"}, {"a.b.EXE", ".EXE"}, {"noext", ""}, {".profile", ".profile"}, {"a.", "."}};
    for (const auto& [name, extension] : cases) EXPECT_EQ(updater::Extension(name), extension) << name;
}

// Only rows whose name equals the staged name byte for byte count, so another case, a leading
// backslash or a subfolder path gives NotListed. The last such row decides: its progress must be
// exactly 100%, and the staged size must equal that row's size.
TEST(StagedFileRow, TheLastNamingRowDecidesAndTheSizeMustBeTheServers) {
    using updater::StagedFileVerdict;
    struct Case {
        const char* what;
        int64_t stagedSize;
        std::vector<updater::RowState> rows;
        StagedFileVerdict verdict;
    };
    // In "later row's size" the a.exe rows give 500, then 700, and 700 is staged, so the last row
    // matches and the verdict is Replace. Staging 500 against the same rows gives WrongSize. A
    // size of -1 never matches, even against -1.
    const Case cases[] = {
        {"done", 500, {{"a.exe", "100%", 500}}, StagedFileVerdict::Replace},
        {"never began", 500, {{"a.exe", "0%", 500}}, StagedFileVerdict::NotDownloaded},
        {"broke off", 500, {{"a.exe", "57%", 500}}, StagedFileVerdict::NotDownloaded},
        {"past the size", 500, {{"a.exe", "101%", 500}}, StagedFileVerdict::NotDownloaded},
        {"other case", 500, {{"A.EXE", "100%", 500}}, StagedFileVerdict::NotListed},
        {"in place", 500, {{"\\a.exe", "100%", 500}}, StagedFileVerdict::NotListed},
        {"subfolder", 500, {{"sub\\a.exe", "100%", 500}}, StagedFileVerdict::NotListed},
        {"no rows", 500, {}, StagedFileVerdict::NotListed},
        {"later row failed", 500, {{"a.exe", "100%", 500}, {"a.exe", "0%", 500}}, StagedFileVerdict::NotDownloaded},
        {"earlier row failed", 500, {{"a.exe", "0%", 500}, {"a.exe", "100%", 500}}, StagedFileVerdict::Replace},
        {"later row's size", 700, {{"a.exe", "100%", 500}, {"b.exe", "0%", 9}, {"a.exe", "100%", 700}},
         StagedFileVerdict::Replace},
        {"cut leftover", 200, {{"a.exe", "100%", 500}}, StagedFileVerdict::WrongSize},
        {"older and larger", 900, {{"a.exe", "100%", 500}}, StagedFileVerdict::WrongSize},
        {"size of an earlier row only", 500, {{"a.exe", "100%", 500}, {"a.exe", "100%", 700}},
         StagedFileVerdict::WrongSize},
        {"gone meanwhile", -1, {{"a.exe", "100%", -1}}, StagedFileVerdict::WrongSize},
    };
    for (const Case& c : cases) EXPECT_EQ(updater::JudgeStagedFile("a.exe", c.stagedSize, c.rows), c.verdict) << c.what;
}

TEST(StagedFileCopy, OnlyATargetInUseIsTriedAgainAndOnlyToTheBound) {
    using platform::CopyOutcome;
    struct Case {
        const char* what;
        std::vector<CopyOutcome> outcomes;  // of the attempts in turn; the last one repeats
        bool copied;
        int attempts;
    };
    // Refused stops at once, while InUse pauses and tries again. The bound caps the attempts at 5
    // with no pause after the last, so there is always one pause fewer than attempts.
    const Case cases[] = {
        {"copied at once", {CopyOutcome::Copied}, true, 1},
        {"refused: no second attempt", {CopyOutcome::Refused}, false, 1},
        {"in use, then free", {CopyOutcome::InUse, CopyOutcome::InUse, CopyOutcome::Copied}, true, 3},
        {"in use, then refused", {CopyOutcome::InUse, CopyOutcome::Refused}, false, 2},
        {"in use to the bound", {CopyOutcome::InUse}, false, 5},
    };
    for (const Case& c : cases) {
        int attempts = 0;
        int pauses = 0;
        // Counts each call, and clamps the outcome index so the last listed outcome repeats.
        const bool copied = updater::CopyWithRetries(
            [&] { return c.outcomes[std::min<size_t>(static_cast<size_t>(attempts++), c.outcomes.size() - 1)]; },
            [&] { ++pauses; }, 5);
        EXPECT_EQ(copied, c.copied) << c.what;
        EXPECT_EQ(attempts, c.attempts) << c.what;
        EXPECT_EQ(pauses, c.attempts - 1) << c.what;
    }
}

TEST(UpdateStamp, LineIsCodePage936WithFullWidthColonAndCrLf) {
    // A fixed code page 936 prefix, then the date text unchanged, then CRLF.
    EXPECT_EQ(updater::UpdateStampLine("2024-3-5"), "\xB8\xFC\xD0\xC2\xCA\xB1\xBC\xE4\xA3\xBA" "2024-3-5\r\n");
}

// The date comes from StampDate on the system locale and today's date, and the write happens only
// while no stamp file exists.
TEST(UpdateStamp, WrittenOnceWithTheLocaleShortDate) {
    TempFolder dir;
    fs::create_directory(dir / "data");
    Tform1 form(dir.path(), {"update"});
    form.WriteUpdateStamp();
    const std::string date = updater::StampDate(QLocale::system(), QDate::currentDate()).toStdString();
    EXPECT_EQ(ReadFile(dir / "data" / "UpdateOK.ini"), updater::UpdateStampLine(date));

    WriteFile(dir / "data" / "UpdateOK.ini", "");
    form.WriteUpdateStamp();
    EXPECT_EQ(ReadFile(dir / "data" / "UpdateOK.ini"), "") << "an existing stamp, even empty, stays";
}

TEST(UpdateStamp, ZhCnShortDateHasDateFieldsOnly) {
    // In zh_CN the short format of 5 March 2024 is 2024/3/5, with no time part.
    const QString text = QLocale(QLocale::Chinese, QLocale::China).toString(QDate(2024, 3, 5), QLocale::ShortFormat);
    EXPECT_EQ(text, QStringLiteral("2024/3/5"));
}

TEST(UpdateStamp, CannotCreateRaisesTheFileCreationError) {
    TempFolder dir;
    Tform1 form(dir.path(), {"update"});
    // No data folder; then a folder in the stamp's place, which does not count as the file.
    for (bool folderInPlace : {false, true}) {
        if (folderInPlace) fs::create_directories(dir / "data" / "UpdateOK.ini");
        try {
            form.WriteUpdateStamp();
            ADD_FAILURE() << "no error";
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.ClassName(), "EFCreateError");
            // The message begins with the full stamp path in quotes, then a period and a space;
            // the rest is not checked.
            EXPECT_EQ(std::string(e.what()).rfind("Cannot create file \"" + (dir / "data" / "UpdateOK.ini").string() +
                                                      "\". ",
                                                  0),
                      0u);
        }
    }
}

}  // namespace
