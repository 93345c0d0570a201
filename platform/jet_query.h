#pragma once
// The query on the product database: a Jet 4 .mdb file read with libmdb, behind the
// small surface the show handling uses (connection text, SQL text, open, close, a
// field's value as text). Errors are platform::Error: "EDatabaseError" for the
// dataset's own errors (prefixed with the component's name and ": "), "EOleException"
// for what the database provider reports. The database password never appears in
// an error text.

#include <memory>
#include <string>

namespace platform {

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

}  // namespace platform
