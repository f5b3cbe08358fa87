/*
 * Runs SQL on one SQLite connection and keeps a held lock or busy database from costing a full
 * wait on each statement. PrepareStatement binds the parameters; Step, GetTable or QueryInt then
 * runs the statement and hands its result code to NoteResult, which keeps the first failure for
 * LastResult and adjusts SQLite's busy wait. The connection, the result table and these codes are
 * shared state, so callers hold a LockScope around the statements; Transaction takes its own.
 */
#include "SqliteDbMan.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>

#include "Helpers.h"

// sqlite3_close_v2 accepts a connection that still has unfinalized statements and frees it once
// the last of them is finalized.
void SqliteCloser::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void SqliteStmtFinalizer::operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }

CSqliteDbMan::LockScope::LockScope(CSqliteDbMan& db) : db_(db) {
    // After a wait ran out, a short one: enough for this process's own threads.
    constexpr int kAfterGivingUpMs = 50;
    const bool givenUp = db.lockGivenUp_.load();
    // With the default of 5000 ms, the first operation waits up to 5000 ms and, once that ran out,
    // the following ones 50 ms; a LockWait of 20 stays 20.
    const int wait = givenUp ? std::min(kAfterGivingUpMs, db.lockWaitMs_.load()) : db.lockWaitMs_.load();
    held_ = db.lock_.TryLockFor(wait);
    if (held_) {
        // The exchange lets just one of several threads see the change of the flag, so the message
        // appears once for each change.
        if (givenUp && db.lockGivenUp_.exchange(false))
            std::fprintf(stderr, "settings: the lock %s is free again\n", db.lock_.Path().c_str());
        return;
    }
    if (!givenUp && !db.lockGivenUp_.exchange(true))
        std::fprintf(stderr,
                     "settings: the lock %s stayed held by another process for %d ms; settings are neither read nor "
                     "written until it is free\n",
                     db.lock_.Path().c_str(), wait);
}

CSqliteDbMan::LockScope::~LockScope() {
    if (held_) db_.lock_.unlock();
}

CSqliteDbMan::CSqliteDbMan() = default;

CSqliteDbMan::~CSqliteDbMan() = default;  // the closer swallows every failure

bool CSqliteDbMan::Close() {
    // Nothing to close is no reason to wait for another process (a start that only hands its
    // command line over never opened the file); closing our own connection shares nothing
    // with other processes either, so only this process's threads are kept out.
    if (!db_) return true;
    const auto threads = lock_.LockThreadsOnly();
    FreeTable();
    // Another thread may have closed the connection between the first test and the lock.
    if (!db_) return true;
    // sqlite3_close refuses while a statement is unfinalized and leaves the connection usable, so
    // db_ keeps it. After a success the pointer must be released, or its deleter would close the
    // same handle again.
    if (sqlite3_close(db_.get()) != SQLITE_OK) return false;
    db_.release();  // closed above
    return true;
}

void CSqliteDbMan::FreeTable() {
    table_.clear();
    rows_ = 0;
    cols_ = 0;
}

void CSqliteDbMan::NoteResult(int rc) {
    constexpr int kAfterBusyMs = 50;
    if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) {
        // The first statement that gets through after a busy failure brings back the full wait.
        if (busyGivenUp_ && db_) {
            busyGivenUp_ = false;
            sqlite3_busy_timeout(db_.get(), kBusyWaitMs);
            std::fprintf(stderr, "settings: the database answers again\n");
        }
        return;
    }
    if (lastRc_ == 0) lastRc_ = rc;
    // The low byte of an extended code is its primary code: SQLITE_BUSY_SNAPSHOT is 517, and 517 &
    // 0xff is 5, SQLITE_BUSY.
    if ((rc & 0xff) == SQLITE_BUSY && !busyGivenUp_ && db_) {
        busyGivenUp_ = true;
        sqlite3_busy_timeout(db_.get(), kAfterBusyMs);
        std::fprintf(stderr, "settings: the database stayed busy for %d ms; settings are neither read nor written "
                             "until it answers\n", kBusyWaitMs);
    }
}

SqliteStmtPtr CSqliteDbMan::PrepareStatement(const char* sql, const SqlParams& params) {
    if (!db_ || !sql) {
        if (lastRc_ == 0) lastRc_ = SQLITE_MISUSE;
        return nullptr;
    }
    sqlite3_stmt* raw = nullptr;
    if (const int rc = sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr); rc != SQLITE_OK) {
        NoteResult(sqlite3_extended_errcode(db_.get()) ? sqlite3_extended_errcode(db_.get()) : rc);
        sqlite3_finalize(raw);
        return nullptr;
    }
    SqliteStmtPtr stmt(raw);
    for (std::size_t i = 0; i < params.size(); ++i) {
        // SQLite counts parameters from 1, the vector from 0.
        const int pos = static_cast<int>(i) + 1;
        const QVariant& v = params[i];
        int rc;
        if (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::LongLong) {
            rc = sqlite3_bind_int64(raw, pos, v.toLongLong());
        } else {
            const std::string text = WideToUtf8(v.toString());
            // SQLITE_TRANSIENT makes SQLite copy the text, which is needed because the string ends
            // with this block, before the statement runs.
            rc = sqlite3_bind_text(raw, pos, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        if (rc != SQLITE_OK) {
            NoteResult(rc);
            return nullptr;
        }
    }
    return stmt;
}

bool CSqliteDbMan::Step(sqlite3_stmt* stmt, const char* sql) {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    }
    NoteResult(rc == SQLITE_DONE ? rc : sqlite3_extended_errcode(db_.get()));
    if (rc != SQLITE_DONE) return false;
    // strstr compares case, and the whole statement text is searched: "delete from" in lower case
    // leaves the flag alone.
    if (deleteFlag_ == 0 && std::strstr(sql, "DELETE")) deleteFlag_ = 1;
    return true;
}

bool CSqliteDbMan::Execute(const char* sql, const SqlParams& params) {
    SqliteStmtPtr stmt = PrepareStatement(sql, params);
    return stmt && Step(stmt.get(), sql);
}

int CSqliteDbMan::GetTable(const char* sql, const SqlParams& params) {
    FreeTable();
    SqliteStmtPtr stmt = PrepareStatement(sql, params);
    if (!stmt) return 0;
    const int cols = sqlite3_column_count(stmt.get());
    // Built locally and moved into table_ only after the last row was read, so a failure halfway
    // leaves the member table empty, not partly filled.
    std::vector<QString> table;
    for (int c = 0; c < cols; ++c) table.push_back(Utf8ToWide(sqlite3_column_name(stmt.get(), c)));
    int rows = 0;
    int rc;
    while ((rc = sqlite3_step(stmt.get())) == SQLITE_ROW) {
        for (int c = 0; c < cols; ++c)
            table.push_back(Utf8ToWide(reinterpret_cast<const char*>(sqlite3_column_text(stmt.get(), c))));
        ++rows;
    }
    NoteResult(rc == SQLITE_DONE ? rc : sqlite3_extended_errcode(db_.get()));
    if (rc != SQLITE_DONE || rows == 0) return 0;
    // Value c of row r, both from 0, is at (r + 1) * cols + c: with 3 columns, the last value of
    // the second row is at 2 * 3 + 2 = 8.
    table_ = std::move(table);
    rows_ = rows;
    cols_ = cols;
    return rows;
}

QString CSqliteDbMan::QueryString(const char* sql, const SqlParams& params) {
    QString value;
    // The column names fill the indexes 0 to cols_ - 1, so the first value is at cols_.
    if (GetTable(sql, params) > 0 && cols_ > 0) value = table_[static_cast<std::size_t>(cols_)];
    FreeTable();
    return value;
}

int CSqliteDbMan::QueryInt(const char* sql, const SqlParams& params, bool lock) {
    // Declared before the statement, so the statement is finalized before the lock is given back.
    std::optional<LockScope> guard;
    if (lock && !guard.emplace(*this).Held()) return -1;
    SqliteStmtPtr stmt = PrepareStatement(sql, params);
    if (!stmt) return -1;
    const int rc = sqlite3_step(stmt.get());
    NoteResult(rc == SQLITE_ROW || rc == SQLITE_DONE ? rc : sqlite3_extended_errcode(db_.get()));
    if (rc != SQLITE_ROW) return -1;
    return sqlite3_column_int(stmt.get(), 0);
}

void CSqliteDbMan::AddMissingColumns(const char* table, const SqlColumnDef* columns, int count) {
    for (int i = 0; i < count; ++i) {
        char sql[512];
        std::snprintf(sql, sizeof sql, "alter table %s add %s %s", table, columns[i].name, columns[i].type);
        // A column that exists already makes this fail, and NoteResult records that code; a caller
        // that reads LastResult for later statements must call ClearResult in between.
        Execute(sql);
    }
}

bool CSqliteDbMan::Rollback() { return Execute("rollback transaction"); }

bool CSqliteDbMan::Transaction(const std::function<bool()>& work) {
    const LockScope guard(*this);
    if (!guard.Held()) return false;
    if (!Execute("begin transaction")) return false;
    // A failed commit can leave the transaction open, so it needs the rollback as much as work
    // that returned false; otherwise the next "begin transaction" would fail.
    if (work() && Execute("commit transaction")) return true;
    Rollback();
    return false;
}
