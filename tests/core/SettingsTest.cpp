#include <sqlite3.h>

#include <chrono>
#include <fstream>
#include <regex>

#include "AppTestUtil.h"
#include "SettingsBusyHolder.h"
#include "Settings.h"

namespace fs = std::filesystem;
using apptest::RunCommand;

namespace {

class SettingsTest : public apptest::TempHomeTest {
protected:
    void SetUp() override {
        TempHomeTest::SetUp();
        // Built in the test's home: the lock file lives in its runtime folder.
        db_.emplace();
        settings_.emplace(*db_);
        db_->SetLockWait(300);
        ASSERT_FALSE(settings_->Open().Failed());
    }
    void TearDown() override {
        settings_->Close();
        TempHomeTest::TearDown();
    }
    fs::path DbPath() const { return Docs() / "KorvanMorla" / "config.db"; }
    std::string Cli(const std::string& sql) {
        const std::string tmp = (root_ / "cli.sql").string();
        std::ofstream(tmp) << sql << "\n";
        return RunCommand("sqlite3 -batch '" + DbPath().string() + "' < '" + tmp + "' 2>&1");
    }
    static long long Ms(std::chrono::steady_clock::time_point t0) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    }

    // A database whose connection can only read, as on a write-protected share.
    class ReadOnlyDb : public CSqliteDb {
    public:
        bool ReopenReadOnly(const std::string& path) {
            db_.reset();
            sqlite3* raw = nullptr;
            const int rc = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
            db_.reset(raw);
            return rc == SQLITE_OK;
        }
    };

    std::optional<CSqliteDb> db_;
    std::optional<CSettings> settings_;
};

}  // namespace

// Stored values come back typed as the program always read them; an empty or absent one is
// unset and has its declared default.
TEST_F(SettingsTest, ValuesUnsetDefaultsAndTypedTexts) {
    const auto unset = settings_->Read(setting::SavePath);
    ASSERT_TRUE(unset.Readable());
    EXPECT_TRUE(unset.IsUnset());
    EXPECT_EQ(unset.Value(), QString::fromStdString((Docs() / "KorvanMorla").string()));
    EXPECT_EQ(settings_->Read(setting::NameRule).Value(), "QX");
    EXPECT_EQ(settings_->Read(setting::UploadAddress).Value(), "about:blank");
    EXPECT_TRUE(settings_->Read(setting::RecordMouse).Value());
    EXPECT_EQ(settings_->Read(setting::SystemVolume).Value(), 50);

    Cli("insert into ConfigInfo values('TOTAL','RECORD_VOLUME',' 70abc');"
        "insert into ConfigInfo values('TOTAL','RECORD_MOUSE','0');"
        "insert into ConfigInfo values('TOTAL','RECORD_PHONE','no');"
        "insert into ConfigInfo values('TOTAL','NAME_FMT','');");
    const auto volume = settings_->Read(setting::RecordVolume);
    EXPECT_FALSE(volume.IsUnset());
    EXPECT_EQ(volume.Value(), 70);
    EXPECT_FALSE(settings_->Read(setting::RecordMouse).Value());
    EXPECT_TRUE(settings_->Read(setting::RecordPhone).Value());  // only "0" is off
    EXPECT_TRUE(settings_->Read(setting::NameRule).IsUnset());

    EXPECT_TRUE(settings_->Write(setting::SystemVolume, 35).Stored());
    EXPECT_TRUE(settings_->Write(setting::RecordSpeaker, false).Stored());
    EXPECT_TRUE(settings_->Write(setting::SavePath, QStringLiteral("/srv/it's")).Stored());
    EXPECT_EQ(Cli("select KEY,VALUE from ConfigInfo where KEY in ('SYSTEM_VOLUME','RECORD_SPEAKER','SAVE_PATH') "
                  "order by KEY;"),
              "RECORD_SPEAKER|0\nSAVE_PATH|/srv/it's\nSYSTEM_VOLUME|35\n");
    // The save folder and the naming rule keep a history; the others do not.
    const auto history = settings_->ReadHistory(setting::SavePath);
    ASSERT_TRUE(history.Readable());
    ASSERT_EQ(history.Value().size(), 1u);
    EXPECT_EQ(history.Value()[0].VALUE, "/srv/it's");
    EXPECT_EQ(Cli("select count(*) from ConfigHistory where KEY='SYSTEM_VOLUME';"), "0\n");
    EXPECT_EQ(ReadSaveFolder("/Video").Get(), std::nullopt);  // GetSettings() is another database
}

// Another connection holds an exclusive transaction: reads and writes answer "busy", never a
// value; the first waits out SQLite's busy time, the following ones do not; all works again
// once it lets go.
TEST_F(SettingsTest, ABusyDatabaseIsUnreadableNotUnset) {
    ASSERT_TRUE(settings_->Write(setting::SavePath, QStringLiteral("/home/t/KorvanMorla")).Stored());
    ASSERT_TRUE(settings_->Write(setting::SystemVolume, 70).Stored());
    ASSERT_TRUE(settings_->WriteEffectPreset(1, {120, 140, 140}).Stored());
    testsupport::SettingsBusyHolder holder(DbPath().string());
    ASSERT_TRUE(holder.Held());

    auto t0 = std::chrono::steady_clock::now();
    const auto folder = settings_->Read(setting::SavePath);
    EXPECT_GE(Ms(t0), 1900);
    EXPECT_FALSE(folder.Readable());
    EXPECT_FALSE(folder.IsUnset());
    EXPECT_EQ(folder.Error().Fault(), SettingsFault::Busy);

    t0 = std::chrono::steady_clock::now();
    const auto volume = settings_->Read(setting::SystemVolume);
    EXPECT_EQ(volume.Error().Fault(), SettingsFault::Busy);
    EXPECT_EQ(settings_->Read(setting::NameRule).Error().Fault(), SettingsFault::Busy);
    EXPECT_EQ(settings_->ReadHistory(setting::SavePath).Error().Fault(), SettingsFault::Busy);
    EXPECT_EQ(settings_->ReadEffectPreset(1).Error().Fault(), SettingsFault::Busy);
    EXPECT_EQ(settings_->ReadFileAttribute("/v/a.mp4", FileAttribute::Author).Error().Fault(), SettingsFault::Busy);
    EXPECT_EQ(settings_->Write(setting::SystemVolume, 10).Error().Fault(), SettingsFault::Busy);
    EXPECT_EQ(settings_->WriteEffectValue(1, EffectValue::Contrast, 90).Error().Fault(), SettingsFault::Busy);
    EXPECT_EQ(settings_->WriteFileAttribute("/v/a.mp4", FileAttribute::Author, "A").Error().Fault(),
              SettingsFault::Busy);
    EXPECT_LT(Ms(t0), 1900);

    holder.Release();
    EXPECT_EQ(settings_->Read(setting::SavePath).Value(), "/home/t/KorvanMorla");
    EXPECT_EQ(settings_->Read(setting::SystemVolume).Value(), 70);
    EXPECT_EQ(settings_->ReadEffectPreset(1).Value().saturation, 140);
    // The full busy wait is back.
    testsupport::SettingsBusyHolder again(DbPath().string());
    ASSERT_TRUE(again.Held());
    t0 = std::chrono::steady_clock::now();
    EXPECT_FALSE(settings_->Read(setting::SavePath).Readable());
    EXPECT_GE(Ms(t0), 1900);
}

// The lock file held by another process reads as its own reason, not as unset.
TEST_F(SettingsTest, TheLockFileHeldElsewhereIsItsOwnReason) {
    apptest::Child holder({"holdlock", "KorvanMorla_Lock"});
    ASSERT_EQ(holder.ReadLine(), "locked");
    const auto folder = settings_->Read(setting::SavePath);
    EXPECT_EQ(folder.Error().Fault(), SettingsFault::LockHeld);
    EXPECT_EQ(settings_->Write(setting::NameRule, QStringLiteral("AB")).Error().Fault(), SettingsFault::LockHeld);
    EXPECT_EQ(settings_->ReadEffectPreset(0).Error().Fault(), SettingsFault::LockHeld);
}

// A file damaged under the open connection: every read says so.
TEST_F(SettingsTest, ADamagedDatabaseIsUnreadable) {
    ASSERT_TRUE(settings_->Write(setting::SavePath, QStringLiteral("/home/t/KorvanMorla")).Stored());
    {
        std::fstream f(DbPath(), std::ios::in | std::ios::out | std::ios::binary);
        const std::string junk(4096, '\x5a');
        f.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    const auto folder = settings_->Read(setting::SavePath);
    EXPECT_FALSE(folder.Readable());
    EXPECT_EQ(folder.Error().Fault(), SettingsFault::Damaged);
    EXPECT_EQ(settings_->Write(setting::SavePath, QStringLiteral("/x")).Error().Fault(), SettingsFault::Damaged);
    // A fresh start on that file cannot open it, and says why.
    CSqliteDb other;
    CSettings fresh(other);
    EXPECT_EQ(fresh.Open().Fault(), SettingsFault::Damaged);
}

// A connection that can only read: values read, every write says why it was refused, and a
// preset whose existence is unknown is never inserted twice.
TEST_F(SettingsTest, AReadOnlyDatabaseRefusesWritesWithItsReason) {
    ASSERT_TRUE(settings_->Write(setting::RecordFormat, QStringLiteral(".avi")).Stored());
    ReadOnlyDb ro;
    ASSERT_TRUE(ro.ReopenReadOnly(DbPath().string()));
    CSettings settings(ro);
    EXPECT_EQ(settings.Read(setting::RecordFormat).Value(), ".avi");
    const SettingWrite w = settings.Write(setting::RecordFormat, QStringLiteral(".flv"));
    EXPECT_FALSE(w.Stored());
    EXPECT_EQ(w.Error().Fault(), SettingsFault::ReadOnly);
    EXPECT_EQ(settings.Write(setting::VoiceIndex, QStringLiteral("1")).Error().Fault(), SettingsFault::ReadOnly);
    EXPECT_EQ(settings.WriteEffectPreset(7, {1, 2, 3}).Error().Fault(), SettingsFault::ReadOnly);
    EXPECT_EQ(settings.DeleteFileAttributes("/v/a.mp4").Error().Fault(), SettingsFault::ReadOnly);
    EXPECT_EQ(Cli("select VALUE from ConfigInfo where KEY='RECORD_FMT';"), ".avi\n");
}

// The start's defaults fill what is unset and keep what is stored.
TEST_F(SettingsTest, StartDefaultsFillOnlyUnsetSettings) {
    ASSERT_TRUE(settings_->Write(setting::NameRule, QStringLiteral("LESSON")).Stored());
    ASSERT_TRUE(settings_->WriteEffectPreset(2, {101, 102, 103}).Stored());
    settings_->StoreStartDefaults();
    EXPECT_EQ(Cli("select KEY,VALUE from ConfigInfo order by KEY;"),
              "NAME_FMT|LESSON\nSAVE_PATH|" + (Docs() / "KorvanMorla").string() + "\n");
    EXPECT_EQ(Cli("select * from ConfigEffcient order by ID;"), "0|100|100|100\n1|120|140|140\n2|101|102|103\n3|100|20|120\n");
}

// A first start makes the tables and stores the defaults in one commit (one wait on the disk),
// storing just what the two steps one after the other store.
TEST_F(SettingsTest, AFirstStartStoresTablesAndDefaultsInOneCommit) {
    settings_->Close();
    // The file's change counter: one more for each committed change.
    const auto commits = [&] {
        unsigned char header[28] = {};
        std::ifstream(DbPath(), std::ios::binary).read(reinterpret_cast<char*>(header), sizeof header);
        return header[24] << 24 | header[25] << 16 | header[26] << 8 | header[27];
    };
    const auto start = [&](bool together) {
        CSqliteDb db;
        CSettings settings(db);
        if (together) {
            EXPECT_FALSE(settings.OpenWithStartDefaults().Failed());
        } else {
            EXPECT_FALSE(settings.Open().Failed());
            settings.StoreStartDefaults();
        }
        settings.Close();
    };
    fs::remove(DbPath());
    start(false);
    EXPECT_EQ(commits(), 2);
    // The history's times aside.
    const auto dump = [&] {
        return std::regex_replace(Cli(".dump"), std::regex("'\\d{4}-\\d\\d-\\d\\d [0-9:.]+'"), "'time'");
    };
    const std::string apart = dump();
    fs::remove(DbPath());
    start(true);
    EXPECT_EQ(commits(), 1);
    const std::string stored = dump();
    EXPECT_EQ(stored, apart);
    EXPECT_NE(stored.find("INSERT INTO ConfigEffcient VALUES(3,100,20,120)"), std::string::npos) << stored;
    // A later start on that file commits nothing.
    start(true);
    EXPECT_EQ(commits(), 1);
    EXPECT_FALSE(settings_->Open().Failed());  // for the fixture's close
}
