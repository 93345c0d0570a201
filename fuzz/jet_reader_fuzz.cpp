// libFuzzer target: the product database query on any bytes as the database file.
// Built against libmdb rebuilt with AddressSanitizer (build-libmdb.sh), so that a
// read past a page inside libmdb is reported and not silently answered.

#include <sys/mman.h>
#include <unistd.h>

#include <QString>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/errors.h"
#include "platform/jet/header.h"
#include "platform/jet/query.h"

namespace {

// The file lives in memory; its /proc path is an absolute path to a regular file,
// which is all the query asks of a data source.
const std::string& DatabasePath() {
    static const std::string path = "/proc/self/fd/" + std::to_string(memfd_create("database.mdb", 0));
    return path;
}

// The password the file holds, so that any input gets past the password check to
// libmdb, which reads a file whatever its password.
std::string StoredPassword(std::string_view bytes) {
    const std::optional<platform::jet::Header> header = platform::jet::ReadHeader(bytes);
    if (!header) return {};
    return QString::fromStdU16String(header->password).toStdString();
}

void Query(const std::string& password, const std::string& table, const std::string& column,
           const std::string& field) {
    platform::jet::JetQuery query("ADOQuery1");
    // Quoted, with quotes doubled: the password may hold any character.
    query.SetConnectionString("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=" + DatabasePath() +
                              ";Jet OLEDB:Database Password=\"" + QString::fromStdString(password)
                                                                      .replace("\"", "\"\"")
                                                                      .toStdString() +
                              "\"");
    query.SetSql("select * from " + table + " where " + column + "='OEM'");
    try {
        query.Open();
        query.FieldAsString(field);
    } catch (const platform::Error&) {
        // A refused file is a right answer; only the sanitizers' reports count.
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int fd = std::stoi(DatabasePath().substr(DatabasePath().rfind('/') + 1));
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != ssize_t(size)) return 0;
    // The product's settings table, as the test writer makes it, and the table of
    // the Access-made files among the seeds.
    const std::string password = StoredPassword({reinterpret_cast<const char*>(data), size});
    Query(password, "缺省值设定表", "类别", "默认值");
    Query(password, "Table1", "A", "B");
    return 0;
}
