#include "tests/support/jet_writer.h"

#include <QString>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/jet/header.h"
#include "tests/support/qt_test_env.h"

namespace testsupport {

namespace {

using platform::jet::Format;

// Where the two formats put what the writer writes.
struct Geometry {
    Format format;
    size_t pageSize;
    size_t rowCount;   // on a data page; one offset per row follows
    size_t countSize;  // bytes of a row's column count, variable column count and (Jet 3) offsets
    // In a table definition: the table's type, then its column counts (the most a row
    // has, the variable ones, all), the usage and free-space map rows, the entries.
    size_t tableType;
    size_t columnCounts;
    size_t maps;
    size_t columnEntries;
    size_t columnEntrySize;
    // In a column entry.
    size_t columnNumber;
    size_t variableIndex;
    size_t rowNumber;
    size_t sortOrder;
    size_t flags;
    size_t fixedOffset;
    size_t size;
};
constexpr Geometry kJet3{Format::Jet3, 2048, 8, 1, 20, 21, 35, 43, 18, 1, 3, 5, 9, 13, 14, 16};
constexpr Geometry kJet4{Format::Jet4, 4096, 12, 2, 40, 41, 55, 63, 25, 5, 7, 9, 11, 15, 21, 23};

const Geometry& GeometryOf(Format format) { return format == Format::Jet3 ? kJet3 : kJet4; }

constexpr uint32_t kDeletedFlag = 0x8000;
constexpr size_t kPasswordOffset = 0x42;
constexpr size_t kPasswordBytes = 40;
constexpr size_t kCreationDateOffset = 0x72;
constexpr uint32_t kMapPage = 1;
constexpr uint32_t kObjectsDefinitionPage = 2;
constexpr uint32_t kObjectsDataPage = 3;
constexpr double kCreated = 45292.5;  // the catalogue's dates

std::string Le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v) + Le16(v >> 16); }

void Put(std::string& page, size_t at, const std::string& bytes) { page.replace(at, bytes.size(), bytes); }

std::string Utf16(const std::string& utf8) {
    std::string bytes;
    for (char16_t unit : QString::fromUtf8(utf8).toStdU16String()) bytes += Le16(unit);
    return bytes;
}

// Jet 4 keeps texts in UTF-16; Jet 3 in the database's code page, here 1252, of
// which the writer takes the Latin-1 characters.
std::string TextBytes(const Geometry& g, const std::string& utf8) {
    if (g.format == Format::Jet4) return Utf16(utf8);
    const QString text = QString::fromUtf8(utf8);
    const QByteArray bytes = text.toLatin1();
    if (QString::fromLatin1(bytes) != text) throw std::invalid_argument("a Jet 3 text takes Latin-1 characters only");
    return bytes.toStdString();
}

// A name in a table definition: its length in bytes, then its text.
std::string NameBytes(const Geometry& g, const std::string& utf8) {
    const std::string text = TextBytes(g, utf8);
    return (g.format == Format::Jet4 ? Le16(uint32_t(text.size())) : std::string(1, char(text.size()))) + text;
}

struct Column {
    JetType type;
    uint8_t code;
    uint16_t size;  // of a fixed column; 0 for long values
    bool fixed;
};

Column Describe(const Geometry& g, JetType type) {
    switch (type) {
    case JetType::Text: return {type, 0x0A, uint16_t(g.format == Format::Jet4 ? 510 : 255), false};
    case JetType::Memo: return {type, 0x0C, 0, false};
    case JetType::Long: return {type, 0x04, 4, true};
    case JetType::Short: return {type, 0x03, 2, true};
    case JetType::Ole: return {type, 0x0B, 0, false};
    case JetType::DateTime: return {type, 0x08, 8, true};
    }
    throw std::logic_error("unknown column type");
}

// A long value stored inside the row: length with the "inline" flag, no page pointer.
std::string InlineLongValue(const std::string& bytes) {
    return Le32(uint32_t(bytes.size()) | 0x80000000u) + Le32(0) + Le32(0) + bytes;
}

std::string ValueBytes(const Geometry& g, JetType type, const std::string& value) {
    switch (type) {
    case JetType::Text: return TextBytes(g, value);
    case JetType::Memo: return InlineLongValue(TextBytes(g, value));
    case JetType::Ole: return InlineLongValue(value);
    case JetType::Long: return Le32(uint32_t(std::stoll(value)));
    case JetType::Short: return Le16(uint32_t(std::stoi(value)));
    case JetType::DateTime: {
        const double days = std::stod(value);
        std::string bytes(sizeof days, '\0');
        std::memcpy(bytes.data(), &days, sizeof days);
        return bytes;
    }
    }
    throw std::logic_error("unknown column type");
}

// A count in a row: of its columns, or of its variable columns.
std::string CountBytes(const Geometry& g, size_t count) {
    return g.format == Format::Jet4 ? Le16(uint32_t(count)) : std::string(1, char(count));
}

// Jet 3 keeps one byte of each variable column offset, from the last to the first
// after the end of the data, and says where each further 256 bytes begin in a jump
// table: its entry j is the first offset of 256 * (j + 1) or more. libmdb reads
// (row size - 1) / 256 entries, and passes over the last one when the data ends
// below the mark it would stand for, as when only the offsets, the table and the
// null mask take the row past 256 bytes. `trailer`: the bytes after the table.
std::string Jet3OffsetTable(const std::vector<uint32_t>& offsets, size_t trailer) {
    const size_t data = offsets.back();
    size_t entries = 0;
    while ((data + offsets.size() + entries + trailer - 1) / 256 != entries)
        entries = (data + offsets.size() + entries + trailer - 1) / 256;
    const size_t jumps = data / 256 < entries ? entries - 1 : entries;
    std::vector<uint8_t> table(entries, 0);
    // The entry passed over stays 0, the first column: a reader that took it would
    // put every offset 256 bytes further.
    for (size_t j = 0; j < jumps; ++j) {
        size_t first = 0;
        while (offsets[first] < 256 * (j + 1)) ++first;
        table[j] = uint8_t(first);
    }
    std::string bytes;
    for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) bytes += char(*it & 0xFF);
    for (auto it = table.rbegin(); it != table.rend(); ++it) bytes += char(*it);
    return bytes;
}

// Low to high: column count, fixed columns, variable columns, end of data,
// variable column offsets last to first (Jet 3: and the jump table), variable
// column count, null mask.
std::string RowBytes(const Geometry& g, const std::vector<JetColumn>& columns, const JetRow& row) {
    if (row.values.size() != columns.size()) throw std::invalid_argument("a row needs one value per column");
    std::string bytes = CountBytes(g, columns.size());
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column c = Describe(g, columns[i].type);
        if (!c.fixed) continue;
        bytes += row.values[i] ? ValueBytes(g, c.type, *row.values[i]) : std::string(c.size, '\0');
    }
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column c = Describe(g, columns[i].type);
        if (c.fixed) continue;
        offsets.push_back(uint32_t(bytes.size()));
        if (row.values[i]) bytes += ValueBytes(g, c.type, *row.values[i]);
    }
    std::string mask((columns.size() + 7) / 8, '\0');
    for (size_t i = 0; i < columns.size(); ++i)
        if (row.values[i]) mask[i / 8] = char(uint8_t(mask[i / 8]) | 1u << (i % 8));
    if (offsets.empty()) return bytes + mask;
    const size_t variable = offsets.size();
    offsets.push_back(uint32_t(bytes.size()));
    if (g.format == Format::Jet3) {
        bytes += Jet3OffsetTable(offsets, g.countSize + mask.size());
    } else {
        for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) bytes += Le16(*it);
    }
    return bytes + CountBytes(g, variable) + mask;
}

struct StoredRow {
    std::string bytes;
    bool deleted;
};

// A data page (also the page that holds the usage maps), rows packed from its end.
std::string DataPage(const Geometry& g, uint32_t owner, const std::vector<StoredRow>& rows) {
    std::string page(g.pageSize, '\0');
    page[0] = 0x01;
    page[1] = 0x01;
    Put(page, 4, Le32(owner));
    Put(page, g.rowCount, Le16(uint32_t(rows.size())));
    const size_t offsets = g.rowCount + 2;
    size_t end = g.pageSize;
    for (size_t i = 0; i < rows.size(); ++i) {
        end -= rows[i].bytes.size();
        Put(page, end, rows[i].bytes);
        Put(page, offsets + 2 * i, Le16(uint32_t(end) | (rows[i].deleted ? kDeletedFlag : 0)));
    }
    if (end < offsets + 2 * rows.size()) throw std::length_error("rows overflow the page");
    Put(page, 2, Le16(uint32_t(end - offsets - 2 * rows.size())));
    return page;
}

std::vector<std::string> DataPages(const Geometry& g, uint32_t owner, const std::vector<JetColumn>& columns,
                                   const std::vector<JetRow>& rows) {
    std::vector<std::string> pages;
    std::vector<StoredRow> onPage;
    const size_t empty = g.rowCount + 2;
    size_t used = empty;
    for (const JetRow& row : rows) {
        StoredRow stored{RowBytes(g, columns, row), row.deleted};
        if (used + 2 + stored.bytes.size() > g.pageSize) {
            pages.push_back(DataPage(g, owner, onPage));
            onPage.clear();
            used = empty;
        }
        used += 2 + stored.bytes.size();
        onPage.push_back(std::move(stored));
    }
    pages.push_back(DataPage(g, owner, onPage));
    return pages;
}

// The header, an entry per column, then the names.
std::string DefinitionPage(const Geometry& g, const JetTable& table, bool system, uint32_t usageMap,
                           uint32_t freeMap) {
    std::string page(g.pageSize, '\0');
    page[0] = 0x02;
    page[1] = 0x01;
    uint32_t variable = 0, fixedOffset = 0;
    std::string entries, names;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const Column c = Describe(g, table.columns[i].type);
        std::string e(g.columnEntrySize, '\0');
        e[0] = char(c.code);
        e[g.columnNumber] = char(i);
        Put(e, g.variableIndex, Le16(c.fixed ? 0 : variable));
        Put(e, g.rowNumber, Le16(uint32_t(i)));
        if (c.type == JetType::Text || c.type == JetType::Memo) Put(e, g.sortOrder, Le16(0x409));  // general
        e[g.flags] = char(c.fixed ? 0x03 : 0x02);
        Put(e, g.fixedOffset, Le16(c.fixed ? fixedOffset : 0));
        Put(e, g.size, Le16(c.size));
        if (c.fixed) {
            fixedOffset += c.size;
        } else {
            ++variable;
        }
        entries += e;
        names += NameBytes(g, table.columns[i].name);
    }
    Put(page, 12, Le32(uint32_t(table.rows.size())));
    page[g.tableType] = char(system ? 0x53 : 0x4E);
    Put(page, g.columnCounts, Le16(uint32_t(table.columns.size())) + Le16(variable) +
                                  Le16(uint32_t(table.columns.size())));
    Put(page, g.maps, Le32(usageMap) + Le32(freeMap));
    Put(page, g.columnEntries, entries + names);
    const uint32_t end = uint32_t(g.columnEntries + entries.size() + names.size());
    Put(page, 8, Le32(end - 8));
    if (g.format == Format::Jet4) {
        Put(page, 2, Le16(uint32_t(g.pageSize) - end - 8));
    } else {
        Put(page, 2, "VC");
    }
    return page;
}

// Damage to row 0 of a table's first data page; `chain` is the page and row that a
// LongValueCircle value continues on.
void DamageFirstRow(const Geometry& g, std::string& page, const std::vector<JetColumn>& columns, JetDamage damage,
                    uint32_t chain) {
    const size_t start = uint8_t(page[g.rowCount + 2]) | size_t(uint8_t(page[g.rowCount + 3])) << 8;
    const size_t end = g.pageSize;  // row 0 lies at the end of the page
    const size_t maskStart = end - (columns.size() + 7) / 8;
    const size_t width = g.countSize;  // of the counts, and of the offsets
    // The offsets lie from high to low right below the variable column count; in
    // Jet 3 only in a row shorter than 256 bytes, as a longer one has a jump table
    // there and keeps only the low byte of each offset.
    const auto offset = [&](size_t i) {
        if (g.format == Format::Jet3 && end - start > 256)
            throw std::invalid_argument("the offsets of a Jet 3 row of 256 bytes or more are not damaged");
        return maskStart - width * (i + 2);
    };
    const auto put = [&](size_t at, uint32_t value) { Put(page, at, Le16(value).substr(0, width)); };
    const auto offsetAt = [&](size_t i) {
        return uint8_t(page[offset(i)]) | (width == 2 ? size_t(uint8_t(page[offset(i) + 1])) << 8 : 0);
    };
    switch (damage) {
    case JetDamage::RowColumnCountTooLarge: put(start, 0xFFFF); break;
    case JetDamage::VariableCountTooLarge: put(maskStart - width, 200); break;
    case JetDamage::VariableOffsetPastData: put(offset(0), 0x0FFF); break;
    case JetDamage::ShortLongValue: put(offset(1), uint32_t(offsetAt(0) + 5)); break;
    case JetDamage::LongValueCircle: {
        // Length 100 with no flags: the value lies on other pages, from `chain` on.
        const size_t value = start + offsetAt(0);
        Put(page, value, Le32(100) + Le32(chain));
        break;
    }
    default: break;
    }
}

// Type 0: a bitmap from page 0 with the table's pages set.
std::string UsageMap(const std::vector<uint32_t>& pages, uint32_t pageCount) {
    std::string bits((pageCount + 7) / 8, '\0');
    for (uint32_t p : pages) bits[p / 8] = char(uint8_t(bits[p / 8]) | 1u << (p % 8));
    return std::string(1, '\0') + Le32(0) + bits;
}

void PutPassword(std::string& plainFirstPage, const std::string& password) {
    const std::string text = Utf16(password);
    if (text.size() > kPasswordBytes) throw std::invalid_argument("a Jet password has at most 20 characters");
    const std::array<uint8_t, 4> mask = platform::jet::CreationDateMask(plainFirstPage);
    for (size_t i = 0; i < kPasswordBytes; ++i) {
        const uint8_t b = i < text.size() ? uint8_t(text[i]) : 0;
        plainFirstPage[kPasswordOffset + i] = char(b ^ mask[i % 4]);
    }
}

std::string FirstPage(const Geometry& g, const std::string& password, double creationDate) {
    std::string page(g.pageSize, '\0');
    page[1] = 0x01;
    Put(page, 4, std::string("Standard Jet DB\0", 16));
    Put(page, 0x14, Le32(g.format == Format::Jet4 ? 1 : 0));
    Put(page, 0x3C, Le16(1252));
    std::memcpy(page.data() + kCreationDateOffset, &creationDate, sizeof creationDate);
    if (g.format == Format::Jet4) {
        PutPassword(page, password);
    } else if (!password.empty()) {
        throw std::invalid_argument("Jet 3 files are written without a password");
    }
    platform::jet::ApplyHeaderKeystream(page, g.format);
    return page;
}

const std::vector<JetColumn>& ObjectColumns() {
    static const std::vector<JetColumn> columns{{"Id", JetType::Long},
                                                {"Name", JetType::Text},
                                                {"Type", JetType::Short},
                                                {"Flags", JetType::Long},
                                                {"LvProp", JetType::Ole},
                                                {"DateCreate", JetType::DateTime}};
    return columns;
}

}  // namespace

std::string JetDatabaseBytes(const std::string& password, const std::vector<JetTable>& tables,
                             const JetOptions& options) {
    const Geometry& g = GeometryOf(options.format);
    if (options.damage != JetDamage::None && options.damage != JetDamage::ObjectsEmptyUsageMap && tables.empty())
        throw std::invalid_argument("this damage needs a table");

    // Page numbers first: MSysObjects on pages 2 and 3, then each table's
    // definition followed by its data pages.
    std::vector<uint32_t> definitionPages;
    std::vector<std::vector<std::string>> tableData;
    uint32_t next = kObjectsDataPage + 1;
    for (const JetTable& t : tables) {
        definitionPages.push_back(next);
        tableData.push_back(DataPages(g, next, t.columns, t.rows));
        next += 1 + uint32_t(tableData.back().size());
    }
    const uint32_t pageCount = next;

    JetTable objects{"MSysObjects", ObjectColumns(), {}};
    objects.rows.push_back(
        {{"2", "MSysObjects", "1", std::to_string(int32_t(0x80000002)), std::nullopt, std::to_string(kCreated)}});
    for (size_t i = 0; i < tables.size(); ++i) {
        uint32_t page = definitionPages[i];
        if (i == 0 && options.damage == JetDamage::CatalogPointsAtDataPage) ++page;
        const bool nan = i == 0 && options.damage == JetDamage::ObjectsNaNDate;
        objects.rows.push_back(
            {{std::to_string(page), tables[i].name, "1", "0", std::nullopt, nan ? "nan" : std::to_string(kCreated)}});
    }
    std::vector<std::string> objectData = DataPages(g, kObjectsDefinitionPage, objects.columns, objects.rows);
    if (objectData.size() != 1) throw std::length_error("too many tables for one MSysObjects page");
    if (options.damage == JetDamage::ObjectsVariableOffsetPastData)
        DamageFirstRow(g, objectData[0], objects.columns, JetDamage::VariableOffsetPastData, 0);

    // The map page holds each table's usage map and free-space map, in that order.
    std::vector<StoredRow> maps{{UsageMap({kObjectsDataPage}, pageCount), false},
                                {UsageMap({}, pageCount), false}};
    if (options.damage == JetDamage::ObjectsEmptyUsageMap) maps[0].bytes.clear();
    for (size_t i = 0; i < tables.size(); ++i) {
        std::vector<uint32_t> pages;
        for (uint32_t p = 0; p < tableData[i].size(); ++p) pages.push_back(definitionPages[i] + 1 + p);
        std::string usage = UsageMap(pages, pageCount);
        if (i == 0) {
            switch (options.damage) {
            case JetDamage::EmptyUsageMap: usage.clear(); break;
            case JetDamage::ShortUsageMap: usage = std::string(3, '\0'); break;
            case JetDamage::MapPageOutsideFile: usage = "\x01" + Le32(pageCount + 7); break;
            case JetDamage::UnknownMapType: usage[0] = 0x02; break;
            default: break;
            }
        }
        maps.push_back({usage, false});
        maps.push_back({UsageMap({}, pageCount), false});
    }

    if (options.damage == JetDamage::LongValueCircle) {
        // A row on the map page that names itself as the next part of the value.
        const uint32_t self = kMapPage << 8 | uint32_t(maps.size());
        maps.push_back({Le32(self), false});
        DamageFirstRow(g, tableData[0][0], tables[0].columns, options.damage, self);
    } else if (!tables.empty()) {
        DamageFirstRow(g, tableData[0][0], tables[0].columns, options.damage, 0);
    }

    std::string objectsDefinition = DefinitionPage(g, objects, true, kMapPage << 8 | 0, kMapPage << 8 | 1);
    if (options.damage == JetDamage::ObjectsFixedColumnAsVariable) objectsDefinition[g.columnEntries + g.flags] = 0x10;
    if (options.damage == JetDamage::ObjectsTextColumnAsGuid)
        objectsDefinition[g.columnEntries + g.columnEntrySize] = 0x0F;

    std::string file = FirstPage(g, password, options.creationDate);
    file += DataPage(g, 0, maps);
    file += objectsDefinition;
    file += objectData[0];
    for (size_t i = 0; i < tables.size(); ++i) {
        uint32_t usageRow = kMapPage << 8 | uint32_t(2 + 2 * i);
        if (i == 0 && options.damage == JetDamage::UsageMapRowOutsideFile) usageRow = (pageCount + 3) << 8;
        std::string definition =
            DefinitionPage(g, tables[i], false, usageRow, kMapPage << 8 | uint32_t(3 + 2 * i));
        if (i == 0 && options.damage == JetDamage::UnknownColumnType) definition[g.columnEntries] = 0x0D;
        file += definition;
        for (const std::string& page : tableData[i]) file += page;
    }
    return file;
}

void WriteJetDatabase(const std::filesystem::path& path, const std::string& password,
                      const std::vector<JetTable>& tables, const JetOptions& options) {
    const std::string bytes = JetDatabaseBytes(password, tables, options);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

void WriteJetPassword(std::string& firstPage, const std::string& password) {
    platform::jet::ApplyHeaderKeystream(firstPage, Format::Jet4);
    PutPassword(firstPage, password);
    platform::jet::ApplyHeaderKeystream(firstPage, Format::Jet4);
}

std::filesystem::path AccessMadeFiles() {
    const std::filesystem::path shared = SharedDir();
    if (shared.empty() || !std::filesystem::is_directory(shared / "fixtures/jet")) return {};
    return shared / "fixtures/jet";
}

JetTable SettingsTable(std::vector<JetRow> rows) {
    return {"缺省值设定表", {{"类别", JetType::Text}, {"默认值", JetType::Text}}, std::move(rows)};
}

}  // namespace testsupport
