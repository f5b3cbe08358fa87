/*
 * Turns the stored settings into one engine recording, runs it, and undoes what the start changed
 * around it. Start reads the settings, prepares the environment and the folder, picks a free file
 * name, chooses the sound, hands all this to the engine and runs it; once the environment is
 * prepared, each failing exit goes through Stop, which restores it. Engine callbacks reach the UI
 * thread as posted messages, while the path, the in-use mark and the sound gaps are shared between
 * threads under m_pathLock. The free functions make the single decisions and also finish
 * recordings that were cut short. The hot keys are a separate part: grabbed keys are found in the
 * native event filter and posted to one window.
 */
#include "ScreenRecorder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>

#include <X11/keysym.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include <linux/magic.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "Helpers.h"
#include "Program.h"
#include "SeekerWnd.h"
#include "Workspace.h"
#include "platform/SoundDevices.h"
#include "platform/qt/GlobalHotKey.h"
#include "platform/qt/WindowMessage.h"

// The match is exact, dot and case included: "avi" or ".AVI" falls through to .mp4, as does an
// unset format. Type 0 also matters later, because MakeVideoFileParam scales the bit rate for that
// type alone.
RecordContainer ChooseRecordContainer(const QString& recordFmt) {
    if (recordFmt == QLatin1String(".avi")) return {recordFmt, 0};
    if (recordFmt == QLatin1String(".wmv") || recordFmt == QLatin1String(".flv")) return {recordFmt, 1};
    return {QStringLiteral(".mp4"), 1};
}

// Two dots are refused anywhere, so "a..b" fails too. An empty prefix passes and gives names such
// as "_0001.mp4".
bool IsSafeNamePrefix(const QString& prefix) {
    return !prefix.contains(QLatin1Char('/')) && !prefix.contains(QLatin1String(".."));
}

// Numbers freed by deleted files are used again: with 0001 and 0003 present the result ends in
// 0002. The name is only probed; no file is made here.
QString MakeRecordPath(const QString& folder, const QString& prefix, const QString& ext) {
    if (!IsSafeNamePrefix(prefix)) return {};
    for (int n = 1;; ++n) {
        const QString number = n < 10000 ? QStringLiteral("%1").arg(n, 4, 10, QLatin1Char('0')) : QString::number(n);
        const QString path = folder + QLatin1Char('/') + prefix + QLatin1Char('_') + number + ext;
        if (!QFileInfo::exists(path)) return path;
    }
}

// A device of 0 or more is an index into `mics`, so that list must keep the device order. The scan
// result is judged first, because without a server the list says nothing about what may come
// later.
SoundChoice ChooseSound(MicrophoneScan scan, bool speaker, bool phone, const QStringList& mics) {
    if (scan == MicrophoneScan::NoServer) return speaker || phone ? SoundChoice{true, -1} : SoundChoice{false, -2};
    if (scan == MicrophoneScan::NoInput) return {false, -1};
    if (speaker && phone) return {true, -1};
    if (!speaker && !phone) return {false, -2};
    if (mics.isEmpty()) return {false, -2};
    // Speaker alone records a built-in microphone; the microphone alone a USB one.
    const bool wantUsb = phone;
    // With "Built-in" and "USB Headset" listed, speaker alone gives device 0 and phone alone gives
    // device 1. The first match wins, and "USB" is compared with case.
    for (int i = 0; i < mics.size(); ++i)
        if (mics[i].contains(QLatin1String("USB")) == wantUsb) return {true, i};
    // No match: the microphone setting alone still records, with device -1, while the speaker
    // setting alone records no sound when all listed devices are USB ones.
    return wantUsb ? SoundChoice{true, -1} : SoundChoice{false, -2};
}

// With both settings off a silent recording is what was asked for, so that is not reported as
// unavailable.
bool SoundUnavailable(const RecordSettings& setting, SoundChoice sound) {
    return (setting.speaker || setting.phone) && !sound.recordAudio;
}

// The engine's number is the stored index plus one for "0" to "2"; any other text, also the empty
// one, means 0, so "3" does not become 4.
int VoiceEffectOf(const QString& voiceIndex) {
    if (voiceIndex == QLatin1String("0")) return 1;
    if (voiceIndex == QLatin1String("1")) return 2;
    if (voiceIndex == QLatin1String("2")) return 3;
    return 0;
}

SettingRead<RecordSettings> ReadRecordSettings() {
    CSettings& settings = GetSettings();
    RecordSettings r;
    SettingsError failed;
    // Keeps the first error and leaves the field alone on a failed read. Later reads still run,
    // but one error is enough to make the whole result unreadable.
    const auto take = [&failed](const auto& read, auto& into) {
        if (!read) {
            if (!failed.Failed()) failed = read.Error();
            return;
        }
        into = read.Value();
    };
    take(settings.Read(setting::SavePath), r.saveFolder);
    take(settings.Read(setting::NameRule), r.nameRule);
    take(settings.Read(setting::RecordFormat), r.format);
    take(settings.Read(setting::RecordMouse), r.mouse);
    take(settings.Read(setting::RecordSpeaker), r.speaker);
    take(settings.Read(setting::RecordPhone), r.phone);
    // Read apart from the others because an unset volume must become 100 here. In the error branch
    // take() only records the failure.
    const SettingRead<int> volume = settings.Read(setting::RecordVolume);
    if (!volume) take(volume, r.micVolume);
    else r.micVolume = volume.IsUnset() ? 100 : volume.Value();  // unset records at full volume
    take(settings.Read(setting::PictureSize), r.pictureSize);
    take(settings.Read(setting::VoiceIndex), r.voiceIndex);
    if (failed.Failed()) return SettingRead<RecordSettings>::Unreadable(failed);
    return SettingRead<RecordSettings>::Stored(r);
}

VideoFileParam MakeVideoFileParam(const QRect& area, int outputType, const RecordSettings& setting,
                                  SoundChoice sound) {
    VideoFileParam p;
    p.x = area.left();
    p.y = area.top();
    p.width = area.width();
    p.height = area.height();
    p.showCursor = setting.mouse;
    p.cursorColor = p.leftClickColor = p.rightClickColor = 0x1000000;
    p.micVolume = setting.micVolume;
    p.frameRate = 15;
    p.outWidth = p.width;
    p.outHeight = p.height;
    p.bitRateHint = 2 * p.width * p.height;
    // A size index that is no number counts as 0 and a negative one is raised to 0, so the factor
    // is at least 1. For 1280 x 720 and index "2" the hint is 2 * 1280 * 720 * 3 = 5529600.
    if (outputType == 0) p.bitRateHint *= std::max(setting.pictureSize.toInt(), 0) + 1;
    p.recordAudio = sound.recordAudio;
    p.micDevice = sound.micDevice;
    return p;
}

int PrepareRecordFolder(const QString& folder) {
    const std::filesystem::path dir(folder.toStdString());
    // Lengths are counted in UTF-8 bytes, not characters: a folder name of 100 three-byte
    // characters has 300 bytes and exceeds NAME_MAX. PATH_MAX includes the closing zero, hence >=
    // here and > for the parts.
    if (dir.native().size() >= PATH_MAX) return REC_ERR_NAME_TOO_LONG;
    for (const auto& part : dir)
        if (part.native().size() > NAME_MAX) return REC_ERR_NAME_TOO_LONG;
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // Must be tested before is_directory overwrites ec. Other errors of the creation are left to
    // the check below, which asks whether a usable folder is there in the end.
    if (ec == std::errc::filename_too_long) return REC_ERR_NAME_TOO_LONG;
    // A "folder" that is a file, or one that cannot take a new file, takes no recording.
    if (!std::filesystem::is_directory(dir, ec) || ::access(dir.c_str(), W_OK | X_OK) != 0) return REC_ERR_BAD_PATH;
    return 0;
}

namespace {

int RepairStopped(void* stop) { return static_cast<const std::atomic<bool>*>(stop)->load() ? 1 : 0; }

// Which file a path holds and how it is: changed by a repair that rewrote it.
struct FileMark {
    ino_t ino = 0;
    off_t size = 0;
    timespec modified{};
    bool operator==(const FileMark& o) const {
        return ino == o.ino && size == o.size && modified.tv_sec == o.modified.tv_sec &&
               modified.tv_nsec == o.modified.tv_nsec;
    }
};

// A file that cannot be examined gives the empty mark, so one that is missing before and after a
// repair compares as unchanged.
FileMark MarkOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {st.st_ino, st.st_size, st.st_mtim};
}

}  // namespace

// Works in passes: the first takes each matching file directly in the folder, later ones only
// those another owner held. It returns when none is left or when *stop is set, so with an owner
// that never lets go and no stop flag it keeps waiting. A stop also skips the removal of leftovers
// at the end.
void FinishInterruptedRecordings(const QString& folder, const std::atomic<bool>* stop,
                                 const std::function<void(const QString& path)>& repaired) {
    const auto stopped = [stop] { return stop && stop->load(); };
    // Only the containers a recording is written in; the engine leaves plain files alone.
    const QStringList patterns{QStringLiteral("*.mp4"), QStringLiteral("*.avi"), QStringLiteral("*.wmv"),
                               QStringLiteral("*.flv")};
    QStringList pending;
    for (const QFileInfo& fi : QDir(folder).entryInfoList(patterns, QDir::Files)) pending << fi.filePath();
    while (!pending.isEmpty()) {
        QStringList owned;
        // One that cannot be finished is named in the engine's log; the others are finished all the same.
        for (const QString& path : pending) {
            if (stopped()) return;
            const std::string file = path.toUtf8().toStdString();
            const FileMark before = MarkOf(file);
            // Marks the file as in use until the end of this loop step, so the mark still holds
            // while `repaired` is called.
            const FileInUse repairing(path, FileUse::Repair);
            // The const_cast only fits the flag to the callback's void pointer; RepairStopped
            // turns it back to const and just loads it.
            const int rc = Tarquo_FinishRecordedFileUntil(file.c_str(), stop ? &RepairStopped : nullptr,
                                                          const_cast<std::atomic<bool>*>(stop));
            // TARQUO_OK alone does not mean that the file was rewritten, so the marks from before
            // and after decide whether `repaired` hears of it.
            if (rc == TARQUO_ERR_NOT_READY) owned << path;
            else if (rc == TARQUO_OK && repaired && !(MarkOf(file) == before)) repaired(path);
        }
        pending = owned;
        // Another copy (one that is ending, or another host's) owns these for now.
        for (int i = 0; i < 20 && !pending.isEmpty(); ++i) {
            if (stopped()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // Last: an old build's temporary file is taken for a leftover only after seconds unchanged.
    Tarquo_RemoveRepairLeftovers(folder.toUtf8().constData());
}

bool AtFileSizeLimit(const QString& path) {
    const std::string file = path.toStdString();
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0) return false;
    // A failed write fills the file up to the limit; one write buffer of room is allowed.
    constexpr int64_t kSlack = 64 << 10;
    const int64_t size = st.st_size;
    rlimit limit{};
    // RLIM_INFINITY has to be excluded first: cast to int64_t it would be negative, and every file
    // would seem to be at the limit.
    if (getrlimit(RLIMIT_FSIZE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
        size + kSlack >= int64_t(limit.rlim_cur))
        return true;
    // FAT file systems (most memory sticks) hold no file of 4 GB.
    constexpr int64_t kFatLargest = (int64_t(1) << 32) - 1;
    struct statfs fs {};
    return ::statfs(file.c_str(), &fs) == 0 && fs.f_type == MSDOS_SUPER_MAGIC && size + kSlack >= kFatLargest;
}

namespace {

// Takes the engine's word on a failed recording to the UI thread.
class RecordFailReceiver : public platform::WindowMessageTarget<QObject> {
public:
    explicit RecordFailReceiver(ScreenRecorder& recorder) : m_recorder(recorder) {}
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override {
        if (message == WM_RECORD_FAILED && m_recorder.m_onFailed) m_recorder.m_onFailed(int(wParam));
        if (message == WM_RECORD_SOUND_GAP && m_recorder.m_onSoundGap)
            m_recorder.m_onSoundGap(int(wParam), int(lParam));
        return 0;
    }

private:
    ScreenRecorder& m_recorder;
};

// On an engine thread: only the message goes from here.
void RecorderFailProc(TarquoInstance, int result, void* user, void*) {
    platform::PostWindowMessage(static_cast<QObject*>(user), WM_RECORD_FAILED, platform::WPARAM_T(result));
}

// `user` is the size sink given to Start, which may be null; then the bytes are not counted. The
// raw pointer must stay valid while the engine can call back.
void RecorderDataProc(TarquoInstance, const uint8_t*, int size, void* user) {
    if (user && size > 0) static_cast<CSeekerWnd*>(user)->AddRecordedBytes(unsigned(size));
}

// A listing without a usable default source, one with at least one channel, also counts as no
// input, and `out` then stays empty. Descriptions are added in the order of the sources, which
// ChooseSound's index relies on.
MicrophoneScan ListMicrophones(QStringList& out) {
    std::vector<platform::SoundSourceInfo> sources;
    const platform::SoundStatus st = platform::ListSoundSources(sources);
    if (st == platform::SoundStatus::NoServer) return MicrophoneScan::NoServer;
    if (st != platform::SoundStatus::Ok || sources.empty()) return MicrophoneScan::NoInput;
    platform::SoundSourceInfo def;
    if (platform::FindSoundSource(platform::kDefaultSoundSource, def) != platform::SoundStatus::Ok ||
        def.channels <= 0)
        return MicrophoneScan::NoInput;
    for (const auto& s : sources) out << QString::fromStdString(s.description);
    return MicrophoneScan::Listed;
}

}  // namespace

// The hot key ids are single bits, so they can be combined in masks: 5 means startrecord (1) and
// pause (4). The text and the keysym with its modifiers describe the same key and have to be
// changed together.
ScreenRecorder::ScreenRecorder()
    : m_setting(&ReadRecordSettings),
      m_listMicrophones(&ListMicrophones),
      m_environment(std::make_unique<CRecordingEnvironment>(MakeX11EnvironmentBackend())),
      m_hotKeys{{1, QStringLiteral("startrecord"), QStringLiteral("CTRL+F7"), XK_F7, 2},
                {4, QStringLiteral("pause"), QStringLiteral("CTRL+F8"), XK_F8, 2},
                {2, QStringLiteral("stop"), QStringLiteral("CTRL+F9"), XK_F9, 2},
                {16, QStringLiteral("exitdesktop"), QStringLiteral("CTRL+F10"), XK_F10, 2}} {
    // The program's folder is known only once the application object exists; without it the path
    // stays empty and SetSessionActive starts nothing.
    if (QCoreApplication::instance())
        m_watcherPath = QCoreApplication::applicationDirPath() + QStringLiteral("/Sentrel");
}

ScreenRecorder::~ScreenRecorder() {
    // m_hotKeyWnd becomes null when its window is destroyed, yet its keys may still be grabbed, so
    // m_registered is checked too. A null window passes the owner check in UnregisterHotKeys.
    if (m_hotKeyWnd || m_registered) UnregisterHotKeys(m_hotKeyWnd, 0xFFFF);
    ReleaseInstance();
}

// The recording is stopped before its instance is freed. The null pointer makes a second call
// harmless and lets a later Start get a new instance.
void ScreenRecorder::ReleaseInstance() {
    Stop();
    if (m_instance) Tarquo_FreeInstance(m_instance);
    m_instance = nullptr;
}

void ScreenRecorder::SoundGapProc(TarquoInstance, int fromMs, int toMs, void* user) {
    auto* self = static_cast<ScreenRecorder*>(user);
    {
        std::lock_guard lock(self->m_pathLock);
        // The end of a gap repeats its start time and closes the open entry: (4000, -1) followed
        // by (4000, 6500) leaves one gap from 4000 to 6500. An end without such an entry is stored
        // as a gap of its own.
        if (toMs >= 0 && !self->m_soundGaps.empty() && self->m_soundGaps.back().fromMs == fromMs)
            self->m_soundGaps.back().toMs = toMs;
        else
            self->m_soundGaps.push_back({fromMs, toMs});
    }
    // Posted after the list is updated, so a handler that asks SoundGaps already finds this
    // change.
    platform::PostWindowMessage(self->m_failReceiver.get(), WM_RECORD_SOUND_GAP, platform::WPARAM_T(fromMs),
                                platform::LPARAM_T(toMs));
}

// Returns a copy, because the engine's callback may extend the list as soon as the lock is
// released.
std::vector<SoundGap> ScreenRecorder::SoundGaps() const {
    std::lock_guard lock(m_pathLock);
    return m_soundGaps;
}

SoundChoice ScreenRecorder::ChooseRecordSound(const RecordSettings& setting) const {
    QStringList mics;
    const MicrophoneScan scan = m_listMicrophones ? m_listMicrophones(mics) : MicrophoneScan::NoInput;
    return ChooseSound(scan, setting.speaker, setting.phone, mics);
}

QString ScreenRecorder::OutputPath() const {
    std::lock_guard lock(m_pathLock);
    return m_strOutputPath;
}

int ScreenRecorder::Start(const QRect& area, int, CSeekerWnd* sizeSink) {
    // The instance is made at the first start and kept for later ones, until ReleaseInstance frees
    // it.
    if (!m_instance) {
        if (const int rc = Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &m_instance)) {
            m_instance = nullptr;
            return rc;
        }
    }
    // Without its settings the file would be named and placed by defaults: nothing is decided
    // before they are all read.
    const SettingRead<RecordSettings> settings = m_setting();
    if (!settings) {
        m_settingsFailure = settings.Error();
        return REC_ERR_SETTINGS_LOCKED;
    }
    m_settingsFailure = SettingsError();
    const RecordContainer container = ChooseRecordContainer(settings->format);
    if (!m_instance) return REC_ERR_NO_INSTANCE;
    // Made on the thread that calls Start, the UI thread, so that the messages posted to it are
    // delivered there. It is kept for later starts.
    if (!m_failReceiver) m_failReceiver = std::make_unique<RecordFailReceiver>(*this);
    Tarquo_RegisterPlayEndCallBack(m_instance, &RecorderFailProc, m_failReceiver.get(), nullptr);

    // Set before Prepare so that Stop restores the environment on each exit below. The refusals
    // above return earlier and have nothing to undo.
    m_bEnvironmentChanged = true;
    if (m_environment) m_environment->Prepare();

    const QString folder = settings->saveFolder + QStringLiteral("/Video");
    if (const int rc = PrepareRecordFolder(folder)) {
        Stop();
        return rc;
    }
    const QString path = MakeRecordPath(folder, settings->nameRule, container.ext);
    {
        // The path, its in-use mark and the emptied gap list change together, so another thread
        // never sees the new path with the gaps of the last recording.
        std::lock_guard lock(m_pathLock);
        m_strOutputPath = path;
        m_outputInUse = FileInUse(path, FileUse::Recording);
        m_soundGaps.clear();
    }
    if (path.isEmpty()) {
        Stop();
        return REC_ERR_BAD_PATH;
    }
    // Checked here because the number and the extension count as well: a prefix of 250 bytes plus
    // "_0001.mp4" makes 259, over the limit of 255. MakeRecordPath does not catch it, as a name
    // that is too long simply does not exist.
    if (QFileInfo(path).fileName().toUtf8().size() > NAME_MAX) {
        Stop();
        return REC_ERR_NAME_TOO_LONG;
    }
    Tarquo_SetOutputFile(m_instance, path.toUtf8().constData());
    Tarquo_SetOutputType(m_instance, container.type);
    if (Program()) Program()->ApplySystemVolumeSetting();

    const SoundChoice sound = ChooseRecordSound(*settings);
    const VideoFileParam param = MakeVideoFileParam(area, container.type, *settings, sound);
    Tarquo_SetVideoFileParam(m_instance, &param);
    Tarquo_RegisterDataCallBack(m_instance, &RecorderDataProc, sizeSink);
    Tarquo_RegisterSoundGapCallBack(m_instance, &ScreenRecorder::SoundGapProc, this);
    Tarquo_SetAudioEffect(m_instance, VoiceEffectOf(settings->voiceIndex));

    const int rc = Tarquo_Run(m_instance, nullptr, true, 0, false, true);
    if (rc == 0) {
        m_nState = RECORDER_RECORDING;
        return 0;
    }
    // Stop comes before the deletion: it ends the engine's work on the file and drops the in-use
    // mark. The caller gets the code of the failed run, not that of Stop.
    Stop();
    const QFileInfo fi(path);
    if (fi.exists() && !fi.isDir()) ForceDeleteFile(path);
    return rc;
}

// The state follows only when the engine accepted the change, so after a failed call it still
// tells what the recording is doing. Without an instance or while stopped the call does nothing
// and returns 0.
int ScreenRecorder::Pause(bool pause) {
    if (!m_instance) return 0;
    if (pause && m_nState == RECORDER_RECORDING) {
        const int rc = Tarquo_Pause(m_instance, true);
        if (rc == 0) m_nState = RECORDER_PAUSED;
        return rc;
    }
    if (m_nState == RECORDER_PAUSED) {
        const int rc = Tarquo_Pause(m_instance, false);
        if (rc == 0) m_nState = RECORDER_RECORDING;
        return rc;
    }
    return 0;
}

// May be called with nothing running, as the failing exits of Start and ReleaseInstance do. The
// state changes first, so readers on other threads see a stopped recorder while the engine is
// still finishing the file.
int ScreenRecorder::Stop() {
    m_nState = RECORDER_STOPPED;
    int rc = 0;
    if (m_instance) {
        rc = Tarquo_Stop(m_instance);
        Tarquo_RemoveAllVideoFile(m_instance);
    }
    // The flag ties each Restore to one earlier start, so a repeated Stop does not restore twice.
    if (m_bEnvironmentChanged && m_environment) m_environment->Restore();
    m_bEnvironmentChanged = false;
    {
        // Released only after the engine's stop has returned, so the file stays protected while it
        // is being finished. The path itself is kept for OutputPath.
        std::lock_guard lock(m_pathLock);
        m_outputInUse = FileInUse();  // finished
    }
    return rc;
}

// One window receives all keys: a new `wnd` also takes over those grabbed earlier. Keys already
// held are skipped, so repeated calls do not grab them twice.
void ScreenRecorder::RegisterHotKeys(QObject* wnd, unsigned mask) {
    m_hotKeyWnd = wnd;
    for (const HOTKEY_ITEM& k : m_hotKeys) {
        if (!(k.id & mask) || (m_registered & k.id)) continue;
        // A key another program holds stays unregistered.
        if (platform::GrabGlobalKey(k.keysym, k.modifiers)) m_registered |= k.id;
    }
}

// Returns the bits of the keys really released. A window other than the registered one releases
// nothing, while null stands for whichever window is registered.
unsigned ScreenRecorder::UnregisterHotKeys(QObject* wnd, unsigned mask) {
    unsigned done = 0;
    if (wnd && wnd != m_hotKeyWnd) return 0;
    for (const HOTKEY_ITEM& k : m_hotKeys) {
        if (!(k.id & mask) || !(m_registered & k.id)) continue;
        platform::UngrabGlobalKey(k.keysym, k.modifiers);
        m_registered &= ~k.id;
        done |= k.id;
    }
    return done;
}

// Returning true keeps the key press from further handling by Qt. Once the window is gone, events
// pass through untouched even if keys are still grabbed.
bool ScreenRecorder::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_registered || !m_hotKeyWnd) return false;
    for (const HOTKEY_ITEM& k : m_hotKeys) {
        if (!(m_registered & k.id) || !platform::IsGlobalKeyPress(eventType, message, k.keysym, k.modifiers)) continue;
        platform::PostWindowMessage(m_hotKeyWnd, WM_HOTKEY, k.id);
        return true;
    }
    return false;
}

// Changes the effect on the existing instance. Without one nothing is lost, because Start reads
// the setting again.
void ScreenRecorder::ApplyVoiceEffect() {
    if (!m_instance) return;
    // An effect that cannot be read leaves the current one.
    if (const SettingRead<QString> voice = GetSettings().Read(setting::VoiceIndex))
        Tarquo_SetAudioEffect(m_instance, VoiceEffectOf(voice.Value()));
}

// The flag is set even when no watcher can be started. The watcher runs detached, once per call,
// and gets the new state as its only argument.
void ScreenRecorder::SetSessionActive(bool on) {
    m_bSessionActive = on;
    const QFileInfo watcher(m_watcherPath);
    if (!m_watcherPath.isEmpty() && watcher.isFile() && watcher.isExecutable())
        QProcess::startDetached(m_watcherPath, {on ? QStringLiteral("on") : QStringLiteral("off")});
}

// Made at the first call, which should come after the application object exists, since the
// constructor takes the watcher's path from it.
ScreenRecorder& GetScreenRecorder() {
    static ScreenRecorder recorder;
    return recorder;
}
