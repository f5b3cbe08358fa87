/*
 * Keeps settings, their history, image-effect presets and media-file attributes in one SQLite
 * file. Open connects and has CreateTables bring the tables to their present form; the read and
 * write methods then run statements with bound values. Methods that take a LockScope also call one
 * another while holding it, so the scopes nest. Without the lock they return an empty or false
 * result, which can therefore also mean that the database was not asked.
 */
#include "SqliteDb.h"

#include <QDateTime>

#include <sqlite3.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <string>

#include "Helpers.h"
#include "SkinString.h"

namespace {

// A column added here must also go into kFileAttributeShape and both column lists of the copy in
// ComparePathsExactly, or rebuilding an old table would lose its values.
const SqlColumnDef kFileAttributeColumns[] = {{"PATH", "VARCHAR(1024)"},
                                              {"AUTHOR", "VARCHAR(1024)"},
                                              {"SUBJECT", "VARCHAR(1024)"},
                                              {"KEYWORD", "VARCHAR(1024)"},
                                              {"DESCRIPTION", "VARCHAR(2048)"}};
const SqlColumnDef kConfigInfoColumns[] = {{"SEC", "char(32)"}, {"KEY", "char(32)"}, {"VALUE", "VARCHAR(1024)"}};
const SqlColumnDef kConfigHistoryColumns[] = {
    {"ID", "int"}, {"SEC", "char(32)"}, {"KEY", "char(32)"}, {"VALUE", "VARCHAR(1024)"}, {"ADDTIME", "char(32)"}};
// The create statement makes this table with ID alone, so the other columns come from this list
// even in a new file. The statements below use the names exactly as spelled here.
const SqlColumnDef kConfigEffcientColumns[] = {
    {"ID", "int"}, {"Brightness", "int"}, {"Satuation", "int"}, {"Contrast", "int"}};

template <std::size_t N>
int Count(const SqlColumnDef (&)[N]) {
    return static_cast<int>(N);
}

// Column names of FileAttribute that callers may name; the statement texts below are chosen
// from this list, never built from the caller's text.
struct AttributeColumn {
    const char* name;
    const char* select;
    // Binds the new value first, then the path of the row.
    const char* update;
};
constexpr std::array<AttributeColumn, 5> kAttributeColumns = {{
    {"PATH", "SELECT PATH FROM FileAttribute WHERE PATH=?", "UPDATE FileAttribute SET PATH=? WHERE PATH=?"},
    {"AUTHOR", "SELECT AUTHOR FROM FileAttribute WHERE PATH=?", "UPDATE FileAttribute SET AUTHOR=? WHERE PATH=?"},
    {"SUBJECT", "SELECT SUBJECT FROM FileAttribute WHERE PATH=?", "UPDATE FileAttribute SET SUBJECT=? WHERE PATH=?"},
    {"KEYWORD", "SELECT KEYWORD FROM FileAttribute WHERE PATH=?", "UPDATE FileAttribute SET KEYWORD=? WHERE PATH=?"},
    {"DESCRIPTION", "SELECT DESCRIPTION FROM FileAttribute WHERE PATH=?",
     "UPDATE FileAttribute SET DESCRIPTION=? WHERE PATH=?"},
}};

// PATH compares exactly: two files whose names differ only in case are two files here, each
// with its own attributes.
constexpr char kFileAttributeShape[] =
    " (PATH VARCHAR(1024) PRIMARY KEY, AUTHOR VARCHAR(1024), SUBJECT VARCHAR(1024), KEYWORD VARCHAR(1024), "
    "DESCRIPTION VARCHAR(2048) )";

const AttributeColumn* FindAttributeColumn(const QString& column) {
    for (const AttributeColumn& c : kAttributeColumns)
        if (column == QLatin1String(c.name)) return &c;
    return nullptr;
}

}  // namespace

// Empty when there is no documents folder; Open then stops before calling SQLite, which would take
// an empty name as a request for a temporary database.
QString GetConfigDbPath() {
    const QString folder = GetDocumentsPath(QStringLiteral("KorvanMorla"), true);
    return folder.isEmpty() ? QString() : folder + QStringLiteral("/config.db");
}

CSqliteDb& GetConfigDb() {
    static CSqliteDb db;
    return db;
}

// The lock is held from before the old connection is closed until the tables are set up. ETIMEDOUT
// in openError_ marks a lock that was not had in time.
bool CSqliteDb::Open(const std::function<void()>& withTables) {
    openError_ = 0;
    rebuildError_ = 0;
    const LockScope guard(*this);
    if (!guard.Held()) {
        openError_ = ETIMEDOUT;
        return false;
    }
    const QString path = GetConfigDbPath();
    if (path.isEmpty() || !Close()) return false;
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(WideToUtf8(path).c_str(), &raw,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    db_.reset(raw);  // a failed open still hands out a handle to close
    if (rc != SQLITE_OK) {
        db_.reset();
        return false;
    }
    sqlite3_busy_timeout(raw, kBusyWaitMs);
    busyGivenUp_ = false;
    return CreateTables(withTables);
}

// Runs withTables inside the transaction that makes the tables, so one commit covers both. If that
// commit fails, the tables are made again alone and withTables runs a second time, so it must be
// repeatable. True does not say that its writes were stored. SQLite does not nest plain
// transactions, so the caller must have none open.
bool CSqliteDb::CreateTables(const std::function<void()>& withTables) {
    if (!db_) return false;
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    if (!Execute("begin transaction")) return false;
    if (!Execute((std::string("Create Table if not exists FileAttribute") + kFileAttributeShape).c_str())) {
        Rollback();
        return false;
    }
    AddMissingColumns("FileAttribute", kFileAttributeColumns, Count(kFileAttributeColumns));
    // A failed rebuild does not fail the open; its code is only kept. The rebuild must come before
    // the index below, since dropping the old table drops its indexes too.
    if (const int rc = ComparePathsExactly()) rebuildError_ = rc;
    Execute("create index FILE_INFO_PATH on FileAttribute(PATH)");  // exists after the first start

    if (!Execute("Create Table if not exists ConfigInfo (SEC char(32), KEY char(32) , VALUE VARCHAR(1024))")) {
        Rollback();
        return false;
    }
    AddMissingColumns("ConfigInfo", kConfigInfoColumns, Count(kConfigInfoColumns));

    if (!Execute("Create Table if not exists ConfigHistory (ID integer PRIMARY KEY AutoIncrement,SEC char(32), "
                 "KEY char(32), VALUE VARCHAR(1024), ADDTIME char(32) ) ")) {
        Rollback();
        return false;
    }
    AddMissingColumns("ConfigHistory", kConfigHistoryColumns, Count(kConfigHistoryColumns));

    if (!Execute("Create Table if not exists ConfigEffcient (ID integer PRIMARY KEY) ")) {
        Rollback();
        return false;
    }
    AddMissingColumns("ConfigEffcient", kConfigEffcientColumns, Count(kConfigEffcientColumns));
    if (!withTables) {
        Execute("commit transaction");
        return true;
    }
    withTables();
    // A failed write may have ended the transaction (a full disk, an I/O error): the tables
    // must not go with it.
    if (!sqlite3_get_autocommit(db_.get()) && Execute("commit transaction")) return true;
    // A refused commit can leave the transaction open; it has to end before CreateTables can begin
    // its own.
    if (!sqlite3_get_autocommit(db_.get())) Rollback();
    if (!CreateTables()) return false;
    Transaction([&withTables] {
        withTables();
        return true;
    });
    return true;
}

std::optional<QString> CSqliteDb::ReadConfigValue(const QString& sec, const QString& key) {
    const LockScope guard(*this);
    if (!guard.Held()) return std::nullopt;
    return QueryString("SELECT VALUE FROM ConfigInfo WHERE SEC=? AND KEY=? LIMIT 1", {sec, key});
}

bool CSqliteDb::HasConfigValue(const QString& sec, const QString& key) {
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    return QueryInt("SELECT count(*) FROM ConfigInfo WHERE SEC=? AND KEY=?", {sec, key}, false) > 0;
}

// ConfigInfo has no unique constraint on SEC and KEY, so the count and the write stay under one
// lock; otherwise two processes could both count 0 and insert. A history entry that fails does not
// change the returned result.
bool CSqliteDb::SetConfigValue(const QString& sec, const QString& key, const QString& value, bool addHistory,
                               bool allowDuplicateHistory) {
    if (sec.isEmpty() || key.isEmpty()) return false;
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    bool written;
    const int rows = QueryInt("SELECT count(*) FROM ConfigInfo WHERE SEC=? AND KEY=?", {sec, key}, false);
    if (rows < 0) return false;  // not known whether to update or insert
    if (rows > 0) {
        // An unchanged value ends here, with no write and no history entry.
        if (GetConfigValue(sec, key) == value) return true;
        written = Execute("UPDATE ConfigInfo SET VALUE=? WHERE SEC=? AND KEY=?", {value, sec, key});
    } else {
        written = Execute("INSERT INTO ConfigInfo (SEC,KEY,VALUE) VALUES(?,?,?)", {sec, key, value});
    }
    if (written && addHistory) AddConfigHistory(sec, key, value, allowDuplicateHistory);
    return written;
}

// Saving A, B, A, A leaves A, B when allowDuplicate is false, and A, B, A when it is true, as only
// an immediate repeat is then skipped. A skipped value still returns true.
bool CSqliteDb::AddConfigHistory(const QString& sec, const QString& key, const QString& value, bool allowDuplicate) {
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    if (!allowDuplicate && HasConfigHistoryValue(sec, key, value)) return true;
    if (value == GetLastConfigHistoryValue(sec, key)) return true;
    return Execute("INSERT INTO ConfigHistory (SEC,KEY,VALUE,ADDTIME) VALUES(?,?,?,?)",
                   {sec, key, value, GetHistoryTimeString()});
}

bool CSqliteDb::HasConfigHistoryValue(const QString& sec, const QString& key, const QString& value) {
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    return QueryInt("SELECT count(*) FROM ConfigHistory WHERE SEC=? AND KEY=? AND VALUE=? COLLATE NOCASE",
                    {sec, key, value}, false) > 0;
}

QString CSqliteDb::GetLastConfigHistoryValue(const QString& sec, const QString& key) {
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    return QueryString("SELECT VALUE FROM ConfigHistory WHERE SEC=? AND KEY=? ORDER BY ADDTIME DESC, ID DESC LIMIT 1",
                       {sec, key});
}

// The lock is kept until FreeTable because the cells sit in shared members. A result of 0 also
// stands for a lock that was not had.
int CSqliteDb::GetConfigHistory(const QString& sec, const QString& key, std::vector<HCA_CFG_HISTORY>& out) {
    out.clear();
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    const int rows = GetTable("SELECT ID,SEC,KEY,VALUE,ADDTIME FROM ConfigHistory WHERE SEC=? AND KEY=? "
                              "ORDER BY ADDTIME ASC, ID ASC",
                              {sec, key});
    // The first row of table_ holds the column names, so with 5 columns, row 0 and column 3 give
    // index (0 + 1) * 5 + 3 = 8.
    const auto cell = [this](int row, int col) {
        return col < cols_ ? table_[static_cast<std::size_t>((row + 1) * cols_ + col)] : QString();
    };
    for (int r = 0; r < rows; ++r) {
        HCA_CFG_HISTORY h;
        h.ID = cell(r, 0).toInt();
        h.SEC = cell(r, 1);
        h.KEY = cell(r, 2);
        h.VALUE = cell(r, 3);
        h.ADDTIME = cell(r, 4);
        out.push_back(std::move(h));
    }
    FreeTable();
    return static_cast<int>(out.size());
}

// Fixed-width fields from year down to millisecond make text order equal time order, which the
// ORDER BY ADDTIME queries need. The time is local.
QString CSqliteDb::GetHistoryTimeString() {
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
}

bool CSqliteDb::HasEffectPreset(int id) {
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    return QueryInt("SELECT count(*) FROM ConfigEffcient WHERE ID=?", {id}, false) > 0;
}

// True with 0, 0, 0 also covers a preset that is not stored; HasEffectPreset tells the two apart.
// Null pointers are skipped.
bool CSqliteDb::GetEffectPreset(int id, int* brightness, int* saturation, int* contrast) {
    if (brightness) *brightness = 0;
    if (saturation) *saturation = 0;
    if (contrast) *contrast = 0;
    // No process lock: its own statement and no shared member; the connection is serialized.
    SqliteStmtPtr stmt = PrepareStatement("SELECT Brightness,Satuation,Contrast FROM ConfigEffcient WHERE ID=?", {id});
    if (!stmt) return false;
    const int rc = sqlite3_step(stmt.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        NoteResult(sqlite3_extended_errcode(db_.get()));
        return false;
    }
    if (rc == SQLITE_ROW) {
        if (brightness) *brightness = sqlite3_column_int(stmt.get(), 0);
        if (saturation) *saturation = sqlite3_column_int(stmt.get(), 1);
        if (contrast) *contrast = sqlite3_column_int(stmt.get(), 2);
    }
    return true;
}

// A failed check reads as an absent preset and leads to the insert; the primary key on ID then
// keeps an existing row from being doubled.
bool CSqliteDb::SetEffectPreset(int id, int brightness, int saturation, int contrast) {
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    if (HasEffectPreset(id))
        return Execute("UPDATE ConfigEffcient SET  Brightness=?,Satuation=?,Contrast=? where ID=?;",
                       {brightness, saturation, contrast, id});
    return Execute("INSERT INTO ConfigEffcient (ID,Brightness,Satuation,Contrast) VALUES(?, ?, ?,?);",
                   {id, brightness, saturation, contrast});
}

// An update that matches no row is no error to SQLite, so an id without a preset changes nothing.
// The two setters below work alike.
bool CSqliteDb::SetEffectBrightness(int id, int value) {
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    return Execute("UPDATE ConfigEffcient SET  Brightness=? where ID=?;", {value, id});
}

bool CSqliteDb::SetEffectSaturation(int id, int value) {
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    return Execute("UPDATE ConfigEffcient SET  Satuation=? where ID=?;", {value, id});
}

bool CSqliteDb::SetEffectContrast(int id, int value) {
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    return Execute("UPDATE ConfigEffcient SET  Contrast=? where ID=?;", {value, id});
}

QString CSqliteDb::GetFileAttribute(const QString& path, const QString& column) {
    const AttributeColumn* c = FindAttributeColumn(column);
    if (!c) return {};
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    return QueryString(c->select, {path});
}

// A path without a row gets one with empty attributes first, since the update alone would match
// nothing. With PATH as the column, the update renames the row itself.
bool CSqliteDb::SetFileAttribute(const QString& path, const QString& column, const QString& value) {
    const AttributeColumn* c = FindAttributeColumn(column);
    if (!c) return false;
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    if (!HasFileAttribute(path) &&
        !Execute("INSERT INTO FileAttribute (PATH,AUTHOR,SUBJECT,KEYWORD,DESCRIPTION) VALUES(?,'','','','')", {path}))
        return false;
    return Execute(c->update, {value, path});
}

bool CSqliteDb::HasFileAttribute(const QString& path) {
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    return QueryInt("SELECT count(*) FROM FileAttribute WHERE PATH=?", {path}, false) > 0;
}

bool CSqliteDb::DeleteFileAttribute(const QString& path) {
    const LockScope guard(*this);
    if (!guard.Held()) return {};
    return Execute("DELETE FROM FileAttribute WHERE PATH=?", {path});
}

// PATH is the primary key, so a leftover row at the new path must go before the update. Moving
// a.mp4 to b.mp4 deletes the row of b.mp4, then renames that of a.mp4.
bool CSqliteDb::MoveFileAttribute(const QString& oldPath, const QString& newPath) {
    return Transaction([&] {
        // An old table that compares without case (kept while it could not be rebuilt) finds
        // the file's own row under a case-only new name: that row is never the stale one.
        return (oldPath == newPath ||
                Execute("DELETE FROM FileAttribute WHERE PATH=? AND PATH<>?", {newPath, oldPath})) &&
               Execute("UPDATE FileAttribute SET PATH=? WHERE PATH=?", {newPath, oldPath});
    });
}

// Returns 0 when there is nothing to rebuild or the rebuild worked, else an extended SQLite code.
// It runs inside the transaction of CreateTables; the savepoint lets a failed copy be undone
// alone.
int CSqliteDb::ComparePathsExactly() {
    // Files written before kept PATH without case, which made a case-only rename beside another
    // file take that file's row. Their rows move to a table that compares exactly; being unique
    // without case, they stay unique with it.
    const char* collation = nullptr;
    if (sqlite3_table_column_metadata(db_.get(), "main", "FileAttribute", "PATH", nullptr, &collation, nullptr,
                                      nullptr, nullptr) != SQLITE_OK ||
        !collation || sqlite3_stricmp(collation, "NOCASE") != 0)
        return 0;
    // The copy needs about the file's size free. Where it cannot be written (a read-only or full
    // disk) the old table stays as it is and serves; a later start tries again.
    if (!Execute("SAVEPOINT exact_paths")) return sqlite3_extended_errcode(db_.get());
    // The chain stops at the first failure, so the old table is dropped only after the copy
    // succeeded, and the rename finds its name free.
    if (Execute((std::string("Create Table FileAttributeExact") + kFileAttributeShape).c_str()) &&
        Execute("INSERT OR IGNORE INTO FileAttributeExact (PATH,AUTHOR,SUBJECT,KEYWORD,DESCRIPTION) "
                "SELECT PATH,AUTHOR,SUBJECT,KEYWORD,DESCRIPTION FROM FileAttribute") &&
        Execute("DROP TABLE FileAttribute") && Execute("ALTER TABLE FileAttributeExact RENAME TO FileAttribute")) {
        Execute("RELEASE exact_paths");
        return 0;
    }
    // Taken before the clean-up statements, whose own results would replace it.
    const int rc = sqlite3_extended_errcode(db_.get());
    // Autocommit being on means the transaction is gone; CreateTables goes on after this call and
    // needs one to commit.
    if (sqlite3_get_autocommit(db_.get())) {
        // A full disk or an I/O error ended the whole transaction: nothing of it was written.
        Execute("begin transaction");
    } else {
        // ROLLBACK TO undoes the work but keeps the savepoint open, so RELEASE has to remove it.
        Execute("ROLLBACK TO exact_paths");
        Execute("RELEASE exact_paths");
    }
    return rc;
}
