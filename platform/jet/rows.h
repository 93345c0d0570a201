#pragma once
// Checks of a table's columns and rows that libmdb does not make. libmdb cracks a
// row by the table's column descriptors and the row's own offset table and reads
// each value by its type's size: a descriptor or an offset that does not fit the
// row makes it read past the row and past its page buffer, and a date that is no
// number reaches a conversion whose result is undefined. The query runs these
// checks on every row of a table before libmdb reads one.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/jet/pages.h"

namespace platform::jet {

// A column as libmdb has read its descriptor.
struct ColumnLayout {
    int type;
    bool fixed;
    uint32_t number;         // its bit in a row's null mask
    uint32_t variableIndex;  // its entry in a row's variable column offsets
    uint32_t fixedOffset;    // from the end of the row's column count
    uint32_t size;
    int precision;
    int scale;
};

struct TableLayout {
    std::vector<ColumnLayout> columns;  // in libmdb's order
    uint32_t variableColumns;           // as the definition claims; rows then carry an offset table
};

// Empty when libmdb can read values of these columns; otherwise what is wrong.
std::string ColumnsProblem(const TableLayout& table);

// Empty when libmdb can crack the row at `row` of `page`, a data page of the table.
// Long values stored on other pages are followed through `file`.
std::string RowProblem(const PageFile& file, const TableLayout& table, std::string_view page, RowExtent row);

// Empty when libmdb can crack every row of the table defined at `definitionPage`
// (a definition that TableDefinitionProblem accepts).
std::string RowsProblem(const PageFile& file, uint32_t definitionPage, const TableLayout& table);

}  // namespace platform::jet
