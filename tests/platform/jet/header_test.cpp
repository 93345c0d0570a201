/*
 * Checks the reading of a Jet file's first page into a Header (format, page key and stored
 * password) and the check of a configured password against it. The pages come from the test writer
 * or from files Access made, some with a single byte changed to make other files. PagesOf wraps a
 * whole file as a PageFile that decodes each page with the header's key. TableDefinitionProblem
 * runs on that PageFile and returns an empty text when a definition passes, or else a description
 * of the damage.
 */
#include "platform/jet/header.h"

#include <gtest/gtest.h>

#include "platform/jet/pages.h"
#include "tests/support/jet_writer.h"
#include "tests/support/qt_test_env.h"

using platform::jet::Format;
using platform::jet::Header;
using platform::jet::ReadHeader;
using testsupport::JetDamage;

namespace {

// Always 4096 bytes: for a file with 2 KB pages this is more than its first page, and a shorter
// file gives what there is.
std::string FirstPageOf(const std::string& file) { return file.substr(0, 4096); }

using testsupport::AccessMadeFiles;

// RFC 6229, key 0x0102030405: the first 16 bytes of the keystream.
TEST(JetHeader, Rc4KeystreamMatchesThePublishedVector) {
    // Rc4 codes the buffer in place, so coding zeros leaves the keystream itself to compare.
    std::string data(16, '\0');
    platform::jet::Rc4(std::string("\x01\x02\x03\x04\x05", 5), data.data(), data.size());
    EXPECT_EQ(data, std::string("\xb2\x39\x63\x05\xf0\x3d\xc0\x27\xcc\xc3\x52\x4a\x0a\x11\x18\xa8", 16));
}

TEST(JetHeader, PasswordsWrittenAreReadBack) {
    struct Case {
        std::string password;
        double creationDate;
    };
    // Each date goes into the written header, and the password must read back whatever the date
    // is.
    const Case cases[] = {
        {"", 45292.5},
        {"secret1234", 45292.5},
        {"a", 0.25},                      // no whole day: a zero mask
        {"abcdefghijklmnopqrst", 40646.5}, // the full 20 characters, no terminator
        {"密码ÄÖ", 45292.5},
        {"Mixed Case", -1.5},             // before 1899: the mask of -1
        {"x", 1.0e300},                   // no real file holds such a date; it must not crash
    };
    for (const Case& c : cases) {
        const std::string file = testsupport::JetDatabaseBytes(c.password, {}, {c.creationDate});
        const std::optional<Header> header = ReadHeader(FirstPageOf(file));
        ASSERT_TRUE(header) << c.password;
        EXPECT_EQ(header->format, Format::Jet4);
        // Pages of the writer's files are not coded: their key is zero.
        EXPECT_EQ(header->pageKey, 0u);
        EXPECT_EQ(header->hasPassword, !c.password.empty()) << c.password;
        // The password is kept in UTF-16, so the expected UTF-8 text goes through QString first.
        EXPECT_EQ(header->password, QString::fromUtf8(c.password).toStdU16String()) << c.password;
    }
}

TEST(JetHeader, PasswordCheckIsExactAndCaseSensitive) {
    struct Case {
        std::string stored;
        std::string configured;
        bool accepted;
    };
    // The comparison is by case and in full, non-ASCII letters included; a stored empty password
    // accepts any configured text.
    const Case cases[] = {
        {"secret1234", "secret1234", true},
        {"secret1234", "Secret1234", false},
        {"secret1234", "secret123", false},
        {"secret1234", "secret12345", false},
        {"secret1234", "", false},
        {"密码ÄÖ", "密码ÄÖ", true},
        {"密码ÄÖ", "密码äö", false},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", true},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrstu", false},  // longer than Jet keeps: refused
        {"", "", true},                                            // no password: anything opens
        {"", "anything", true},
        {"", "a password of more than twenty characters", true},
    };
    for (const Case& c : cases) {
        const std::optional<Header> header = ReadHeader(FirstPageOf(testsupport::JetDatabaseBytes(c.stored, {})));
        ASSERT_TRUE(header);
        EXPECT_EQ(platform::jet::PasswordAccepted(*header, c.configured), c.accepted)
            << "stored " << c.stored << ", configured " << c.configured;
    }
}

TEST(JetHeader, OtherFilesAreNotJetHeaders) {
    const std::string jet = FirstPageOf(testsupport::JetDatabaseBytes("", {}));
    // Each case differs from a valid page in a single byte, so only that byte can make ReadHeader
    // refuse it.
    auto with = [&](size_t at, char value) {
        std::string page = jet;
        page[at] = value;
        return page;
    };
    // Offset 0x14 selects the format: 2 and 6 are refused here, while 0 is read as Jet 3 in the
    // test below.
    const std::pair<std::string, std::string> cases[] = {
        {"empty", ""},
        {"short", jet.substr(0, 1000)},
        {"text", std::string(4096, 'a')},
        {"first byte set", with(0, 1)},
        {"signature changed", with(13, 'X')},
        {"version 2 (.accdb)", with(0x14, 2)},
        {"version 6 (.accdb)", with(0x14, 6)},
    };
    for (const auto& [name, page] : cases) EXPECT_FALSE(ReadHeader(page)) << name;
    // The unchanged page is still read, so each refusal above comes from the changed byte or the
    // length alone.
    EXPECT_TRUE(ReadHeader(jet));
}

// The Jet 3 password is stored differently and no real Jet 3 file with one is at
// hand: such a file is refused rather than checked by guesswork.
TEST(JetHeader, Jet3PasswordIsNeverAccepted) {
    std::string page = FirstPageOf(testsupport::JetDatabaseBytes("secret", {}));
    // The password field written for Jet 4 still reads as set after the format byte changes, so
    // hasPassword holds while the format is Jet3.
    page[0x14] = 0;
    const std::optional<Header> header = ReadHeader(page);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->format, Format::Jet3);
    EXPECT_TRUE(header->hasPassword);
    EXPECT_FALSE(platform::jet::PasswordAccepted(*header, "secret"));
}

// The expected header of one file that Access made; pageKey tells only whether the key is nonzero.
struct RealHeader {
    const char* file;
    std::optional<Format> format;  // nullopt: not a Jet 3 or 4 file
    std::u16string password;
    bool pageKey;
};

TEST(JetHeader, RealFilesDecode) {
    SKIP_WITHOUT_ACCESS_MADE_FILES();
    const RealHeader cases[] = {
        {"V2000_with-password.mdb", Format::Jet4, u"password", false},
        {"V2000_no-password.mdb", Format::Jet4, u"", false},
        {"V2003_with-password.mdb", Format::Jet4, u"password", false},
        {"V1997_no-password.mdb", Format::Jet3, u"", false},
        {"V2010_with-password.accdb", std::nullopt, u"", false},
        {"jettoobjects_database.mdb", Format::Jet4, u"", false},
        {"jettoobjects_password-database.mdb", Format::Jet4, u"abcd1234", false},
        {"ucanaccess_password.mdb", Format::Jet4, u"ucanaccess", false},
        {"db-enc.mdb", Format::Jet4, u"", true},
    };
    for (const RealHeader& c : cases) {
        const std::optional<Header> header = ReadHeader(FirstPageOf(testsupport::ReadFile(AccessMadeFiles() / c.file)));
        // A file expected as nullopt must give no header, and then its other fields are not
        // checked.
        ASSERT_EQ(header.has_value(), c.format.has_value()) << c.file;
        if (!header) continue;
        EXPECT_EQ(header->format, *c.format) << c.file;
        EXPECT_EQ(header->hasPassword, !c.password.empty()) << c.file;
        EXPECT_EQ(header->password, c.password) << c.file;
        EXPECT_EQ(header->pageKey != 0, c.pageKey) << c.file;
    }
}

// Access set the password of the one file to make the other: writing it the same
// way must give the very bytes Access wrote.
TEST(JetHeader, PasswordIsWrittenAsAccessWritesIt) {
    SKIP_WITHOUT_ACCESS_MADE_FILES();
    std::string page = FirstPageOf(testsupport::ReadFile(AccessMadeFiles() / "jettoobjects_database.mdb"));
    const std::string withPassword =
        FirstPageOf(testsupport::ReadFile(AccessMadeFiles() / "jettoobjects_password-database.mdb"));
    // If the two pages already agreed here, the comparison after writing would prove nothing.
    ASSERT_NE(page.substr(0, 0x98), withPassword.substr(0, 0x98));
    // The page is changed in place; only its first 0x98 bytes are compared, so the rest of the two
    // pages may differ.
    testsupport::WriteJetPassword(page, "abcd1234");
    EXPECT_EQ(page.substr(0, 0x98), withPassword.substr(0, 0x98));
}

// Builds a PageFile from a whole file. The format comes from the header, or is Jet4 where the
// header is unreadable. The page count is the file size divided by the page size, rounded down.
// The reader copies page n and decodes it with the header's page key. A Jet 4 file of 6 × 4096 +
// 100 bytes thus has 6 pages, and its last 100 bytes are never read. The lambda captures the bytes
// by value, so the PageFile does not depend on the argument living on.
platform::jet::PageFile PagesOf(const std::string& bytes) {
    const std::optional<Header> header = ReadHeader(FirstPageOf(bytes));
    const Format format = header ? header->format : Format::Jet4;
    const uint32_t key = header ? header->pageKey : 0;
    const uint32_t size = platform::jet::LayoutOf(format).pageSize;
    return {format, uint32_t(bytes.size() / size), [bytes, size, key](uint32_t n) {
                // size_t(n) keeps n × size from being computed in 32 bits.
                std::string page = bytes.substr(size_t(n) * size, size);
                platform::jet::DecodePage(page, n, key);
                return page;
            }};
}

TEST(JetPages, DamagedTableDefinitionsAreFound) {
    const testsupport::JetTable table = testsupport::SettingsTable({{{"OEM软件名称", "x"}}});
    struct Case {
        JetDamage damage;
        uint32_t page;  // the definition to check: 2 is MSysObjects, 4 the table
        std::string problem;
    };
    // Page 5 is a data page, not a definition; pages 6 and 0 are both reported as lying outside
    // the file.
    const Case cases[] = {
        {JetDamage::None, 2, ""},
        {JetDamage::None, 4, ""},
        {JetDamage::EmptyUsageMap, 4, "its page usage map row is empty"},
        {JetDamage::ShortUsageMap, 4, "its page usage map is too short"},
        {JetDamage::UsageMapRowOutsideFile, 4, "its page usage map lies outside the file"},
        {JetDamage::MapPageOutsideFile, 4, "its page usage map refers to page 13 beyond the end of the file"},
        {JetDamage::UnknownMapType, 4, "its page usage map has the unknown type 2"},
        {JetDamage::ObjectsEmptyUsageMap, 2, "its page usage map row is empty"},
        {JetDamage::None, 5, "page 5 is not a table definition"},
        {JetDamage::None, 6, "its definition, page 6, lies outside the file"},
        {JetDamage::None, 0, "its definition, page 0, lies outside the file"},
    };
    for (const Case& c : cases) {
        // Each case writes a fresh file that carries its one damage.
        const std::string bytes = testsupport::JetDatabaseBytes("", {table}, {45292.5, c.damage});
        EXPECT_EQ(platform::jet::TableDefinitionProblem(PagesOf(bytes), c.page), c.problem)
            << int(c.damage) << " page " << c.page;
    }
}

// A file cut after a whole page loses the table's last data page, which its map still names.
TEST(JetPages, MapNamingAPageCutOffIsFound) {
    const std::string bytes = testsupport::JetDatabaseBytes("", {testsupport::SettingsTable({{{"a", "b"}}})});
    // Dropping the last 4096 bytes takes one page from PagesOf's count, so the table's map still
    // names page 5 while the file ends before it.
    EXPECT_EQ(platform::jet::TableDefinitionProblem(PagesOf(bytes.substr(0, bytes.size() - 4096)), 4),
              "its page usage map names page 5 beyond the end of the file");
}

TEST(JetPages, ImpossibleColumnCountIsFound) {
    std::string bytes = testsupport::JetDatabaseBytes("", {testsupport::SettingsTable({})});
    // Bytes 45 and 46 of the table's definition page hold the count checked here; with both set to
    // 0xFF it reads 65535 in either byte order.
    bytes[4 * 4096 + 45] = char(0xFF);
    bytes[4 * 4096 + 46] = char(0xFF);
    EXPECT_EQ(platform::jet::TableDefinitionProblem(PagesOf(bytes), 4), "it claims 65535 columns");
}

TEST(JetPages, DefinitionContinuingOutsideTheFileIsFound) {
    std::string bytes = testsupport::JetDatabaseBytes("", {testsupport::SettingsTable({})});
    // Byte 4 of the definition page names the page it continues on, and 9 lies past the file's
    // end.
    bytes[4 * 4096 + 4] = 9;  // next definition page
    EXPECT_EQ(platform::jet::TableDefinitionProblem(PagesOf(bytes), 4),
              "its definition continues on page 9, which is not in the file");
    // Pointing the page at itself makes the chain a circle of one.
    bytes[4 * 4096 + 4] = 4;  // itself
    EXPECT_EQ(platform::jet::TableDefinitionProblem(PagesOf(bytes), 4), "its definition pages run in a circle");
}

// The checks must let through every table of files that Access made, the coded
// pages of db-enc.mdb and the 2 KB pages of the Jet 3 file included.
TEST(JetPages, RealObjectTablesPass) {
    SKIP_WITHOUT_ACCESS_MADE_FILES();
    // Only .mdb files are checked: the .accdb file has no header that ReadHeader takes.
    for (const auto& entry : std::filesystem::directory_iterator(AccessMadeFiles())) {
        if (entry.path().extension() != ".mdb") continue;
        const std::string bytes = testsupport::ReadFile(entry.path());
        ASSERT_TRUE(ReadHeader(FirstPageOf(bytes))) << entry.path();
        // Page 2 is MSysObjects, and its definition is checked for each file.
        EXPECT_EQ(platform::jet::TableDefinitionProblem(PagesOf(bytes), 2), "") << entry.path();
    }
}

}  // namespace
