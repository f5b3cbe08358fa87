#pragma once
// The program's settings, typed and named: every setting is declared once below (section, key,
// type, default), and every read or write of the settings database goes through CSettings.
//
// A read answers the stored value, or "unset" (the declared default applies), or "unreadable"
// with the reason; a write answers "stored" or the reason. A reason is never a value: code that
// builds a path or writes a setting back decides nothing from an unreadable read.
#include <QString>

#include <atomic>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

#include "SqliteDb.h"

// The documents folder followed by "/KorvanMorla".
QString DefaultSaveFolder();

// Why the settings could not be read or written.
enum class SettingsFault {
    None,
    LockHeld,  // another process kept the program's lock file past the wait
    Busy,      // the database stayed busy (another connection's transaction) past its time-out
    IoError,   // the disk or the network refused to read or write the file
    Full,      // the disk holding the file is full
    Damaged,   // the file is not a database any more, or a page of it is damaged
    ReadOnly,  // the file cannot be written
    NotOpen,   // the database is not open
    Failed,    // any other refusal
};

class SettingsError {
public:
    SettingsError() = default;
    explicit SettingsError(SettingsFault fault, int detail = 0) : fault_(fault), detail_(detail) {}
    // The fault of an SQLite result code (primary or extended); None for success.
    static SettingsError FromSqlite(int rc);

    SettingsFault Fault() const { return fault_; }
    bool Failed() const { return fault_ != SettingsFault::None; }
    // What the teacher is told: the skin's text of the fault ("str_msg_settings_...").
    QString Text() const;
    // A short English reason for standard error.
    QString Reason() const;

private:
    SettingsFault fault_ = SettingsFault::None;
    int detail_ = 0;  // the wait in ms for LockHeld, else the SQLite result code
};

// The result of a read.
template <class T>
class SettingRead {
public:
    static SettingRead Stored(T value) { return SettingRead(std::move(value), false, {}); }
    static SettingRead Unset(T fallback) { return SettingRead(std::move(fallback), true, {}); }
    static SettingRead Unreadable(SettingsError error) { return SettingRead(T(), false, std::move(error)); }

    bool Readable() const { return !error_.Failed(); }
    explicit operator bool() const { return Readable(); }
    // Nothing stored (or an empty text): Value() is the default.
    bool IsUnset() const { return unset_; }
    // The stored value or the default; only meaningful when Readable().
    const T& Value() const { return value_; }
    const T& operator*() const { return value_; }
    const T* operator->() const { return &value_; }
    std::optional<T> Get() const { return Readable() ? std::optional<T>(value_) : std::nullopt; }
    const SettingsError& Error() const { return error_; }

private:
    SettingRead(T value, bool unset, SettingsError error)
        : value_(std::move(value)), unset_(unset), error_(std::move(error)) {}
    T value_;
    bool unset_;
    SettingsError error_;
};

// The result of a write.
class SettingWrite {
public:
    SettingWrite() = default;
    explicit SettingWrite(SettingsError error) : error_(std::move(error)) {}
    bool Stored() const { return !error_.Failed(); }
    explicit operator bool() const { return Stored(); }
    const SettingsError& Error() const { return error_; }

private:
    SettingsError error_;
};

// One setting: where it lives, its type (T: QString, int or bool) and its default.
// Texts are stored as they are; integers are read as the C runtime's atoi reads them and
// stored in decimal; a switch is on for every stored text but "0" and stored as "1" or "0".
template <class T>
struct Setting {
    const char* section;
    const char* key;
    T (*fallback)();
    bool history;  // a write also remembers the value in the setting's history
};

namespace setting {

// Folder under which recordings ("/Video"), snapshots ("/Image") and exports ("/Output") go.
inline constexpr Setting<QString> SavePath{"TOTAL", "SAVE_PATH", &DefaultSaveFolder, true};
// Prefix of recorded files' names.
inline constexpr Setting<QString> NameRule{"TOTAL", "NAME_FMT", [] { return QStringLiteral("QX"); }, true};
// ".mp4", ".avi", ".wmv" or ".flv".
inline constexpr Setting<QString> RecordFormat{"TOTAL", "RECORD_FMT", [] { return QStringLiteral(".mp4"); }, false};
inline constexpr Setting<bool> RecordMouse{"TOTAL", "RECORD_MOUSE", [] { return true; }, false};
inline constexpr Setting<bool> RecordSpeaker{"TOTAL", "RECORD_SPEAKER", [] { return true; }, false};
inline constexpr Setting<bool> RecordPhone{"TOTAL", "RECORD_PHONE", [] { return true; }, false};
// Microphone volume 0..100 (a recording that finds it unset records at 100).
inline constexpr Setting<int> RecordVolume{"TOTAL", "RECORD_VOLUME", [] { return 65; }, false};
// System master volume 0..100 (applied at most 85).
inline constexpr Setting<int> SystemVolume{"TOTAL", "SYSTEM_VOLUME", [] { return 50; }, false};
// "0", "1" or "2": picture size of the centre window (unset: the largest).
inline constexpr Setting<QString> PictureSize{"TOTAL", "QINGXI_INDEX", [] { return QString(); }, false};
// Image-effect preset number (an effect preset's id).
inline constexpr Setting<int> EffectIndex{"TOTAL", "TEXIAO_INDEX", [] { return 0; }, false};
// "0", "1" or "2": the engine's voice effect 1, 2 or 3; anything else is no effect.
inline constexpr Setting<QString> VoiceIndex{"TOTAL", "VOICE_INDEX", [] { return QString(); }, false};
// The chosen microphone by name and by list index.
inline constexpr Setting<QString> MicrophoneName{"TOTAL", "DEF_AUDIO_NAME", [] { return QString(); }, false};
inline constexpr Setting<QString> MicrophoneIndex{"TOTAL", "DEF_AUDIO_IDX", [] { return QString(); }, false};
// Address of the upload page.
inline constexpr Setting<QString> UploadAddress{"TOTAL", "SEC_URL_SELF", [] { return QStringLiteral("about:blank"); },
                                                false};
// Local time of the last compaction check.
inline constexpr Setting<QString> LastCompaction{"SEC_VACUUM", "KVMO", [] { return QString(); }, false};

}  // namespace setting

// One image-effect preset, each value stored with 100 meaning unchanged.
struct EffectPreset {
    int brightness = 0;
    int saturation = 0;
    int contrast = 0;
};
enum class EffectValue { Brightness, Saturation, Contrast };

// The descriptive attributes of a media file.
enum class FileAttribute { Author, Subject, Keyword, Description };

class CSettings {
public:
    explicit CSettings(CSqliteDb& db) : db_(db) {}
    CSettings(const CSettings&) = delete;
    CSettings& operator=(const CSettings&) = delete;

    template <class T>
    SettingRead<T> Read(const Setting<T>& s);
    template <class T>
    SettingWrite Write(const Setting<T>& s, const T& value);

    // The remembered values of a setting that keeps a history, oldest first.
    SettingRead<std::vector<HCA_CFG_HISTORY>> ReadHistory(const Setting<QString>& s);

    // A preset that is not stored reads as unset with 0, 0, 0.
    SettingRead<EffectPreset> ReadEffectPreset(int id);
    SettingWrite WriteEffectPreset(int id, const EffectPreset& preset);
    // One value of a stored preset; a preset that is not stored gains no row.
    SettingWrite WriteEffectValue(int id, EffectValue which, int value);

    SettingRead<QString> ReadFileAttribute(const QString& path, FileAttribute which);
    SettingWrite WriteFileAttribute(const QString& path, FileAttribute which, const QString& value);
    SettingWrite DeleteFileAttributes(const QString& path);
    // Moves a renamed file's attributes to its new path, all or nothing.
    SettingWrite MoveFileAttributes(const QString& oldPath, const QString& newPath);
    // Renames a file and moves its attributes with it, the settings held for both: `moveFile`
    // runs only once they can be had, and `undoFile` runs when the attributes could not follow.
    // *moveFailed is set when moveFile itself failed (the settings were fine).
    SettingWrite MoveFileWithAttributes(const QString& oldPath, const QString& newPath,
                                        const std::function<bool()>& moveFile, const std::function<void()>& undoFile,
                                        bool* moveFailed);

    // Opens the database (creating the file and its tables).
    SettingsError Open();
    // Open, then StoreStartDefaults, in one commit where that can be had.
    SettingsError OpenWithStartDefaults();
    // After an open: why an old file's attribute table could not be brought up to date (the
    // disk cannot take its copy); it serves as it is until a later open. None otherwise.
    SettingsError UpdateLeft() const { return SettingsError::FromSqlite(db_.RebuildError()); }
    void Close();
    bool IsOpen() const { return db_.IsOpen(); }
    // Stores the defaults of the save folder, the naming rule and the effect presets where they
    // are unset; nothing over a setting that could not be read.
    void StoreStartDefaults();
    // Compacts the file when the last check is older than dueDate ("yyyy-MM-dd HH:mm:ss") and
    // something was deleted since the start, then stores now as the last check. Nothing while
    // the settings cannot be had.
    void CompactIfDue(const QString& dueDate, const QString& now);

    // For tests: while set, every read of a setting above fails with this fault and writes
    // still go through, so that a value written back after a failed read shows in the file.
    // None ends it.
    void FailReads(SettingsFault fault) { failedReads_ = fault; }

    // The lock file shared with the program's other copies.
    std::string LockFile() { return db_.ProcessLock().Path(); }
    // How long an operation waits for that lock, in ms.
    int LockWait() const { return db_.LockWait(); }
    void SetLockWait(int ms) { db_.SetLockWait(ms); }

private:
    SettingsError OpenWith(const std::function<void()>& withTables);
    void WriteStartDefaults();
    SettingRead<QString> ReadText(const char* section, const char* key);
    SettingWrite WriteText(const char* section, const char* key, const QString& value, bool history);
    SettingsError LockError() const;

    CSqliteDb& db_;
    std::atomic<SettingsFault> failedReads_{SettingsFault::None};
};

// Text forms of the typed values.
int SettingIntValue(const QString& text);
bool SettingSwitchValue(const QString& text);

template <class T>
SettingRead<T> CSettings::Read(const Setting<T>& s) {
    const SettingRead<QString> text = ReadText(s.section, s.key);
    if (!text.Readable()) return SettingRead<T>::Unreadable(text.Error());
    if (text.IsUnset()) return SettingRead<T>::Unset(s.fallback());
    if constexpr (std::is_same_v<T, QString>)
        return text;
    else if constexpr (std::is_same_v<T, int>)
        return SettingRead<T>::Stored(SettingIntValue(text.Value()));
    else
        return SettingRead<T>::Stored(SettingSwitchValue(text.Value()));
}

template <class T>
SettingWrite CSettings::Write(const Setting<T>& s, const T& value) {
    if constexpr (std::is_same_v<T, QString>)
        return WriteText(s.section, s.key, value, s.history);
    else if constexpr (std::is_same_v<T, int>)
        return WriteText(s.section, s.key, QString::number(value), s.history);
    else
        return WriteText(s.section, s.key, value ? QStringLiteral("1") : QStringLiteral("0"), s.history);
}

// The settings of this process, over GetConfigDb.
CSettings& GetSettings();

// The save folder followed by `sub` ("/Video", "/Image/", "/Output"); the default folder when
// the setting is unset; unreadable (never a path) when it could not be read.
SettingRead<QString> ReadSaveFolder(const QString& sub);
