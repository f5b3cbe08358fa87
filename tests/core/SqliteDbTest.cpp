#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "../support/OldConfigDb.h"
#include "AppTestUtil.h"
#include "Settings.h"
#include "SqliteDb.h"

namespace fs = std::filesystem;
using apptest::RunCommand;

namespace {

class SqliteDbTest : public apptest::TempHomeTest {
protected:
    fs::path DbPath() const { return Docs() / "KorvanMorla" / "config.db"; }
    // The database as the sqlite3 program sees it: rows separated by newlines, columns by '|'.
    std::string Cli(const std::string& sql) {
        const std::string tmp = (root_ / "cli.sql").string();
        std::ofstream(tmp) << sql << "\n";
        return RunCommand("sqlite3 -batch '" + DbPath().string() + "' < '" + tmp + "' 2>&1");
    }
    std::string Schema() { return Cli(".schema"); }
};

}  // namespace

TEST_F(SqliteDbTest, FirstOpenCreatesEveryTableColumnAndIndexLaterOpensChangeNothing) {
    CSqliteDb db;
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(fs::exists(DbPath()));
    EXPECT_EQ(Cli("select group_concat(name,',') from pragma_table_info('ConfigEffcient');"),
              "ID,Brightness,Satuation,Contrast\n");
    EXPECT_EQ(Cli("select group_concat(name,',') from pragma_table_info('FileAttribute');"),
              "PATH,AUTHOR,SUBJECT,KEYWORD,DESCRIPTION\n");
    EXPECT_EQ(Cli("select group_concat(name,',') from pragma_table_info('ConfigHistory');"), "ID,SEC,KEY,VALUE,ADDTIME\n");
    EXPECT_EQ(Cli("select group_concat(name,',') from pragma_table_info('ConfigInfo');"), "SEC,KEY,VALUE\n");
    EXPECT_EQ(Cli("select count(*) from sqlite_master where type='index' and name='FILE_INFO_PATH';"), "1\n");
    const std::string before = Schema();
    ASSERT_TRUE(db.Open());
    CSqliteDb second;
    ASSERT_TRUE(second.Open());
    EXPECT_EQ(Schema(), before);
    EXPECT_EQ(db.DeleteFlag(), 0);
}

TEST_F(SqliteDbTest, OlderFileGainsMissingColumnAndKeepsRows) {
    fs::create_directories(DbPath().parent_path());
    Cli("create table FileAttribute (PATH VARCHAR(1024) PRIMARY KEY COLLATE NOCASE, AUTHOR VARCHAR(1024));"
        "insert into FileAttribute values('/v/a.mp4','Ann');");
    CSqliteDb db;
    ASSERT_TRUE(db.Open());
    EXPECT_EQ(Cli("select group_concat(name,',') from pragma_table_info('FileAttribute');"),
              "PATH,AUTHOR,SUBJECT,KEYWORD,DESCRIPTION\n");
    EXPECT_EQ(db.GetFileAttribute(QStringLiteral("/v/a.mp4"), QStringLiteral("AUTHOR")), QStringLiteral("Ann"));
    EXPECT_TRUE(db.SetFileAttribute(QStringLiteral("/v/a.mp4"), QStringLiteral("DESCRIPTION"), QStringLiteral("d")));
}

// A file whose attribute table compared paths without case (as every earlier build made it)
// keeps every row, each under its path as written, and compares exactly from then on, its
// index too; the next start finds nothing left to change.
TEST_F(SqliteDbTest, OlderFileWhosePathsComparedWithoutCaseKeepsItsRows) {
    fs::create_directories(DbPath().parent_path());
    Cli("create table FileAttribute (PATH VARCHAR(1024) PRIMARY KEY COLLATE NOCASE, AUTHOR VARCHAR(1024), "
        "SUBJECT VARCHAR(1024), KEYWORD VARCHAR(1024), DESCRIPTION VARCHAR(2048));"
        "create index FILE_INFO_PATH on FileAttribute(PATH);"
        "insert into FileAttribute values('/v/QX_0001.mp4','A','maths','k1','d1');"
        "insert into FileAttribute values('/v/Lesson 录课.avi','B','','','');"
        "create table ConfigInfo (SEC char(32), KEY char(32), VALUE VARCHAR(1024));"
        "insert into ConfigInfo values('TOTAL','SAVE_PATH','/v');");
    CSqliteDb db;
    ASSERT_TRUE(db.Open());
    EXPECT_EQ(Cli("select PATH,AUTHOR,SUBJECT,KEYWORD,DESCRIPTION from FileAttribute order by PATH;"),
              "/v/Lesson 录课.avi|B|||\n/v/QX_0001.mp4|A|maths|k1|d1\n");
    EXPECT_EQ(db.GetTotalConfigValue(QStringLiteral("SAVE_PATH")), QStringLiteral("/v"));
    EXPECT_EQ(Cli("select count(*) from FileAttribute where PATH='/v/qx_0001.mp4';"), "0\n");
    EXPECT_EQ(Cli("select coll from pragma_index_xinfo('FILE_INFO_PATH') where name='PATH';"), "BINARY\n");
    EXPECT_EQ(Cli("select count(*) from sqlite_master where name like 'FileAttribute%';"), "1\n");
    EXPECT_TRUE(db.GetFileAttribute(QStringLiteral("/v/qx_0001.mp4"), QStringLiteral("AUTHOR")).isEmpty());
    ASSERT_TRUE(db.SetFileAttribute(QStringLiteral("/v/qx_0001.mp4"), QStringLiteral("AUTHOR"), QStringLiteral("C")));
    EXPECT_EQ(db.GetFileAttribute(QStringLiteral("/v/QX_0001.mp4"), QStringLiteral("AUTHOR")), QStringLiteral("A"));
    const std::string schema = Schema();
    CSqliteDb again;
    ASSERT_TRUE(again.Open());
    EXPECT_EQ(Schema(), schema);
    EXPECT_EQ(Cli("select count(*) from FileAttribute;"), "3\n");
}

// An old file whose attribute table compared paths without case, on a disk that cannot take
// the table's copy (read-only, or full but for a little room): it opens and serves as it is,
// every row kept and found, and says why it was left; once the disk takes writes again, the next
// open brings the table up to date with every row.
TEST_F(SqliteDbTest, OldTableOnADiskThatCannotTakeItsCopyServesUntilALaterOpen) {
    const fs::path folder = DbPath().parent_path();
    for (const bool full : {false, true}) {
        SCOPED_TRACE(full ? "full disk" : "read-only folder");
        std::optional<testsupport::OldConfigDbWithoutRoom> old(
            std::in_place, folder, full, [this](const char* sql) { return Cli(sql); });
        if (!old->Ready()) GTEST_SKIP() << old->Why();
        ASSERT_EQ(old->Rows().substr(0, 5), "3000|");
        {
            CSqliteDb db;
            CSettings settings(db);
            ASSERT_FALSE(settings.Open().Failed());
            EXPECT_EQ(settings.UpdateLeft().Fault(), full ? SettingsFault::Full : SettingsFault::ReadOnly);
            EXPECT_EQ(settings.Read(setting::SavePath).Value(), QStringLiteral("/v"));
            // The old table answers as it always did, without regard to case.
            EXPECT_EQ(db.GetFileAttribute(QStringLiteral("/v/qx_0007.mp4"), QStringLiteral("AUTHOR")),
                      QStringLiteral("A7"));
            settings.Close();
        }
        EXPECT_EQ(Cli(testsupport::kOldConfigDbRowsSql), old->Rows());
        EXPECT_EQ(Cli(testsupport::kPathCollationSql), "NOCASE\n");
        EXPECT_FALSE(fs::exists(folder / "config.db-journal"));

        old->GiveRoom();
        CSqliteDb later;
        ASSERT_TRUE(later.Open());
        EXPECT_EQ(later.RebuildError(), 0);
        later.Close();
        EXPECT_EQ(Cli(testsupport::kOldConfigDbRowsSql), old->Rows());
        EXPECT_EQ(Cli(testsupport::kPathCollationSql), "BINARY\n");
        old.reset();
        fs::remove_all(folder);
    }
}

// While the old table serves, a rename that changes only the case of a file's name keeps the
// file's row.
TEST_F(SqliteDbTest, CaseOnlyRenameInAnOldTableKeepsTheRow) {
    fs::create_directories(DbPath().parent_path());
    CSqliteDb db;
    ASSERT_TRUE(db.Open());
    db.Close();
    Cli("drop table FileAttribute;"
        "create table FileAttribute (PATH VARCHAR(1024) PRIMARY KEY COLLATE NOCASE, AUTHOR VARCHAR(1024), "
        "SUBJECT VARCHAR(1024), KEYWORD VARCHAR(1024), DESCRIPTION VARCHAR(2048));"
        "insert into FileAttribute values('/v/QX_0001.mp4','A','','','');");
    // Connected without Open, which would bring the table up to date.
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &raw), SQLITE_OK);
    struct Connected : CSqliteDb {
        explicit Connected(sqlite3* h) { db_.reset(h); }
    } handle(raw);
    ASSERT_TRUE(handle.MoveFileAttribute(QStringLiteral("/v/QX_0001.mp4"), QStringLiteral("/v/qx_0001.mp4")));
    EXPECT_EQ(Cli("select PATH,AUTHOR from FileAttribute;"), "/v/qx_0001.mp4|A\n");
}

TEST_F(SqliteDbTest, FailedSchemaReleasesTheLockExactlyOnce) {
    fs::create_directories(DbPath().parent_path());
    Cli("create table a(x); create index ConfigInfo on a(x);");  // blocks the ConfigInfo table
    CSqliteDb db;
    EXPECT_FALSE(db.Open());
    // Another thread and another process can take the lock afterwards.
    std::atomic<bool> got{false};
    std::thread t([&] {
        db.ProcessLock().lock();
        got = true;
        db.ProcessLock().unlock();
    });
    t.join();
    EXPECT_TRUE(got);
    apptest::Child holder({"holdlock", "KorvanMorla_Lock"});
    EXPECT_EQ(holder.ReadLine(), "locked");
    // A rolled-back schema leaves nothing half made.
    EXPECT_EQ(Cli("select count(*) from sqlite_master where name in ('FileAttribute','ConfigHistory');"), "0\n");
}

TEST_F(SqliteDbTest, SettingsBySectionAndKeyStoredVerbatim) {
    CSqliteDb db;
    ASSERT_TRUE(db.Open());
    Cli("create table updates(n); create trigger cnt after update on ConfigInfo begin insert into updates values(1); end;");
    const QString tricky = QString::fromUtf8("C:\\it's \"quoted\"'); DROP TABLE ConfigInfo; -- 录课");
    struct Case {
        QString sec, key, value;
    } cases[] = {
        {QStringLiteral("TOTAL"), QStringLiteral("SAVE_PATH"), tricky},
        {QStringLiteral("O'Sec"), QStringLiteral("K'ey"), QStringLiteral("SELECT * FROM ConfigInfo")},
        {QStringLiteral("TOTAL"), QStringLiteral("NAME_FMT"), QStringLiteral("QX")},
        {QStringLiteral("total"), QStringLiteral("NAME_FMT"), QStringLiteral("lower section is another section")},
    };
    for (const Case& c : cases) ASSERT_TRUE(db.SetConfigValue(c.sec, c.key, c.value, false, false));
    for (const Case& c : cases) EXPECT_EQ(db.GetConfigValue(c.sec, c.key), c.value);
    EXPECT_EQ(Cli("select VALUE from ConfigInfo where KEY='SAVE_PATH';"), tricky.toStdString() + "\n");
    EXPECT_EQ(Cli("select count(*) from ConfigInfo;"), "4\n");
    EXPECT_EQ(db.GetTotalConfigValue(QStringLiteral("NAME_FMT")), QStringLiteral("QX"));
    EXPECT_TRUE(db.GetConfigValue(QStringLiteral("TOTAL"), QStringLiteral("ABSENT")).isEmpty());
    EXPECT_FALSE(db.HasConfigValue(QStringLiteral("TOTAL"), QStringLiteral("ABSENT")));

    // An equal value writes nothing, a changed one updates the one row.
    EXPECT_TRUE(db.SetTotalConfigValue(QStringLiteral("NAME_FMT"), QStringLiteral("QX")));
    EXPECT_EQ(Cli("select count(*) from updates;"), "0\n");
    EXPECT_TRUE(db.SetTotalConfigValue(QStringLiteral("NAME_FMT"), QStringLiteral("qx")));
    EXPECT_EQ(Cli("select count(*) from updates;"), "1\n");
    EXPECT_EQ(Cli("select count(*) from ConfigInfo where SEC='TOTAL' and KEY='NAME_FMT';"), "1\n");

    EXPECT_FALSE(db.SetConfigValue(QString(), QStringLiteral("K"), QStringLiteral("v"), false, false));
    EXPECT_FALSE(db.SetConfigValue(QStringLiteral("S"), QString(), QStringLiteral("v"), false, false));
}

TEST_F(SqliteDbTest, HistoryOrderAndDuplicateRules) {
    CSqliteDb db;
    ASSERT_TRUE(db.Open());
    const QString sec = QStringLiteral("TOTAL"), key = QStringLiteral("SAVE_PATH");
    // Written with history and no duplicates.
    ASSERT_TRUE(db.SetConfigValue(sec, key, QStringLiteral("/a"), true, false));
    ASSERT_TRUE(db.SetConfigValue(sec, key, QStringLiteral("/b"), true, false));
    ASSERT_TRUE(db.SetConfigValue(sec, key, QStringLiteral("/A"), true, false));  // case-only duplicate of /a
    ASSERT_TRUE(db.SetConfigValue(sec, key, QStringLiteral("/A"), true, false));  // equal value: nothing
    // Duplicates allowed: an older value comes back, but the latest never twice in a row.
    ASSERT_TRUE(db.AddConfigHistory(sec, key, QStringLiteral("/a"), true));
    ASSERT_TRUE(db.AddConfigHistory(sec, key, QStringLiteral("/a"), true));
    // Another key has its own history.
    ASSERT_TRUE(db.SetConfigValue(sec, QStringLiteral("NAME_FMT"), QStringLiteral("/a"), true, false));

    std::vector<HCA_CFG_HISTORY> rows(3);
    ASSERT_EQ(db.GetConfigHistory(sec, key, rows), 3);
    const char* expect[] = {"/a", "/b", "/a"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i].VALUE, QString::fromLatin1(expect[i])) << i;
        EXPECT_EQ(rows[i].SEC, sec);
        EXPECT_EQ(rows[i].KEY, key);
        EXPECT_EQ(rows[i].ADDTIME.size(), 23) << rows[i].ADDTIME.toStdString();
        if (i > 0) {
            EXPECT_LE(rows[i - 1].ADDTIME, rows[i].ADDTIME);
            EXPECT_GT(rows[i].ID, rows[i - 1].ID);
        }
    }
    EXPECT_EQ(db.GetLastConfigHistoryValue(sec, key), QStringLiteral("/a"));
    EXPECT_TRUE(db.HasConfigHistoryValue(sec, key, QStringLiteral("/B")));
    EXPECT_EQ(db.GetTotalConfigValue(key), QStringLiteral("/A"));
    EXPECT_EQ(Cli("select count(*) from ConfigHistory;"), "4\n");
    // History time stamps sort by time: rows inserted out of order come back by ADDTIME.
    Cli("insert into ConfigHistory (SEC,KEY,VALUE,ADDTIME) values('TOTAL','SAVE_PATH','/old','2001-01-01 00:00:00.000');");
    ASSERT_EQ(db.GetConfigHistory(sec, key, rows), 4);
    EXPECT_EQ(rows[0].VALUE, QStringLiteral("/old"));
    EXPECT_EQ(db.GetLastConfigHistoryValue(sec, key), QStringLiteral("/a"));
    EXPECT_EQ(db.GetConfigHistory(sec, QStringLiteral("NONE"), rows), 0);
    EXPECT_TRUE(rows.empty());
}

TEST_F(SqliteDbTest, EffectPresets) {
    CSqliteDb db;
    ASSERT_TRUE(db.Open());
    int b = 7, s = 7, c = 7;
    EXPECT_TRUE(db.GetEffectPreset(99, &b, &s, &c));
    EXPECT_EQ(b + s + c, 0);
    EXPECT_FALSE(db.HasEffectPreset(1));
    // Stored as the program writes them, 100 meaning unchanged.
    ASSERT_TRUE(db.SetEffectPreset(1, 120, 140, 140));
    ASSERT_TRUE(db.SetEffectPreset(1, 120, 140, 150));  // existing row: updated, not doubled
    ASSERT_TRUE(db.SetEffectBrightness(1, 90));
    ASSERT_TRUE(db.SetEffectSaturation(1, 80));
    EXPECT_EQ(Cli("select ID,Brightness,Satuation,Contrast from ConfigEffcient;"), "1|90|80|150\n");
    EXPECT_TRUE(db.GetEffectPreset(1, &b, &s, &c));
    EXPECT_EQ(b, 90);
    EXPECT_EQ(s, 80);
    EXPECT_EQ(c, 150);
    EXPECT_TRUE(db.SetEffectContrast(5, 10));  // no row: nothing inserted
    EXPECT_FALSE(db.HasEffectPreset(5));
    EXPECT_EQ(Cli("select count(*) from ConfigEffcient;"), "1\n");
}

// Paths compare exactly, as the file system does: two names that differ only in case are two
// files, each with its own row.
TEST_F(SqliteDbTest, FileAttributesByExactPathAndFixedColumns) {
    CSqliteDb db;
    ASSERT_TRUE(db.Open());
    const QString path = QStringLiteral("/home/t/Videos/O'Brien Lesson.MP4");
    ASSERT_TRUE(db.SetFileAttribute(path, QStringLiteral("AUTHOR"), QStringLiteral("O'Brien")));
    EXPECT_EQ(Cli("select PATH,AUTHOR,SUBJECT,KEYWORD,DESCRIPTION from FileAttribute;"),
              "/home/t/Videos/O'Brien Lesson.MP4|O'Brien|||\n");
    const QString other = QStringLiteral("/home/t/Videos/o'brien lesson.mp4");
    EXPECT_FALSE(db.HasFileAttribute(other));
    EXPECT_TRUE(db.GetFileAttribute(other, QStringLiteral("AUTHOR")).isEmpty());
    ASSERT_TRUE(db.SetFileAttribute(other, QStringLiteral("KEYWORD"), QStringLiteral("other")));
    ASSERT_TRUE(db.SetFileAttribute(path, QStringLiteral("KEYWORD"), QStringLiteral("k")));
    EXPECT_EQ(Cli("select PATH,AUTHOR,KEYWORD from FileAttribute order by PATH;"),
              "/home/t/Videos/O'Brien Lesson.MP4|O'Brien|k\n/home/t/Videos/o'brien lesson.mp4||other\n");
    Cli("delete from FileAttribute where PATH='/home/t/Videos/o''brien lesson.mp4';");

    // Only the fixed column names reach a statement.
    for (const char* bad : {"author", "AUTHOR=1,SUBJECT", "rowid", "AUTHOR FROM FileAttribute;--"}) {
        EXPECT_FALSE(db.SetFileAttribute(path, QString::fromLatin1(bad), QStringLiteral("x"))) << bad;
        EXPECT_TRUE(db.GetFileAttribute(path, QString::fromLatin1(bad)).isEmpty()) << bad;
    }
    EXPECT_EQ(Cli("select AUTHOR,SUBJECT from FileAttribute;"), "O'Brien|\n");

    // PATH moves the row to a renamed file.
    const QString renamed = QStringLiteral("/home/t/Videos/new.mp4");
    ASSERT_TRUE(db.SetFileAttribute(path, QStringLiteral("PATH"), renamed));
    EXPECT_FALSE(db.HasFileAttribute(path));
    EXPECT_EQ(db.GetFileAttribute(renamed, QStringLiteral("KEYWORD")), QStringLiteral("k"));

    // A delete statement sets the delete flag only when it is written in upper case.
    db.ProcessLock().lock();
    EXPECT_TRUE(db.Execute("delete from ConfigInfo where SEC=?", {QStringLiteral("none")}));
    db.ProcessLock().unlock();
    EXPECT_EQ(db.DeleteFlag(), 0);
    ASSERT_TRUE(db.DeleteFileAttribute(renamed));
    EXPECT_EQ(db.DeleteFlag(), 1);
    EXPECT_EQ(Cli("select count(*) from FileAttribute;"), "0\n");
}

// A commit refused while another connection reads rolls the move back whole; the next move then
// starts a transaction of its own and lands.
TEST_F(SqliteDbTest, RefusedCommitLeavesNoTransactionOpen) {
    CSqliteDb db;
    ASSERT_TRUE(db.Open());
    const QString a = QStringLiteral("/v/a.mp4"), b = QStringLiteral("/v/b.mp4");
    ASSERT_TRUE(db.SetFileAttribute(a, QStringLiteral("AUTHOR"), QStringLiteral("Ann")));
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(DbPath().c_str(), &raw), SQLITE_OK);
    std::unique_ptr<sqlite3, decltype(&sqlite3_close)> reader(raw, &sqlite3_close);
    ASSERT_EQ(sqlite3_exec(reader.get(), "begin; select count(*) from FileAttribute;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    EXPECT_FALSE(db.MoveFileAttribute(a, b));  // the commit waits out the busy time, then gives up
    ASSERT_EQ(sqlite3_exec(reader.get(), "commit;", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(Cli("select PATH from FileAttribute;"), "/v/a.mp4\n");
    EXPECT_TRUE(db.MoveFileAttribute(a, b));
    EXPECT_EQ(Cli("select PATH,AUTHOR from FileAttribute;"), "/v/b.mp4|Ann\n");
}

// A rename that differs from another lesson's name only in case moves its own row and leaves
// the other's alone, through later renames too; a case-only rename of a file keeps its row.
TEST_F(SqliteDbTest, CaseOnlyRenameBesideAnotherLessonKeepsBothRows) {
    CSqliteDb db;
    ASSERT_TRUE(db.Open());
    const QString one = QStringLiteral("/v/QX_0001.mp4"), two = QStringLiteral("/v/QX_0002.mp4");
    const QString renamed = QStringLiteral("/v/qx_0002.mp4");
    ASSERT_TRUE(db.SetFileAttribute(one, QStringLiteral("AUTHOR"), QStringLiteral("A")));
    ASSERT_TRUE(db.SetFileAttribute(two, QStringLiteral("AUTHOR"), QStringLiteral("B")));
    ASSERT_TRUE(db.MoveFileAttribute(one, renamed));
    EXPECT_EQ(Cli("select PATH,AUTHOR from FileAttribute order by PATH;"),
              "/v/QX_0002.mp4|B\n/v/qx_0002.mp4|A\n");
    EXPECT_EQ(db.GetFileAttribute(two, QStringLiteral("AUTHOR")), QStringLiteral("B"));
    EXPECT_EQ(db.GetFileAttribute(renamed, QStringLiteral("AUTHOR")), QStringLiteral("A"));
    EXPECT_FALSE(db.HasFileAttribute(one));

    // The next renames move one row each.
    ASSERT_TRUE(db.MoveFileAttribute(renamed, QStringLiteral("/v/QX_0003.mp4")));
    ASSERT_TRUE(db.MoveFileAttribute(two, QStringLiteral("/v/Qx_0002.mp4")));
    ASSERT_TRUE(db.MoveFileAttribute(QStringLiteral("/v/Qx_0002.mp4"), QStringLiteral("/v/Qx_0002.mp4")));
    EXPECT_EQ(Cli("select PATH,AUTHOR from FileAttribute order by PATH;"),
              "/v/QX_0003.mp4|A\n/v/Qx_0002.mp4|B\n");
}

TEST_F(SqliteDbTest, ClosedDatabaseFailsQuietly) {
    CSqliteDb db;
    EXPECT_TRUE(db.Close());
    EXPECT_FALSE(db.SetTotalConfigValue(QStringLiteral("K"), QStringLiteral("v")));
    EXPECT_TRUE(db.GetTotalConfigValue(QStringLiteral("K")).isEmpty());
    int b = 1;
    EXPECT_FALSE(db.GetEffectPreset(0, &b, nullptr, nullptr));
    EXPECT_EQ(b, 0);
    ASSERT_TRUE(db.Open());
    EXPECT_TRUE(db.Close());
    EXPECT_FALSE(db.IsOpen());
    EXPECT_FALSE(db.SetTotalConfigValue(QStringLiteral("K"), QStringLiteral("v")));
}

TEST_F(SqliteDbTest, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kKeys = 150;
    apptest::Child a({"dbwrite", std::to_string(kKeys), "a"});
    apptest::Child b({"dbwrite", std::to_string(kKeys), "b"});
    EXPECT_EQ(a.ReadLine(), "open");
    EXPECT_EQ(b.ReadLine(), "open");
    EXPECT_EQ(a.ReadLine(120000), "done");
    EXPECT_EQ(b.ReadLine(120000), "done");
    EXPECT_EQ(a.Wait(), 0);
    EXPECT_EQ(b.Wait(), 0);
    // One row per key (the test-then-insert of each process ran whole), every history row kept.
    EXPECT_EQ(Cli("select count(*), count(distinct KEY) from ConfigInfo where SEC='RACE';"),
              std::to_string(kKeys) + "|" + std::to_string(kKeys) + "\n");
    EXPECT_EQ(Cli("select count(*) from ConfigHistory where SEC='RACE';"), std::to_string(2 * kKeys) + "\n");
}

TEST_F(SqliteDbTest, ProcessLockHeldByAnotherProcessUntilItDies) {
    apptest::Child holder({"holdlock", "KmTestLock"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    CProcessLock lock(QStringLiteral("KmTestLock"));
    ASSERT_TRUE(lock.IsShared());
    std::atomic<bool> got{false};
    std::thread t([&] {
        lock.lock();
        lock.lock();  // recursive for its owner
        got = true;
        lock.unlock();
        lock.unlock();
    });
    usleep(300000);
    EXPECT_FALSE(got);
    holder.Kill();  // a dead holder releases it
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!got && std::chrono::steady_clock::now() < deadline) usleep(10000);
    EXPECT_TRUE(got);
    t.join();
}

// Another process keeps the settings lock: opening gives up after the wait and says why, every
// operation fails instead of waiting (the first after a full wait, the rest at once), closing
// never waits, and all works again once the lock is free.
TEST_F(SqliteDbTest, ALockHeldElsewhereFailsOperationsInsteadOfHangingThem) {
    CSqliteDb db;
    db.SetLockWait(2000);
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.SetTotalConfigValue("KEPT", "1"));
    auto holder = std::make_unique<apptest::Child>(std::vector<std::string>{"holdlock", "KorvanMorla_Lock"});
    ASSERT_EQ(holder->ReadLine(), "locked");

    const auto took = [](const std::function<void()>& f) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    };
    EXPECT_GE(took([&] { EXPECT_TRUE(db.GetTotalConfigValue("KEPT").isEmpty()); }), 2000);
    EXPECT_LT(took([&] {
                  EXPECT_FALSE(db.SetTotalConfigValue("KEPT", "2"));
                  EXPECT_FALSE(db.HasEffectPreset(0));
                  EXPECT_FALSE(db.Transaction([] { return true; }));
                  EXPECT_EQ(db.QueryInt("SELECT 1", {}, true), -1);
              }),
              2000);
    EXPECT_TRUE(db.Close());  // our own connection: nothing to wait for
    EXPECT_FALSE(db.Open());
    EXPECT_EQ(db.OpenError(), ETIMEDOUT);

    holder.reset();  // killed: the lock is free
    ASSERT_TRUE(db.Open());
    EXPECT_EQ(db.OpenError(), 0);
    EXPECT_EQ(db.GetTotalConfigValue("KEPT"), "1");
    EXPECT_TRUE(db.SetTotalConfigValue("KEPT", "3"));
    db.Close();
}

// A read that gave up on the lock answers "not read", never the empty text of an unset key:
// callers build paths from settings, and an unset one has a default where an unread one has none.
TEST_F(SqliteDbTest, AReadThatGaveUpOnTheLockIsToldApartFromAnUnsetSetting) {
    CSqliteDb db;
    db.SetLockWait(300);
    ASSERT_TRUE(db.Open());
    ASSERT_TRUE(db.SetTotalConfigValue("SAVE_PATH", "/home/t/KorvanMorla"));
    EXPECT_EQ(db.ReadTotalConfigValue("SAVE_PATH"), QStringLiteral("/home/t/KorvanMorla"));
    const std::optional<QString> unset = db.ReadTotalConfigValue("NAME_FMT");
    ASSERT_TRUE(unset.has_value());
    EXPECT_TRUE(unset->isEmpty());
    EXPECT_FALSE(db.LockGivenUp());
    {
        apptest::Child holder({"holdlock", "KorvanMorla_Lock"});
        ASSERT_EQ(holder.ReadLine(), "locked");
        for (const char* key : {"SAVE_PATH", "NAME_FMT"}) {
            EXPECT_EQ(db.ReadTotalConfigValue(key), std::nullopt) << key;
            EXPECT_EQ(db.ReadConfigValue("TOTAL", key), std::nullopt) << key;
        }
        EXPECT_TRUE(db.LockGivenUp());
        // The old reading stays: an unread setting looks unset to the callers that take it so.
        EXPECT_TRUE(db.GetTotalConfigValue("SAVE_PATH").isEmpty());
    }
    EXPECT_EQ(db.ReadTotalConfigValue("SAVE_PATH"), QStringLiteral("/home/t/KorvanMorla"));
    EXPECT_FALSE(db.LockGivenUp());
    db.Close();
}
