#pragma once
// Writes small Jet 4 (or Jet 3) database files for tests: a header with or without a database
// password, MSysObjects, and tables of text, memo and number columns with NULLs and
// deleted rows. Enough for libmdb and for the product database query; Access itself
// would not open them (no indexes, no system tables but MSysObjects). Can also write
// the kinds of damage the query must refuse.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/jet/header.h"

namespace testsupport {

enum class JetType {
    Text,   // up to 255 characters
    Memo,   // long text, kept inside the row
    Long,   // 32-bit integer, its value written as decimal text
    Short,  // 16-bit integer, likewise
    Ole,    // long binary, kept inside the row
    DateTime,  // days since 1899-12-30 as a double, its value written as decimal text ("nan" too)
};

struct JetColumn {
    std::string name;  // UTF-8
    JetType type = JetType::Text;
};

struct JetRow {
    std::vector<std::optional<std::string>> values;  // one per column; nullopt is NULL
    bool deleted = false;                             // stored, but flagged deleted
};

struct JetTable {
    std::string name;
    std::vector<JetColumn> columns;
    std::vector<JetRow> rows;
};

// Damage found in broken files; it concerns the first table given, or MSysObjects
// where the name says so.
enum class JetDamage {
    None,
    EmptyUsageMap,             // the table's page usage map row holds no byte
    ShortUsageMap,             // ... holds 3 bytes, too few for its first page
    UsageMapRowOutsideFile,    // the table definition points at a page past the end
    MapPageOutsideFile,        // the map refers to a bitmap page past the end
    UnknownMapType,            // the map's type byte is neither 0 nor 1
    ObjectsEmptyUsageMap,      // MSysObjects' usage map row holds no byte
    CatalogPointsAtDataPage,   // MSysObjects gives a data page as the table's definition
    // Column descriptors and rows that the page checks let pass:
    ObjectsFixedColumnAsVariable,  // MSysObjects' Id (a 4-byte integer) is flagged as of variable size
    ObjectsTextColumnAsGuid,       // MSysObjects' Name has the type of a 16-byte GUID
    ObjectsNaNDate,                // MSysObjects' DateCreate of the table's entry is not a number
    ObjectsVariableOffsetPastData, // MSysObjects' first row has its first variable column start past its data
    UnknownColumnType,             // the table's first column has the type 0x0D, not a Jet 4 type
    RowColumnCountTooLarge,        // the table's first row claims 65535 columns
    VariableCountTooLarge,         // ... claims 200 variable columns
    VariableOffsetPastData,        // ... has its first variable column start past its data
    ShortLongValue,                // ... keeps 5 bytes of its first variable value (a memo or OLE value)
    LongValueCircle,               // ... has a first variable value (a memo) on pages that run in a circle
};
inline constexpr JetDamage kLastJetDamage = JetDamage::LongValueCircle;

struct JetOptions {
    double creationDate = 45292.5;  // days since 1899-12-30: 2024-01-01 noon
    JetDamage damage = JetDamage::None;
    // Jet 3 files take no password, texts of Latin-1 characters only, and the
    // damages to a row only where that row is shorter than 256 bytes.
    platform::jet::Format format = platform::jet::Format::Jet4;
};

// The file's bytes. An empty password writes a database without one; a password
// has at most 20 characters.
std::string JetDatabaseBytes(const std::string& password, const std::vector<JetTable>& tables,
                             const JetOptions& options = {});

void WriteJetDatabase(const std::filesystem::path& path, const std::string& password,
                      const std::vector<JetTable>& tables, const JetOptions& options = {});

// Stores `password` in a coded first page (as it is in the file), the way Access does.
void WriteJetPassword(std::string& firstPage, const std::string& password);

// The folder of database files that Access made (../shared/fixtures/jet), or
// empty when it is not there.
std::filesystem::path AccessMadeFiles();

#define SKIP_WITHOUT_ACCESS_MADE_FILES()     \
    if (testsupport::AccessMadeFiles().empty()) \
    GTEST_SKIP() << "no fixtures/jet in the shared folder: no Access-made files at hand"

// The product's settings table 缺省值设定表 (类别 text, 默认值 text) with these rows.
JetTable SettingsTable(std::vector<JetRow> rows);

}  // namespace testsupport
