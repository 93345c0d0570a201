/*
 * Checks two validators against hand-built Jet 4 layouts: ColumnsProblem names the first column
 * descriptor libmdb could not read, and RowProblem names the first way a row's bytes would send
 * libmdb outside the row or its page. Each case table pairs a descriptor, or one edit to a sound
 * row, with the exact message expected. An empty string means no problem was found. Row cases
 * start from SoundRow and LongAndText, apply one change, then place the row at the very end of a
 * one-page file so that any overread leaves the page.
 */
#include "platform/jet/rows.h"

#include <gtest/gtest.h>

#include <functional>

using platform::jet::ColumnLayout;
using platform::jet::ColumnsProblem;
using platform::jet::Format;
using platform::jet::RowExtent;
using platform::jet::RowProblem;
using platform::jet::TableLayout;

namespace {

// Every test page has this size, and each row is placed so that its last byte is the page's last
// byte.
constexpr uint32_t kPageSize = 4096;

// A 4-byte integer (fixed) and a text (variable), as Jet 4 stores them.
TableLayout LongAndText() {
    // The cases below bear out these fields: first the type, then whether it is fixed, then the
    // column number. The sixth field is the size, and the seventh and eighth are the precision and
    // scale. The trailing 1 is the table's second field.
    return {{{0x04, true, 0, 0, 0, 4, 0, 0}, {0x0A, false, 1, 0, 0, 510, 0, 0}}, 1};
}

TEST(JetColumns, DescriptorsThatLibmdbCannotReadBy) {
    struct Case {
        const char* name;
        ColumnLayout column;
        std::string problem;
    };
    // Messages number columns from 1 and print types in decimal, so 0x0D is reported as 13 and
    // 0x11 as 17.
    const Case cases[] = {
        {"a text", {0x0A, false, 0, 0, 0, 510, 0, 0}, ""},
        {"a fixed-size text", {0x0A, true, 0, 0, 0, 20, 0, 0}, ""},
        {"a yes/no column", {0x01, true, 0, 0, 0, 0, 0, 0}, ""},
        {"a GUID", {0x0F, true, 0, 0, 0, 16, 0, 0}, ""},
        {"a decimal", {0x10, true, 0, 0, 0, 17, 28, 4}, ""},
        {"a memo", {0x0C, false, 0, 0, 0, 0, 0, 0}, ""},
        {"type 0", {0x00, false, 0, 0, 0, 0, 0, 0}, "column 1 has the unknown type 0"},
        {"type 0x0D", {0x0D, false, 0, 0, 0, 0, 0, 0}, "column 1 has the unknown type 13"},
        {"an .accdb attachment", {0x11, false, 0, 0, 0, 0, 0, 0}, "column 1 has the unknown type 17"},
        {"a variable integer", {0x04, false, 0, 0, 0, 4, 0, 0},
         "column 1 is of a fixed size but stored as one of variable size"},
        {"a variable GUID", {0x0F, false, 0, 0, 0, 16, 0, 0},
         "column 1 is of a fixed size but stored as one of variable size"},
        {"a short double", {0x07, true, 0, 0, 0, 4, 0, 0}, "column 1 is shorter than its type"},
        {"a short decimal", {0x10, true, 0, 0, 0, 16, 10, 2}, "column 1 is shorter than its type"},
        {"a fixed memo", {0x0C, true, 0, 0, 0, 12, 0, 0}, "column 1 is a long value of fixed size"},
        {"a fixed OLE value", {0x0B, true, 0, 0, 0, 12, 0, 0}, "column 1 is a long value of fixed size"},
        {"a decimal of 29 digits", {0x10, true, 0, 0, 0, 17, 29, 0},
         "column 1 has a precision of 29 and a scale of 0"},
        {"a scale beyond the precision", {0x10, true, 0, 0, 0, 17, 4, 5},
         "column 1 has a precision of 4 and a scale of 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each descriptor is checked alone in a one-column table, so any message can only name
        // column 1.
        EXPECT_EQ(ColumnsProblem({{c.column}, 0}), c.problem);
    }
    // Only the second column is made unreadable, so the message must name column 2 and print 0x13
    // as 19.
    TableLayout second = LongAndText();
    second.columns[1].type = 0x13;
    EXPECT_EQ(ColumnsProblem(second), "column 2 has the unknown type 19");
}

// Row bytes, low to high: column count 2, the integer, "ab" as one byte a character,
// the end of the variable data (8), the text's offset (6), variable count 1, null mask.
std::string SoundRow() { return std::string("\x02\x00" "\x2A\x00\x00\x00" "ab" "\x08\x00" "\x06\x00" "\x01\x00" "\x03", 15); }

TEST(JetRows, RowsThatWouldTakeLibmdbOutsideThem) {
    struct Case {
        const char* name;
        std::function<void(std::string& row, TableLayout& table)> change;
        std::string problem;
    };
    // Writes v low byte first into two bytes, the way the row's counts and offsets are stored;
    // bits above the low 16 are dropped.
    auto put16 = [](std::string& row, size_t at, uint32_t v) {
        row[at] = char(v);
        row[at + 1] = char(v >> 8);
    };
    // SoundRow offsets: 0 column count, 8 end of variable data, 10 the text's offset, 12 variable
    // count, 14 null mask. Clearing mask bit 1 makes the text NULL, and an offset of 8, equal to
    // the end, leaves it empty. 400 columns need 50 mask bytes in a 15-byte row. A count of 9
    // needs more offsets than fit. An end of 5 before the offset 6 runs backwards. Offsets 1 and 9
    // land in the column count and in the offset table.
    const Case cases[] = {
        {"a sound row", [](std::string&, TableLayout&) {}, ""},
        {"the text NULL", [](std::string& row, TableLayout&) { row[14] = 0x01; }, ""},
        {"an empty text", [&](std::string& row, TableLayout&) { put16(row, 10, 8); }, ""},
        {"one byte", [](std::string& row, TableLayout&) { row = "\x02"; }, "a row is shorter than its column count"},
        {"more columns than the row holds bits for", [&](std::string& row, TableLayout&) { put16(row, 0, 400); },
         "a row is shorter than its null mask"},
        {"a variable count beyond the row", [&](std::string& row, TableLayout&) { put16(row, 12, 9); },
         "a row's variable column offsets run out of it"},
        {"offsets running backwards", [&](std::string& row, TableLayout&) { put16(row, 8, 5); },
         "a row's variable column offsets lie outside its data"},
        {"an offset into the column count", [&](std::string& row, TableLayout&) { put16(row, 10, 1); },
         "a row's variable column offsets lie outside its data"},
        {"an offset into the offsets", [&](std::string& row, TableLayout&) { put16(row, 8, 9); },
         "a row's variable column offsets lie outside its data"},
        {"more variable columns than columns", [&](std::string& row, TableLayout&) {
             // No columns, then three offsets of 2 and a variable count of 2.
             row = std::string("\x00\x00" "\x02\x00" "\x02\x00" "\x02\x00" "\x02\x00", 10);
         },
         "a row has more variable columns than columns"},
        {"a fixed column past the data", [](std::string&, TableLayout& table) { table.columns[0].fixedOffset = 3; },
         "column 1 lies outside the row's data"},
        {"a null bit past the mask", [](std::string&, TableLayout& table) { table.columns[1].number = 8; },
         "column 2's null bit lies outside the row"},
        // A column added after the row was written: the row holds one variable column of two.
        {"an absent column's null bit in the mask",
         [](std::string&, TableLayout& table) { table.columns.push_back({0x0A, false, 2, 1, 0, 510, 0, 0}); }, ""},
        // libmdb reads an absent column's null bit all the same.
        {"an absent column's null bit past the page",
         [](std::string&, TableLayout& table) { table.columns.push_back({0x0A, false, 8, 1, 0, 510, 0, 0}); },
         "column 3's null bit lies outside the row"},
        // libmdb copies a long value's 12-byte header whatever its length.
        {"a memo near the page's end", [](std::string&, TableLayout& table) { table.columns[1].type = 0x0C; },
         "column 2: a long value runs past its page"},
        {"a date that is no number", [](std::string& row, TableLayout& table) {
             // The table is replaced by one fixed 8-byte date column, and the row by a count of 1,
             // the value and a one-byte mask with the column's bit set.
             table = {{{0x08, true, 0, 0, 0, 8, 0, 0}}, 0};
             // As the case name says, the eight value bytes are no number, so no year from 100 to
             // 9999 can be taken from them.
             row = std::string("\x01\x00" "\x00\x00\x00\x00\x00\x00\xF8\x7F" "\x01", 11);
         },
         "column 1: a date is none of the years 100 to 9999"},
    };
    // SCOPED_TRACE tags any failed expectation with the case name, because the messages alone do
    // not say which edit caused them.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh copies for every case keep one case's edits from reaching the next.
        std::string row = SoundRow();
        TableLayout table = LongAndText();
        c.change(row, table);
        // Row 0 lies at the end of its page, where a read past it leaves the page.
        const std::string page = std::string(kPageSize - row.size(), '\0') + row;
        // The loader ignores the page number it is given and always returns this same page.
        const platform::jet::PageFile file{Format::Jet4, 1, [&](uint32_t) { return page; }};
        // The extent is the row's start within the page and its length, so start plus length is
        // kPageSize for every case, even after a case resizes the row.
        EXPECT_EQ(RowProblem(file, table, page, RowExtent{uint32_t(kPageSize - row.size()), uint32_t(row.size())}),
                  c.problem);
    }
}

}  // namespace
