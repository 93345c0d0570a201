#include "updater/file_size.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "tests/support/qt_test_env.h"
#include "ui/tform1.h"

using updater::FileSizeEx;
using updater::PlainFileSize;
namespace fs = std::filesystem;

namespace {

class FileSize : public testing::Test {
protected:
    void SetUp() override {
        testsupport::WriteFile(dir_ / "empty", "");
        testsupport::WriteFile(dir_ / "small", "12345");
        testsupport::WriteFile(dir_ / ".hidden", "abc");
        testsupport::WriteFile(dir_ / "sub" / "inner", "1234567");
        testsupport::WriteFile(dir_ / "更新.exe", "abcd");
        fs::create_directories(dir_ / "sub" / "deep");
        fs::create_symlink(dir_ / "small", dir_ / "link.bin");
        fs::create_symlink(dir_ / "gone", dir_ / "dangling");
        fs::create_directory_symlink(dir_ / "sub" / "deep", dir_ / "dirlink");
    }

    testsupport::TempFolder dir_;
};

TEST_F(FileSize, EntriesOfEveryKind) {
    const std::string d = dir_.path().native();
    const struct {
        std::string path;
        int32_t size;
        int64_t plainSize;
    } cases[] = {
        {d + "/missing", -1, -1},
        {d + "/empty", 0, 0},
        {d + "/small", 5, 5},
        {d + "/.hidden", 3, 3},
        // A folder has no size of its own; no staged file may be one.
        {d + "/sub", 0, -1},
        {d + "/更新.exe", 4, 4},
        {d + "/sub//inner", 7, 7},
        {d + "/sub/../small", 5, 5},
        {d + "/./small", 5, 5},
        {d + "/sub/.", 0, -1},
        {d + "/sub/inner/..", 0, -1},
        // Resolved by text, before the disk is asked: the missing folder and the link
        // to sub/deep (whose parent holds no "small") do not matter.
        {d + "/gone/../small", 5, 5},
        {d + "/dirlink/../small", 5, 5},
        // A trailing separator names no entry.
        {d + "/small/", -1, -1},
        {d + "/sub/", -1, -1},
        {d + "/link.bin", 5, 5},
        {d + "/dangling", -1, -1},
        {d + "/dirlink", 0, -1},
        {"", -1, -1},
        {"/", -1, -1},
        {"/..", -1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FileSizeEx(c.path), c.size) << c.path;
        EXPECT_EQ(Tform1::GetFileSizeEX(c.path), c.size) << c.path;
        EXPECT_EQ(PlainFileSize(c.path), c.plainSize) << c.path;
    }
}

TEST_F(FileSize, RelativePathsStartAtTheCurrentFolder) {
    const fs::path before = fs::current_path();
    fs::current_path(dir_ / "sub");
    const int32_t inner = FileSizeEx("inner");
    const int32_t dotInner = FileSizeEx("./inner");
    const int32_t parentSmall = FileSizeEx("../small");
    const int32_t missing = FileSizeEx("small");
    fs::current_path(before);
    EXPECT_EQ(inner, 7);
    EXPECT_EQ(dotInner, 7);
    EXPECT_EQ(parentSmall, 5);
    EXPECT_EQ(missing, -1);
}

// Only the low 32 bits of the size count for the installed file, read as a signed
// number; a staged file is judged by its whole size.
TEST_F(FileSize, LargeFilesKeepTheLow32Bits) {
    const fs::path big = dir_ / "big";
    testsupport::WriteFile(big, "");
    fs::resize_file(big, 1 << 20);
    struct stat probe;
    ASSERT_EQ(::stat(big.c_str(), &probe), 0);
    if (probe.st_blocks != 0) GTEST_SKIP() << "the temporary folder's file system has no sparse files";

    const struct {
        uint64_t size;
        int32_t expected;
    } cases[] = {
        {(1ull << 31) - 1, 2147483647},
        {1ull << 31, -2147483647 - 1},
        {(1ull << 31) + 5, -2147483643},
        {(1ull << 32) - 1, -1},
        {1ull << 32, 0},
        {(1ull << 32) + 7, 7},
    };
    for (const auto& c : cases) {
        fs::resize_file(big, c.size);
        EXPECT_EQ(FileSizeEx(big), c.expected) << c.size;
        EXPECT_EQ(PlainFileSize(big), static_cast<int64_t>(c.size)) << c.size;
    }
}

}  // namespace
