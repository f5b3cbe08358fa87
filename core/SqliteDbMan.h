#pragma once
// CSqliteDbMan: the connection to the settings database and the plumbing under its tables.
// Every value travels as a bound parameter; only table names, column names from fixed lists
// and fixed statements are written into statement texts.
#include <QString>
#include <QVariant>

#include <atomic>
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
    // Holds the process lock for a scope when it could be had in time. Another process may
    // hold the lock file for as long as it likes: an operation waits for it at most LockWait();
    // after one wait ran out, the following ones wait only briefly until one gets it again, so
    // that a held lock costs the program one wait, not one per setting. Standard error says so.
    class LockScope {
    public:
        explicit LockScope(CSqliteDbMan& db);
        ~LockScope();
        LockScope(const LockScope&) = delete;
        LockScope& operator=(const LockScope&) = delete;
        bool Held() const { return held_; }

    private:
        CSqliteDbMan& db_;
        bool held_;
    };

    CSqliteDbMan();
    virtual ~CSqliteDbMan();
    CSqliteDbMan(const CSqliteDbMan&) = delete;
    CSqliteDbMan& operator=(const CSqliteDbMan&) = delete;

    // Frees the result table and closes the connection, excluding this process's other threads
    // but never waiting for another process. True when it is closed afterwards (also when there
    // was none); false when SQLite refuses (the handle is kept).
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
    // First column of the first row as an integer, -1 without a row or on failure (also when
    // asked to take the lock and it could not be had).
    int QueryInt(const char* sql, const SqlParams& params, bool lock);
    SqliteStmtPtr PrepareStatement(const char* sql, const SqlParams& params);
    // "alter table <table> add <column> <type>" for every pair; failures (existing columns)
    // are ignored.
    void AddMissingColumns(const char* table, const SqlColumnDef* columns, int count);
    // "rollback transaction". The lock of the transaction stays with its scope.
    bool Rollback();
    // Runs `work` in one transaction under the lock: committed when it returns true, rolled back
    // when it returns false or the commit fails. True when the work was committed; false without
    // running it when the lock could not be had.
    bool Transaction(const std::function<bool()>& work);

    // The result table of the last GetTable: column names first, then the values row by row.
    const std::vector<QString>& ResultTable() const { return table_; }
    int ResultRows() const { return rows_; }
    int ResultColumns() const { return cols_; }
    void FreeTable();

    CProcessLock& ProcessLock() { return lock_; }
    // How long an operation waits for the process lock (5 s by default).
    int LockWait() const { return lockWaitMs_; }
    void SetLockWait(int ms) { lockWaitMs_ = ms; }
    // True from a wait for the lock that ran out to the next one that gets it.
    bool LockGivenUp() const { return lockGivenUp_.load(); }
    // The first SQLite failure since ClearResult (0 for none): read under the lock that ran the
    // statements, it tells an unset value from one that could not be read.
    int LastResult() const { return lastRc_; }
    void ClearResult() { lastRc_ = 0; }
    // How long SQLite retries a busy database (2000 ms; shorter after a busy failure until a
    // statement gets through, so that a held database costs one wait, not one per setting).
    static constexpr int kBusyWaitMs = 2000;
    // 1 once a statement containing the upper-case word DELETE succeeded since construction.
    int DeleteFlag() const { return deleteFlag_; }

protected:
    std::unique_ptr<sqlite3, SqliteCloser> db_;
    std::vector<QString> table_;
    int rows_ = 0;
    int cols_ = 0;
    CProcessLock lock_;
    int deleteFlag_ = 0;
    std::atomic<int> lockWaitMs_{5000};
    std::atomic<bool> lockGivenUp_{false};  // the last wait ran out
    int lastRc_ = 0;                        // guarded by the lock
    bool busyGivenUp_ = false;              // guarded by the lock

    // Keeps a failure's code and shortens or restores the busy wait.
    void NoteResult(int rc);

private:
    bool Step(sqlite3_stmt* stmt, const char* sql);
};
