/*
 * Checks how Jet connection texts are split into provider, data source and password, how providers
 * are recognised, and how a Data Source becomes a file path. ParseConnection's result is compared
 * field by field. Malformed texts must throw a platform::Error of class EOleException whose
 * message leaves out the text's password. DataSourcePath and DataSourceFilesOf take a
 * Windows-style source and a current folder; the second also yields a byte path beside its UTF-8
 * text.
 */
#include "platform/jet/connection.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

using platform::jet::Connection;
using platform::jet::ParseConnection;

namespace {

TEST(JetConnection, PartsAreFound) {
    struct Case {
        std::string text;
        Connection expected;
    };
    // The cases fix the rules: keys match in any case and around blanks, and quotes keep blanks
    // and semicolons. A doubled quote inside quotes is one quote, and only the first '=' splits. A
    // later key wins over an earlier one, and unknown keys and empty segments are passed over.
    const Case cases[] = {
        {"Provider=Microsoft.Jet.OLEDB.4.0;Persist Security Info=true;Jet OLEDB:Database Password=pw12345678;"
         "Data Source=D:\\产品\\data\\db.mdb",
         {"Microsoft.Jet.OLEDB.4.0", "D:\\产品\\data\\db.mdb", "pw12345678"}},
        {"provider=x;DATA SOURCE=/a.mdb;jet oledb:database password=p", {"x", "/a.mdb", "p"}},
        {"Data Source=", {"", "", ""}},
        {"Data Source=/db.mdb  ", {"", "/db.mdb", ""}},
        {"  Data Source  =  /db.mdb  ;", {"", "/db.mdb", ""}},
        {"Data Source=\"/with;semicolon.mdb\"", {"", "/with;semicolon.mdb", ""}},
        {"Data Source=' padded '", {"", " padded ", ""}},
        {"Jet OLEDB:Database Password=\"a\"\"b\"", {"", "", "a\"b"}},
        {"Jet OLEDB:Database Password=a=b", {"", "", "a=b"}},
        {"Data Source=/first.mdb;Data Source=/second.mdb", {"", "/second.mdb", ""}},
        {"User ID=Admin;Password=ignored;Mode=Share Deny None", {"", "", ""}},
        {";;Provider=p;;", {"p", "", ""}},
        {"", {"", "", ""}},
    };
    for (const Case& c : cases) {
        const Connection got = ParseConnection(c.text);
        EXPECT_EQ(got.provider, c.expected.provider) << c.text;
        EXPECT_EQ(got.dataSource, c.expected.dataSource) << c.text;
        EXPECT_EQ(got.password, c.expected.password) << c.text;
    }
}

TEST(JetConnection, MalformedTextsFailWithoutRepeatingThem) {
    // Each text breaks one rule: a key with no '=', a trailing segment without one, an empty key,
    // an unclosed quote, or text after a closing quote.
    const std::string cases[] = {
        "Provider",
        "Provider=p;Jet OLEDB:Database Password=secret;junk",
        "=value",
        "Jet OLEDB:Database Password=\"secret",
        "Jet OLEDB:Database Password=\"secret\" more",
    };
    for (const std::string& text : cases) {
        try {
            ParseConnection(text);
            ADD_FAILURE() << "accepted: " << text;
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.ClassName(), "EOleException") << text;
            // Most cases carry "secret" as a password, so the message must not echo the text that
            // failed.
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << text;
        }
    }
}

TEST(JetConnection, OnlyTheJet4ProviderIsKnown) {
    EXPECT_TRUE(platform::jet::IsJetProvider("Microsoft.Jet.OLEDB.4.0"));
    EXPECT_TRUE(platform::jet::IsJetProvider("microsoft.jet.oledb.4.0"));
    EXPECT_FALSE(platform::jet::IsJetProvider("Microsoft.Jet.OLEDB.3.51"));
    EXPECT_FALSE(platform::jet::IsJetProvider("Microsoft.ACE.OLEDB.12.0"));
    EXPECT_FALSE(platform::jet::IsJetProvider(""));
}

TEST(JetConnection, DataSourceBecomesAFilePath) {
    struct Case {
        std::string dataSource, currentFolder, path;
    };
    // Absolute sources stay as they are, and relative ones join the current folder with one slash
    // whether or not it ends in one. Backslashes become slashes. A drive letter is not recognised,
    // so such a source is taken as relative.
    const Case cases[] = {
        {"/srv/产品/db.mdb", "/home/u", "/srv/产品/db.mdb"},
        {"data\\db.mdb", "/home/u", "/home/u/data/db.mdb"},
        {"data/db.mdb", "/home/u/", "/home/u/data/db.mdb"},
        {"\\srv\\db.mdb", "/home/u", "/srv/db.mdb"},
        {"db.mdb", "/", "/db.mdb"},
        {"D:\\产品\\db.mdb", "/home/u", "/home/u/D:/产品/db.mdb"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::jet::DataSourcePath(c.dataSource, c.currentFolder), c.path) << c.dataSource;
}

TEST(JetConnection, DataSourceInCodePage936NamesFilesByBytesThenByText) {
    struct Case {
        std::string dataSource, bytes, text;
    };
    // In each case bytes keeps the source's bytes with separators turned into slashes, while text
    // decodes them to UTF-8. A doubled backslash gives an empty segment, which is kept as "//".
    const Case cases[] = {
        {"data\\db.mdb", "/home/u/data/db.mdb", "/home/u/data/db.mdb"},
        {"/srv/db.mdb", "/srv/db.mdb", "/srv/db.mdb"},
        // 测试 (B2E2 CAD4): the bytes stay, the text is UTF-8.
        {"\\\xB2\xE2\xCA\xD4\\db.mdb", "/\xB2\xE2\xCA\xD4/db.mdb", "/测试/db.mdb"},
        // 誠 (D5 5C): a backslash as a second byte is no separator.
        {"\xD5\x5C\\db.mdb", "/home/u/\xD5\x5C/db.mdb", "/home/u/誠/db.mdb"},
        {"\xD5\x5C\xD5\x5C\\\\x", "/home/u/\xD5\x5C\xD5\x5C//x", "/home/u/誠誠//x"},
        // A lead byte without a second byte.
        {"x\\a\xD5", "/home/u/x/a\xD5", "/home/u/x/a\xEF\x9F\x95"},
    };
    for (const Case& c : cases) {
        const platform::jet::DataSourceFiles files = platform::jet::DataSourceFilesOf(c.dataSource, "/home/u");
        EXPECT_EQ(files.bytes, c.bytes) << c.dataSource;
        EXPECT_EQ(files.text, c.text) << c.dataSource;
    }
}

}  // namespace
