/*
 * Pins down the one query form ParseSelect understands, select * from <table> where
 * <column>='<text>', along with the case-folding SameText comparison. Accepted cases compare each
 * parsed table, column and value. Refused cases require ParseSelect to throw a platform::Error
 * that reports EOleException, with a fixed prefix, a detail naming the first offending token, and
 * a fixed suffix. Keywords match without regard to case, and whitespace is optional around
 * symbols. Brackets quote names holding spaces or keywords, and a doubled quote inside a text
 * stands for one quote.
 */
#include "platform/jet/sql.h"

#include <gtest/gtest.h>

#include "platform/errors.h"

using platform::jet::ParseSelect;
using platform::jet::Select;

namespace {

TEST(JetSql, AcceptedForms) {
    struct Case {
        std::string sql;
        Select expected;
    };
    // Blanks after the closing quote are skipped, but blanks inside the quotes are kept. Inside a
    // quoted text, ';', '=', brackets and '*' are plain characters.
    const Case cases[] = {
        {"select * from 缺省值设定表 where 类别='OEM软件名称' ", {"缺省值设定表", "类别", "OEM软件名称"}},
        {"select * from 缺省值设定表 where 类别='OEM软件名称'", {"缺省值设定表", "类别", "OEM软件名称"}},
        {"SELECT * FROM t WHERE c = 'v'", {"t", "c", "v"}},
        {"Select*From t Where c='v'", {"t", "c", "v"}},
        {"  select\t*\r\nfrom   t\n where\tc\t=\t'v'\n\n", {"t", "c", "v"}},
        {"select * from [缺省值设定表] where [类别]='x'", {"缺省值设定表", "类别", "x"}},
        {"select * from [my table] where [a-b c]='x'", {"my table", "a-b c", "x"}},
        {"select * from [where] where [select]='x'", {"where", "select", "x"}},
        {"select * from t_1 where C2='x'", {"t_1", "C2", "x"}},
        {"select * from t where c=''", {"t", "c", ""}},
        {"select * from t where c='it''s'", {"t", "c", "it's"}},
        {"select * from t where c=''''", {"t", "c", "'"}},
        {"select * from t where c='  blanks  '", {"t", "c", "  blanks  "}},
        {"select * from t where c='a;b=[c]*'", {"t", "c", "a;b=[c]*"}},
    };
    for (const Case& c : cases) {
        const Select s = ParseSelect(c.sql);
        EXPECT_EQ(s.table, c.expected.table) << c.sql;
        EXPECT_EQ(s.column, c.expected.column) << c.sql;
        EXPECT_EQ(s.value, c.expected.value) << c.sql;
    }
}

TEST(JetSql, RefusedForms) {
    struct Case {
        std::string sql;
        std::string detail;
    };
    // Each detail says what was expected and which token was found instead. A lone ']' after a
    // bracketed name, a '.', and 'fromt' glued to its keyword are each reported as the token
    // found. Running out of text before where gets its own wording.
    const Case cases[] = {
        {"", "the query text is empty"},
        {"   \n", "the query text is empty"},
        {"select a from t where c='v'", "expected * but found a"},
        {"select * from t", "expected 'where' at the end of the text"},
        {"select * from t where c='v' and d='w'", "expected the end of the query but found and"},
        {"select * from t where c='v';", "expected the end of the query but found ;"},
        {"select * from t where c=\"v\"", "expected a quoted text but found \""},
        {"select * from t where c=5", "expected a quoted text but found 5"},
        {"select * from t where c<>'v'", "expected = but found <"},
        {"select * from t where c='v", "the quoted text is not closed"},
        {"select * from [t where c='v'", "a bracketed name is not closed"},
        {"select * from [t]] where c='v'", "expected 'where' but found ]"},
        {"select * from t where [c='v'", "a bracketed name is not closed"},
        {"select * from [] where c='v'", "a bracketed name is empty"},
        {"select * from where where c='v'", "expected a table name but found where"},
        {"select * from t.x where c='v'", "expected 'where' but found ."},
        {"delete from t where c='v'", "expected 'select' but found delete"},
        {"select * fromt where c='v'", "expected 'from' but found fromt"},
        {"select * from t where c='v' order by c", "expected the end of the query but found order"},
    };
    for (const Case& c : cases) {
        try {
            ParseSelect(c.sql);
            // Reached only if ParseSelect returned, which every refused case counts as a failure;
            // exceptions of any other type are not caught here.
            ADD_FAILURE() << "accepted: " << c.sql;
        } catch (const platform::Error& e) {
            EXPECT_EQ(e.ClassName(), "EOleException") << c.sql;
            // The detail sits between a fixed prefix and a suffix that restates the one accepted
            // form.
            EXPECT_EQ(std::string(e.what()), "The query cannot be run: " + c.detail +
                                                 ". Only select * from <table> where <column>='<text>' is understood.")
                << c.sql;
        }
    }
}

TEST(JetSql, TextsCompareWithoutRegardToCase) {
    struct Case {
        std::string a, b;
        bool same;
    };
    // Case folding reaches accented letters. A trailing blank or a single differing character
    // keeps texts apart, and an empty text equals only another empty text.
    const Case cases[] = {
        {"OEM软件名称", "OEM软件名称", true},
        {"oem软件名称", "OEM软件名称", true},
        {"ÄBC", "äbc", true},
        {"ＡＢＣ", "ａｂｃ", true},  // full-width letters have case too
        {"OEM软件名称 ", "OEM软件名称", false},
        {"", "", true},
        {"a", "", false},
        {"类别", "类別", false},
        {"\xff", "\xfe", false},  // invalid UTF-8 would decode alike: only equal bytes match
        {"\xff", "\xff", true},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::jet::SameText(c.a, c.b), c.same) << c.a << " / " << c.b;
}

}  // namespace
