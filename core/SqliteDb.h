#pragma once
// CSqliteDb: the settings database "config.db" in the user's documents folder: settings by
// section and key, their history, the image-effect presets and the attributes of media files.
// Every operation but GetEffectPreset runs under the process lock, and fails (an empty text,
// false, 0) when another process keeps the lock past the wait (CSqliteDbMan::LockScope).
#include <QString>

#include <functional>

#include <optional>
#include <vector>

#include "SqliteDbMan.h"

// One ConfigHistory row in memory.
struct HCA_CFG_HISTORY {
    int ID = -1;  // -1 for a new record
    QString SEC;
    QString KEY;
    QString VALUE;
    QString ADDTIME;
    int reserved[4] = {0, 0, 0, 0};
};

class CSqliteDb : public CSqliteDbMan {
public:
    CSqliteDb() = default;
    ~CSqliteDb() override = default;

    // Opens or creates the file and its tables. withTables, when given, writes in the tables'
    // transaction (a first start then waits on the disk once, not twice); should that
    // transaction end early or its commit fail, the tables are committed alone and withTables
    // runs again in a transaction of its own.
    bool Open(const std::function<void()>& withTables = {});
    // Why the last Open failed for want of the lock (ETIMEDOUT); 0 otherwise.
    int OpenError() const { return openError_; }
    // The SQLite code that kept the last Open from rebuilding an old attribute table (the file
    // or its disk cannot take the copy); the old table serves until a later Open. 0 otherwise.
    int RebuildError() const { return rebuildError_; }
    bool CreateTables(const std::function<void()>& withTables = {});

    // The stored text, empty when the setting is unset; nullopt when it could not be read
    // because another process kept the lock. Callers that build a path or decide from a
    // setting read it so: an unset setting has its default, an unread one has none.
    std::optional<QString> ReadConfigValue(const QString& sec, const QString& key);
    std::optional<QString> ReadTotalConfigValue(const QString& key) {
        return ReadConfigValue(QStringLiteral("TOTAL"), key);
    }
    // The same with an unread setting taken as unset.
    QString GetConfigValue(const QString& sec, const QString& key) {
        return ReadConfigValue(sec, key).value_or(QString());
    }
    QString GetTotalConfigValue(const QString& key) { return GetConfigValue(QStringLiteral("TOTAL"), key); }
    bool HasConfigValue(const QString& sec, const QString& key);
    bool SetConfigValue(const QString& sec, const QString& key, const QString& value, bool addHistory,
                        bool allowDuplicateHistory);
    bool SetTotalConfigValue(const QString& key, const QString& value) {
        return SetConfigValue(QStringLiteral("TOTAL"), key, value, false, false);
    }

    bool AddConfigHistory(const QString& sec, const QString& key, const QString& value, bool allowDuplicate);
    bool HasConfigHistoryValue(const QString& sec, const QString& key, const QString& value);
    QString GetLastConfigHistoryValue(const QString& sec, const QString& key);
    int GetConfigHistory(const QString& sec, const QString& key, std::vector<HCA_CFG_HISTORY>& out);
    static QString GetHistoryTimeString();

    bool HasEffectPreset(int id);
    bool GetEffectPreset(int id, int* brightness, int* saturation, int* contrast);
    bool SetEffectPreset(int id, int brightness, int saturation, int contrast);
    bool SetEffectBrightness(int id, int value);
    bool SetEffectSaturation(int id, int value);
    bool SetEffectContrast(int id, int value);

    // column: "AUTHOR", "SUBJECT", "KEYWORD", "DESCRIPTION", or "PATH" to move a row to a
    // renamed file. Any other column name is refused.
    QString GetFileAttribute(const QString& path, const QString& column);
    bool SetFileAttribute(const QString& path, const QString& column, const QString& value);
    bool HasFileAttribute(const QString& path);
    bool DeleteFileAttribute(const QString& path);
    // Moves a renamed file's attribute row to its new path in one transaction: a stale row
    // already under the new path goes first. False (and nothing changed) on any failure.
    bool MoveFileAttribute(const QString& oldPath, const QString& newPath);

private:
    // Inside CreateTables' transaction: a FileAttribute table whose PATH compares without case is
    // rebuilt with its rows to compare exactly. When that cannot be written, the table stays as
    // it was, the transaction goes on, and the SQLite code that stopped it is returned; 0 else.
    int ComparePathsExactly();

    int openError_ = 0;
    int rebuildError_ = 0;
};

// The documents folder's "KorvanMorla/config.db" (the folder is created).
QString GetConfigDbPath();

// The one database object of the process, built on first use.
CSqliteDb& GetConfigDb();
