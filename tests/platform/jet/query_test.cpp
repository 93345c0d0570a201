/*
 * Checks JetQuery, which opens the Jet database named by a connection text and runs one statement
 * of the form select * from <table> where <column>='<text>'. It gives the fields of the first
 * matching row as text. The fixture writes databases with the test writer into a temporary folder
 * whose names hold Chinese characters and a blank. It then drives the query through the product's
 * steps: set the connection text, close, set the SQL, open. Each failure is a platform::Error
 * whose class name and message are compared in full, and RunFailure also demands a closed query
 * and no password in the message.
 */
#include "platform/jet/query.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <functional>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "tests/support/jet_writer.h"
#include "tests/support/qt_test_env.h"

using testsupport::JetColumn;
using testsupport::JetDamage;
using testsupport::JetRow;
using testsupport::JetTable;
using testsupport::JetType;

namespace {

// Mixed case and non-ASCII characters, so the case-sensitive check and the search of failure
// messages both meet them.
const std::string kPassword = "Pw密码-2024";
// The blank after the closing quote stays part of the statement text.
const std::string kProductSql = "select * from 缺省值设定表 where 类别='OEM软件名称' ";
const std::string kOem = "OEM软件名称";

// The Data Source in code page 936, as the product's settings hold it; `path` in UTF-8.
std::string ConnectionText(const std::string& path, const std::string& password) {
    // Only the Data Source is converted to code page 936; the password goes in as the UTF-8 bytes
    // given.
    return "Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=true;Jet OLEDB:Database Password=" + password +
           ";Data Source=" + platform::Utf8ToCp936(path);
}

// Gives "<class>: <message>" for a platform::Error and "no error" when nothing is thrown;
// exceptions of other types pass through.
std::string Described(const std::function<void()>& action) {
    try {
        action();
    } catch (const platform::Error& e) {
        return e.ClassName() + ": " + e.what();
    }
    return "no error";
}

class JetQueryTest : public ::testing::Test {
protected:
    void Write(const std::vector<JetTable>& tables, const std::string& password = kPassword,
               const testsupport::JetOptions& options = {}) {
        // The parent folder is made each time, since FailuresToOpen clears the temporary folder
        // between its cases.
        std::filesystem::create_directories(db.parent_path());
        testsupport::WriteJetDatabase(db, password, tables, options);
    }

    // The show handling's steps: connection text, close, SQL, parameters, open.
    void Run(const std::string& sql = kProductSql, const std::string& password = kPassword) {
        // The text is set before Close, and an open query accepts only the text it already holds.
        // Callers that change the password or path must therefore close first.
        query.SetConnectionString(ConnectionText(db.string(), password));
        // Closing is what makes the following Open read the file anew; Open on an open query keeps
        // its old rows.
        query.Close();
        query.ClearSql();
        query.ClearParameters();
        query.SetSql(sql);
        query.Open();
    }

    // Runs the steps, which must fail, and returns the described failure.
    std::string RunFailure(const std::string& sql = kProductSql, const std::string& password = kPassword) {
        const std::string failure = Described([&] { Run(sql, password); });
        EXPECT_FALSE(query.Active());
        // An empty password is skipped because finding an empty text returns 0, which would always
        // report a leak.
        if (!password.empty()) {
            EXPECT_EQ(failure.find(password), std::string::npos) << "the password shows in: " << failure;
        }
        return failure;
    }

    testsupport::TempFolder dir;
    // Both the folder and the file name need code page 936 in the connection text, and the folder
    // name has a blank.
    std::filesystem::path db = dir / "产品 数据" / "数据.mdb";
    // This name heads each EDatabaseError message, as "ADOQuery1: ...".
    platform::jet::JetQuery query{"ADOQuery1"};
};

TEST_F(JetQueryTest, OemNameLookup) {
    struct Case {
        const char* name;
        std::vector<JetRow> rows;
        std::string category;  // of the row the query stands on; empty: no row
        std::string value;
    };
    // 400 other rows push the matching row past the first data page.
    std::vector<JetRow> many(400, JetRow{{"其它设置", "某个值"}});
    many.push_back({{kOem, "last"}});
    // The cases fix the lookup. The first matching row is taken, and deleted rows and null
    // categories never match. The category is compared without regard to case but with its
    // trailing blanks. Values come back unchanged, blanks included, and null reads as the empty
    // text. When no row matches, the known fields read empty.
    const Case cases[] = {
        {"found", {{{"其它", "x"}}, {{kOem, "Hx3kPq"}}}, kOem, "Hx3kPq"},
        {"blanks only", {{{kOem, " \t  "}}}, kOem, " \t  "},
        {"null value", {{{kOem, std::nullopt}}}, kOem, ""},
        {"empty value", {{{kOem, ""}}}, kOem, ""},
        {"no such row", {{{"其它", "x"}}}, "", ""},
        {"no row at all", {}, "", ""},
        {"several rows: the first", {{{kOem, "first"}}, {{kOem, "second"}}}, kOem, "first"},
        {"trailing blank kept", {{{kOem, "Hx3kPq "}}}, kOem, "Hx3kPq "},
        {"deleted row skipped", {{{kOem, "gone"}, true}, {{kOem, "kept"}}}, kOem, "kept"},
        {"only a deleted row", {{{kOem, "gone"}, true}}, "", ""},
        {"null category skipped", {{{std::nullopt, "x"}}, {{kOem, "y"}}}, kOem, "y"},
        {"category in other case", {{{"oem软件名称", "lower"}}}, "oem软件名称", "lower"},
        {"category with a trailing blank", {{{kOem + " ", "no"}}}, "", ""},
        {"on a later data page", many, kOem, "last"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Run re-reads the file for each case because it closes the query before opening it.
        Write({testsupport::SettingsTable(c.rows)});
        Run();
        EXPECT_TRUE(query.Active());
        EXPECT_EQ(query.FieldAsString("默认值"), c.value);
        // The category reads as stored, so a match in another case shows the file's own case.
        EXPECT_EQ(query.FieldAsString("类别"), c.category);
    }
}

TEST_F(JetQueryTest, NullIsNotTheEmptyTextInTheCondition) {
    // The null row comes first, yet the condition '' skips it and takes the row with the empty
    // text.
    Write({testsupport::SettingsTable({{{std::nullopt, "null row"}}, {{"", "empty row"}}})});
    Run("select * from 缺省值设定表 where 类别=''");
    EXPECT_EQ(query.FieldAsString("默认值"), "empty row");
}

TEST_F(JetQueryTest, MemoAndNumberColumnsAreReadAsText) {
    // A memo value of more than 1500 bytes is read whole, and the numbers come back as decimal
    // text with their sign.
    const std::string longText(1500, 'x');
    Write({{"缺省值设定表",
            {{"编号", JetType::Long}, {"类别", JetType::Memo}, {"默认值", JetType::Memo}, {"次序", JetType::Short}},
            {{{"1", "其它", "a", "1"}}, {{"-7", kOem, "名称" + longText, "-2"}}}}});
    Run();
    EXPECT_EQ(query.FieldAsString("默认值"), "名称" + longText);
    EXPECT_EQ(query.FieldAsString("编号"), "-7");
    EXPECT_EQ(query.FieldAsString("次序"), "-2");
}

TEST_F(JetQueryTest, FieldsAreFoundWithoutRegardToCase) {
    Write({{"Settings", {{"Category"}, {"Value"}}, {{{"OEM", "v"}}}}});
    // Table and column names in the statement, and the compared text, differ in case from the file
    // and still match.
    Run("select * from settings where CATEGORY='oem'");
    for (const char* name : {"Value", "VALUE", "value"}) EXPECT_EQ(query.FieldAsString(name), "v") << name;
    EXPECT_EQ(Described([&] { query.FieldAsString("默认值"); }), "EDatabaseError: ADOQuery1: Field '默认值' not found");

    // With no matching row a known field reads empty, while an unknown one still fails.
    Run("select * from settings where CATEGORY='none'");
    EXPECT_EQ(query.FieldAsString("value"), "");
    EXPECT_EQ(Described([&] { query.FieldAsString("默认值"); }), "EDatabaseError: ADOQuery1: Field '默认值' not found");
}

TEST_F(JetQueryTest, MissingValueColumnFailsOnReading) {
    // Only the condition column has to exist for Open; the missing value column fails only when it
    // is read.
    Write({{"缺省值设定表", {{"类别"}, {"值"}}, {{{kOem, "v"}}}}});
    Run();
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(Described([&] { query.FieldAsString("默认值"); }), "EDatabaseError: ADOQuery1: Field '默认值' not found");
}

TEST_F(JetQueryTest, ClosedQueryHasNoFields) {
    Write({testsupport::SettingsTable({{{kOem, "v"}}})});
    Run();
    query.Close();
    // A second Close on a closed query is accepted.
    query.Close();
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(Described([&] { query.FieldAsString("默认值"); }), "EDatabaseError: ADOQuery1: Field '默认值' not found");
}

TEST_F(JetQueryTest, ConnectionTextChangesOnlyWhileClosed) {
    Write({testsupport::SettingsTable({{{kOem, " "}}})});
    Run();
    // The text as the query holds it, to be set again unchanged.
    const std::string text = query.ConnectionString();

    // The second run of the show handling: same text, the query stays open.
    query.SetConnectionString(text);
    EXPECT_TRUE(query.Active());
    EXPECT_EQ(query.FieldAsString("默认值"), " ");

    const std::string other = ConnectionText((dir / "其它.mdb").string(), kPassword);
    // Another text is refused while the query is open.
    EXPECT_EQ(Described([&] { query.SetConnectionString(other); }),
              "EDatabaseError: ADOQuery1: Cannot perform this operation on an open dataset");
    EXPECT_TRUE(query.Active());
    // The refused text is not kept.
    EXPECT_EQ(query.ConnectionString(), text);

    query.Close();
    query.SetConnectionString(other);
    EXPECT_EQ(query.ConnectionString(), other);
}

TEST_F(JetQueryTest, OpeningAnOpenQueryChangesNothing) {
    Write({testsupport::SettingsTable({{{kOem, "before"}}})});
    Run();
    // The file is rewritten under the open query, and Open leaves the rows read before.
    Write({testsupport::SettingsTable({{{kOem, "after"}}})});
    query.Open();
    EXPECT_EQ(query.FieldAsString("默认值"), "before");
    query.Close();
    query.Open();
    EXPECT_EQ(query.FieldAsString("默认值"), "after");
}

TEST_F(JetQueryTest, NewSqlTextClosesTheQuery) {
    Write({testsupport::SettingsTable({{{kOem, "v"}}})});
    Run();
    // Setting the same statement leaves the query open, while clearing it closes it.
    query.SetSql(kProductSql);
    EXPECT_TRUE(query.Active());
    query.ClearSql();
    EXPECT_FALSE(query.Active());
    EXPECT_EQ(query.Sql(), "");
}

TEST_F(JetQueryTest, Passwords) {
    struct Case {
        std::string stored;  // empty: the database has none
        std::string configured;
        bool opens;
    };
    // The password is compared by case and in full, and Jet keeps 20 characters. A database
    // without a password opens with any configured text.
    const Case cases[] = {
        {kPassword, kPassword, true},
        {kPassword, "pw密码-2024", false},
        {kPassword, "", false},
        {kPassword, kPassword + " x", false},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrst", true},
        {"abcdefghijklmnopqrst", "abcdefghijklmnopqrstu", false},
        {"", "", true},
        {"", kPassword, true},
        {"", "a configured password much longer than twenty characters", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored + " / " + c.configured);
        Write({testsupport::SettingsTable({{{kOem, "v"}}})}, c.stored);
        // Run sets the connection text before it closes, and each case's password changes that
        // text, which an open query refuses.
        query.Close();
        if (c.opens) {
            Run(kProductSql, c.configured);
            EXPECT_EQ(query.FieldAsString("默认值"), "v");
        } else {
            // The message for a wrong password names no file.
            EXPECT_EQ(RunFailure(kProductSql, c.configured), "EOleException: Not a valid password.");
        }
    }
}

TEST_F(JetQueryTest, FailuresToOpen) {
    const JetTable settings = testsupport::SettingsTable({{{kOem, "v"}}});
    const std::string path = db.string();
    const std::string bytes = testsupport::JetDatabaseBytes(kPassword, {settings});
    // Writes raw bytes without the writer, for files that are no database or are cut short.
    auto writeBytes = [&](const std::string& b) {
        std::filesystem::create_directories(db.parent_path());
        testsupport::WriteFile(db, b);
    };
    // Changes one byte of the writer's file; offset 0x14 selects the format, as in the header
    // tests.
    auto withByte = [&](size_t at, char value) {
        std::string b = bytes;
        b[at] = value;
        return b;
    };
    // Messages give the path as db.string(), the UTF-8 form, not the code page 936 bytes of the
    // connection text.
    const std::string damaged = "EOleException: The database '" + path + "' is damaged: ";
    const std::string unrecognized = "EOleException: Unrecognized database format '" + path + "'.";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string failure;
        std::string sql = kProductSql;
    };
    // Each case prepares the emptied folder and expects one message. They run from a missing file
    // and a path that is no regular file, through contents no reader takes and a Jet 3 password.
    // Next come files that end inside a page or before their tables, and then damaged usage maps
    // and catalogue entries. Cutting one whole page leaves no partial page, so the cut shows in
    // the table's usage map. The last cases are a missing table, a missing or numeric condition
    // column, and a statement of another form, the only case with its own sql.
    const Case cases[] = {
        {"no file", [] {}, "EOleException: Could not find file '" + path + "'."},
        {"a folder", [&] { std::filesystem::create_directories(db); },
         "EOleException: Cannot open the database file '" + path + "': Is a directory."},
        {"a named pipe", [&] {
             std::filesystem::create_directories(db.parent_path());
             // mkfifo makes a named pipe at the path. An ASSERT inside the lambda ends only the
             // lambda, so the expected message is still checked.
             ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
         },
         "EOleException: Cannot open the database file '" + path + "': Invalid argument."},
        {"a text file", [&] { writeBytes("[Settings]\r\nName=x\r\n"); }, unrecognized},
        {"an empty file", [&] { writeBytes(""); }, unrecognized},
        {"zeros", [&] { writeBytes(std::string(3 * 4096, '\0')); }, unrecognized},
        {"an .accdb file", [&] { writeBytes(withByte(0x14, 3)); }, unrecognized},
        {"a Jet 3 file with a password", [&] { writeBytes(withByte(0x14, 0)); },
         "EOleException: Cannot open the database '" + path +
             "': databases of the Jet 3 format with a password are not supported."},
        {"cut inside a page", [&] { writeBytes(bytes.substr(0, bytes.size() - 100)); },
         damaged + "the file ends inside a page or before its tables."},
        {"cut before the tables", [&] { writeBytes(bytes.substr(0, 2 * 4096)); },
         damaged + "the file ends inside a page or before its tables."},
        {"cut after a page", [&] { writeBytes(bytes.substr(0, bytes.size() - 4096)); },
         damaged + "in table '缺省值设定表', its page usage map names page 5 beyond the end of the file."},
        {"empty usage map", [&] { Write({settings}, kPassword, {45292.5, JetDamage::EmptyUsageMap}); },
         damaged + "in table '缺省值设定表', its page usage map row is empty."},
        {"short usage map", [&] { Write({settings}, kPassword, {45292.5, JetDamage::ShortUsageMap}); },
         damaged + "in table '缺省值设定表', its page usage map is too short."},
        {"usage map outside", [&] { Write({settings}, kPassword, {45292.5, JetDamage::UsageMapRowOutsideFile}); },
         damaged + "in table '缺省值设定表', its page usage map lies outside the file."},
        {"map page outside", [&] { Write({settings}, kPassword, {45292.5, JetDamage::MapPageOutsideFile}); },
         damaged + "in table '缺省值设定表', its page usage map refers to page 13 beyond the end of the file."},
        {"object list damaged", [&] { Write({settings}, kPassword, {45292.5, JetDamage::ObjectsEmptyUsageMap}); },
         damaged + "in table 'MSysObjects', its page usage map row is empty."},
        {"table entry wrong", [&] { Write({settings}, kPassword, {45292.5, JetDamage::CatalogPointsAtDataPage}); },
         damaged + "in table '缺省值设定表', page 5 is not a table definition."},
        {"no such table", [&] { Write({{"其它表", {{"类别"}, {"默认值"}}, {}}}); },
         "EOleException: The database engine cannot find the input table or query '缺省值设定表'. "
         "Make sure it exists and that its name is spelled correctly."},
        {"no tables", [&] { Write({}); },
         "EOleException: The database engine cannot find the input table or query '缺省值设定表'. "
         "Make sure it exists and that its name is spelled correctly."},
        {"no such condition column", [&] { Write({{"缺省值设定表", {{"分类"}, {"默认值"}}, {}}}); },
         "EOleException: No value given for one or more required parameters."},
        {"a number column in the condition", [&] {
             // The condition column is a Long, and comparing it with a quoted text is a type
             // mismatch.
             Write({{"缺省值设定表", {{"类别", JetType::Long}, {"默认值"}}, {{{"1", "v"}}}}});
         },
         "EOleException: Data type mismatch in criteria expression."},
        {"a query of another form", [&] { Write({settings}); },
         "EOleException: The query cannot be run: expected * but found 默认值. "
         "Only select * from <table> where <column>='<text>' is understood.",
         "select 默认值 from 缺省值设定表 where 类别='OEM软件名称'"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from an empty folder, so no pipe, folder or file of an earlier case
        // remains at the path.
        std::filesystem::remove_all(dir.path());
        std::filesystem::create_directories(dir.path());
        c.prepare();
        EXPECT_EQ(RunFailure(c.sql), c.failure);
    }
}

TEST_F(JetQueryTest, ConnectionTextFailures) {
    Write({testsupport::SettingsTable({{{kOem, "v"}}})});
    const std::string path = db.string();
    // A different provider and no provider both fail as not found. An empty Data Source names the
    // file '', and an unclosed quote makes the whole text invalid.
    const std::pair<std::string, std::string> cases[] = {
        {"Provider=Microsoft.ACE.OLEDB.12.0;Jet OLEDB:Database Password=" + kPassword + ";Data Source=" + path,
         "EOleException: Provider cannot be found. It may not be properly installed."},
        {"Jet OLEDB:Database Password=" + kPassword + ";Data Source=" + path,
         "EOleException: Provider cannot be found. It may not be properly installed."},
        {ConnectionText("", kPassword), "EOleException: Could not find file ''."},
        // Not the file before the NUL; the message, a C string, ends at the NUL.
        {ConnectionText(path + std::string(1, '\0') + "x", kPassword), "EOleException: Could not find file '" + path},
        {"Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=\"" + kPassword + ";Data Source=" + path,
         "EOleException: Format of the initialization string is not valid."},
    };
    for (const auto& [text, failure] : cases) {
        // The query is never opened in this loop, so each new text is accepted without Close.
        query.SetConnectionString(text);
        query.SetSql(kProductSql);
        EXPECT_EQ(Described([&] { query.Open(); }), failure) << text;
        EXPECT_FALSE(query.Active());
    }
}

// Windows-style paths: backslashes, relative to the current folder, blanks at the
// end of the line dropped as Windows drops them.
TEST_F(JetQueryTest, DataSourceForms) {
    Write({testsupport::SettingsTable({{{kOem, "v"}}})});
    // Relative sources resolve against the process's current folder, which is moved into the
    // temporary folder here and put back at the end.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    // Backslashes, a leading ".\\" with mixed separators, trailing blanks and the absolute path,
    // each naming the same file.
    for (const std::string& source : {std::string("产品 数据\\数据.mdb"), std::string(".\\产品 数据/数据.mdb"),
                                      std::string("产品 数据/数据.mdb  "), (dir / "产品 数据" / "数据.mdb").string()}) {
        query.Close();
        query.SetConnectionString(ConnectionText(source, kPassword));
        query.SetSql(kProductSql);
        EXPECT_EQ(Described([&] { query.Open(); }), "no error") << source;
        EXPECT_EQ(query.FieldAsString("默认值"), "v") << source;
    }
    std::filesystem::current_path(before);
}

// Folder names in code page 936, as an archive unpacked without conversion leaves
// them: the Data Source's bytes name the file, also where the second byte of a
// character is a backslash (誠 is D5 5C). Where both namings exist, the bytes win.
TEST_F(JetQueryTest, DataSourceBytesNameTheFileBeforeTheirText) {
    const std::string cp936Folder = "\xD5\x5C\xD0\xC5";  // 誠信
    const std::filesystem::path bytesDb = dir / cp936Folder / "db.mdb";
    const std::filesystem::path textDb = dir / "誠信" / "db.mdb";
    // Built without ConnectionText: the folder is already in code page 936 and must not be
    // converted again.
    const std::string source = (dir.path().string() + "\\") + cp936Folder + "\\db.mdb";
    auto OemValue = [&] {
        query.Close();
        query.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=" + kPassword +
                                  ";Data Source=" + source);
        query.SetSql(kProductSql);
        const std::string failure = Described([&] { query.Open(); });
        // Gives the value read, or else the failure text, so one comparison covers both.
        return failure == "no error" ? query.FieldAsString("默认值") : failure;
    };

    // The file exists first only under the UTF-8 name, then under both names, then only under the
    // bytes, and last under neither.
    db = textDb;
    Write({testsupport::SettingsTable({{{kOem, "text"}}})});
    EXPECT_EQ(OemValue(), "text") << "the text in UTF-8 when no entry has the bytes";
    db = bytesDb;
    Write({testsupport::SettingsTable({{{kOem, "bytes"}}})});
    EXPECT_EQ(OemValue(), "bytes");
    std::filesystem::remove_all(textDb.parent_path());
    EXPECT_EQ(OemValue(), "bytes");
    std::filesystem::remove_all(bytesDb.parent_path());
    EXPECT_EQ(OemValue(), "EOleException: Could not find file '" + textDb.string() + "'.")
        << "a missing file is named by its text";
}

// libmdb would search MDBPATH's folders, change its output with MDBICONV and write
// debugging output for MDBOPTS; none of them may reach it.
TEST_F(JetQueryTest, LibraryEnvironmentIsCleared) {
    Write({testsupport::SettingsTable({{{kOem, "值"}}})});
    // The variables are set before Run, so the query has to remove them itself.
    setenv("MDBPATH", ":", 1);
    setenv("MDBICONV", "GB18030", 1);
    setenv("MDBOPTS", "debug_all", 1);
    Run();
    EXPECT_EQ(query.FieldAsString("默认值"), "值");
    // The variables are gone from the process environment afterwards, not only hidden from one
    // call.
    for (const char* variable : {"MDBPATH", "MDBICONV", "MDBOPTS"}) EXPECT_EQ(getenv(variable), nullptr) << variable;
}

using testsupport::AccessMadeFiles;
// Column descriptors and rows that would make libmdb read past a row or its page,
// or convert a date that is no number, each damaged in the file as the writer
// writes it. The query refuses them before libmdb cracks a row.
TEST_F(JetQueryTest, DamagedColumnsAndRowsAreRefused) {
    using platform::jet::Format;
    const JetTable settings = testsupport::SettingsTable({{{kOem, "v"}}});
    // The memo is the first variable column: the row damages concern it.
    const JetTable memos{"缺省值设定表", {{"默认值", JetType::Memo}, {"类别"}}, {{{"备注", kOem}}}};
    // The writer's Jet 3 texts take Latin-1 characters only.
    const JetTable jet3{"Settings", {{"Name"}, {"Value"}}, {{{"OEM", "v"}}, {{"other", "w"}}}};
    const JetTable jet3Memos{"Settings", {{"Value", JetType::Memo}, {"Name"}}, {{{"note", "OEM"}}}};
    // Each message shares this prefix and names the table, then a column or a page and row.
    const std::string damaged = "EOleException: The database '" + db.string() + "' is damaged: in table ";
    struct Case {
        JetDamage damage;
        JetTable table;
        std::string failure;
        Format format = Format::Jet4;
    };
    // Cases use the writer's Jet 4 files unless the last field is Format::Jet3; the damage value
    // picks what the writer spoils.
    const Case cases[] = {
        {JetDamage::ObjectsFixedColumnAsVariable, settings,
         "'MSysObjects', column 1 is of a fixed size but stored as one of variable size."},
        {JetDamage::ObjectsTextColumnAsGuid, settings,
         "'MSysObjects', column 2 is of a fixed size but stored as one of variable size."},
        {JetDamage::ObjectsNaNDate, settings, "'MSysObjects', on page 3, row 1, column 6: a date is none of the years 100 to 9999."},
        {JetDamage::ObjectsVariableOffsetPastData, settings,
         "'MSysObjects', on page 3, row 0, a row's variable column offsets lie outside its data."},
        {JetDamage::UnknownColumnType, settings, "'缺省值设定表', column 1 has the unknown type 13."},
        {JetDamage::RowColumnCountTooLarge, settings, "'缺省值设定表', on page 5, row 0, a row is shorter than its null mask."},
        {JetDamage::VariableCountTooLarge, settings,
         "'缺省值设定表', on page 5, row 0, a row's variable column offsets run out of it."},
        {JetDamage::VariableOffsetPastData, settings,
         "'缺省值设定表', on page 5, row 0, a row's variable column offsets lie outside its data."},
        {JetDamage::ShortLongValue, memos,
         "'缺省值设定表', on page 5, row 0, column 1: a long value is shorter than its header."},
        {JetDamage::LongValueCircle, memos,
         "'缺省值设定表', on page 5, row 0, column 1: a long value's pages run in a circle."},
        {JetDamage::ObjectsVariableOffsetPastData, jet3,
         "'MSysObjects', on page 3, row 0, a row's variable column offsets lie outside its data.", Format::Jet3},
        {JetDamage::VariableCountTooLarge, jet3, "'Settings', on page 5, row 0, a row's variable column offsets run out of it.",
         Format::Jet3},
        {JetDamage::VariableOffsetPastData, jet3,
         "'Settings', on page 5, row 0, a row's variable column offsets lie outside its data.", Format::Jet3},
        {JetDamage::ShortLongValue, jet3Memos,
         "'Settings', on page 5, row 0, column 1: a long value is shorter than its header.", Format::Jet3},
    };
    for (const Case& c : cases) {
        // The trace names the damage by its number.
        SCOPED_TRACE(std::to_string(int(c.damage)) + (c.format == Format::Jet3 ? " in Jet 3" : ""));
        // Jet 3 files are written without a password.
        const std::string password = c.format == Format::Jet3 ? "" : kPassword;
        // The designated initializers set only the damage and the format, and the other options
        // keep their defaults.
        Write({c.table}, password, {.damage = c.damage, .format = c.format});
        // The condition uses the table's last column with kOem as text, so the query gets as far
        // as reading rows before it fails.
        const std::string& searched = c.table.columns.back().name;
        // The password goes to RunFailure too, so the message is searched for it; the empty Jet 3
        // password skips that search.
        EXPECT_EQ(RunFailure("select * from " + c.table.name + " where " + searched + "='" + kOem + "' ", password),
                  damaged + c.failure);
    }
}

// Jet 3 keeps one byte of each variable column offset and a jump table for each
// further 256 bytes of a row; libmdb reads every value of these rows, so the row
// checks, which take the offsets as libmdb does, must pass each of them. With the
// name and the Id the lengths make rows of 15 and 255 bytes; of 258 to 262 bytes
// whose data ends below 256, so that libmdb passes over their one jump entry; of
// 266 to 471 bytes with one jump; 517 bytes with data below 512; 527 to 784 bytes
// with two and three jumps.
TEST_F(JetQueryTest, Jet3RowsOfAnyLengthAreReadWhole) {
    // Name and Id come first, then three texts whose lengths the cases choose.
    const std::vector<JetColumn> columns{{"Name"}, {"Id", JetType::Long}, {"A"}, {"B"}, {"C"}};
    // Each triple gives the lengths of A, B and C in one row.
    const std::vector<std::array<size_t, 3>> lengths{
        {0, 0, 0},     {240, 0, 0},   {242, 0, 0},   {245, 0, 0},   {246, 0, 0},   {250, 0, 0},
        {200, 40, 10}, {255, 0, 3},   {255, 200, 0}, {255, 255, 0}, {255, 255, 255},
        {0, 255, 255}, {100, 0, 255}, {255, 244, 0}, {255, 255, 2},
    };
    std::vector<JetRow> rows;
    for (size_t r = 0; r < lengths.size(); ++r) {
        // Id is r × 1000 + 7 as text, so row 3 holds "3007".
        JetRow row{{"row" + std::to_string(r), std::to_string(r * 1000 + 7)}};
        // The letter shifts with row and column: in row 1, column A is filled with 'b'.
        for (size_t c = 0; c < 3; ++c) row.values.push_back(std::string(lengths[r][c], char('a' + (r + c) % 26)));
        rows.push_back(row);
    }
    Write({{"Values", columns, rows}}, "", {.format = platform::jet::Format::Jet3});
    for (size_t r = 0; r < rows.size(); ++r) {
        SCOPED_TRACE("row" + std::to_string(r));
        // ASSERT stops at the first row that fails, since its fields could not be read.
        ASSERT_EQ(Described([&] { Run("select * from Values where Name='row" + std::to_string(r) + "'", ""); }),
                  "no error");
        // values holds optionals, and each of them was set above.
        EXPECT_EQ(query.FieldAsString("Id"), *rows[r].values[1]);
        EXPECT_EQ(query.FieldAsString("A"), *rows[r].values[2]);
        EXPECT_EQ(query.FieldAsString("B"), *rows[r].values[3]);
        EXPECT_EQ(query.FieldAsString("C"), *rows[r].values[4]);
    }
}

// Dates in Jet's range, 100-01-01 to 9999-12-31, are read; others are damage.
TEST_F(JetQueryTest, DatesOutsideJetsRangeAreRefused) {
    const std::string damaged = "EOleException: The database '" + db.string() +
                                "' is damaged: in table '缺省值设定表', on page 5, row 0, column 3: a date is none of the years 100 to 9999.";
    // -657434 and 2958465.99 are read, while -657435 and 2958466, just past them, are damage, and
    // so are nan and both infinities.
    const std::pair<std::string, bool> cases[] = {
        {"45292.5", true}, {"-657434", true},  {"2958465.99", true}, {"2958466", false},
        {"-657435", false}, {"nan", false},    {"inf", false},       {"-inf", false},
    };
    for (const auto& [date, read] : cases) {
        SCOPED_TRACE(date);
        // The date goes to the writer as text, in the third column, of type DateTime.
        Write({{"缺省值设定表", {{"类别"}, {"默认值"}, {"日期", JetType::DateTime}}, {{{kOem, "v", date}}}}});
        if (read) {
            EXPECT_EQ(Described([&] { Run(); }), "no error");
            EXPECT_EQ(query.FieldAsString("默认值"), "v");
        } else {
            EXPECT_EQ(RunFailure(), damaged);
        }
    }
}


// Files that Access made. None holds the settings table: with the right password
// the query gets as far as the missing table, with a wrong one it is refused.
TEST(JetQueryRealFiles, PasswordsAndTables) {
    SKIP_WITHOUT_ACCESS_MADE_FILES();
    enum class Outcome { NoTable, WrongPassword, Unrecognized };
    struct Case {
        const char* file;
        std::string password;
        Outcome outcome;
    };
    const Case cases[] = {
        {"V2000_with-password.mdb", "password", Outcome::NoTable},
        {"V2000_with-password.mdb", "Password", Outcome::WrongPassword},
        {"V2003_with-password.mdb", "password", Outcome::NoTable},
        {"V2003_with-password.mdb", "", Outcome::WrongPassword},
        {"ucanaccess_password.mdb", "ucanaccess", Outcome::NoTable},
        {"ucanaccess_password.mdb", "ucanaccess ", Outcome::NoTable},  // blanks around a value are dropped
        {"ucanaccess_password.mdb", "UCANACCESS", Outcome::WrongPassword},
        {"jettoobjects_password-database.mdb", "abcd1234", Outcome::NoTable},
        {"jettoobjects_password-database.mdb", "abcd123", Outcome::WrongPassword},
        {"jettoobjects_database.mdb", "", Outcome::NoTable},
        {"jettoobjects_database.mdb", "abcd1234", Outcome::NoTable},
        {"V2000_no-password.mdb", "anything", Outcome::NoTable},
        {"V1997_no-password.mdb", "", Outcome::NoTable},
        {"db-enc.mdb", "", Outcome::NoTable},
        {"V2010_with-password.accdb", "password", Outcome::Unrecognized},
    };
    for (const Case& c : cases) {
        const std::string path = (AccessMadeFiles() / c.file).string();
        SCOPED_TRACE(std::string(c.file) + " / " + c.password);
        // The expected message follows from the outcome: NoTable means the password passed and the
        // settings table is absent.
        const std::string expected =
            c.outcome == Outcome::WrongPassword  ? "EOleException: Not a valid password."
            : c.outcome == Outcome::Unrecognized ? "EOleException: Unrecognized database format '" + path + "'."
                                                 : "EOleException: The database engine cannot find the input table "
                                                   "or query '缺省值设定表'. Make sure it exists and that its name is "
                                                   "spelled correctly.";
        // Each case gets a query of its own, outside the fixture.
        platform::jet::JetQuery query("ADOQuery1");
        query.SetConnectionString(ConnectionText(path, c.password));
        query.SetSql(kProductSql);
        EXPECT_EQ(Described([&] { query.Open(); }), expected);
    }
}

// Rows of tables that Access wrote, in both formats and in coded pages.
TEST(JetQueryRealFiles, RowsAreRead) {
    SKIP_WITHOUT_ACCESS_MADE_FILES();
    struct Case {
        const char* file;
        std::string password;
        std::string sql;
        std::string column;
        std::string value;
    };
    // Names in brackets and in another case still match. No row holds 'Four', so Data reads empty.
    const Case cases[] = {
        {"V2000_no-password.mdb", "", "select * from Table1 where Data='TWO'", "ID", "2"},
        {"V2000_with-password.mdb", "password", "select * from [table1] where [DATA]='three'", "id", "3"},
        {"V2003_with-password.mdb", "password", "select * from Table1 where Data='One'", "Data", "One"},
        {"V2003_with-password.mdb", "password", "select * from Table1 where Data='Four'", "Data", ""},
        {"V1997_no-password.mdb", "", "select * from Table1 where A='ABCDEFG'", "B", "hijklmnop"},
        {"db-enc.mdb", "", "select * from Table1 where col1='World'", "col2", "42"},
        {"jettoobjects_password-database.mdb", "abcd1234", "select * from Products where Name='x'", "Price", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + ": " + c.sql);
        platform::jet::JetQuery query("ADOQuery1");
        query.SetConnectionString(ConnectionText((AccessMadeFiles() / c.file).string(), c.password));
        query.SetSql(c.sql);
        EXPECT_EQ(Described([&] { query.Open(); }), "no error");
        // The column is named as in the case, whatever its case in the file.
        EXPECT_EQ(query.FieldAsString(c.column), c.value);
    }
}

// Files crafted to make libmdb read out of bounds while it cracks the rows of the
// catalogue or of the table (their page and usage-map checks pass).
TEST(JetQueryCraftedFiles, AreRefusedAsDamaged) {
    const std::filesystem::path folder = testsupport::SharedDir() / "fixtures/jet-crafted";
    // The test is skipped when no shared folder is set or the folder lacks the crafted files.
    if (testsupport::SharedDir().empty() || !std::filesystem::is_directory(folder))
        GTEST_SKIP() << "no fixtures/jet-crafted in the shared folder: no crafted files at hand";
    const std::string fixedAsVariable = "in table 'MSysObjects', column 1 is of a fixed size but stored as one of "
                                        "variable size.";
    const std::string textAsGuid = "in table 'MSysObjects', column 2 is of a fixed size but stored as one of "
                                   "variable size.";
    struct Case {
        const char* file;
        std::string password;
        std::string problem;
    };
    const Case cases[] = {
        {"repro_int32.mdb", "", fixedAsVariable},
        {"repro_uuid.mdb", "", textAsGuid},
        {"fuzz-crash-1.mdb", "", fixedAsVariable},
        {"fuzz-crash-2.mdb", "", textAsGuid},
        // Its creation date is all but zero, which turns the unused password field
        // into the password "냬" (U+B0EC): libmdb, which takes no password, reads it all the same.
        {"fuzz-crash-3.mdb", "냬", textAsGuid},
    };
    for (const auto& [file, password, problem] : cases) {
        SCOPED_TRACE(file);
        const std::string path = (folder / file).string();
        platform::jet::JetQuery query("ADOQuery1");
        query.SetConnectionString(ConnectionText(path, password));
        query.SetSql(kProductSql);
        // Each file must fail as damaged at its MSysObjects columns, before any row of the table
        // is read.
        EXPECT_EQ(Described([&] { query.Open(); }), "EOleException: The database '" + path + "' is damaged: " + problem);
    }
}

}  // namespace
