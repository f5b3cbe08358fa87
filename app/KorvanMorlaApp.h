#pragma once
// CKorvanMorlaApp: the main program's application object. It owns, in start-up order, the
// skin, the settings database's defaults, the engine, the crash handler, the single-instance
// lock with the command channel, the picture frames and the main frame; shut-down releases
// them backwards and copes with any partial start.
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "CameraPictureControl.h"
#include "CmdBase.h"
#include "DesktopPalette.h"
#include "Program.h"
#include "RecordFinishLock.h"
#include "RecordingCommands.h"
#include "platform/qt/WindowMessage.h"

class CMainFrame;
class CSingleInstance;
class QWidget;
class ZBSkinLoader;
class ZBXMLElement;

// Start-up texts that exist before the skin does.
extern const char* const kTextSkinError;   // "Error！"
extern const char* const kTextDbError;     // "Open DB Failed！"
extern const char* const kTextInitFailed;  // "Init Failed"

// The system volume of a "SYSTEM_VOLUME" setting (50 for none, at most 85).
int SystemVolumeSetting(const QString& value);
// The settings database's compaction is due when the stored time sorts before `due`.
QString GetVacuumDueDateString(std::chrono::system_clock::time_point now);

class CKorvanMorlaApp : public platform::WindowMessageTarget<QObject>, public CCmdAAAA, public IProgram {
public:
    // commandLine: the arguments after the program path, as one line. programPrefix names the
    // command channel (this program's by default).
    explicit CKorvanMorlaApp(const QString& commandLine, const QString& programPrefix = ProgramObjectPrefix());
    ~CKorvanMorlaApp() override;

    // The whole start-up; true when the main window is up. After false, ExitCode tells how
    // the process ends and ExitInstance still runs (except after "-e").
    bool InitInstance();
    // ReleaseResources; returns `code`.
    int ExitInstance(int code);
    void ReleaseResources();
    int ExitCode() const { return m_nExitCode; }
    bool EndsAtOnce() const { return m_bEndAtOnce; }

    // IProgram
    ZBSkinLoader* SkinLoader() const override { return m_pSkinLoader.get(); }
    __attribute__((format(printf, 3, 4))) int ShowMessage(unsigned type, const char* format, ...) override;
    void ShowError(const QString& text) override;
    void SetViewMode(int mode, bool keepCamera) override;
    void ToggleDesktopMode() override;
    bool InDesktopMode() const override { return m_pDeskTopDlg && m_pMainWnd && m_pMainWnd == m_pDeskTopDlg->Window(); }
    bool ApplySystemVolumeSetting() override;
    CRecordingCommands& RecordingCommands() override { return m_recordingCommands; }
    CRecordFinishLock& RecordFinishLock() override { return m_recordFinishLock; }
    IWorkspace* Workspace() const override;
    const std::vector<std::unique_ptr<RAHMEN_DATA>>& Frames() const override { return m_rahmenArray; }
    RAHMEN_DATA* CurrentFrame() const override { return m_pCurrentRahmen; }
    void SetCurrentFrame(RAHMEN_DATA* frame) override { m_pCurrentRahmen = frame; }
    void SetCameraPicture(ICameraPictureControl* picture,
                          std::function<void(int mode, bool keepCamera)> onViewMode) override;
    ICameraPictureControl* CameraPicture() const override { return m_pCameraPicture; }
    void SetDesktopPaletteMaker(std::function<std::unique_ptr<IDesktopPalette>()> make) override {
        m_makeDeskTopDlg = std::move(make);
    }

    // Ends the program once no recording is being finished, waiting at most
    // m_recordFinishWait; false (and the "please wait" box) when the wait gives up.
    bool QuitWhenFinished();
    // The same wait for closing the main window.
    bool WaitRecordFinished();

    void VacuumConfigDbIfDue(std::chrono::system_clock::time_point now);
    void LoadRahmenImages();
    void FreeRahmenArray();
    // The name of this program's command channel.
    const QString& ProgramPrefix() const { return m_programPrefix; }

    CSingleInstance* SingleInstance() const { return m_pSingleInstance.get(); }
    // Frees the single-instance lock, so that a new copy may start while this one closes.
    void ReleaseSingleInstance();
    void SetSkinLoader(std::unique_ptr<ZBSkinLoader> loader);
    std::unique_ptr<ZBSkinLoader> TakeSkinLoader();
    CMainFrame* MainFrame() const { return m_pMainFrame.get(); }
    void SetMainFrame(std::unique_ptr<CMainFrame> frame);
    // The main frame, or the desktop palette's window in desktop mode.
    QWidget* MainWnd() const { return m_pMainWnd; }
    void SetMainWnd(QWidget* wnd) { m_pMainWnd = wnd; }
    void AddFrame(std::unique_ptr<RAHMEN_DATA> frame) { m_rahmenArray.push_back(std::move(frame)); }
    int ViewMode() const { return m_nViewMode; }
    // The source view mode that leaving desktop mode or the editor page returns to.
    int SavedViewMode() const { return m_nSavedViewMode; }
    // While a modal dialog is open the frame's keyboard table takes no keys.
    bool ModalDialogOpen() const { return m_bModalDialogOpen != 0; }
    void SetModalDialogOpen(bool open) { m_bModalDialogOpen = open ? 1 : 0; }
    void SetRecordFinishWait(std::chrono::milliseconds wait) { m_recordFinishWait = wait; }
    unsigned SkinResId() const { return m_nSkinResId; }
    IDesktopPalette* DesktopPalette() const { return m_pDeskTopDlg.get(); }
    void SetDesktopPalette(std::unique_ptr<IDesktopPalette> palette);
    void SetSkinInstance(const QString& instance) { m_skinInstance = instance; }
    // The skin document this build starts with (129 for "CH", 332 for "EN").
    static unsigned SkinResourceId();
    // The built-in skin document, read on another thread while the display is connected; the
    // start-up takes it instead of reading the document itself.
    void SetSkinDocument(std::future<std::unique_ptr<ZBXMLElement>> document);

protected:
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;
    void OnCmdQueued();
    // The box itself; tests answer it.
    virtual int MessageBox(const QString& text, unsigned type);
    // The engine's start; its result is logged, never fatal.
    virtual int InitEngine();
    virtual void InstallCrashHandlers();

private:
    std::unique_ptr<CSingleInstance> m_pSingleInstance;
    std::unique_ptr<ZBSkinLoader> m_pSkinLoader;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    QWidget* m_pMainWnd = nullptr;
    std::vector<std::unique_ptr<RAHMEN_DATA>> m_rahmenArray;
    RAHMEN_DATA* m_pCurrentRahmen = nullptr;
    int m_nViewMode = -1;
    int m_nSavedViewMode = -1;
    int m_bModalDialogOpen = 0;
    CRecordFinishLock m_recordFinishLock;
    std::chrono::milliseconds m_recordFinishWait{5000};
    unsigned m_nSkinResId = 0;
    // Provided by the recording sources once they exist.
    ICameraPictureControl* m_pCameraPicture = nullptr;
    // The recording sources' part of a view-mode change.
    std::function<void(int mode, bool keepCamera)> m_onViewMode;
    CRecordingCommands m_recordingCommands;
    // The desktop palette, made by m_makeDeskTopDlg on the first switch to desktop mode.
    std::unique_ptr<IDesktopPalette> m_pDeskTopDlg;
    std::function<std::unique_ptr<IDesktopPalette>()> m_makeDeskTopDlg;

    // Where the skin documents are read from (the built-in ones by default).
    QString m_skinInstance;
    std::future<std::unique_ptr<ZBXMLElement>> m_skinDocument;

    QString m_programPrefix;
    QString m_lpCmdLine;
    bool m_bEndAtOnce = false;
    int m_nExitCode = 0;
};

// The application object of this process (null before it is built and after it is gone).
extern CKorvanMorlaApp* theApp;

// The folder of the running program.
QString ProgramFolder();

// Ends every process of this user that runs the program `name` of `folder` (by default the
// one beside this program), checked by user, executable and start time before each signal
// (SIGTERM, then SIGKILL after a bounded wait); the id of the last one ended, 0 for none.
pid_t KillProcessesByName(const QString& name, const QString& folder = ProgramFolder());
