#pragma once
// The settings file as the tests see it: a connection of their own to config.db, opened with the
// sqlite3 C API, that reads and writes the ConfigInfo, ConfigHistory, FileAttribute and
// ConfigEffcient rows directly. It checks what the program stored by reading the file, and sets up
// what the typed settings cannot express (a missing row, an odd text, history rows).
// The file must exist (the program's Open made it); nothing here creates it. A file that cannot
// be opened or a statement that fails is a test failure, never an empty answer.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QString>

#include <array>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "SqliteDb.h"

namespace testsupport {

class ConfigDbFile {
public:
    explicit ConfigDbFile(const QString& path = GetConfigDbPath()) {
        sqlite3* raw = nullptr;
        const int rc = sqlite3_open_v2(path.toUtf8().constData(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        db_.reset(raw);
        if (rc != SQLITE_OK) {
            ADD_FAILURE() << "cannot open " << path.toStdString() << ": " << sqlite3_errstr(rc);
            db_.reset();
        } else {
            sqlite3_busy_timeout(raw, 10000);
        }
    }

    bool IsOpen() const { return db_ != nullptr; }

    // Every row of a query, each column as text (NULL as an empty text); nullopt when it failed.
    std::optional<std::vector<std::vector<QString>>> Rows(const char* sql, std::initializer_list<QString> params = {}) {
        if (!db_) return std::nullopt;
        sqlite3_stmt* raw = nullptr;
        if (sqlite3_prepare_v2(db_.get(), sql, -1, &raw, nullptr) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_.get());
            return std::nullopt;
        }
        const std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(raw, &sqlite3_finalize);
        int i = 0;
        for (const QString& p : params) {
            const QByteArray utf8 = p.toUtf8();
            sqlite3_bind_text(raw, ++i, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
        }
        std::vector<std::vector<QString>> rows;
        int rc;
        while ((rc = sqlite3_step(raw)) == SQLITE_ROW) {
            std::vector<QString>& row = rows.emplace_back();
            for (int c = 0; c < sqlite3_column_count(raw); ++c)
                row.push_back(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(raw, c))));
        }
        if (rc != SQLITE_DONE) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_.get());
            return std::nullopt;
        }
        return rows;
    }
    bool Execute(const char* sql, std::initializer_list<QString> params = {}) { return Rows(sql, params).has_value(); }

    // A ConfigInfo row's text; nullopt when there is no row.
    std::optional<QString> Find(const char* key, const char* sec = "TOTAL") {
        const auto rows = Rows("SELECT VALUE FROM ConfigInfo WHERE SEC=? AND KEY=?", {Q(sec), Q(key)});
        if (!rows || rows->empty()) return std::nullopt;
        return rows->front().front();
    }
    // The same, with no row read as an empty text.
    QString Value(const char* key, const char* sec = "TOTAL") { return Find(key, sec).value_or(QString()); }
    // Stores the text as it is, over the row there is or in a new one.
    bool SetValue(const char* key, const QString& value, const char* sec = "TOTAL") {
        return Execute("DELETE FROM ConfigInfo WHERE SEC=? AND KEY=?", {Q(sec), Q(key)}) &&
               Execute("INSERT INTO ConfigInfo (SEC,KEY,VALUE) VALUES(?,?,?)", {Q(sec), Q(key), value});
    }

    // A setting's remembered values, oldest first.
    std::vector<QString> History(const char* key, const char* sec = "TOTAL") {
        std::vector<QString> out;
        if (const auto rows = Rows("SELECT VALUE FROM ConfigHistory WHERE SEC=? AND KEY=? ORDER BY ADDTIME, ID",
                                   {Q(sec), Q(key)}))
            for (const auto& r : *rows) out.push_back(r.front());
        return out;
    }
    // One more remembered value, stamped now as the program stamps its own.
    bool AddHistory(const char* key, const QString& value, const char* sec = "TOTAL") {
        return Execute("INSERT INTO ConfigHistory (SEC,KEY,VALUE,ADDTIME) VALUES(?,?,?,?)",
                       {Q(sec), Q(key), value, CSqliteDb::GetHistoryTimeString()});
    }

    // A FileAttribute column ("AUTHOR", "SUBJECT", "KEYWORD", "DESCRIPTION") of a path; empty
    // without a row.
    QString Attribute(const QString& path, const char* column) {
        const QString sql = QStringLiteral("SELECT ifnull(%1,'') FROM FileAttribute WHERE PATH=?").arg(Q(column));
        const auto rows = Rows(sql.toUtf8().constData(), {path});
        return rows && !rows->empty() ? rows->front().front() : QString();
    }
    bool HasAttributes(const QString& path) {
        const auto rows = Rows("SELECT 1 FROM FileAttribute WHERE PATH=?", {path});
        return rows && !rows->empty();
    }

    // An effect preset's brightness, saturation and contrast; nullopt without its row.
    std::optional<std::array<int, 3>> EffectPreset(int id) {
        const auto rows =
            Rows("SELECT Brightness,Satuation,Contrast FROM ConfigEffcient WHERE ID=?", {QString::number(id)});
        if (!rows || rows->empty()) return std::nullopt;
        const auto& r = rows->front();
        return std::array<int, 3>{r[0].toInt(), r[1].toInt(), r[2].toInt()};
    }

private:
    static QString Q(const char* s) { return QString::fromUtf8(s); }

    struct Closer {
        void operator()(sqlite3* db) const { sqlite3_close(db); }
    };
    std::unique_ptr<sqlite3, Closer> db_;
};

}  // namespace testsupport
