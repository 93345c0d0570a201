#include "platform/jet/rows.h"

#include <cmath>
#include <cstring>
#include <optional>
#include <set>

namespace platform::jet {

namespace {

// The column types of the Jet 4 format, by their codes in a column descriptor.
enum ColumnType {
    kBool = 0x01,
    kByte = 0x02,
    kInt = 0x03,
    kLong = 0x04,
    kMoney = 0x05,
    kFloat = 0x06,
    kDouble = 0x07,
    kDateTime = 0x08,
    kBinary = 0x09,
    kText = 0x0A,
    kOle = 0x0B,
    kMemo = 0x0C,
    kGuid = 0x0F,
    kNumeric = 0x10,
};

constexpr uint32_t kDataPage = 0x01;
constexpr uint32_t kOwnerOffset = 4;         // a data page's table definition page
constexpr uint32_t kLongValueHeader = 12;    // length and flags, page and row, 4 more bytes
constexpr uint32_t kLongValueFlags = 0xFF000000;  // none set: the value is a chain of rows
constexpr int kMaxPrecision = 28;  // Jet's decimal type
// Jet's dates run from 100-01-01 to 9999-12-31, in days since 1899-12-30.
constexpr double kFirstDate = -657434.0;
constexpr double kLastDate = 2958466.0;

// How many bytes libmdb reads for a value of a type it reads by size, whatever
// the row says the value's length is; nothing for the others.
std::optional<uint32_t> ReadSize(int type) {
    switch (type) {
    case kByte: return 1;
    case kInt: return 2;
    case kLong:
    case kFloat: return 4;
    case kMoney:
    case kDouble:
    case kDateTime: return 8;
    case kGuid: return 16;
    case kNumeric: return 17;
    default: return std::nullopt;
    }
}

bool KnownType(int type) {
    return ReadSize(type) || type == kBool || type == kBinary || type == kText || type == kOle || type == kMemo;
}

std::string ColumnText(size_t i) { return "column " + std::to_string(i + 1); }

double LeDouble(std::string_view bytes, size_t at) {
    const uint64_t bits = uint64_t(Le32(bytes, at)) | uint64_t(Le32(bytes, at + 4)) << 32;
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// A long value kept on other pages as a chain of rows, each starting with the
// next row's page and row number: libmdb follows it until the value's length is
// reached or the chain ends, and a chain of rows that add nothing runs forever.
std::string ChainProblem(const PageFile& file, uint32_t length, uint32_t pointer) {
    const Layout& layout = LayoutOf(file.format);
    std::set<uint32_t> seen;
    uint64_t collected = 0;
    while (pointer != 0) {
        if (!seen.insert(pointer).second) return "a long value's pages run in a circle";
        const uint32_t pageNumber = pointer >> 8;
        if (pageNumber >= file.pageCount) return {};  // libmdb stops at a page it cannot read
        const std::string page = file.read(pageNumber);
        const std::optional<RowExtent> row = FindRow(layout, page, pointer & 0xFF);
        if (!row || row->size < 4 || collected + row->size - 4 > length) return {};
        collected += row->size - 4;
        pointer = Le32(page, row->start);
    }
    return {};
}

std::string LongValueProblem(const PageFile& file, const ColumnLayout& column, std::string_view page,
                             uint32_t start, uint32_t size) {
    // libmdb copies the header of any OLE value, and reads a memo's when it is there.
    if (start + kLongValueHeader > page.size()) return "a long value runs past its page";
    if (size == 0) return {};
    if (size < kLongValueHeader) return "a long value is shorter than its header";
    const uint32_t length = Le32(page, start);
    // Values kept in the row or on one other page are bounded by their rows.
    if (column.type != kMemo || (length & kLongValueFlags) != 0) return {};
    return ChainProblem(file, length, Le32(page, start + 4));
}

std::string ValueProblem(const PageFile& file, const ColumnLayout& column, std::string_view page, uint32_t start,
                         uint32_t size) {
    switch (column.type) {
    case kDateTime: {
        const double date = LeDouble(page, start);
        if (!(date >= kFirstDate && date < kLastDate)) return "a date is none of the years 100 to 9999";
        return {};
    }
    case kMemo:
    case kOle: return LongValueProblem(file, column, page, start, size);
    default: return {};
    }
}

struct VariableColumns {
    std::vector<uint32_t> offsets;  // one per variable column and one for the end, relative to the row
    uint32_t dataEnd;               // where the row's offset table begins, relative to the row
    std::string problem;
};

// Jet 4: u16 offsets, read from high to low, then their u16 count, then the null mask.
VariableColumns Jet4Offsets(std::string_view page, RowExtent row, uint32_t maskSize) {
    const uint32_t maskStart = row.start + row.size - maskSize;
    if (2 + 2 + maskSize > row.size) return {{}, 0, "a row is shorter than its variable column count"};
    const uint32_t count = Le16(page, maskStart - 2);
    const uint32_t tableSize = 2 * (count + 1) + 2;
    if (2 + tableSize + maskSize > row.size) return {{}, 0, "a row's variable column offsets run out of it"};
    VariableColumns v{{}, row.size - maskSize - tableSize, {}};
    for (uint32_t i = 0; i <= count; ++i) v.offsets.push_back(Le16(page, maskStart - 4 - 2 * i));
    return v;
}

// Jet 3: byte offsets from high to low, a table of the columns where each further
// 256 bytes begin, the byte count, the null mask. The arithmetic is libmdb's own,
// unsigned wrap-around included, so that the offsets are the ones it will use.
VariableColumns Jet3Offsets(std::string_view page, RowExtent row, uint32_t maskSize) {
    const uint32_t rowEnd = row.start + row.size - 1;
    const uint32_t count = uint8_t(page[rowEnd - maskSize]);
    uint32_t jumps = (row.size - 1) / 256;
    const uint32_t pointer = rowEnd - maskSize - jumps - 1;
    if ((pointer - row.start - count) / 256 < jumps) --jumps;
    if (maskSize + jumps + 1 > rowEnd || pointer >= page.size() || pointer < count ||
        pointer - count <= row.start)
        return {{}, 0, "a row's variable column offsets run out of it"};
    VariableColumns v{{}, pointer - count - row.start, {}};
    uint32_t jumpsUsed = 0;
    for (uint32_t i = 0; i <= count; ++i) {
        while (jumpsUsed < jumps && i == uint8_t(page[rowEnd - maskSize - jumpsUsed - 1])) ++jumpsUsed;
        v.offsets.push_back(uint8_t(page[pointer - i]) + jumpsUsed * 256);
    }
    return v;
}


}  // namespace

std::string ColumnsProblem(const TableLayout& table) {
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnLayout& c = table.columns[i];
        if (!KnownType(c.type)) return ColumnText(i) + " has the unknown type " + std::to_string(c.type);
        if (const std::optional<uint32_t> size = ReadSize(c.type)) {
            if (!c.fixed) return ColumnText(i) + " is of a fixed size but stored as one of variable size";
            if (c.size < *size) return ColumnText(i) + " is shorter than its type";
        }
        if ((c.type == kMemo || c.type == kOle) && c.fixed) return ColumnText(i) + " is a long value of fixed size";
        if (c.type == kNumeric && (c.precision > kMaxPrecision || c.scale > c.precision))
            return ColumnText(i) + " has a precision of " + std::to_string(c.precision) + " and a scale of " +
                   std::to_string(c.scale);
    }
    return {};
}


std::string RowProblem(const PageFile& file, const TableLayout& table, std::string_view page, RowExtent row) {
    const bool jet3 = file.format == Format::Jet3;
    const uint32_t countSize = jet3 ? 1 : 2;  // the row's column count
    const uint32_t pageSize = uint32_t(page.size());
    if (row.size < countSize) return "a row is shorter than its column count";
    const uint32_t columns = jet3 ? uint8_t(page[row.start]) : Le16(page, row.start);
    const uint32_t maskSize = (columns + 7) / 8;
    if (countSize + maskSize > row.size) return "a row is shorter than its null mask";
    const uint32_t maskStart = row.start + row.size - maskSize;

    VariableColumns variable{{}, row.size - maskSize, {}};
    if (table.variableColumns > 0) {
        variable = jet3 ? Jet3Offsets(page, row, maskSize) : Jet4Offsets(page, row, maskSize);
        if (!variable.problem.empty()) return variable.problem;
        for (size_t i = 0; i < variable.offsets.size(); ++i) {
            const uint32_t offset = variable.offsets[i];
            if (offset < countSize || offset > variable.dataEnd || (i > 0 && offset < variable.offsets[i - 1]))
                return "a row's variable column offsets lie outside its data";
        }
    }
    const std::vector<uint32_t>& offsets = variable.offsets;
    const uint32_t dataEnd = variable.dataEnd;
    const uint32_t variableCount = offsets.empty() ? 0 : uint32_t(offsets.size() - 1);
    if (variableCount > columns) return "a row has more variable columns than columns";

    // libmdb takes the fixed columns in order while the row has any left.
    const uint32_t fixedCount = columns - variableCount;
    uint32_t fixedFound = 0;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const ColumnLayout& c = table.columns[i];
        const bool present = c.fixed ? fixedFound < fixedCount : c.variableIndex < variableCount;
        // Every column's null bit is read, whether the row holds the column or not.
        if (maskStart + c.number / 8 >= pageSize || (present && c.number / 8 >= maskSize))
            return ColumnText(i) + "'s null bit lies outside the row";
        if (!present) continue;
        uint32_t start, size;
        if (c.fixed) {
            ++fixedFound;
            start = countSize + c.fixedOffset;
            size = c.size;
            if (start + size > dataEnd) return ColumnText(i) + " lies outside the row's data";
        } else {
            start = offsets[c.variableIndex];
            size = offsets[c.variableIndex + 1] - start;
        }
        const bool notNull = (uint8_t(page[maskStart + c.number / 8]) >> (c.number % 8)) & 1;
        if (!notNull || c.type == kBool) continue;
        if (std::string problem = ValueProblem(file, c, page, row.start + start, size); !problem.empty())
            return ColumnText(i) + ": " + problem;
    }
    return {};
}

std::string RowsProblem(const PageFile& file, uint32_t definitionPage, const TableLayout& table) {
    const Layout& layout = LayoutOf(file.format);
    for (const uint32_t number : TablePages(file, definitionPage).pages) {
        const std::string page = file.read(number);
        // libmdb passes over the pages of other tables that the map may name.
        if (uint8_t(page[0]) != kDataPage || Le32(page, kOwnerOffset) != definitionPage) continue;
        const uint32_t rows = Le16(page, layout.rowCountOffset);
        for (uint32_t r = 0; r < rows; ++r) {
            const std::optional<RowExtent> row = FindRow(layout, page, r);
            if (!row || row->size == 0) continue;
            if (std::string problem = RowProblem(file, table, page, *row); !problem.empty())
                return "on page " + std::to_string(number) + ", row " + std::to_string(r) + ", " + problem;
        }
    }
    return {};
}

}  // namespace platform::jet
