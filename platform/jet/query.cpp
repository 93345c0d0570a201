#include "platform/jet/query.h"

// Debian's mdbtools.h includes glib inside its extern "C" block, which C++ glib
// headers refuse; with glib already included that include does nothing.
#include <glib.h>
#include <mdbtools.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <system_error>
#include <vector>

#include "platform/errors.h"
#include "platform/jet/connection.h"
#include "platform/jet/header.h"
#include "platform/jet/pages.h"
#include "platform/jet/rows.h"
#include "platform/jet/sql.h"

namespace platform::jet {

namespace {

constexpr uint32_t kObjectsTablePage = 2;  // MSysObjects, the list of a database's tables
constexpr const char* kObjectsTable = "MSysObjects";
constexpr int kDeletedRow = 0x8000;

Error ProviderError(const std::string& message) { return Error("EOleException", message); }

Error Unrecognized(const std::string& path) { return ProviderError("Unrecognized database format '" + path + "'."); }

Error Damaged(const std::string& path, const std::string& table, const std::string& problem) {
    return ProviderError("The database '" + path + "' is damaged: in table '" + table + "', " + problem + ".");
}

// The file, opened for the checks made before libmdb sees it.
class DatabaseFile {
public:
    explicit DatabaseFile(const std::string& path) : path_(path) {
        struct stat st {};
        // A NUL would cut the name short, to some other file's name.
        if (path.find('\0') != std::string::npos) throw ProviderError("Could not find file '" + path + "'.");
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) throw ProviderError("Could not find file '" + path + "'.");
            throw CannotOpen(errno);
        }
        // Checked before open(), which would wait forever on a named pipe.
        if (!S_ISREG(st.st_mode)) throw CannotOpen(S_ISDIR(st.st_mode) ? EISDIR : EINVAL);
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) throw CannotOpen(errno);
        if (::fstat(fd_, &st) != 0) throw CannotOpen(errno);
        size_ = uint64_t(st.st_size);
    }
    ~DatabaseFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    DatabaseFile(const DatabaseFile&) = delete;
    DatabaseFile& operator=(const DatabaseFile&) = delete;

    uint64_t Size() const { return size_; }

    // Up to `size` bytes from `offset`; fewer at the end of the file.
    std::string Read(uint64_t offset, size_t size) const {
        std::string bytes(size, '\0');
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, bytes.data() + done, size - done, off_t(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) throw CannotOpen(errno);
            if (n == 0) break;
            done += size_t(n);
        }
        bytes.resize(done);
        return bytes;
    }

private:
    Error CannotOpen(int error) const {
        return ProviderError("Cannot open the database file '" + path_ + "': " +
                             std::generic_category().message(error) + ".");
    }

    std::string path_;
    int fd_ = -1;
    uint64_t size_ = 0;
};

struct MdbCloser {
    void operator()(MdbHandle* mdb) const { mdb_close(mdb); }
};
struct TableFreer {
    void operator()(MdbTableDef* table) const { mdb_free_tabledef(table); }
};

// One table read row by row through libmdb, every column bound as text.
class TableScan {
public:
    TableScan(MdbHandle* mdb, const std::string& name, uint32_t definitionPage) : mdb_(mdb) {
        entry_.mdb = mdb;
        entry_.object_type = MDB_TABLE;
        entry_.table_pg = definitionPage;
        std::snprintf(entry_.object_name, sizeof entry_.object_name, "%s", name.c_str());
        table_.reset(mdb_read_table(&entry_));
        if (!table_ || (table_->num_cols > 0 && !mdb_read_columns(table_.get()))) {
            table_.reset();
            return;
        }
        const unsigned count = table_->num_cols;
        buffers_.assign(count, std::vector<char>(mdb->bind_size));
        lengths_.assign(count, 0);
        fields_.resize(count);
        for (unsigned i = 0; i < count; ++i) mdb_bind_column(table_.get(), int(i + 1), buffers_[i].data(), &lengths_[i]);
        mdb_rewind_table(table_.get());
    }

    bool Readable() const { return table_ != nullptr; }

    std::vector<std::string> ColumnNames() const {
        std::vector<std::string> names;
        for (unsigned i = 0; i < table_->num_cols; ++i) names.emplace_back(Column(i)->name);
        return names;
    }

    std::optional<size_t> ColumnIndex(const std::string& name) const {
        for (unsigned i = 0; i < table_->num_cols; ++i)
            if (SameText(Column(i)->name, name)) return i;
        return std::nullopt;
    }

    int ColumnType(size_t i) const { return Column(i)->col_type; }

    // The columns as libmdb will crack rows by them.
    TableLayout Layout() const {
        TableLayout layout{{}, table_->num_var_cols};
        for (unsigned i = 0; i < table_->num_cols; ++i) {
            const MdbColumn* c = Column(i);
            layout.columns.push_back({c->col_type, c->is_fixed != 0, uint32_t(c->col_num), c->var_col_num,
                                      uint32_t(c->fixed_offset), uint32_t(c->col_size), c->col_prec, c->col_scale});
        }
        return layout;
    }

    // Moves to the next row that is not deleted; false after the last one.
    bool Next() {
        while (mdb_fetch_row(table_.get())) {
            // libmdb 1.0.0 tests the wrong flag and hands out deleted rows; its row
            // number has already moved past the row just read.
            int start = 0;
            size_t size = 0;
            if (mdb_find_row(mdb_, int(table_->cur_row) - 1, &start, &size) != 0) continue;
            if (start & kDeletedRow) continue;
            // The bound value of a NULL and of an empty text are alike; the row's
            // null mask tells them apart.
            mdb_crack_row(table_.get(), int(start & kRowOffsetMask), size, fields_.data());
            return true;
        }
        return false;
    }

    std::optional<std::string> Value(size_t i) const {
        // A yes/no column keeps its value in the null mask and is never NULL.
        if (Column(i)->col_type != MDB_BOOL && fields_[i].is_null) return std::nullopt;
        return std::string(buffers_[i].data(), size_t(lengths_[i]));
    }

    std::vector<std::optional<std::string>> Row() const {
        std::vector<std::optional<std::string>> values;
        for (unsigned i = 0; i < table_->num_cols; ++i) values.push_back(Value(i));
        return values;
    }

private:
    MdbColumn* Column(size_t i) const { return static_cast<MdbColumn*>(g_ptr_array_index(table_->columns, i)); }

    MdbHandle* mdb_;
    MdbCatalogEntry entry_{};
    std::unique_ptr<MdbTableDef, TableFreer> table_;
    std::vector<std::vector<char>> buffers_;
    std::vector<int> lengths_;
    std::vector<MdbField> fields_;
};

// A table that libmdb can read to its end: its definition, its columns and every
// row are checked before libmdb cracks a row of it.
std::unique_ptr<TableScan> OpenTable(MdbHandle* mdb, const std::string& path, const PageFile& pages,
                                     const std::string& name, uint32_t definitionPage) {
    if (std::string problem = TableDefinitionProblem(pages, definitionPage); !problem.empty())
        throw Damaged(path, name, problem);
    auto table = std::make_unique<TableScan>(mdb, name, definitionPage);
    if (!table->Readable()) throw Damaged(path, name, "its definition cannot be read");
    const TableLayout layout = table->Layout();
    if (std::string problem = ColumnsProblem(layout); !problem.empty()) throw Damaged(path, name, problem);
    if (std::string problem = RowsProblem(pages, definitionPage, layout); !problem.empty())
        throw Damaged(path, name, problem);
    return table;
}

// The definition page of a table, looked up in MSysObjects by name as Jet does,
// without regard to case.
std::optional<uint32_t> FindTable(MdbHandle* mdb, const std::string& path, const PageFile& pages,
                                  const std::string& name) {
    const std::unique_ptr<TableScan> objects = OpenTable(mdb, path, pages, kObjectsTable, kObjectsTablePage);
    const std::optional<size_t> id = objects->ColumnIndex("Id"), objectName = objects->ColumnIndex("Name"),
                                type = objects->ColumnIndex("Type");
    if (!id || !objectName || !type) throw Damaged(path, kObjectsTable, "a column is missing");
    while (objects->Next()) {
        const std::optional<std::string> idValue = objects->Value(*id), nameValue = objects->Value(*objectName),
                                         typeValue = objects->Value(*type);
        if (!idValue || !nameValue || !typeValue) continue;
        if ((std::atoi(typeValue->c_str()) & 0x7F) != MDB_TABLE || !SameText(*nameValue, name)) continue;
        return uint32_t(std::strtoll(idValue->c_str(), nullptr, 10) & 0x00FFFFFF);
    }
    return std::nullopt;
}

// The format and password checks, in the order the Jet engine makes them.
Header CheckHeader(const DatabaseFile& file, const std::string& path, const std::string& password) {
    const std::optional<Header> header = ReadHeader(file.Read(0, LayoutOf(Format::Jet4).pageSize));
    if (!header) throw Unrecognized(path);
    const uint32_t pageSize = LayoutOf(header->format).pageSize;
    if (file.Size() % pageSize != 0 || file.Size() / pageSize <= kObjectsTablePage)
        throw ProviderError("The database '" + path + "' is damaged: the file ends inside a page or before its tables.");
    if (!PasswordAccepted(*header, password)) {
        if (header->format == Format::Jet3)
            throw ProviderError("Cannot open the database '" + path +
                                "': databases of the Jet 3 format with a password are not supported.");
        throw ProviderError("Not a valid password.");
    }
    return *header;
}

struct Result {
    std::vector<std::string> columns;
    std::optional<std::vector<std::optional<std::string>>> row;  // the first row returned
};

Result RunSelect(const std::string& path, const PageFile& pages, const Select& select) {
    // MDBPATH makes libmdb search folders (forever, for some values), MDBICONV
    // changes the character set of the texts it returns, MDBOPTS turns on its
    // debugging output.
    for (const char* variable : {"MDBPATH", "MDBICONV", "MDBOPTS"}) ::unsetenv(variable);
    const std::unique_ptr<MdbHandle, MdbCloser> mdb(mdb_open(path.c_str(), MDB_NOFLAGS));
    if (!mdb) throw Unrecognized(path);

    const std::optional<uint32_t> page = FindTable(mdb.get(), path, pages, select.table);
    if (!page)
        throw ProviderError("The database engine cannot find the input table or query '" + select.table +
                            "'. Make sure it exists and that its name is spelled correctly.");
    const std::unique_ptr<TableScan> table = OpenTable(mdb.get(), path, pages, select.table, *page);

    // Jet takes an unknown name in a condition for a parameter that was not given.
    const std::optional<size_t> column = table->ColumnIndex(select.column);
    if (!column) throw ProviderError("No value given for one or more required parameters.");
    if (table->ColumnType(*column) != MDB_TEXT && table->ColumnType(*column) != MDB_MEMO)
        throw ProviderError("Data type mismatch in criteria expression.");

    Result result{table->ColumnNames(), std::nullopt};
    while (table->Next()) {
        const std::optional<std::string> value = table->Value(*column);
        if (value && SameText(*value, select.value)) {
            result.row = table->Row();
            break;
        }
    }
    return result;
}

}  // namespace

struct JetQuery::Impl {
    std::string componentName;
    std::string connection;
    std::string sql;
    bool active = false;
    std::vector<std::string> columns;
    std::optional<std::vector<std::optional<std::string>>> row;
};

JetQuery::JetQuery(std::string componentName) : impl_(std::make_unique<Impl>()) {
    impl_->componentName = std::move(componentName);
}

JetQuery::~JetQuery() = default;

void JetQuery::SetConnectionString(const std::string& text) {
    if (text == impl_->connection) return;
    if (impl_->active)
        throw Error("EDatabaseError", impl_->componentName + ": Cannot perform this operation on an open dataset");
    impl_->connection = text;
}

const std::string& JetQuery::ConnectionString() const { return impl_->connection; }

void JetQuery::Close() {
    impl_->active = false;
    impl_->columns.clear();
    impl_->row.reset();
}

bool JetQuery::Active() const { return impl_->active; }

void JetQuery::ClearSql() { SetSql(""); }

void JetQuery::SetSql(const std::string& text) {
    if (text == impl_->sql) return;
    Close();
    impl_->sql = text;
}

const std::string& JetQuery::Sql() const { return impl_->sql; }

// The one query form takes no parameters, so there are never any to clear.
void JetQuery::ClearParameters() {}

void JetQuery::Open() {
    if (impl_->active) return;
    const Connection connection = ParseConnection(impl_->connection);
    if (!IsJetProvider(connection.provider))
        throw ProviderError("Provider cannot be found. It may not be properly installed.");
    if (connection.dataSource.empty()) throw ProviderError("Could not find file ''.");
    const DataSourceFiles files =
        DataSourceFilesOf(connection.dataSource, std::filesystem::current_path().string());
    // The bytes name the file when anything of that name exists; otherwise the text
    // does, which is also the name a message about a missing file can show.
    struct stat entry {};
    const bool bytesName = files.bytes.find('\0') == std::string::npos && ::lstat(files.bytes.c_str(), &entry) == 0;
    const std::string& path = bytesName ? files.bytes : files.text;

    const DatabaseFile file(path);
    const Header header = CheckHeader(file, path, connection.password);
    const Select select = ParseSelect(impl_->sql);
    const uint32_t pageSize = LayoutOf(header.format).pageSize;
    const PageFile pages{header.format, uint32_t(file.Size() / pageSize), [&](uint32_t number) {
                                  std::string page = file.Read(uint64_t(number) * pageSize, pageSize);
                                  DecodePage(page, number, header.pageKey);
                                  return page;
                              }};
    Result result = RunSelect(path, pages, select);
    impl_->columns = std::move(result.columns);
    impl_->row = std::move(result.row);
    impl_->active = true;
}

std::string JetQuery::FieldAsString(const std::string& name) const {
    for (size_t i = 0; i < impl_->columns.size(); ++i) {
        if (!SameText(impl_->columns[i], name)) continue;
        if (!impl_->row) return "";
        return (*impl_->row)[i].value_or("");
    }
    throw Error("EDatabaseError", impl_->componentName + ": Field '" + name + "' not found");
}

}  // namespace platform::jet
