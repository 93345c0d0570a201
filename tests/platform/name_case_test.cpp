#include "platform/name_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/qt_test_env.h"

namespace fs = std::filesystem;

namespace {

TEST(CaseKey, NamesMeetWhateverTheirLetterCase) {
    const struct {
        std::string a, b;
        bool meet;
    } cases[] = {
        {"TOOL.EXE", "tool.exe", true},
        {"Ａｂ.dll", "ａＢ.DLL", true},  // full-width Latin
        {"Ω.dll", "ω.dll", true},
        {"Жук.ini", "жУК.INI", true},
        {"数据.mdb", "数据.mdb", true},
        {"数据.mdb", "數據.mdb", false},  // letter case only, never another character
        {"a.dll", "a.dl", false},
        // An ASCII name meets the other names whose letters fold to its own.
        {"KEY.DLL", "\u212Aey.dll", true},  // Kelvin sign
        {"S.DLL", "\u017F.dll", true},      // long s
        {"Tool_1-[x]~.Exe", "tOOL_1-[X]~.eXE", true},
        {"@.dll", "`.dll", false},           // one apart from a letter pair, as A and a are
        // A byte-order mark at the start belongs to the name.
        {"\xEF\xBB\xBF" "a", "a", false},
    };
    for (const auto& c : cases) {
        const auto a = platform::CaseKey(c.a);
        const auto b = platform::CaseKey(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_EQ(*a == *b, c.meet) << c.a << " " << c.b;
    }
}

TEST(CaseKey, BytesThatAreNoTextHaveNoKey) {
    for (const std::string name : {"A\xFF.dll", "\xCA\xFD\xBE\xDD", "\xC0\xAF", "a\xE6\x95"})
        EXPECT_EQ(platform::CaseKey(name), std::nullopt) << name;
}

class NameResolverTest : public testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"tool.exe", "same.dll", "Readme.txt", "ＡＢＣ.exe", "Ω.dll", "数据/DataPath.INI",
                                 "data/UpdateOK.ini", "lib/Sub/deep.dat", "twins/b.exe", "twins/B.exe",
                                 "many/tOOL.exe", "many/tool.exe", "many/TOOL.exe", "many/Tool.exe",
                                 // Code page 936 bytes as a folder unpacked from a Chinese archive names them.
                                 "\xCA\xFD\xBE\xDD/x.dat", "A\xFF.dll"})
            testsupport::WriteFile(base_ / file, "x");
    }

    testsupport::TempFolder folder_;
    fs::path base_ = folder_.path() / "prog";
};

TEST_F(NameResolverTest, EachComponentResolvesToTheEntryThePlatformWouldOpen) {
    const struct {
        std::string asked, found;
    } cases[] = {
        // An exact entry first, also when one differing in case exists.
        {"tool.exe", "tool.exe"},
        {"twins/B.exe", "twins/B.exe"},
        {"twins/b.exe", "twins/b.exe"},
        // Otherwise the one entry equal without regard to case.
        {"TOOL.EXE", "tool.exe"},
        {"SAME.DLL", "same.dll"},
        {"README.TXT", "Readme.txt"},
        {"ａｂｃ.EXE", "ＡＢＣ.exe"},
        {"ω.DLL", "Ω.dll"},
        // Several entries differ only in case and none is exact: the first in byte order.
        {"many/TOOL.EXE", "many/TOOL.exe"},
        {"MANY/tool.EXE", "many/TOOL.exe"},
        {"TWINS/B.EXE", "twins/B.exe"},
        // Each component of a longer path.
        {"数据/datapath.ini", "数据/DataPath.INI"},
        {"DATA/updateok.INI", "data/UpdateOK.ini"},
        {"LIB/sub/DEEP.DAT", "lib/Sub/deep.dat"},
        // Nothing of that name: as given, so that a new file keeps the list's spelling.
        {"New.exe", "New.exe"},
        {"LIB/New/Deeper.dat", "lib/New/Deeper.dat"},
        {"tool.exe/X", "tool.exe/X"},
        // Names that are no text are found by their bytes alone.
        {"\xCA\xFD\xBE\xDD/X.DAT", "\xCA\xFD\xBE\xDD/x.dat"},
        {"A\xFF.dll", "A\xFF.dll"},
        {"a\xFF.dll", "a\xFF.dll"},
        // "." and ".." by text, as the platform resolves them before looking.
        {"gone/../TOOL.EXE", "tool.exe"},
        {"./lib/./SUB/../sub", "lib/Sub"},
        // A trailing separator stays: the path goes on naming no file.
        {"LIB/", "lib/"},
        {"TOOL.EXE/", "tool.exe/"},
    };
    for (const auto& c : cases) {
        platform::NameResolver names(base_);
        EXPECT_EQ(names.Resolve(base_ / c.asked), base_ / c.found) << c.asked;
    }
}

TEST_F(NameResolverTest, PathsNotBelowTheBaseAreLeftAlone) {
    platform::NameResolver names(base_);
    for (const fs::path& path : {folder_.path() / "PROG" / "TOOL.EXE", base_ / ".." / "prog" / "TOOL.EXE",
                                 base_ / "lib" / ".." / ".." / "prog" / "TOOL.EXE", fs::path("TOOL.EXE")})
        EXPECT_EQ(names.Resolve(path), path) << path;
    EXPECT_EQ(names.Resolve(base_ / "lib" / ".."), base_);
}

// The listing is kept for the resolver's life; what the updater makes or removes meanwhile it reports.
TEST_F(NameResolverTest, FilesTheUpdaterMakesAreFoundByLaterLookups) {
    platform::NameResolver names(base_);
    EXPECT_EQ(names.Resolve(base_ / "lib" / "NEW.EXE"), base_ / "lib" / "NEW.EXE");

    testsupport::WriteFile(base_ / "lib" / "New.exe", "x");
    names.Created(base_ / "lib" / "New.exe");
    EXPECT_EQ(names.Resolve(base_ / "lib" / "NEW.EXE"), base_ / "lib" / "New.exe");
    EXPECT_EQ(names.Resolve(base_ / "LIB" / "new.exe"), base_ / "lib" / "New.exe");

    fs::remove(base_ / "lib" / "New.exe");
    names.Removed(base_ / "lib" / "New.exe");
    EXPECT_EQ(names.Resolve(base_ / "lib" / "NEW.EXE"), base_ / "lib" / "NEW.EXE");

    // Another of two twins going leaves the other to be found.
    fs::remove(base_ / "many" / "TOOL.exe");
    names.Removed(base_ / "many" / "TOOL.exe");
    EXPECT_EQ(names.Resolve(base_ / "many" / "TOOL.EXE"), base_ / "many" / "Tool.exe");
}

}  // namespace
