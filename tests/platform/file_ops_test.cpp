#include "platform/file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/errors.h"
#include "tests/support/qt_test_env.h"

using namespace testsupport;
namespace fs = std::filesystem;

namespace {

size_t EntriesIn(const fs::path& folder) {
    return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST(CopyFileNoReplace, CopiesContentAndPermissionsWhenTheNameIsFree) {
    TempFolder dir;
    WriteFile(dir / "src.exe", "new program");
    ::chmod((dir / "src.exe").c_str(), 0751);
    ASSERT_TRUE(platform::CopyFileNoReplace(dir / "src.exe", dir / "Tavrin进销存系统.exe"));
    EXPECT_EQ(ReadFile(dir / "Tavrin进销存系统.exe"), "new program");
    struct stat st {};
    ::stat((dir / "Tavrin进销存系统.exe").c_str(), &st);
    EXPECT_EQ(st.st_mode & 07777, 0751u);
    EXPECT_EQ(EntriesIn(dir.path()), 2u) << "a temporary file was left behind";
}

TEST(CopyFileNoReplace, NeverReplacesAnythingAndLeavesNoTrace) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& target)> prepare;
    };
    const Case cases[] = {
        {"existing file", [](const fs::path& t) { WriteFile(t, "old"); }},
        {"existing folder", [](const fs::path& t) { fs::create_directory(t); }},
        {"dangling link", [](const fs::path& t) { fs::create_symlink(t.parent_path() / "nowhere", t); }},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        WriteFile(dir / "src", "new");
        c.prepare(dir / "target");
        EXPECT_FALSE(platform::CopyFileNoReplace(dir / "src", dir / "target")) << c.what;
        EXPECT_EQ(EntriesIn(dir.path()), 2u) << c.what;
        if (fs::is_regular_file(dir / "target")) {
            EXPECT_EQ(ReadFile(dir / "target"), "old");
        }
    }
}

TEST(CopyFileNoReplace, FailsOnAMissingSourceFolderSourceOrTargetFolder) {
    TempFolder dir;
    fs::create_directory(dir / "folder");
    WriteFile(dir / "src", "x");
    EXPECT_FALSE(platform::CopyFileNoReplace(dir / "missing", dir / "t1"));
    EXPECT_FALSE(platform::CopyFileNoReplace(dir / "folder", dir / "t2"));
    EXPECT_FALSE(platform::CopyFileNoReplace(dir / "src", dir / "no-such-folder" / "t3"));
    EXPECT_FALSE(fs::exists(dir / "t1"));
    EXPECT_FALSE(fs::exists(dir / "t2"));
}

TEST(FileOps, PresentMeansAFileAndDeleteLeavesFolders) {
    TempFolder dir;
    WriteFile(dir / "file", "x");
    fs::create_directory(dir / "folder.exe");
    EXPECT_TRUE(platform::IsPresentFile(dir / "file"));
    EXPECT_FALSE(platform::IsPresentFile(dir / "folder.exe"));
    EXPECT_FALSE(platform::IsPresentFile(dir / "missing"));
    EXPECT_FALSE(platform::DeleteFile(dir / "folder.exe"));
    EXPECT_TRUE(fs::is_directory(dir / "folder.exe"));
    EXPECT_TRUE(platform::DeleteFile(dir / "file"));
    EXPECT_FALSE(fs::exists(dir / "file"));
}

TEST(FileOps, ReadWholeFileReportsTheNameAndReason) {
    TempFolder dir;
    try {
        platform::ReadWholeFile(dir / "data" / "DataPath.INI");
        ADD_FAILURE() << "no error";
    } catch (const platform::Error& e) {
        EXPECT_EQ(e.ClassName(), "EFOpenError");
        EXPECT_EQ(std::string(e.what()),
                  "Cannot open file \"" + (dir / "data" / "DataPath.INI").string() + "\". No such file or directory");
    }
}

}  // namespace
