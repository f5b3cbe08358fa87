#pragma once
// ScreenRecorder: turns a screen rectangle plus microphone sound into a video file through the
// engine's recorder instance, and owns the table of global hot keys. Start, pause and the hot
// keys run on the UI thread; Stop also runs on the finishing thread.
#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "FilesInUse.h"
#include "RecordingEnvironment.h"
#include "Settings.h"
#include "Tarquo.h"
#include "platform/qt/GlobalHotKey.h"

class CSeekerWnd;

enum RECORDER_STATE { RECORDER_STOPPED = 0, RECORDER_RECORDING = 1, RECORDER_PAUSED = 2 };

struct HOTKEY_ITEM {
    unsigned id;
    QString name;
    QString text;
    unsigned keysym;
    unsigned modifiers;  // 1 Shift, 2 Ctrl, 4 Alt
};

// Results of Start besides the engine's codes: 161 the save folder cannot be made or
// written, 206 a name in the path is too long, 33 the save folder or the name prefix could
// not be read (another process keeps the settings).
enum : int {
    REC_ERR_NO_INSTANCE = 6,
    REC_ERR_SETTINGS_LOCKED = 33,
    REC_ERR_BAD_PATH = 161,
    REC_ERR_NAME_TOO_LONG = 206
};

// Posted to the recorder's receiver when the engine tells of a recording that failed; wParam
// is the engine's code.
constexpr std::uint32_t WM_RECORD_FAILED = 0x81CC;
// Posted there when the engine tells that the microphone's sound went missing or came back;
// wParam and lParam: from and to in ms of the file (to -1 while missing).
constexpr std::uint32_t WM_RECORD_SOUND_GAP = 0x81CD;

// A stretch of a recording without the microphone's sound, in ms of its file; toMs -1 when
// the sound had not come back by the stop.
struct SoundGap {
    int fromMs;
    int toMs;
};

// 0 when a recording can be written into folder (made first, with its parents), else
// REC_ERR_NAME_TOO_LONG or REC_ERR_BAD_PATH.
int PrepareRecordFolder(const QString& folder);
// Finishes the recordings a killed program left in folder, so that they play as a stopped
// recording does, and removes what repairs that died left there. A file another copy's
// repair owns is tried again, a second apart, until that repair has let go. Once *stop is
// set, the file under way is left as it was (between two of its packets) and no further one
// is begun. `repaired` hears of each file rewritten, on the caller's thread.
void FinishInterruptedRecordings(const QString& folder, const std::atomic<bool>* stop = nullptr,
                                 const std::function<void(const QString& path)>& repaired = {});
// True when a write error at this size means the file hit the largest size its process or
// file system allows.
bool AtFileSizeLimit(const QString& path);

// Extension and engine output type of a "RECORD_FMT" setting.
struct RecordContainer {
    QString ext;
    int type;
};
RecordContainer ChooseRecordContainer(const QString& recordFmt);

// "<folder>/<prefix>_NNNN<ext>" with the first free number from 1 (no padding from 10000);
// empty when the prefix could leave the folder.
QString MakeRecordPath(const QString& folder, const QString& prefix, const QString& ext);
bool IsSafeNamePrefix(const QString& prefix);

struct SoundChoice {
    bool recordAudio;
    int micDevice;
};
// What the sound server was found to offer: microphones (listed), none, or no server to ask,
// which may come during the recording.
enum class MicrophoneScan { NoInput, Listed, NoServer };
// speaker/phone: "RECORD_SPEAKER" and "RECORD_PHONE" on; mics: the microphones in device order.
// Without a server the default source is recorded from when it comes, silence until then.
SoundChoice ChooseSound(MicrophoneScan scan, bool speaker, bool phone, const QStringList& mics);
int VoiceEffectOf(const QString& voiceIndex);

// What a recording reads of the settings, all at once: one that cannot be read refuses the
// recording rather than have a default name or place the file.
struct RecordSettings {
    QString saveFolder;   // the save folder (its default when unset)
    QString nameRule;     // prefix of the file name
    QString format;       // the container as stored; empty when unset
    bool mouse = true;    // record the cursor
    bool speaker = true;  // record sound
    bool phone = true;    // record the headset microphone
    int micVolume = 100;  // stored microphone volume; 100 when unset
    QString pictureSize;  // picture size index as stored
    QString voiceIndex;   // voice effect index as stored
};
using SettingReader = std::function<SettingRead<RecordSettings>()>;
// The settings ask for sound that the recording cannot have: no microphone to record from.
bool SoundUnavailable(const RecordSettings& setting, SoundChoice sound);
SettingRead<RecordSettings> ReadRecordSettings();
// The engine's record for an area, from the settings; sound from `sound`.
VideoFileParam MakeVideoFileParam(const QRect& area, int outputType, const RecordSettings& setting, SoundChoice sound);

using platform::HotKeyModifierMasks;

class ScreenRecorder : public QAbstractNativeEventFilter {
public:
    ScreenRecorder();
    ~ScreenRecorder() override;

    int Start(const QRect& area, int ignored, CSeekerWnd* sizeSink);
    int Pause(bool pause);
    // The engine's stop result: 0, or the error that ended the recording (10 disk full, 11
    // file or folder gone, 12 other write errors).
    int Stop();
    // Stops and frees the engine instance; the program calls it before the engine ends.
    void ReleaseInstance();
    int State() const { return m_nState; }

    void RegisterHotKeys(QObject* wnd, unsigned mask);
    unsigned UnregisterHotKeys(QObject* wnd, unsigned mask);
    unsigned RegisteredHotKeys() const { return m_registered; }
    const std::vector<HOTKEY_ITEM>& HotKeys() const { return m_hotKeys; }

    void ApplyVoiceEffect();
    void SetSessionActive(bool on);
    bool SessionActive() const { return m_bSessionActive; }

    // The file of the current or last recording; set per start.
    QString OutputPath() const;

    // Where the settings, the microphones and the watcher come from; tests replace them.
    SettingReader m_setting;
    std::function<MicrophoneScan(QStringList&)> m_listMicrophones;
    // The sound a recording with these settings gets, from the microphones there now.
    SoundChoice ChooseRecordSound(const RecordSettings& setting) const;
    QString m_watcherPath;
    std::unique_ptr<IRecordingEnvironment> m_environment;
    // Told on the UI thread when a running recording fails (the engine's code).
    std::function<void(int code)> m_onFailed;
    // Told on the UI thread when the microphone's sound went missing (toMs -1) or came back.
    std::function<void(int fromMs, int toMs)> m_onSoundGap;
    // The current or last recording's stretches without the microphone's sound, as the engine
    // told them; complete once Stop returned.
    std::vector<SoundGap> SoundGaps() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

    // Why the last start was refused with REC_ERR_SETTINGS_LOCKED.
    const SettingsError& SettingsFailure() const { return m_settingsFailure; }

private:
    SettingsError m_settingsFailure;

    static void SoundGapProc(TarquoInstance inst, int fromMs, int toMs, void* user);

    mutable std::mutex m_pathLock;
    QString m_strOutputPath;  // guarded by m_pathLock
    // The file from the start until Stop finished it: no list deletes or renames it meanwhile.
    FileInUse m_outputInUse;  // guarded by m_pathLock
    std::vector<SoundGap> m_soundGaps;  // guarded by m_pathLock
    bool m_bSessionActive = false;
    std::vector<HOTKEY_ITEM> m_hotKeys;
    TarquoInstance m_instance = nullptr;
    std::atomic<int> m_nState{RECORDER_STOPPED};  // the finishing thread stops, the UI thread reads
    bool m_bEnvironmentChanged = false;
    unsigned m_registered = 0;
    QPointer<QObject> m_hotKeyWnd;
    // Receives WM_RECORD_FAILED and WM_RECORD_SOUND_GAP on the UI thread; the engine posts to it.
    std::unique_ptr<QObject> m_failReceiver;
};

ScreenRecorder& GetScreenRecorder();
