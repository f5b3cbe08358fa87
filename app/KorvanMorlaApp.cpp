#include "KorvanMorlaApp.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QScreen>
#include <QtDebug>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "CmdInfo.h"
#include "CrashHandler.h"
#include "DlgExportProgress.h"
#include "FileDialogs.h"
#include "Helpers.h"
#include "MainFrame.h"
#include "SingleInstance.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "Settings.h"
#include "Tarquo.h"
#include "ThumbNailCache.h"
#include "VolumeTip.h"
#include "ZBParseBase.h"
#include "ZBSkinLoader.h"

#ifndef KM_SKIN_LANGUAGE
#define KM_SKIN_LANGUAGE "CH"
#endif

CKorvanMorlaApp* theApp = nullptr;

const char* const kTextSkinError = "Error！";
const char* const kTextDbError = "Open DB Failed！";
const char* const kTextInitFailed = "Init Failed";

namespace {


QString LocalTimeText(std::time_t t, bool withTime) {
    tm parts{};
    localtime_r(&t, &parts);
    char buf[40];
    if (withTime)
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", parts.tm_year + 1900, parts.tm_mon + 1,
                      parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec);
    else
        std::snprintf(buf, sizeof buf, "%04d-%02d-%02d 00:00:00", parts.tm_year + 1900, parts.tm_mon + 1,
                      parts.tm_mday);
    return QString::fromLatin1(buf);
}

// The start time of a process (clock ticks since boot, field 22 of its stat); 0 when gone.
unsigned long long ProcessStartTime(pid_t pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // The command name may hold blanks and parentheses: fields count from the last ')'.
    const int close = text.lastIndexOf(')');
    if (close < 0) return 0;
    const QList<QByteArray> fields = text.mid(close + 2).split(' ');
    return fields.size() > 19 ? fields.at(19).toULongLong() : 0;
}

// Whether pid is a process of this user that runs exactly the executable exe and started at
// startTime (0: any time).
bool IsOwnProcessOf(pid_t pid, const QString& exe, unsigned long long startTime) {
    const std::string dir = "/proc/" + std::to_string(pid);
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || st.st_uid != ::getuid()) return false;
    char target[4096];
    const ssize_t n = ::readlink((dir + "/exe").c_str(), target, sizeof target - 1);
    if (n <= 0) return false;
    // A copy whose file was replaced on disk (an update) runs what is left of the old file.
    const QString running = QString::fromLocal8Bit(target, static_cast<int>(n));
    if (running != exe && running != exe + QStringLiteral(" (deleted)")) return false;
    return startTime == 0 || ProcessStartTime(pid) == startTime;
}

bool ProcessGone(pid_t pid) {
    if (::kill(pid, 0) != 0) return true;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    // A zombie has ended; only its parent's wait is missing.
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close > 0 && text.size() > close + 2 && text.at(close + 2) == 'Z';
}

}  // namespace

// Read as the C runtime's integer parse: the leading digits count, the rest is ignored.
int SystemVolumeSetting(const QString& value) {
    const int v = DecimalValue(value);
    return v <= 0 ? 50 : std::min(v, 85);
}

QString GetVacuumDueDateString(std::chrono::system_clock::time_point now) {
    return LocalTimeText(std::chrono::system_clock::to_time_t(now) - 2678400, false);
}

QString ProgramFolder() { return QFileInfo(GetModuleFilePath()).absolutePath(); }

pid_t KillProcessesByName(const QString& name, const QString& folder) {
    // Only our own program of that name: any other program of the user may carry the name.
    const QString exe = QFileInfo(QDir(folder).filePath(name)).canonicalFilePath();
    if (exe.isEmpty()) return 0;
    pid_t last = 0;
    const pid_t self = ::getpid();
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        if (!number || pid == self) continue;
        // Checked again before each signal: the id may have gone to another process meanwhile.
        const unsigned long long started = ProcessStartTime(pid);
        if (started == 0 || !IsOwnProcessOf(pid, exe, started) || ::kill(pid, SIGTERM) != 0) continue;
        for (int i = 0; i < 40 && !ProcessGone(pid); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!ProcessGone(pid) && IsOwnProcessOf(pid, exe, started)) ::kill(pid, SIGKILL);
        last = pid;
    }
    return last;
}

CKorvanMorlaApp::CKorvanMorlaApp(const QString& commandLine, const QString& programPrefix)
    : CCmdAAAA(programPrefix),
      m_skinInstance(ZBSkinLoader::BuiltInResources()),
      m_programPrefix(programPrefix),
      m_lpCmdLine(commandLine) {
    theApp = this;
    SetProgram(this);
    SetNotifyTarget(this);
    OpenBlock();
}

CKorvanMorlaApp::~CKorvanMorlaApp() {
    // The receiver posts to this object: it ends first.
    Close();
    m_pMainFrame.reset();
    if (theApp == this) theApp = nullptr;
    if (Program() == this) SetProgram(nullptr);
}

bool CKorvanMorlaApp::InitInstance() {
    if (m_lpCmdLine == QLatin1String("-e")) {
        KillProcessesByName(QStringLiteral("Sentrel"));
        KillProcessesByName(QStringLiteral("KorvanUpdate"));
        m_bEndAtOnce = true;
        m_nExitCode = 0;
        return false;
    }
    InstallCrashHandlers();

    m_pSingleInstance = std::make_unique<CSingleInstance>(MainInstanceName());
    m_nSkinResId = SkinResourceId();
    // Qt's own dialogs (file choosers, standard buttons) speak the skin's language.
    if (m_nSkinResId == ZBSkinLoader::kChineseSkin) InstallQtTranslation(QStringLiteral("zh_CN"));
    // Another copy of this user runs: it gets the command line, this start ends. Nothing is
    // ended by name; a copy still starting takes the line once its window is up.
    if (m_pSingleInstance->IsAlreadyRunning()) {
        m_nExitCode = 0;
        if (!m_lpCmdLine.isEmpty()) {
            CCmdSend send{ProgramPrefix()};
            const int rc = send.Send(m_lpCmdLine);
            if (rc != CMD_SEND_WRITTEN) {
                std::fprintf(stderr, "KorvanMorla: the running copy did not get \"%s\": %s\n",
                             m_lpCmdLine.toLocal8Bit().constData(), CmdSendFailureText(rc).c_str());
                m_nExitCode = 1;
            }
        }
        return false;
    }
    // Neither held by another copy nor by this one: a second full copy would share the
    // settings and the library with the first.
    if (!m_pSingleInstance->HoldsInstance()) {
        const std::string path = m_pSingleInstance->Path();
        std::fprintf(stderr, "KorvanMorla: cannot take the instance lock %s: %s\n",
                     path.empty() ? "(no private runtime folder)" : path.c_str(),
                     std::strerror(m_pSingleInstance->Error()));
        m_nExitCode = 1;
        return false;
    }

    m_nExitCode = 1;
    m_pSkinLoader = std::make_unique<ZBSkinLoader>();
    // The document read beforehand is the built-in one of this build (SkinResourceId).
    std::unique_ptr<ZBXMLElement> document;
    if (m_skinDocument.valid()) document = m_skinDocument.get();
    if (!document || m_skinInstance != ZBSkinLoader::BuiltInResources())
        document = ZBSkinLoader::ReadDocument(m_skinInstance, m_nSkinResId);
    if (!m_pSkinLoader->Load(m_skinInstance, m_nSkinResId, std::move(document))) {
        // The failed loader keeps the strings read before the failure: the box takes its title
        // and button texts from them, so it goes only after the box.
        SetSkinStringLoader(m_pSkinLoader.get());
        ShowMessage(0x10, "%s", kTextSkinError);
        SetSkinStringLoader(nullptr);
        m_pSkinLoader.reset();
        return false;
    }
    SetSkinStringLoader(m_pSkinLoader.get());

    CSettings& settings = GetSettings();
    if (const SettingsError opened = settings.OpenWithStartDefaults(); opened.Failed()) {
        if (opened.Fault() == SettingsFault::LockHeld)
            std::fprintf(stderr, "KorvanMorla: the settings lock %s stayed held by another process\n",
                         settings.LockFile().c_str());
        else
            std::fprintf(stderr, "KorvanMorla: the settings could not be opened: %s\n", qPrintable(opened.Reason()));
        if (opened.Fault() == SettingsFault::LockHeld || opened.Fault() == SettingsFault::Busy ||
            opened.Fault() == SettingsFault::Damaged || opened.Fault() == SettingsFault::ReadOnly ||
            opened.Fault() == SettingsFault::IoError)
            // A start that waited on another holder would show nothing for as long as it holds them.
            MessageBox(QString::fromUtf8(kTextDbError) + QLatin1Char('\n') + opened.Text(), 0x10);
        else
            ShowMessage(0x10, "%s", kTextDbError);
        return false;
    }

    if (const int rc = InitEngine(); rc != TARQUO_OK) qWarning("media engine start failed (%d)", rc);
    // On a thread of its own: where no file lock works, each such file is watched for seconds.
    if (m_recordingCommands.finishInterrupted) m_recordingCommands.finishInterrupted();

    LoadRahmenImages();

    m_pMainFrame = std::make_unique<CMainFrame>(this);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect work = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
    if (!m_pMainFrame->IsLoaded() || !m_pMainFrame->LoadFrame(work)) {
        m_pMainFrame.reset();
        ShowError(QString::fromUtf8(kTextInitFailed));
        return false;
    }
    m_pMainWnd = m_pMainFrame.get();
    m_pMainFrame->showMaximized();
    PrefaultBackingStore(m_pMainFrame.get());

    if (const int rc = StartListening())
        std::fprintf(stderr, "KorvanMorla: no command channel (%s): later starts cannot reach this one\n",
                     std::strerror(rc));

    // The sound server's connections held the first paint back.
    AfterFirstPaint(m_pMainFrame.get(), [this] {
        // A volume that cannot be read leaves the device as it is.
        if (const SettingRead<int> mic = GetSettings().Read(setting::RecordVolume))
            Tarquo_SetSoundVolume(RecordVolumeSetting(mic.IsUnset() ? QString() : QString::number(mic.Value())));
        ApplySystemVolumeSetting();
    });
    m_nExitCode = 0;
    return true;
}

unsigned CKorvanMorlaApp::SkinResourceId() {
    return QLatin1String(KM_SKIN_LANGUAGE) == QLatin1String("EN") ? ZBSkinLoader::kEnglishSkin
                                                                  : ZBSkinLoader::kChineseSkin;
}

void CKorvanMorlaApp::SetSkinDocument(std::future<std::unique_ptr<ZBXMLElement>> document) {
    m_skinDocument = std::move(document);
}

int CKorvanMorlaApp::ExitInstance(int code) {
    ReleaseResources();
    return code;
}

void CKorvanMorlaApp::ReleaseResources() {
    if (m_recordingCommands.stopForExit) m_recordingCommands.stopForExit();
    // It uses the engine; before another copy can start one of its own.
    if (m_recordingCommands.stopFinishingInterrupted) m_recordingCommands.stopFinishingInterrupted();
    m_pSingleInstance.reset();
    m_pDeskTopDlg.reset();
    m_pMainWnd = nullptr;
    // The panes free their engine players before the engine ends.
    m_pMainFrame.reset();
    FreeThumbNailCache();
    // Also after a start that failed before the engine began: the engine counts its starts.
    Tarquo_FiniLib();
    if (m_pSkinLoader) {
        SetSkinStringLoader(nullptr);
        m_pSkinLoader.reset();
    }
    if (GetSettings().IsOpen()) VacuumConfigDbIfDue(std::chrono::system_clock::now());
    FreeRahmenArray();
    GetSettings().Close();
}

int CKorvanMorlaApp::ShowMessage(unsigned type, const char* format, ...) {
    va_list args;
    va_start(args, format);
    const QString text = QString::vasprintf(format, args).left(1023);
    va_end(args);
    return MessageBox(text, type);
}

void CKorvanMorlaApp::ShowError(const QString& text) { MessageBox(text, MB_TOPMOST_ICONERROR); }

int CKorvanMorlaApp::MessageBox(const QString& text, unsigned type) {
    return SkinMessageBox(m_pMainFrame.get(), text, GetSkinString(QStringLiteral("str_title")), type,
                          m_pSkinLoader.get());
}

int CKorvanMorlaApp::InitEngine() { return Tarquo_InitLib(); }

void CKorvanMorlaApp::InstallCrashHandlers() {
    InstallCrashHandler();
    LockExceptionFilter();
}

void CKorvanMorlaApp::ToggleDesktopMode() {
    QWidget* frame = m_pMainFrame.get();
    if (frame && m_pMainWnd == frame) {
        if (!m_pDeskTopDlg) m_pDeskTopDlg = m_makeDeskTopDlg ? m_makeDeskTopDlg() : nullptr;
        if (!m_pDeskTopDlg || (!m_pDeskTopDlg->HasWindow() && !m_pDeskTopDlg->CreatePalette())) {
            ShowError(QString::fromUtf8(kTextInitFailed));
            return;
        }
        m_pMainWnd = m_pDeskTopDlg->Window();
        frame->hide();
        m_pDeskTopDlg->ShowPalette(true);
        SetViewMode(4, false);
        return;
    }
    m_pMainWnd = frame;
    if (m_pDeskTopDlg && m_pDeskTopDlg->HasWindow()) m_pDeskTopDlg->ShowPalette(false);
    if (!frame) return;
    frame->show();
    frame->update();
    frame->raise();
    frame->activateWindow();
    SetViewMode(m_nSavedViewMode, true);
}

void CKorvanMorlaApp::SetViewMode(int mode, bool keepCamera) {
    m_nViewMode = mode;
    // Only a source is returned to: leaving desktop mode must not come back to desktop mode.
    if (mode != 4 && mode != 5 && mode != -1) m_nSavedViewMode = mode;
    if (m_onViewMode) m_onViewMode(mode, keepCamera);
}

IWorkspace* CKorvanMorlaApp::Workspace() const { return m_pMainFrame.get(); }

void CKorvanMorlaApp::ReleaseSingleInstance() { m_pSingleInstance.reset(); }

void CKorvanMorlaApp::SetSkinLoader(std::unique_ptr<ZBSkinLoader> loader) { m_pSkinLoader = std::move(loader); }

std::unique_ptr<ZBSkinLoader> CKorvanMorlaApp::TakeSkinLoader() { return std::move(m_pSkinLoader); }

void CKorvanMorlaApp::SetMainFrame(std::unique_ptr<CMainFrame> frame) { m_pMainFrame = std::move(frame); }

void CKorvanMorlaApp::SetDesktopPalette(std::unique_ptr<IDesktopPalette> palette) {
    m_pDeskTopDlg = std::move(palette);
}

void CKorvanMorlaApp::SetCameraPicture(ICameraPictureControl* picture,
                                       std::function<void(int mode, bool keepCamera)> onViewMode) {
    m_pCameraPicture = picture;
    m_onViewMode = std::move(onViewMode);
}

bool CKorvanMorlaApp::WaitRecordFinished() { return m_recordFinishLock.WaitFinished(m_recordFinishWait); }

bool CKorvanMorlaApp::QuitWhenFinished() {
    if (!WaitRecordFinished()) {
        ShowError(GetSkinString(QStringLiteral("str_no_recordsuccess")));
        return false;
    }
    // While the loop still runs: an export cut short keeps what it wrote and says so first.
    CDlgExportProgress::CutShortRunning();
    // Ends the loop as the quit message always did: the close handler is not asked again.
    QCoreApplication::exit(0);
    return true;
}

bool CKorvanMorlaApp::ApplySystemVolumeSetting() {
    const SettingRead<int> stored = GetSettings().Read(setting::SystemVolume);
    if (!stored) {
        // The teacher's volume is not known: the device keeps the one it has.
        std::fprintf(stderr, "KorvanMorla: system volume not read (%s)\n", qPrintable(stored.Error().Reason()));
        return false;
    }
    const int v = SystemVolumeSetting(stored.IsUnset() ? QString() : QString::number(stored.Value()));
    // No sound output is no reason to stop: SetSystemVolume has logged why.
    return SetSystemVolume(v);
}

void CKorvanMorlaApp::VacuumConfigDbIfDue(std::chrono::system_clock::time_point now) {
    // Waits for a later exit rather than hold this one up while the settings cannot be had.
    GetSettings().CompactIfDue(GetVacuumDueDateString(now), LocalTimeText(std::chrono::system_clock::to_time_t(now), true));
}

void CKorvanMorlaApp::LoadRahmenImages() {
    static const char* const kParts[9] = {"All",         "TopLeft", "Top",        "TopRight", "Right",
                                          "BottomRight", "Bottom",  "BottomLeft", "Left"};
    if (!m_pSkinLoader) return;
    for (int n = 1; n <= 4; ++n) {
        auto frame = std::make_unique<RAHMEN_DATA>();
        for (int i = 0; i < 9; ++i)
            m_pSkinLoader->GetImage(QStringLiteral("Rahmen%1_%2").arg(n).arg(QLatin1String(kParts[i])),
                                    &frame->parts[i]);
        m_rahmenArray.push_back(std::move(frame));
    }
}

void CKorvanMorlaApp::FreeRahmenArray() {
    m_pCurrentRahmen = nullptr;
    m_rahmenArray.clear();
}

platform::LRESULT_T CKorvanMorlaApp::OnWindowMessage(std::uint32_t message, platform::WPARAM_T,
                                                     platform::LPARAM_T) {
    if (message == WM_CMD_QUEUED) OnCmdQueued();
    return 0;
}

void CKorvanMorlaApp::OnCmdQueued() {
    // Lines that come before the main window wait for the next notice.
    if (!m_pMainWnd || !m_pMainFrame) return;
    for (QString line = PopCommand(); !line.isEmpty(); line = PopCommand()) {
        CCmdInfo info;
        info.ParseCommandLine(line.trimmed());
        if (info.mode() == CCmdInfo::kHeadCamera)
            platform::PostWindowMessage(m_pMainFrame.get(), WM_TOGGLE_HEAD_CAMERA);
        else if (info.mode() == CCmdInfo::kExit)
            platform::PostWindowMessage(m_pMainFrame.get(), WM_QUIT);
    }
}
