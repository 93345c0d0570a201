/*
 * Checks how raw update-list bytes become rows. ListLines splits the bytes into lines and stops at
 * a zero byte. ParseUpdateList turns the first line into row 0, whose target is the main
 * executable's name. Each later line is split at its first "=", and its target is that of the
 * first line with the same name in any letter case; ASCII letters and some double-byte letters
 * fold, but trail bytes never do. Optional bounds stop the rows and mark the list as cut.
 * ServerSizeOf reads a size column.
 */
#include "updater/update_list.h"

#include <gtest/gtest.h>

#include <random>

using updater::ListLines;
using updater::ParseUpdateList;
using updater::ServerSizeOf;
using updater::UpdateListRow;

namespace {

using namespace std::string_literals;

// ParseUpdateList receives this as the target of row 0.
const std::string kMain = "Tavrin.exe";

struct LinesCase {
    std::string bytes;
    std::vector<std::string> lines;
};

// "\r", "\n" and "\r\n" each end one line, and a final ending adds no empty line, so "a\r\r\n" is
// "a" then "". A zero byte ends the list: "a\0b\nc" keeps only "a", and "\0a\nb" keeps nothing.
// Blanks, tabs and leading bytes such as "\xEF\xBB\xBF" stay part of the line.
TEST(UpdateListLines, LineEndsZeroBytesAndEmptyLines) {
    const LinesCase cases[] = {
        {"", {}},
        {"\r\n", {""}},
        {"\n", {""}},
        {"\r", {""}},
        {"\n\n", {"", ""}},
        {"a", {"a"}},
        {"a\r\n", {"a"}},
        {"a\n", {"a"}},
        {"a\r", {"a"}},
        {"a\r\nb", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\rb", {"a", "b"}},
        {"a\n\n", {"a", ""}},
        {"a\r\n\r\n", {"a", ""}},
        {"a\r\r\n", {"a", ""}},
        {"\n\r", {"", ""}},
        {"a\r\rb", {"a", "", "b"}},
        {"a\n\r\nb\rc\r\n", {"a", "", "b", "c"}},
        {"a\r\n\nb", {"a", "", "b"}},
        {"a\0b\nc"s, {"a"}},
        {"a\nb\0"s, {"a", "b"}},
        {"a\r\0\nb"s, {"a"}},
        {"\0a\nb"s, {}},
        {" a \t\n\tb ", {" a \t", "\tb "}},
        {"\xEF\xBB\xBF" "a\nb", {"\xEF\xBB\xBF" "a", "b"}},
    };
    for (const LinesCase& c : cases) {
        // The views point into c.bytes, which outlives them for this iteration. They are copied to
        // strings only for the comparison.
        const std::vector<std::string_view> got = ListLines(c.bytes);
        EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.lines) << testing::PrintToString(c.bytes);
    }
}

struct ParseCase {
    const char* what;
    std::string bytes;
    std::vector<std::pair<std::string, std::string>> rows;  // download name, target
};

// Anything but a whole decimal number in range reads as 0, a size no download has.
TEST(UpdateRow, ServerSizeText) {
    // Only a plain, optionally negative decimal that fits in int32_t is read. A sign "+", blanks,
    // hex, or 2147483648 (one past the largest value) give 0.
    const struct {
        std::string text;
        int32_t size;
    } cases[] = {
        {"0", 0},
        {"100", 100},
        {"2147483647", 2147483647},
        {"-1", -1},
        {"", 0},
        {"12a", 0},
        {" 12", 0},
        {"12 ", 0},
        {"+12", 0},
        {"2147483648", 0},
        {"0x10", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ServerSizeOf(c.text), c.size) << '"' << c.text << '"';
}

// Row 0 takes the whole first line as its name, "=" included. The first line joins the lookup only
// if it holds "=", with its text before the first "=" as the name. A line without "=" has the
// empty name and so takes the target of the first line that begins with "=", even a later one, or
// "" if none does. "a=" followed by "A=x" gives both rows "".
TEST(UpdateListParse, NamesAndTargets) {
    const ParseCase cases[] = {
        {"empty list", "", {}},
        {"one empty line", "\r\n", {{"", kMain}}},
        {"main line alone", "update.exe\r\n", {{"update.exe", kMain}}},
        {"main line with =", "m.exe=x.exe", {{"m.exe=x.exe", kMain}}},
        {"in-place target", "m.exe\r\na.dll=\\data\\a.dll", {{"m.exe", kMain}, {"a.dll", "\\data\\a.dll"}}},
        {"same name in other case: first wins",
         "m\nb.dll=x.dll\nB.DLL=y.dll",
         {{"m", kMain}, {"b.dll", "x.dll"}, {"B.DLL", "x.dll"}}},
        {"the main line takes part in the lookup", "m.exe=y.exe\nm.exe=z.exe", {{"m.exe=y.exe", kMain}, {"m.exe", "y.exe"}}},
        {"the main line, in other case", "M.EXE=y.exe\nm.exe=z.exe", {{"M.EXE=y.exe", kMain}, {"m.exe", "y.exe"}}},
        {"lines without = take the first line that begins with =",
         "m\nnoequals\n\n=t.dll\n=u.dll",
         {{"m", kMain}, {"", "t.dll"}, {"", "t.dll"}, {"", "t.dll"}, {"", "t.dll"}}},
        {"no line begins with =", "m\nnoequals\n\r\n", {{"m", kMain}, {"", ""}, {"", ""}}},
        {"a main line that begins with =", "=first\nnoequals", {{"=first", kMain}, {"", "first"}}},
        {"a main line without = takes no part", "a.dll\na.dll=x.dll", {{"a.dll", kMain}, {"a.dll", "x.dll"}}},
        {"blanks around = are kept", "m\na.exe = b.exe", {{"m", kMain}, {"a.exe ", " b.exe"}}},
        {"several =", "m\na=b=c\nx==y", {{"m", kMain}, {"a", "b=c"}, {"x", "=y"}}},
        {"empty target", "m\na=\nA=x", {{"m", kMain}, {"a", ""}, {"A", ""}}},
        {"Chinese names",
         "m\n\xB8\xFC\xD0\xC2.exe=\\\xCA\xFD\xBE\xDD\\\xB8\xFC\xD0\xC2.exe",
         {{"m", kMain}, {"\xB8\xFC\xD0\xC2.exe", "\\\xCA\xFD\xBE\xDD\\\xB8\xFC\xD0\xC2.exe"}}},
        // 0x81 0x41 and 0x81 0x61 are two different characters whose trail bytes are "A" and "a".
        {"trail bytes that are letters keep their case",
         "m\n\x81\x41=first\n\x81\x61=second\n\x81\x5A=third\n\x81\x7A=fourth",
         {{"m", kMain}, {"\x81\x41", "first"}, {"\x81\x61", "second"}, {"\x81\x5A", "third"}, {"\x81\x7A", "fourth"}}},
        {"a letter after a double-byte character is folded",
         "m\n\x81\x41Q=first\n\x81\x41q=second",
         {{"m", kMain}, {"\x81\x41Q", "first"}, {"\x81\x41q", "first"}}},
        {"a trail byte in the lead range is still a trail byte",
         "m\n\x81\x81Q=first\n\x81\x81q=second",
         {{"m", kMain}, {"\x81\x81Q", "first"}, {"\x81\x81q", "first"}}},
        {"a lead byte cut off by =", "m\nA\x81=first\na\x81=second", {{"m", kMain}, {"A\x81", "first"}, {"a\x81", "first"}}},
        {"bytes that are no character do not fold",
         "m\n\xC0=first\n\xE0=second",
         {{"m", kMain}, {"\xC0", "first"}, {"\xE0", "second"}}},
        // Ａ, ａ (full width); Ω, ω; Ё, ё; Ⅰ, ⅰ: double-byte letters, whose trail bytes
        // differ by more than the ASCII case bit.
        {"full-width Latin letters fold",
         "m\n\xA3\xC1.dll=first\n\xA3\xE1.dll=second\n\xA3\xE1\xA3\xDA=third\n\xA3\xC1\xA3\xFA=fourth",
         {{"m", kMain}, {"\xA3\xC1.dll", "first"}, {"\xA3\xE1.dll", "first"}, {"\xA3\xE1\xA3\xDA", "third"},
          {"\xA3\xC1\xA3\xFA", "third"}}},
        {"Greek, Cyrillic and Roman numeral letters fold",
         "m\n\xA6\xD8=first\n\xA6\xB8=second\n\xA7\xA7=third\n\xA7\xD7=fourth\n\xA2\xA1=fifth\n\xA2\xF1=sixth",
         {{"m", kMain}, {"\xA6\xD8", "first"}, {"\xA6\xB8", "first"}, {"\xA7\xA7", "third"}, {"\xA7\xD7", "third"},
          {"\xA2\xA1", "fifth"}, {"\xA2\xF1", "fifth"}}},
        {"case folding is no other equivalence: full width against ASCII, a with a tone against a",
         "m\n\xA3\xC1=first\nA=second\n\xA8\xA1=third\na=fourth",
         {{"m", kMain}, {"\xA3\xC1", "first"}, {"A", "second"}, {"\xA8\xA1", "third"}, {"a", "second"}}},
        {"the list ends at a zero byte", "m\na=x\0\nb=y"s, {{"m", kMain}, {"a", "x"}}},
    };
    for (const ParseCase& c : cases) {
        std::vector<std::pair<std::string, std::string>> got;
        // Only the name and target of each row are compared.
        for (const UpdateListRow& row : ParseUpdateList(c.bytes, kMain).rows) got.emplace_back(row.downloadName, row.target);
        EXPECT_EQ(got, c.rows) << c.what;
    }
}

// From the cases below, the three bounds are, in order: a count of rows, a total of row bytes, and
// the bytes of any one row.
struct BoundCase {
    const char* what;
    std::string bytes;
    updater::ListBounds bounds;
    std::vector<std::pair<std::string, std::string>> rows;
    bool cut;
};

// Large enough that no case reaches it, so it leaves that bound open.
constexpr size_t kAny = SIZE_MAX;

// The list ends where the rows end: past a bound a line makes no row and names no
// target, and only a line that would have made a row counts as cut off. The bytes of a
// row are its download name and its target; row 0 holds the main line and kMain.
TEST(UpdateListParse, RowsStopAtTheFirstBoundReached) {
    // The bytes of row 0 for the main line "m": one byte of name plus kMain. "bytes exactly at the
    // bound" then adds "ab"+"xy" (4) and "c"+"z" (2) to reach main + 6 and is not cut. With "zz",
    // the last row would make main + 7, so it is dropped and the list is cut.
    const size_t main = 1 + kMain.size();
    // A lent target this long makes a row whose name is empty exactly as big as the one-row bound
    // main.
    const std::string wide(main, 't');
    // In "a target lent to earlier rows…", each empty-named row counts 2 bytes for "tt". A third
    // row would reach main + 6, past main + 5, so two rows stay. Because the "=tt" line lies past
    // the bound, those two rows show an empty target.
    const BoundCase cases[] = {
        {"fewer lines", "m\na=x", {3, kAny, kAny}, {{"m", kMain}, {"a", "x"}}, false},
        {"exactly the bound", "m\na=x\nb=y", {3, kAny, kAny}, {{"m", kMain}, {"a", "x"}, {"b", "y"}}, false},
        {"a line end after the last row", "m\na=x\nb=y\r\n", {3, kAny, kAny}, {{"m", kMain}, {"a", "x"}, {"b", "y"}}, false},
        {"one line more", "m\na=x\nb=y\nc=z", {3, kAny, kAny}, {{"m", kMain}, {"a", "x"}, {"b", "y"}}, true},
        {"an empty line more", "m\na=x\nb=y\n\n", {3, kAny, kAny}, {{"m", kMain}, {"a", "x"}, {"b", "y"}}, true},
        {"a zero byte after the last row", "m\na=x\nb=y\n\0c=z"s, {3, kAny, kAny}, {{"m", kMain}, {"a", "x"}, {"b", "y"}}, false},
        {"a target named only past the bound", "m\nnoequals\n=t", {2, kAny, kAny}, {{"m", kMain}, {"", ""}}, true},
        {"a target named before the bound", "m\nnoequals\n=t\n=u", {3, kAny, kAny}, {{"m", kMain}, {"", "t"}, {"", "t"}}, true},
        {"the main line alone", "m\na=x", {1, kAny, kAny}, {{"m", kMain}}, true},
        {"no rows at all", "m", {0, kAny, kAny}, {}, true},
        {"bytes exactly at the bound", "m\nab=xy\nc=z", {kAny, main + 6, kAny}, {{"m", kMain}, {"ab", "xy"}, {"c", "z"}}, false},
        {"one byte past the bound", "m\nab=xy\nc=zz", {kAny, main + 6, kAny}, {{"m", kMain}, {"ab", "xy"}}, true},
        {"a main line past the bound", "m\na=x", {kAny, main - 1, kAny}, {}, true},
        {"a looked-up target counts, not the line's own",
         "m\na=long\nA=\nb=y", {kAny, main + 5 + 4, kAny}, {{"m", kMain}, {"a", "long"}}, true},
        {"a target lent to earlier rows without \"=\" counts for each of them",
         "m\n\nx\n=tt\nb=y", {kAny, main + 5, kAny}, {{"m", kMain}, {"", ""}, {"", ""}}, true},
        {"rows without \"=\" after the lending line",
         "m\n\n=tt\n\nb=y", {kAny, main + 2 + 2 + 2, kAny}, {{"m", kMain}, {"", "tt"}, {"", "tt"}, {"", "tt"}}, true},
        {"one row at its bound, the next past it", "m\nabcdefghi=xy\nabcdefghi0=xy", {kAny, kAny, main},
         {{"m", kMain}, {"abcdefghi", "xy"}}, true},
        {"a main line past the bound of one row", "m\na=x", {kAny, kAny, main - 1}, {}, true},
        {"a lent target at the bound of one row", "m\n\n=" + wide + "\nb=" + wide, {kAny, kAny, main},
         {{"m", kMain}, {"", wide}, {"", wide}}, true},
        {"a lent target past the bound of one row", "m\n\n=" + wide + "t", {kAny, kAny, main}, {{"m", kMain}, {"", ""}}, true},
    };
    // Each case also checks whether the parse reports the list as cut.
    for (const BoundCase& c : cases) {
        const updater::UpdateList list = ParseUpdateList(c.bytes, kMain, c.bounds);
        std::vector<std::pair<std::string, std::string>> got;
        for (const UpdateListRow& row : list.rows) got.emplace_back(row.downloadName, row.target);
        EXPECT_EQ(got, c.rows) << c.what;
        EXPECT_EQ(list.cut, c.cut) << c.what;
    }
}

// A trail byte in the ASCII letter range belongs to its character: for no lead byte
// do two characters that differ only in that byte's case bit meet.
TEST(UpdateListParse, NoTrailByteIsEverFolded) {
    // Covers all 26 letters as trail bytes for every lead byte from 0x81 to 0xFE. If the two names
    // met, the third row would take the target "first".
    for (int lead = 0x81; lead <= 0xFE; ++lead) {
        for (char upper = 'A'; upper <= 'Z'; ++upper) {
            const std::string big{static_cast<char>(lead), upper};
            const std::string small{static_cast<char>(lead), static_cast<char>(upper - 'A' + 'a')};
            const std::string list = "m\n" + big + "=first\n" + small + "=second";
            const std::vector<UpdateListRow> rows = ParseUpdateList(list, kMain).rows;
            // Three rows: the main line, then the upper-case and lower-case spellings.
            ASSERT_EQ(rows.size(), 3u);
            EXPECT_EQ(rows[2].target, "second") << std::hex << lead << " " << upper;
        }
    }
}

// Names and targets are stored as list bytes and converted on request. Each byte that forms no
// character maps to a code point of its own, as the two expected values show, so such names stay
// distinct.
TEST(UpdateListParse, TextsAsUtf8) {
    const std::vector<UpdateListRow> rows =
        ParseUpdateList("m\n\xB8\xFC\xD0\xC2.exe=\\\xCA\xFD\xBE\xDD\\a.dll\n\xFF=\x81", kMain).rows;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].TargetUtf8(), kMain);
    EXPECT_EQ(rows[1].DownloadNameUtf8(), "更新.exe");
    EXPECT_EQ(rows[1].TargetUtf8(), "\\数据\\a.dll");
    // Bytes that are no character still give distinct texts, never "?".
    EXPECT_EQ(rows[2].DownloadNameUtf8(), "\uF7FF");
    EXPECT_EQ(rows[2].TargetUtf8(), "\uF781");
}

// A long list with many names in several cases, checked against the lookup done
// the slow way: each row's target is that of the first line of its name.
TEST(UpdateListParse, LongListAgreesWithLineByLineLookup) {
    // The fixed seed makes the same list on every run.
    std::mt19937 random(7);
    std::string bytes = "main.exe=main-target\r\n";
    for (int i = 0; i < 3000; ++i) {
        std::string name = "file" + std::to_string(random() % 500) + ".dll";
        for (char& ch : name) {
            if (random() % 2) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        }
        // About one line in fifty uses the main line's name in another case. Because the main line
        // holds "=", those rows must get "main-target", and the slow lookup below, which scans
        // every line including the first, agrees.
        if (random() % 50 == 0) name = "MAIN.exe";
        bytes += name + "=t" + std::to_string(i) + (i % 3 == 0 ? "\n" : "\r\n");
    }
    const std::vector<UpdateListRow> rows = ParseUpdateList(bytes, kMain).rows;
    const std::vector<std::string_view> lines = ListLines(bytes);
    // Rows = the main row + 3000 lines; the final line ending adds no row.
    ASSERT_EQ(rows.size(), 3001u);
    // std::tolower folds only ASCII, which is enough because every generated name is ASCII.
    auto lower = [](std::string_view s) {
        std::string out(s);
        for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return out;
    };
    for (size_t i = 1; i < rows.size(); ++i) {
        const std::string name = lower(rows[i].downloadName);
        std::string expected;
        // Every generated line holds "=", so eq is always a real position and the first matching
        // line gives the expected target.
        for (std::string_view line : lines) {
            const size_t eq = line.find('=');
            if (lower(line.substr(0, eq)) == name) {
                expected = line.substr(eq + 1);
                break;
            }
        }
        ASSERT_EQ(rows[i].target, expected) << "row " << i;
    }
}

}  // namespace
