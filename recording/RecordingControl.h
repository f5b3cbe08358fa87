#pragma once
// The recording commands: start, pause/resume, stop and a failed start, over the application
// object, the screen recorder and the recording frame. They run on the UI thread; each stop
// finishes its file on a thread of its own.
#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <thread>
#include <vector>

#include "Settings.h"

class IProgram;
class CSeekerWnd;
class ScreenRecorder;
struct SoundGap;

enum RECORD_BUTTON_STATE { RECORD_BUTTON_RECORDING = 1, RECORD_BUTTON_STOPPED = 2, RECORD_BUTTON_PAUSED = 3 };

constexpr int64_t kMinRecordBytes = 65536;

// What the finishing thread does with a stopped file: true keeps it.
enum class FinishResult { Kept, Deleted, Missing };
// sizeOf is read once more after `retryWait` when it first reads 0.
FinishResult CheckRecordedFile(const QString& path, const std::function<int64_t(const QString&)>& sizeOf,
                               const std::function<void()>& retryWait);

// What the teacher is told when a recording cannot start (Start's code; folder: where it was
// to be saved), and when a running one stopped on an error (the engine's code; atSizeLimit:
// the file reached the largest size allowed; path: the kept file).
// settings: why the settings could not be read (REC_ERR_SETTINGS_LOCKED).
QString RecordStartFailureText(int code, const QString& folder, const SettingsError& settings = SettingsError());
QString RecordStoppedText(int code, bool atSizeLimit, const QString& path);
// A time of a recording as the teacher reads it: "m:ss", or "h:mm:ss" from an hour on; whole
// seconds rounded down, or up.
QString RecordTimeText(int ms, bool roundUp = false);
// A stretch without the microphone's sound in whole seconds that cover it.
QString SoundSpanText(int fromMs, int toMs);
// The recording bar's word on the microphone's sound: missing since fromMs (toMs -1), or
// missing from fromMs to toMs.
QString SoundGapNote(int fromMs, int toMs);
// What the stop tells of the stretches of the kept file `path` without the microphone's sound,
// every one of them; empty when there are none.
QString SoundGapsText(const std::vector<SoundGap>& gaps, const QString& path);
// Codes with which the engine ends a running recording itself.
bool IsRecordWriteFailure(int code);

class CRecordingControl {
public:
    CRecordingControl(IProgram& app, ScreenRecorder& recorder, CSeekerWnd& seeker);
    ~CRecordingControl();

    void StartRecording();
    void TogglePauseRecording();
    void StopRecording(bool keepFile);
    void OnRecordingFailed();
    // The engine stopped writing a running recording: it is stopped and kept.
    void OnRecordingWriteFailed(int code);
    // The microphone's sound went missing at fromMs (toMs -1) or came back at toMs.
    void OnSoundGap(int fromMs, int toMs);
    // Waits for the last finishing thread.
    void JoinFinisher();

    // The window that receives the hot keys, the rectangle that gets recorded, and where the
    // record buttons and the file list learn of the outcome.
    std::function<QObject*()> m_hotKeyWindow;
    std::function<QRect()> m_captureArea;
    std::function<void(int state)> m_setRecordState;
    // Further record buttons (the desktop palette's): told after m_setRecordState.
    std::vector<std::function<void(int state)>> m_recordStateListeners;
    // Desktop mode: the chosen region and whether the frame marks its corners; false when not in
    // desktop mode (the capture area is then the centre's). After a stop, m_onStopped.
    std::function<bool(QRect& area, bool& corners)> m_desktopCapture;
    std::function<void()> m_onStopped;
    std::function<void(const QString& path)> m_listFile;
    int m_nButtonState = RECORD_BUTTON_STOPPED;

private:
    void FinishRecording(QString path, bool keepFile);
    void ReportRecordState();

    IProgram& m_app;
    ScreenRecorder& m_recorder;
    CSeekerWnd& m_seeker;
    std::thread m_finisher;
    int m_nStartError = 0;  // the last start's result
    QString m_folder;       // where the last start was to save
};

// Wires the recorder into the running program: hot keys on the main frame and its commands.
void InstallRecording(IProgram& app);
// Before the program starts: recordings a killed copy left behind are finished from start-up on,
// beside the program, until shut-down at the latest.
void InstallRecordingRecovery(IProgram& app);
// The running program's recording commands; null before InstallRecording and after shut-down.
CRecordingControl* GetRecordingControl();
