#include "RecordingControl.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QPointer>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <initializer_list>
#include <memory>

#include "Helpers.h"
#include "Program.h"
#include "RecordFinishLock.h"
#include "RecordingCommands.h"
#include "RecordingRecovery.h"
#include "ScreenRecorder.h"
#include "SeekerWnd.h"
#include "SkinString.h"
#include "Settings.h"
#include "Tarquo.h"
#include "Workspace.h"
#include "platform/qt/WindowMessage.h"

namespace {

// Runs `fn` on the UI thread: message boxes and lists belong there.
void OnUiThread(std::function<void()> fn) {
    platform::PostCall(QCoreApplication::instance(), std::move(fn));
}

// A skin text with its "%s" filled in, in order; a "%s" inside a filled value stays as it is.
QString WithArgs(const char* key, std::initializer_list<QString> args) {
    const QString text = GetSkinString(QString::fromLatin1(key));
    QString out;
    qsizetype from = 0;
    for (const QString& arg : args) {
        const qsizetype at = text.indexOf(QLatin1String("%s"), from);
        if (at < 0) break;
        out += text.mid(from, at - from) + arg;
        from = at + 2;
    }
    return out + text.mid(from);
}

QString WithArg(const char* key, const QString& arg) { return WithArgs(key, {arg}); }

}  // namespace

QString RecordStartFailureText(int code, const QString& folder, const SettingsError& settings) {
    switch (code) {
        case REC_ERR_BAD_PATH:
        case TARQUO_ERR_OPEN_FILE:
        case TARQUO_ERR_WRITE: return WithArg("str_msg_record_folder", folder);
        case REC_ERR_NAME_TOO_LONG: return WithArg("str_msg_record_name_long", folder);
        case TARQUO_ERR_DISK_FULL: return WithArg("str_msg_record_disk_full_start", folder);
        case TARQUO_ERR_SCREEN: return GetSkinString(QStringLiteral("str_msg_record_screen"));
        case REC_ERR_SETTINGS_LOCKED: return settings.Text();
        case TARQUO_ERR_WAVE_OPEN:
        case TARQUO_ERR_WAVE_START:
        case TARQUO_ERR_DENOISE: return GetSkinString(QStringLiteral("str_msg_record_fail"));
        default:
            return GetSkinString(QStringLiteral("str_msg_record_fail_code")).replace(QLatin1String("%d"),
                                                                                      QString::number(code));
    }
}

bool IsRecordWriteFailure(int code) {
    return code == TARQUO_ERR_DISK_FULL || code == TARQUO_ERR_OPEN_FILE || code == TARQUO_ERR_WRITE ||
           code == TARQUO_ERR_SCREEN;
}

QString RecordStoppedText(int code, bool atSizeLimit, const QString& path) {
    switch (code) {
        case TARQUO_ERR_DISK_FULL: return WithArg("str_msg_record_disk_full", path);
        case TARQUO_ERR_OPEN_FILE: return WithArg("str_msg_record_folder_gone", path);
        case TARQUO_ERR_SCREEN: return WithArg("str_msg_record_screen_lost", path);
        default: return WithArg(atSizeLimit ? "str_msg_record_too_large" : "str_msg_record_write_fail", path);
    }
}

QString RecordTimeText(int ms, bool roundUp) {
    const int seconds = roundUp ? (std::max(ms, 0) + 999) / 1000 : std::max(ms, 0) / 1000;
    const int h = seconds / 3600, m = seconds / 60 % 60, sec = seconds % 60;
    return h > 0 ? QStringLiteral("%1:%2:%3").arg(h).arg(m, 2, 10, QLatin1Char('0')).arg(sec, 2, 10, QLatin1Char('0'))
                 : QStringLiteral("%1:%2").arg(m).arg(sec, 2, 10, QLatin1Char('0'));
}

QString SoundSpanText(int fromMs, int toMs) {
    // Whole seconds that cover the silence: its start rounded down, its end up.
    return WithArgs("str_msg_record_voice_span", {RecordTimeText(fromMs), RecordTimeText(toMs, true)});
}

QString SoundGapNote(int fromMs, int toMs) {
    if (toMs < 0) return WithArg("str_rec_voice_missing", RecordTimeText(fromMs));
    return WithArg("str_rec_voice_gap", SoundSpanText(fromMs, toMs));
}

QString SoundGapsText(const std::vector<SoundGap>& gaps, const QString& path) {
    QStringList spans;
    int lostFromMs = -1;
    for (const SoundGap& g : gaps) {
        if (g.toMs < 0) lostFromMs = g.fromMs;
        // A stretch of no length (one that lay within a pause) is no gap of the file.
        else if (g.toMs > g.fromMs) spans << SoundSpanText(g.fromMs, g.toMs);
    }
    QStringList text;
    if (!spans.isEmpty())
        text << WithArgs("str_msg_record_voice_gap",
                         {path, spans.join(GetSkinString(QStringLiteral("str_msg_record_voice_sep")))});
    if (lostFromMs >= 0) text << WithArgs("str_msg_record_voice_lost", {RecordTimeText(lostFromMs), path});
    return text.join(QLatin1Char('\n'));
}

FinishResult CheckRecordedFile(const QString& path, const std::function<int64_t(const QString&)>& sizeOf,
                               const std::function<void()>& retryWait) {
    if (path.isEmpty() || !QFileInfo::exists(path)) return FinishResult::Missing;
    int64_t size = sizeOf(path);
    if (size == 0) {
        retryWait();
        size = sizeOf(path);
    }
    if (size >= kMinRecordBytes) return FinishResult::Kept;
    ForceDeleteFile(path);
    return FinishResult::Deleted;
}

CRecordingControl::CRecordingControl(IProgram& app, ScreenRecorder& recorder, CSeekerWnd& seeker)
    : m_app(app), m_recorder(recorder), m_seeker(seeker) {
    m_seeker.m_pRecorder = &m_recorder;
    m_seeker.m_start = [this] { return m_nStartError = m_recorder.Start(m_seeker.Area(), 0, &m_seeker); };
    m_seeker.m_onFailed = [this] { OnRecordingFailed(); };
    m_recorder.m_onFailed = [this](int code) { OnRecordingWriteFailed(code); };
    m_recorder.m_onSoundGap = [this](int fromMs, int toMs) { OnSoundGap(fromMs, toMs); };
}

CRecordingControl::~CRecordingControl() {
    m_recorder.m_onFailed = nullptr;
    m_recorder.m_onSoundGap = nullptr;
    JoinFinisher();
}

void CRecordingControl::JoinFinisher() {
    if (m_finisher.joinable()) m_finisher.join();
}

void CRecordingControl::StartRecording() {
    if (!m_app.RecordFinishLock().IsFinished()) {
        m_app.ShowError(GetSkinString(QStringLiteral("str_no_recordsuccess")));
        return;
    }
    if (m_recorder.SessionActive()) {
        m_app.ShowMessage(0, "%s", GetSkinString(QStringLiteral("str_msg_recording")).toUtf8().constData());
        return;
    }
    // A folder that cannot take the file is refused before any countdown runs, and so is an
    // unread save folder: its default would be "/Video".
    const SettingRead<RecordSettings> settings = m_recorder.m_setting();
    if (!settings) {
        m_app.ShowError(RecordStartFailureText(REC_ERR_SETTINGS_LOCKED, QString(), settings.Error()));
        return;
    }
    m_folder = settings->saveFolder + QStringLiteral("/Video");
    if (const int rc = PrepareRecordFolder(m_folder)) {
        m_app.ShowError(RecordStartFailureText(rc, m_folder));
        return;
    }
    // Told before the countdown, not found out afterwards: no microphone to record from. A
    // sound server that is not there yet is no such case: its sound joins when it comes.
    if (SoundUnavailable(*settings, m_recorder.ChooseRecordSound(*settings)))
        m_app.ShowError(GetSkinString(QStringLiteral("str_msg_record_no_voice")));
    JoinFinisher();
    m_recorder.SetSessionActive(true);
    m_nButtonState = RECORD_BUTTON_RECORDING;
    ReportRecordState();
    if (QObject* wnd = m_hotKeyWindow ? m_hotKeyWindow() : nullptr) {
        m_recorder.RegisterHotKeys(wnd, 4);
        m_recorder.RegisterHotKeys(wnd, 2);
        m_recorder.UnregisterHotKeys(wnd, 1);
    }
    QRect area;
    bool corners = true;
    if (!m_desktopCapture || !m_desktopCapture(area, corners)) area = m_captureArea ? m_captureArea() : QRect();
    m_seeker.m_strStopKey = QStringLiteral("CTRL+F9");
    m_seeker.Open(area, corners);
}

void CRecordingControl::ReportRecordState() {
    if (m_setRecordState) m_setRecordState(m_nButtonState);
    for (const auto& listener : m_recordStateListeners) listener(m_nButtonState);
}

void CRecordingControl::OnRecordingFailed() {
    if (m_recorder.SessionActive())
        m_app.ShowError(RecordStartFailureText(m_nStartError, m_folder, m_recorder.SettingsFailure()));
    StopRecording(false);
}

void CRecordingControl::OnRecordingWriteFailed(int) {
    // A stop already under way hears of the error from the engine's stop.
    if (m_recorder.SessionActive()) StopRecording(true);
}

void CRecordingControl::OnSoundGap(int fromMs, int toMs) {
    // Told at once in the recording bar, outside the recorded area and without taking the
    // keyboard; the whole story comes at the stop.
    if (m_recorder.SessionActive()) m_seeker.SetNote(SoundGapNote(fromMs, toMs));
}

void CRecordingControl::StopRecording(bool keepFile) {
    if (!m_recorder.SessionActive()) return;
    // A stop during the countdown started no engine: there is no file of this recording.
    const bool engineRan = m_seeker.Countdown() < -1;
    m_recorder.SetSessionActive(false);
    m_nButtonState = RECORD_BUTTON_STOPPED;
    ReportRecordState();
    // Cleared here, before the hot key is re-armed, so that no start slips in ahead of it.
    m_app.RecordFinishLock().BeginFinishing();
    JoinFinisher();
    m_finisher = std::thread(&CRecordingControl::FinishRecording, this,
                             engineRan ? m_recorder.OutputPath() : QString(), keepFile);
    if (QObject* wnd = m_hotKeyWindow ? m_hotKeyWindow() : nullptr) {
        m_recorder.RegisterHotKeys(wnd, 1);
        m_recorder.UnregisterHotKeys(wnd, 4);
        m_recorder.UnregisterHotKeys(wnd, 2);
    }
    m_seeker.Close();
    if (m_onStopped) m_onStopped();
}

void CRecordingControl::FinishRecording(QString path, bool keepFile) {
    // Measured before the stop cuts the file back to its last whole part.
    const bool atSizeLimit = !path.isEmpty() && AtFileSizeLimit(path);
    const int rc = m_recorder.Stop();
    IProgram* app = &m_app;
    if (IsRecordWriteFailure(rc) && !path.isEmpty()) {
        // What was recorded before the error is kept whatever its length, and listed.
        const QString text = RecordStoppedText(rc, atSizeLimit, path);
        OnUiThread([app, text] { app->ShowError(text); });
        if (QFileInfo(path).isFile() && m_listFile) OnUiThread([list = m_listFile, path] { list(path); });
    } else if (keepFile) {
        const FinishResult r = CheckRecordedFile(path, &GetFileSize64, [] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        });
        if (r == FinishResult::Deleted)
            OnUiThread([app] { app->ShowError(GetSkinString(QStringLiteral("str_msg_record_short"))); });
        else if (r == FinishResult::Kept && m_listFile)
            OnUiThread([list = m_listFile, path] { list(path); });
    }
    // A kept file is not told as whole when stretches of it lack the microphone's sound.
    if (!path.isEmpty() && QFileInfo(path).isFile()) {
        const QString text = SoundGapsText(m_recorder.SoundGaps(), path);
        if (!text.isEmpty()) OnUiThread([app, text] { app->ShowError(text); });
    }
    m_app.RecordFinishLock().EndFinishing();
}

void CRecordingControl::TogglePauseRecording() {
    if (!m_recorder.SessionActive()) return;
    const bool pause = m_recorder.State() == RECORDER_RECORDING;
    m_recorder.Pause(pause);
    m_nButtonState = pause ? RECORD_BUTTON_PAUSED : RECORD_BUTTON_RECORDING;
    ReportRecordState();
}

namespace {
// Both go at shut-down, while the application still runs.
std::unique_ptr<CSeekerWnd> seeker;
std::unique_ptr<CRecordingControl> control;
}  // namespace

CRecordingControl* GetRecordingControl() { return control.get(); }

void InstallRecordingRecovery(IProgram& app) {
    // Owned by the two commands: a run is over at the latest when they go.
    auto recovery = std::make_shared<CRecordingRecovery>();
    CRecordingCommands& commands = app.RecordingCommands();
    commands.finishInterrupted = [recovery, &app] {
        if (const SettingRead<QString> videos = ReadSaveFolder(QStringLiteral("/Video")))
            // The list may have shown the file before it was finished.
            recovery->Start(videos.Value(), [&app](const QString& path) {
                OnUiThread([&app, path] {
                    if (IWorkspace* w = app.Workspace()) w->RefreshRecordedFile(path);
                });
            });
    };
    commands.stopFinishingInterrupted = [recovery] { recovery->Stop(); };
}

void InstallRecording(IProgram& app) {
    ScreenRecorder& recorder = GetScreenRecorder();
    seeker = std::make_unique<CSeekerWnd>();
    control = std::make_unique<CRecordingControl>(app, recorder, *seeker);
    IWorkspace* workspace = app.Workspace();
    control->m_hotKeyWindow = [&app]() -> QObject* {
        IWorkspace* w = app.Workspace();
        return w ? w->FrameWindow() : nullptr;
    };
    control->m_captureArea = [&app]() -> QRect {
        IWorkspace* w = app.Workspace();
        QWidget* pane = w ? w->Pane() : nullptr;
        if (!pane) return {};
        if (QWidget* center = w->Slot(IDC_CENTER_WND))
            return QRect(center->mapToGlobal(QPoint(0, 0)), center->size());
        const QRect r = w->PictureRect();
        return QRect(pane->mapToGlobal(r.topLeft()), r.size());
    };
    // A kept recording goes to the top of the left pane's list.
    control->m_listFile = [&app](const QString& path) {
        if (IWorkspace* w = app.Workspace()) w->AddRecordedFile(path);
    };
    QCoreApplication::instance()->installNativeEventFilter(&recorder);
    if (workspace) recorder.RegisterHotKeys(workspace->FrameWindow(), 1);
    CRecordingCommands& commands = app.RecordingCommands();
    commands.start = [] { if (control) control->StartRecording(); };
    commands.stop = [](bool keep) { if (control) control->StopRecording(keep); };
    commands.togglePause = [] { if (control) control->TogglePauseRecording(); };
    commands.stopForExit = [&recorder] {
        if (!control) return;
        control->StopRecording(true);
        control->JoinFinisher();
        recorder.UnregisterHotKeys(nullptr, 0xFFFF);
        QCoreApplication::instance()->removeNativeEventFilter(&recorder);
        // The recorder outlives the engine as a static: its instance goes now.
        recorder.ReleaseInstance();
        control.reset();
        seeker.reset();
    };
}
