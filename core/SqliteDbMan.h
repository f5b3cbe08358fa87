#pragma once
// CSqliteDbMan: the connection to the settings database and the plumbing under its tables.
// Every value travels as a bound parameter; only table names, column names from fixed lists
// and fixed statements are written into statement texts.
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

#include "ProcessLock.h"

struct sqlite3;
struct sqlite3_stmt;

struct SqliteCloser {
    void operator()(sqlite3* db) const;
};
struct SqliteStmtFinalizer {
    void operator()(sqlite3_stmt* s) const;
};
using SqliteStmtPtr = std::unique_ptr<sqlite3_stmt, SqliteStmtFinalizer>;

// Parameters bound at positions 1..n: integers as integers, everything else as UTF-8 text.
using SqlParams = std::vector<QVariant>;

struct SqlColumnDef {
    const char* name;
    const char* type;
};

class CSqliteDbMan {
public:
    CSqliteDbMan();
    virtual ~CSqliteDbMan();
    CSqliteDbMan(const CSqliteDbMan&) = delete;
    CSqliteDbMan& operator=(const CSqliteDbMan&) = delete;

    // Under the lock: frees the result table and closes the connection. True when it is closed
    // afterwards (also when there was none); false when SQLite refuses (the handle is kept).
    bool Close();
    bool IsOpen() const { return db_ != nullptr; }

    // The callers of these hold the lock.
    // Runs one statement without reading rows.
    bool Execute(const char* sql, const SqlParams& params = {});
    // Whole result into the member table (the previous one is freed first); the row count,
    // 0 without rows or on failure.
    int GetTable(const char* sql, const SqlParams& params = {});
    // First value of the first row, or an empty text.
    QString QueryString(const char* sql, const SqlParams& params = {});
    // First column of the first row as an integer, -1 without a row or on failure; takes the
    // lock only when asked.
    int QueryInt(const char* sql, const SqlParams& params, bool lock);
    SqliteStmtPtr PrepareStatement(const char* sql, const SqlParams& params);
    // "alter table <table> add <column> <type>" for every pair; failures (existing columns)
    // are ignored.
    void AddMissingColumns(const char* table, const SqlColumnDef* columns, int count);
    // "rollback transaction". The lock of the transaction stays with its scope.
    bool Rollback();
    // Runs `work` in one transaction under the lock: committed when it returns true, rolled back
    // when it returns false or the commit fails. True when the work was committed.
    bool Transaction(const std::function<bool()>& work);

    // The result table of the last GetTable: column names first, then the values row by row.
    const std::vector<QString>& ResultTable() const { return table_; }
    int ResultRows() const { return rows_; }
    int ResultColumns() const { return cols_; }
    void FreeTable();

    CProcessLock& ProcessLock() { return lock_; }
    // 1 once a statement containing the upper-case word DELETE succeeded since construction.
    int DeleteFlag() const { return deleteFlag_; }

protected:
    std::unique_ptr<sqlite3, SqliteCloser> db_;
    std::vector<QString> table_;
    int rows_ = 0;
    int cols_ = 0;
    CProcessLock lock_;
    int deleteFlag_ = 0;

private:
    bool Step(sqlite3_stmt* stmt, const char* sql);
};
