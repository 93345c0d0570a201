/*
 * Checks how a target from the update list becomes a path below the program folder. LexicalRule
 * covers the text-only mappings. LocalFileOfTarget always gives a path. StagedFileOfTarget and
 * InPlaceFileOfTarget give nullopt for targets they refuse. On a real folder tree,
 * DownloadFileOfTarget looks each name up through a platform::NameResolver, and
 * LeadsThroughSymlink decides whether a file counts as leaving its base.
 */
#include "updater/target_path.h"

#include <gtest/gtest.h>

#include <optional>

#include "tests/support/qt_test_env.h"

using updater::DownloadFileOfTarget;
using updater::InPlaceFileOfTarget;
using updater::LeadsThroughSymlink;
using updater::LocalFileOfTarget;
using updater::StagedFileOfTarget;
namespace fs = std::filesystem;

namespace {

using namespace std::string_literals;

// LexicalRule never creates this folder, so its expectations rest on the target's text alone.
const fs::path kProgram = "/opt/prog";

fs::path Under(const std::string& relative) { return kProgram / relative; }

// A nullopt expectation stays nullopt, so a refused case compares equal to the optional the
// function under test returns.
std::optional<fs::path> MaybeUnder(const std::optional<std::string>& relative) {
    if (!relative) return std::nullopt;
    return kProgram / *relative;
}

// The local path is given for every case. For staged and in-place, nullopt means the function
// refuses the target.
struct TargetCase {
    std::string target;
    std::string local;                  // below the program folder
    std::optional<std::string> staged;  // below the program folder; nullopt: refused
    std::optional<std::string> inPlace;
};

// Backslashes become slashes and runs of separators collapse: "sub\\\\a.exe" gives "sub/a.exe",
// which is staged as "update/sub/a.exe". In these cases only a single leading separator gives an
// in-place path, and only its absence gives a staged one. Dot segments, a drive-like first
// component, a doubled or forward leading separator, a zero byte, and an empty or
// trailing-separator target are refused by both, yet "sub\\C:x" is staged.
TEST(TargetPath, LexicalRule) {
    const std::nullopt_t no = std::nullopt;
    const TargetCase cases[] = {
        {"a.dll", "a.dll", "update/a.dll", no},
        {"\\lib\\a.dll", "lib/a.dll", no, "lib/a.dll"},
        {"\\a.dll", "a.dll", no, "a.dll"},
        {"sub\\a.exe", "sub/a.exe", "update/sub/a.exe", no},
        {"sub/a.exe", "sub/a.exe", "update/sub/a.exe", no},
        {"sub\\\\a.exe", "sub/a.exe", "update/sub/a.exe", no},
        {"..\\..\\x.exe", "../../x.exe", no, no},
        {"\\..\\x", "../x", no, no},
        {"a/../../x", "a/../../x", no, no},
        {"a\\.\\b", "a/./b", no, no},
        {"C:\\x", "C:/x", no, no},
        {"C:x", "C:x", no, no},
        {"\\c:x", "c:x", no, no},
        {"\\\\server\\x", "server/x", no, no},
        {"\\/etc/passwd", "etc/passwd", no, no},
        {"/etc/passwd", "etc/passwd", no, no},
        {"", "", no, no},  // "/opt/prog/": a trailing separator names no entry
        {"\\", "", no, no},
        {"\\\\", "", no, no},
        {"sub\\", "sub/", no, no},
        {"sub/", "sub/", no, no},
        {"sub\\\\", "sub/", no, no},
        {"\\sub\\", "sub/", no, no},
        {"a\0b"s, "a\0b"s, no, no},
        {"sub\\C:x", "sub/C:x", "update/sub/C:x", no},
        {"更新.exe", "更新.exe", "update/更新.exe", no},
        {"\\数据\\更新.exe", "数据/更新.exe", no, "数据/更新.exe"},
        // The decoded trail byte 0x5C of a Chinese character is no separator any more.
        {"\xE6\x98\x9E.dll", "\xE6\x98\x9E.dll", "update/\xE6\x98\x9E.dll", no},
    };
    for (const TargetCase& c : cases) {
        // PrintToString shows the zero byte and non-ASCII bytes escaped in failure messages.
        SCOPED_TRACE(testing::PrintToString(c.target));
        EXPECT_EQ(LocalFileOfTarget(kProgram, c.target), Under(c.local));
        EXPECT_EQ(StagedFileOfTarget(kProgram, c.target), MaybeUnder(c.staged));
        EXPECT_EQ(InPlaceFileOfTarget(kProgram, c.target), MaybeUnder(c.inPlace));
    }
}

// Builds prog/update/数据 and prog/lib, a file in a sibling folder outside prog, and one ordinary
// staged file.
class TargetPathOnDisk : public testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(program_ / "update" / "数据");
        fs::create_directories(program_ / "lib");
        testsupport::WriteFile(outside_ / "x.dll", "outside");
        testsupport::WriteFile(program_ / "update" / "plain.dll", "inside");
    }

    testsupport::TempFolder root_;
    // These initializers use root_, which works only because root_ is declared above them and so
    // is constructed first.
    fs::path program_ = root_ / "prog";
    fs::path outside_ = root_ / "outside";
};

// Every kind of link is refused: a folder link, a file link leaving prog, a link to a file inside
// prog, and a dangling link. Components that do not exist yet are accepted, even below a regular
// file ("plain.dll\\a.dll"). Existing names match in any letter case, and the spelling found on
// disk is kept ("PLAIN.DLL" gives plain.dll). Missing parts keep the target's spelling, as
// "\\LIB\\A.dll" gives lib/A.dll.
TEST_F(TargetPathOnDisk, SymbolicLinksOnTheWayAreRefused) {
    fs::create_directory_symlink(outside_, program_ / "update" / "out");
    fs::create_symlink(outside_ / "x.dll", program_ / "update" / "linked.dll");
    fs::create_symlink(program_ / "update" / "plain.dll", program_ / "update" / "alias.dll");
    fs::create_symlink(root_ / "gone", program_ / "update" / "dangling.dll");
    fs::create_directory_symlink(outside_, program_ / "lib" / "out");

    const struct {
        std::string target;
        std::optional<fs::path> file;
    } cases[] = {
        {"a.dll", program_ / "update" / "a.dll"},
        {"plain.dll", program_ / "update" / "plain.dll"},
        {"数据\\更新.exe", program_ / "update" / "数据" / "更新.exe"},
        {"missing\\a.dll", program_ / "update" / "missing" / "a.dll"},
        {"plain.dll\\a.dll", program_ / "update" / "plain.dll" / "a.dll"},
        {"\\lib\\a.dll", program_ / "lib" / "a.dll"},
        {"out\\x.dll", std::nullopt},
        {"out\\new.dll", std::nullopt},
        {"linked.dll", std::nullopt},
        {"alias.dll", std::nullopt},
        {"dangling.dll", std::nullopt},
        {"\\lib\\out\\x.dll", std::nullopt},
        {"\\update\\out\\x.dll", std::nullopt},
        {"..\\outside\\x.dll", std::nullopt},
        // Names are found whatever their letter case, and a link is a link in any spelling.
        {"PLAIN.DLL", program_ / "update" / "plain.dll"},
        {"\\LIB\\A.dll", program_ / "lib" / "A.dll"},
        {"OUT\\x.dll", std::nullopt},
        {"\\Lib\\Out\\x.dll", std::nullopt},
        {"Linked.DLL", std::nullopt},
        // A name the system cannot look up is refused rather than guessed about.
        {std::string(300, 'n') + "\\a.dll", std::nullopt},
    };
    for (const auto& c : cases) {
        platform::NameResolver names(program_);
        EXPECT_EQ(DownloadFileOfTarget(names, c.target), c.file) << c.target;
    }
}

// Once update is itself a link, every staged target is refused. An in-place target, which never
// passes through update, still resolves.
TEST_F(TargetPathOnDisk, LinkedStagingFolderIsRefused) {
    fs::rename(program_ / "update", root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", program_ / "update");
    platform::NameResolver names(program_);
    EXPECT_EQ(DownloadFileOfTarget(names, "a.dll"), std::nullopt);
    EXPECT_EQ(DownloadFileOfTarget(names, "\\a.dll"), program_ / "a.dll");
}

// Here it is true for the base itself, a folder, a file outside the base, a relative file and any
// written "." or "..". It is false for files below the base, even when their folders are missing.
TEST_F(TargetPathOnDisk, FileOutsideTheBaseCountsAsLeaving) {
    const fs::path base = program_;
    // Building the file paths by string concatenation spells separators and dot segments exactly
    // as each case writes them.
    const std::string text = base.native();
    const struct {
        fs::path base, file;
        bool leads;
    } cases[] = {
        {base, outside_ / "x.dll", true},
        {base, base, true},
        {base, base / "update" / "plain.dll", false},
        {base, base / "update" / "missing" / "a.dll", false},
        {base, text + "/", true},                          // the base itself
        {base, text + "/update/", true},                   // a folder, not a file
        {base, text + "/./update/plain.dll", true},        // a way not followed as written
        {base, text + "/../prog/update/plain.dll", true},
        {base, text + "//update//plain.dll", false},       // doubled separators are one
        {text + "/", text + "/update/plain.dll", false},   // a base given with its separator
        {base / "update" / "..", text + "/lib/a.dll", false},
        {base / "update" / "..", text + "/update/plain.dll", true},
        {base, "prog/update/plain.dll", true},             // relative against absolute
    };
    for (const auto& c : cases) EXPECT_EQ(LeadsThroughSymlink(c.base, c.file), c.leads) << c.base << " " << c.file;
}

}  // namespace
