#pragma once
// The query on the product database: a Jet 4 .mdb file read with libmdb, behind the
// small surface the show handling uses (connection text, SQL text, open, close, a
// field's value as text). Errors are platform::Error: "EDatabaseError" for the
// dataset's own errors (prefixed with the component's name and ": "), "EOleException"
// for what the database provider reports. The database password never appears in
// an error text.
//
// How it stands in for the Jet engine:
// - The database password is checked against the file's header (libmdb ignores it).
//   A database without a password opens with any configured password, as with Jet;
//   a configured password longer than Jet's 20 characters never matches one.
// - Jet 3 files open when they have no password; with one they are refused (their
//   password coding is not checked against real files). .accdb files are refused
//   as the Jet 4 provider refuses them: "Unrecognized database format".
// - Names and the text in the condition are compared with Unicode case folding,
//   as Jet's general sort order compares them; NULL never equals a text.
// - The file is checked before libmdb reads it, so that a damaged file fails with
//   a message instead of crashing or ending the process inside libmdb. The first
//   matching row is copied when the query opens; the file is not held open.
// - The Data Source of the connection text is in code page 936, as the product's
//   settings hold it: its bytes name the file when an entry of those bytes exists,
//   its text in UTF-8 otherwise (jet::DataSourceFilesOf).

#include <memory>
#include <string>

namespace platform::jet {

class JetQuery {
public:
    explicit JetQuery(std::string componentName);  // "ADOQuery1"
    ~JetQuery();
    JetQuery(const JetQuery&) = delete;
    JetQuery& operator=(const JetQuery&) = delete;

    // Equal to the current text: nothing changes, an open query stays open.
    // Different while open: EDatabaseError "Cannot perform this operation on an open dataset".
    void SetConnectionString(const std::string& text);
    const std::string& ConnectionString() const;

    void Close();  // nothing happens on a closed query
    bool Active() const;

    // A text different from the current one closes an open query: its result
    // belonged to the old text.
    void ClearSql();
    void SetSql(const std::string& text);
    const std::string& Sql() const;
    void ClearParameters();

    // Connects with the connection text, opens the database, runs the query and
    // stands on the first row returned. Only `select * from <table> where <column>='<text>'`
    // is understood; any other SQL text fails.
    void Open();

    // The value of a column of the current row as text, the column name compared
    // without regard to case: empty when no row was returned or the value is NULL.
    // A result without that column: EDatabaseError "Field '<name>' not found".
    std::string FieldAsString(const std::string& name) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace platform::jet
