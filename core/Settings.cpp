/*
 * Reads and writes texts, effect presets and file attributes in the settings database and turns
 * failures into SettingsError values. The database operations share one pattern: take the lock,
 * check that it is held and the database open, clear the last result code, run the statements, and
 * judge that code before the lock is released. A read ends as stored, unset or unreadable, so a
 * caller can tell a missing value from a failed read; a write ends as done or with an error. The
 * opening functions can also fill in start defaults, which go through the same reads and writes.
 */
#include "Settings.h"

#include <sqlite3.h>

#include <cerrno>
#include <cstdio>

#include "Helpers.h"
#include "SkinString.h"
#include "ZBParseBase.h"

namespace {

// The column name comes from these literals, not from a caller's text. A value outside the enum
// falls back to AUTHOR.
const char* AttributeColumnName(FileAttribute which) {
    switch (which) {
        case FileAttribute::Author: return "AUTHOR";
        case FileAttribute::Subject: return "SUBJECT";
        case FileAttribute::Keyword: return "KEYWORD";
        case FileAttribute::Description: return "DESCRIPTION";
    }
    return "AUTHOR";
}

}  // namespace

QString DefaultSaveFolder() { return GetDocumentsPath(QStringLiteral("KorvanMorla"), false); }

int SettingIntValue(const QString& text) { return DecimalValue(text); }

// Only the exact text "0" is off; an empty text, "00" or "false" counts as on.
bool SettingSwitchValue(const QString& text) { return text != QLatin1String("0"); }

SettingsError SettingsError::FromSqlite(int rc) {
    // SQLite keeps the primary code in the low byte of an extended one: 266 (a read error) & 0xff
    // is 10, SQLITE_IOERR. The full code is passed on, so Reason can still show the detail.
    switch (rc & 0xff) {
        case SQLITE_OK:
        case SQLITE_ROW:
        case SQLITE_DONE: return SettingsError();
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return SettingsError(SettingsFault::Busy, rc);
        case SQLITE_FULL: return SettingsError(SettingsFault::Full, rc);
        case SQLITE_IOERR:
        case SQLITE_CANTOPEN:
        case SQLITE_PROTOCOL:
        case SQLITE_NOLFS: return SettingsError(SettingsFault::IoError, rc);
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB: return SettingsError(SettingsFault::Damaged, rc);
        case SQLITE_READONLY:
        case SQLITE_PERM:
        case SQLITE_AUTH: return SettingsError(SettingsFault::ReadOnly, rc);
        default: return SettingsError(SettingsFault::Failed, rc);
    }
}

QString SettingsError::Text() const {
    switch (fault_) {
        case SettingsFault::None: return {};
        case SettingsFault::LockHeld:
            // Milliseconds are rounded up to whole seconds, so a short wait never shows as 0: 1
            // gives 1, 2500 gives 3 and 3000 stays 3. The placeholder is replaced as text, so a
            // skin text without it does no harm.
            return GetSkinString(QStringLiteral("str_msg_settings_locked"))
                .replace(QLatin1String("%d"), QString::number((detail_ + 999) / 1000));
        case SettingsFault::Busy:
            return GetSkinString(QStringLiteral("str_msg_settings_busy"))
                .replace(QLatin1String("%d"), QString::number((CSqliteDbMan::kBusyWaitMs + 999) / 1000));
        case SettingsFault::IoError: return GetSkinString(QStringLiteral("str_msg_settings_ioerror"));
        case SettingsFault::Full: return GetSkinString(QStringLiteral("str_msg_settings_full"));
        case SettingsFault::Damaged: return GetSkinString(QStringLiteral("str_msg_settings_damaged"));
        case SettingsFault::ReadOnly: return GetSkinString(QStringLiteral("str_msg_settings_readonly"));
        case SettingsFault::NotOpen:
        case SettingsFault::Failed: break;
    }
    return GetSkinString(QStringLiteral("str_msg_settings_failed"));
}

// For LockHeld the detail is a time in milliseconds, not an SQLite code, so that case must be
// handled before sqlite3_errstr is reached.
QString SettingsError::Reason() const {
    switch (fault_) {
        case SettingsFault::None: return QStringLiteral("no fault");
        case SettingsFault::LockHeld: return QStringLiteral("the lock file stayed held for %1 ms").arg(detail_);
        case SettingsFault::NotOpen: return QStringLiteral("the database is not open");
        default: break;
    }
    return QStringLiteral("SQLite: %1 (%2)").arg(QString::fromUtf8(sqlite3_errstr(detail_))).arg(detail_);
}

CSettings& GetSettings() {
    // Built on the first call, and only once even if several threads make that call together.
    static CSettings settings(GetConfigDb());
    return settings;
}

SettingRead<QString> ReadSaveFolder(const QString& sub) {
    const SettingRead<QString> folder = GetSettings().Read(setting::SavePath);
    if (!folder) return folder;
    // No separator is added, so sub must begin with one unless the folder ends in one. The result
    // counts as stored even when the folder itself is only the default.
    return SettingRead<QString>::Stored(folder.Value() + sub);
}

SettingsError CSettings::LockError() const { return SettingsError(SettingsFault::LockHeld, db_.LockWait()); }

// Each operation below holds the lock while it reads the failure of its statements: the code
// belongs to this call, whatever other threads do meanwhile.
SettingRead<QString> CSettings::ReadText(const char* section, const char* key) {
    // While failedReads_ holds a fault, text reads return it without taking the lock. Reads of
    // history, presets and file attributes do not look at it.
    if (const SettingsFault f = failedReads_; f != SettingsFault::None)
        return SettingRead<QString>::Unreadable(SettingsError(f));
    const CSqliteDbMan::LockScope guard(db_);
    if (!guard.Held()) return SettingRead<QString>::Unreadable(LockError());
    if (!db_.IsOpen()) return SettingRead<QString>::Unreadable(SettingsError(SettingsFault::NotOpen));
    db_.ClearResult();
    const QString value = db_.GetConfigValue(QString::fromLatin1(section), QString::fromLatin1(key));
    // The code is judged before the text, because an empty text alone could also come from a
    // failed statement.
    if (const int rc = db_.LastResult()) return SettingRead<QString>::Unreadable(SettingsError::FromSqlite(rc));
    // An empty stored text and a missing one look the same here, so writing an empty text makes
    // the setting read as unset.
    if (value.isEmpty()) return SettingRead<QString>::Unset(QString());
    return SettingRead<QString>::Stored(value);
}

SettingWrite CSettings::WriteText(const char* section, const char* key, const QString& value, bool history) {
    const CSqliteDbMan::LockScope guard(db_);
    if (!guard.Held()) return SettingWrite(LockError());
    if (!db_.IsOpen()) return SettingWrite(SettingsError(SettingsFault::NotOpen));
    db_.ClearResult();
    if (db_.SetConfigValue(QString::fromLatin1(section), QString::fromLatin1(key), value, history, false))
        return SettingWrite();
    // A failure can come without an SQLite code. FromSqlite(0) would turn it into "no fault", so
    // Failed is reported instead.
    return SettingWrite(db_.LastResult() ? SettingsError::FromSqlite(db_.LastResult())
                                         : SettingsError(SettingsFault::Failed));
}

SettingRead<std::vector<HCA_CFG_HISTORY>> CSettings::ReadHistory(const Setting<QString>& s) {
    using Result = SettingRead<std::vector<HCA_CFG_HISTORY>>;
    const CSqliteDbMan::LockScope guard(db_);
    if (!guard.Held()) return Result::Unreadable(LockError());
    if (!db_.IsOpen()) return Result::Unreadable(SettingsError(SettingsFault::NotOpen));
    db_.ClearResult();
    std::vector<HCA_CFG_HISTORY> rows;
    db_.GetConfigHistory(QString::fromLatin1(s.section), QString::fromLatin1(s.key), rows);
    if (const int rc = db_.LastResult()) return Result::Unreadable(SettingsError::FromSqlite(rc));
    // No rows count as unset only after the query is known to have worked; rows gathered before a
    // failure are dropped.
    if (rows.empty()) return Result::Unset({});
    return Result::Stored(std::move(rows));
}

SettingRead<EffectPreset> CSettings::ReadEffectPreset(int id) {
    using Result = SettingRead<EffectPreset>;
    const CSqliteDbMan::LockScope guard(db_);
    if (!guard.Held()) return Result::Unreadable(LockError());
    if (!db_.IsOpen()) return Result::Unreadable(SettingsError(SettingsFault::NotOpen));
    db_.ClearResult();
    // Asked separately because GetEffectPreset can succeed for an id that has no row, and its
    // values would not show that. Both calls run under one lock, so they see the same state.
    const bool stored = db_.HasEffectPreset(id);
    EffectPreset p;
    const bool read = db_.GetEffectPreset(id, &p.brightness, &p.saturation, &p.contrast);
    if (const int rc = db_.LastResult()) return Result::Unreadable(SettingsError::FromSqlite(rc));
    if (!read) return Result::Unreadable(SettingsError(SettingsFault::Failed));
    return stored ? Result::Stored(p) : Result::Unset(p);
}

SettingWrite CSettings::WriteEffectPreset(int id, const EffectPreset& p) {
    const CSqliteDbMan::LockScope guard(db_);
    if (!guard.Held()) return SettingWrite(LockError());
    if (!db_.IsOpen()) return SettingWrite(SettingsError(SettingsFault::NotOpen));
    db_.ClearResult();
    // Whether to update or insert must be known, not guessed from a failed count.
    const int rows = db_.QueryInt("SELECT count(*) FROM ConfigEffcient WHERE ID=?", {id}, false);
    // The count is only tested for failure: 0 and 1 both go on to the write, a negative one stops
    // it.
    if (rows >= 0 && db_.SetEffectPreset(id, p.brightness, p.saturation, p.contrast)) return SettingWrite();
    return SettingWrite(db_.LastResult() ? SettingsError::FromSqlite(db_.LastResult())
                                         : SettingsError(SettingsFault::Failed));
}

SettingWrite CSettings::WriteEffectValue(int id, EffectValue which, int value) {
    const CSqliteDbMan::LockScope guard(db_);
    if (!guard.Held()) return SettingWrite(LockError());
    if (!db_.IsOpen()) return SettingWrite(SettingsError(SettingsFault::NotOpen));
    db_.ClearResult();
    // Stays false for a value outside the enum, which then ends as Failed rather than as a silent
    // success.
    bool ok = false;
    switch (which) {
        case EffectValue::Brightness: ok = db_.SetEffectBrightness(id, value); break;
        case EffectValue::Saturation: ok = db_.SetEffectSaturation(id, value); break;
        case EffectValue::Contrast: ok = db_.SetEffectContrast(id, value); break;
    }
    if (ok) return SettingWrite();
    return SettingWrite(db_.LastResult() ? SettingsError::FromSqlite(db_.LastResult())
                                         : SettingsError(SettingsFault::Failed));
}

SettingRead<QString> CSettings::ReadFileAttribute(const QString& path, FileAttribute which) {
    const CSqliteDbMan::LockScope guard(db_);
    if (!guard.Held()) return SettingRead<QString>::Unreadable(LockError());
    if (!db_.IsOpen()) return SettingRead<QString>::Unreadable(SettingsError(SettingsFault::NotOpen));
    db_.ClearResult();
    const QString value = db_.GetFileAttribute(path, QString::fromLatin1(AttributeColumnName(which)));
    if (const int rc = db_.LastResult()) return SettingRead<QString>::Unreadable(SettingsError::FromSqlite(rc));
    return value.isEmpty() ? SettingRead<QString>::Unset(QString()) : SettingRead<QString>::Stored(value);
}

SettingWrite CSettings::WriteFileAttribute(const QString& path, FileAttribute which, const QString& value) {
    const CSqliteDbMan::LockScope guard(db_);
    if (!guard.Held()) return SettingWrite(LockError());
    if (!db_.IsOpen()) return SettingWrite(SettingsError(SettingsFault::NotOpen));
    db_.ClearResult();
    // As for the presets, only a negative count, meaning a failed query, keeps the attribute from
    // being written.
    const int rows = db_.QueryInt("SELECT count(*) FROM FileAttribute WHERE PATH=?", {path}, false);
    if (rows >= 0 && db_.SetFileAttribute(path, QString::fromLatin1(AttributeColumnName(which)), value))
        return SettingWrite();
    return SettingWrite(db_.LastResult() ? SettingsError::FromSqlite(db_.LastResult())
                                         : SettingsError(SettingsFault::Failed));
}

SettingWrite CSettings::DeleteFileAttributes(const QString& path) {
    const CSqliteDbMan::LockScope guard(db_);
    if (!guard.Held()) return SettingWrite(LockError());
    if (!db_.IsOpen()) return SettingWrite(SettingsError(SettingsFault::NotOpen));
    db_.ClearResult();
    if (db_.DeleteFileAttribute(path)) return SettingWrite();
    return SettingWrite(db_.LastResult() ? SettingsError::FromSqlite(db_.LastResult())
                                         : SettingsError(SettingsFault::Failed));
}

SettingWrite CSettings::MoveFileAttributes(const QString& oldPath, const QString& newPath) {
    const CSqliteDbMan::LockScope guard(db_);
    if (!guard.Held()) return SettingWrite(LockError());
    if (!db_.IsOpen()) return SettingWrite(SettingsError(SettingsFault::NotOpen));
    db_.ClearResult();
    if (db_.MoveFileAttribute(oldPath, newPath)) return SettingWrite();
    return SettingWrite(db_.LastResult() ? SettingsError::FromSqlite(db_.LastResult())
                                         : SettingsError(SettingsFault::Failed));
}

// The lock is held from the first query to the last step, so the file and its attributes move as
// one for others who use the lock. If moveFile fails, the result still reads as a success, because
// the database had no fault; moveFailed is the only sign of it, so a caller that cares must pass
// it.
SettingWrite CSettings::MoveFileWithAttributes(const QString& oldPath, const QString& newPath,
                                              const std::function<bool()>& moveFile,
                                              const std::function<void()>& undoFile, bool* moveFailed) {
    if (moveFailed) *moveFailed = false;
    const CSqliteDbMan::LockScope guard(db_);
    if (!guard.Held()) return SettingWrite(LockError());
    if (!db_.IsOpen()) return SettingWrite(SettingsError(SettingsFault::NotOpen));
    // A database that cannot be written now is found before the file moves.
    db_.ClearResult();
    if (db_.QueryInt("SELECT count(*) FROM FileAttribute WHERE PATH=?", {oldPath}, false) < 0)
        return SettingWrite(db_.LastResult() ? SettingsError::FromSqlite(db_.LastResult())
                                             : SettingsError(SettingsFault::Failed));
    if (!moveFile()) {
        if (moveFailed) *moveFailed = true;
        return {};
    }
    // This takes the lock a second time, which works because it is recursive for its thread. If
    // the attributes cannot follow, the file goes back to its old path.
    SettingWrite moved = MoveFileAttributes(oldPath, newPath);
    if (!moved) undoFile();
    return moved;
}

SettingsError CSettings::Open() { return OpenWith({}); }

SettingsError CSettings::OpenWithStartDefaults() { return OpenWith([this] { WriteStartDefaults(); }); }

SettingsError CSettings::OpenWith(const std::function<void()>& withTables) {
    db_.ClearResult();
    if (db_.Open(withTables)) return {};
    // OpenError is an errno value, and ETIMEDOUT means the lock was not obtained in time. It is
    // tested first, since such a failure need not leave an SQLite code.
    if (db_.OpenError() == ETIMEDOUT) return LockError();
    return db_.LastResult() ? SettingsError::FromSqlite(db_.LastResult()) : SettingsError(SettingsFault::Failed);
}

void CSettings::Close() { db_.Close(); }

void CSettings::StoreStartDefaults() {
    // One commit rather than six.
    db_.Transaction([this] {
        WriteStartDefaults();
        // Returned even if some default failed, so that the others are still committed.
        return true;
    });
}

// Only unset values are written, so running this at each start leaves the user's choices alone. An
// unreadable value is not replaced either, as it may hold such a choice.
void CSettings::WriteStartDefaults() {
    // Each default is kept whether or not another could be written.
    for (const Setting<QString>* s : {&setting::SavePath, &setting::NameRule}) {
        const SettingRead<QString> stored = Read(*s);
        // For an unset setting, Value() is its default, which is stored here as it stands.
        if (stored.IsUnset()) Write(*s, stored.Value());
        else if (!stored) std::fprintf(stderr, "settings: %s not read (%s); its default is not stored\n", s->key,
                                       qPrintable(stored.Error().Reason()));
    }
    // Each row is a preset id followed by its three values in the order of EffectPreset's members.
    constexpr int kPresets[4][4] = {{0, 100, 100, 100}, {1, 120, 140, 140}, {2, 100, 70, 130}, {3, 100, 20, 120}};
    for (const auto& p : kPresets) {
        const SettingRead<EffectPreset> stored = ReadEffectPreset(p[0]);
        if (stored.IsUnset()) WriteEffectPreset(p[0], {p[1], p[2], p[3]});
    }
}

// Must not be called inside a transaction, because SQLite refuses to vacuum there. Without a
// readable last date it cannot tell whether compaction is due, so it does nothing.
void CSettings::CompactIfDue(const QString& dueDate, const QString& now) {
    const SettingRead<QString> last = Read(setting::LastCompaction);
    if (!last) {
        std::fprintf(stderr, "settings: no compaction this time (%s)\n", qPrintable(last.Error().Reason()));
        return;
    }
    // The dates are compared as text, so both need the same fixed-width form with the year first:
    // "2024-01-31" sorts before "2024-02-01" and is due. Equal dates are not due, and an empty one
    // sorts before any other text.
    if (!(last.Value() < dueDate)) return;
    {
        const CSqliteDbMan::LockScope guard(db_);
        // Vacuum rewrites the whole database file, so others wait for the lock until it is done.
        if (guard.Held() && db_.IsOpen() && db_.DeleteFlag()) db_.Execute("vacuum ");
    }
    Write(setting::LastCompaction, now);
}
