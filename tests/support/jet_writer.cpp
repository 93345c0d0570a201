#include "tests/support/jet_writer.h"

#include <QString>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/jet_header.h"
#include "tests/support/qt_test_env.h"

namespace testsupport {

namespace {

using platform::jet::Format;

constexpr size_t kPageSize = 4096;
constexpr size_t kRowOffsets = 14;  // data pages: row count at 12, then one offset per row
constexpr uint32_t kDeletedFlag = 0x8000;
constexpr size_t kPasswordOffset = 0x42;
constexpr size_t kPasswordBytes = 40;
constexpr size_t kCreationDateOffset = 0x72;
constexpr uint32_t kMapPage = 1;
constexpr uint32_t kObjectsDefinitionPage = 2;
constexpr uint32_t kObjectsDataPage = 3;
constexpr double kCreated = 45292.5;  // the catalogue's dates
constexpr size_t kColumnEntries = 63;  // in a table definition; 25 bytes each
constexpr size_t kColumnEntrySize = 25;

std::string Le16(uint32_t v) { return {char(v), char(v >> 8)}; }
std::string Le32(uint32_t v) { return Le16(v) + Le16(v >> 16); }

void Put(std::string& page, size_t at, const std::string& bytes) { page.replace(at, bytes.size(), bytes); }

std::string Utf16(const std::string& utf8) {
    std::string bytes;
    for (char16_t unit : QString::fromUtf8(utf8).toStdU16String()) bytes += Le16(unit);
    return bytes;
}

struct Column {
    JetType type;
    uint8_t code;
    uint16_t size;  // of a fixed column; 0 for long values
    bool fixed;
};

Column Describe(JetType type) {
    switch (type) {
    case JetType::Text: return {type, 0x0A, 510, false};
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

std::string ValueBytes(JetType type, const std::string& value) {
    switch (type) {
    case JetType::Text: return Utf16(value);
    case JetType::Memo: return InlineLongValue(Utf16(value));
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

// Low to high: column count, fixed columns, variable columns, end of data,
// variable column offsets last to first, variable column count, null mask.
std::string RowBytes(const std::vector<JetColumn>& columns, const JetRow& row) {
    if (row.values.size() != columns.size()) throw std::invalid_argument("a row needs one value per column");
    std::string bytes = Le16(uint32_t(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column c = Describe(columns[i].type);
        if (!c.fixed) continue;
        bytes += row.values[i] ? ValueBytes(c.type, *row.values[i]) : std::string(c.size, '\0');
    }
    std::vector<uint32_t> offsets;
    for (size_t i = 0; i < columns.size(); ++i) {
        const Column c = Describe(columns[i].type);
        if (c.fixed) continue;
        offsets.push_back(uint32_t(bytes.size()));
        if (row.values[i]) bytes += ValueBytes(c.type, *row.values[i]);
    }
    if (!offsets.empty()) {
        bytes += Le16(uint32_t(bytes.size()));
        for (auto it = offsets.rbegin(); it != offsets.rend(); ++it) bytes += Le16(*it);
        bytes += Le16(uint32_t(offsets.size()));
    }
    std::string mask((columns.size() + 7) / 8, '\0');
    for (size_t i = 0; i < columns.size(); ++i)
        if (row.values[i]) mask[i / 8] = char(uint8_t(mask[i / 8]) | 1u << (i % 8));
    return bytes + mask;
}

struct StoredRow {
    std::string bytes;
    bool deleted;
};

// A data page (also the page that holds the usage maps), rows packed from its end.
std::string DataPage(uint32_t owner, const std::vector<StoredRow>& rows) {
    std::string page(kPageSize, '\0');
    page[0] = 0x01;
    page[1] = 0x01;
    Put(page, 4, Le32(owner));
    Put(page, 12, Le16(uint32_t(rows.size())));
    size_t end = kPageSize;
    for (size_t i = 0; i < rows.size(); ++i) {
        end -= rows[i].bytes.size();
        Put(page, end, rows[i].bytes);
        Put(page, kRowOffsets + 2 * i, Le16(uint32_t(end) | (rows[i].deleted ? kDeletedFlag : 0)));
    }
    if (end < kRowOffsets + 2 * rows.size()) throw std::length_error("rows overflow the page");
    Put(page, 2, Le16(uint32_t(end - kRowOffsets - 2 * rows.size())));
    return page;
}

std::vector<std::string> DataPages(uint32_t owner, const std::vector<JetColumn>& columns,
                                   const std::vector<JetRow>& rows) {
    std::vector<std::string> pages;
    std::vector<StoredRow> onPage;
    size_t used = kRowOffsets;
    for (const JetRow& row : rows) {
        StoredRow stored{RowBytes(columns, row), row.deleted};
        if (used + 2 + stored.bytes.size() > kPageSize) {
            pages.push_back(DataPage(owner, onPage));
            onPage.clear();
            used = kRowOffsets;
        }
        used += 2 + stored.bytes.size();
        onPage.push_back(std::move(stored));
    }
    pages.push_back(DataPage(owner, onPage));
    return pages;
}

// 63 bytes of header, 25 per column, then the names as length and UTF-16LE.
std::string DefinitionPage(const JetTable& table, bool system, uint32_t usageMap, uint32_t freeMap) {
    std::string page(kPageSize, '\0');
    page[0] = 0x02;
    page[1] = 0x01;
    uint32_t variable = 0, fixedOffset = 0;
    std::string entries, names;
    for (size_t i = 0; i < table.columns.size(); ++i) {
        const Column c = Describe(table.columns[i].type);
        std::string e(25, '\0');
        e[0] = char(c.code);
        Put(e, 5, Le16(uint32_t(i)));
        Put(e, 7, Le16(c.fixed ? 0 : variable));
        Put(e, 9, Le16(uint32_t(i)));
        if (c.type == JetType::Text || c.type == JetType::Memo) Put(e, 11, Le16(0x409));  // general sort order
        e[15] = char(c.fixed ? 0x03 : 0x02);
        Put(e, 21, Le16(c.fixed ? fixedOffset : 0));
        Put(e, 23, Le16(c.size));
        if (c.fixed) {
            fixedOffset += c.size;
        } else {
            ++variable;
        }
        entries += e;
        const std::string name = Utf16(table.columns[i].name);
        names += Le16(uint32_t(name.size())) + name;
    }
    Put(page, 12, Le32(uint32_t(table.rows.size())));
    page[40] = char(system ? 0x53 : 0x4E);
    Put(page, 41, Le16(uint32_t(table.columns.size())));
    Put(page, 43, Le16(variable));
    Put(page, 45, Le16(uint32_t(table.columns.size())));
    Put(page, 55, Le32(usageMap));
    Put(page, 59, Le32(freeMap));
    Put(page, 63, entries + names);
    const uint32_t end = 63 + uint32_t(entries.size() + names.size());
    Put(page, 8, Le32(end - 8));
    Put(page, 2, Le16(uint32_t(kPageSize) - end - 8));
    return page;
}

// Damage to row 0 of a table's first data page; `chain` is the page and row that a
// LongValueCircle value continues on.
void DamageFirstRow(std::string& page, const std::vector<JetColumn>& columns, JetDamage damage, uint32_t chain) {
    const size_t start = uint8_t(page[kRowOffsets]) | size_t(uint8_t(page[kRowOffsets + 1])) << 8;
    const size_t end = kPageSize;  // row 0 lies at the end of the page
    const size_t maskStart = end - (columns.size() + 7) / 8;
    const size_t firstOffset = maskStart - 4;  // the offsets lie from high to low before the count
    auto offsetAt = [&](size_t at) { return uint8_t(page[at]) | size_t(uint8_t(page[at + 1])) << 8; };
    switch (damage) {
    case JetDamage::RowColumnCountTooLarge: Put(page, start, Le16(0xFFFF)); break;
    case JetDamage::VariableCountTooLarge: Put(page, maskStart - 2, Le16(200)); break;
    case JetDamage::VariableOffsetPastData: Put(page, firstOffset, Le16(0x0FFF)); break;
    case JetDamage::ShortLongValue: Put(page, firstOffset - 2, Le16(uint32_t(offsetAt(firstOffset) + 5))); break;
    case JetDamage::LongValueCircle: {
        // Length 100 with no flags: the value lies on other pages, from `chain` on.
        const size_t value = start + offsetAt(firstOffset);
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

std::string FirstPage(const std::string& password, double creationDate) {
    std::string page(kPageSize, '\0');
    page[1] = 0x01;
    Put(page, 4, std::string("Standard Jet DB\0", 16));
    Put(page, 0x14, Le32(1));
    Put(page, 0x3C, Le16(1252));
    std::memcpy(page.data() + kCreationDateOffset, &creationDate, sizeof creationDate);
    PutPassword(page, password);
    platform::jet::ApplyHeaderKeystream(page, Format::Jet4);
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
    if (options.damage != JetDamage::None && options.damage != JetDamage::ObjectsEmptyUsageMap && tables.empty())
        throw std::invalid_argument("this damage needs a table");

    // Page numbers first: MSysObjects on pages 2 and 3, then each table's
    // definition followed by its data pages.
    std::vector<uint32_t> definitionPages;
    std::vector<std::vector<std::string>> tableData;
    uint32_t next = kObjectsDataPage + 1;
    for (const JetTable& t : tables) {
        definitionPages.push_back(next);
        tableData.push_back(DataPages(next, t.columns, t.rows));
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
    const std::vector<std::string> objectData = DataPages(kObjectsDefinitionPage, objects.columns, objects.rows);
    if (objectData.size() != 1) throw std::length_error("too many tables for one MSysObjects page");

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
        DamageFirstRow(tableData[0][0], tables[0].columns, options.damage, self);
    } else if (!tables.empty()) {
        DamageFirstRow(tableData[0][0], tables[0].columns, options.damage, 0);
    }

    std::string objectsDefinition = DefinitionPage(objects, true, kMapPage << 8 | 0, kMapPage << 8 | 1);
    if (options.damage == JetDamage::ObjectsFixedColumnAsVariable) objectsDefinition[kColumnEntries + 15] = 0x10;
    if (options.damage == JetDamage::ObjectsTextColumnAsGuid)
        objectsDefinition[kColumnEntries + kColumnEntrySize] = 0x0F;

    std::string file = FirstPage(password, options.creationDate);
    file += DataPage(0, maps);
    file += objectsDefinition;
    file += objectData[0];
    for (size_t i = 0; i < tables.size(); ++i) {
        uint32_t usageRow = kMapPage << 8 | uint32_t(2 + 2 * i);
        if (i == 0 && options.damage == JetDamage::UsageMapRowOutsideFile) usageRow = (pageCount + 3) << 8;
        std::string definition = DefinitionPage(tables[i], false, usageRow, kMapPage << 8 | uint32_t(3 + 2 * i));
        if (i == 0 && options.damage == JetDamage::UnknownColumnType) definition[kColumnEntries] = 0x0D;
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
