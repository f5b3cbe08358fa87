/*
 * Runs the bottom bar of the recording workspace and ties it to the rest of the program. Toolbar
 * clicks arrive as WM_NOTIFY in OnWindowMessage and go through OnToolNotify to the recording
 * commands, the source switch, the popups or the system menu, whose choice is posted back as
 * WM_COMMAND. The popups are made late by CreateParaTips, so methods that need them call it first
 * and cope with a popup that is still null. InstallBottomWnd hooks the bar to the centre window,
 * the right panel and the recording state, and needs those two windows installed before it.
 */
#include "BottomWnd.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QPainter>
#include <QProcess>
#include <QResizeEvent>
#include <QThread>
#include <QUrl>

#include "CenterWnd.h"
#include "Helpers.h"
#include "PjMenu.h"
#include "PjWndTip.h"
#include "Program.h"
#include "QuendaWnd.h"
#include "RecordingCommands.h"
#include "RecordingControl.h"
#include "RecordParaTip.h"
#include "RightWnd.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "SystemMenu.h"
#include "VideoParaTip.h"
#include "VoiceParaTip.h"
#include "Workspace.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

// COLORREF keeps red in the low byte and blue in the third: 0x36 is 54, 0x66 is 102 and 0x9D is
// 157.
constexpr COLORREF kBarBack = 0x9D6636;  // RGB(54, 102, 157)
constexpr int kMaxPath = 259;

}  // namespace

bool LaunchProgram(const QString& program, const QStringList& args) {
    QString path = program;
    // The size test keeps a lone quote character, which is both first and last, from counting as a
    // pair. Quotes are dropped before the length check, so they do not count towards the limit.
    if (path.size() >= 2 && path.startsWith(QLatin1Char('"')) && path.endsWith(QLatin1Char('"')))
        path = path.mid(1, path.size() - 2);
    if (path.isEmpty() || path.size() > kMaxPath) return false;
    const QFileInfo info(path);
    if (!info.exists()) return false;
    // A folder can also report itself as executable; isFile sends it on to the desktop instead.
    // The arguments are used for programs and dropped for documents.
    if (info.isFile() && info.isExecutable()) return QProcess::startDetached(path, args);
    // A document: the desktop's viewer for its kind.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

QString ProgramFilePath(const QString& name) {
    return QCoreApplication::applicationDirPath() + QLatin1Char('/') + name;
}

CBottomWnd::CBottomWnd(ZBSkinLoader* loader) : m_loader(loader) {}

CBottomWnd::~CBottomWnd() {
    // The QPointers read null once their widget is gone, and deleting null does nothing, so this
    // works whether or not the popups were made.
    delete m_voiceTip.data();
    delete m_recordTip.data();
    delete m_videoTip.data();
    delete m_tipHost.data();
}

void CBottomWnd::SetCenterWnd(CCenterWnd* centre) {
    m_centre = centre;
    // The popup may already exist; if not, CreateParaTips hands it m_centre when it is made.
    if (m_videoTip) m_videoTip->SetCentre(centre);
}

bool CBottomWnd::Create(const QRect& rect, QWidget* parent, unsigned id) {
    setParent(parent);
    setObjectName(QStringLiteral("CBottomWnd"));
    platform::SetControlId(this, id);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(rect);
    show();
    m_tipHost = new CPjWndTip();
    // This return and the one in the loop leave m_tipsDue false, so CreateParaTips does nothing
    // afterwards and the bar stays without popups.
    if (!m_tipHost->Create(this)) return true;
    const struct { ZBToolBar* bar; const char* skin; unsigned id; } bars[] = {
        {&m_leftBar, "toolbar_bottom_left", IDC_BOTTOM_LEFT_BAR},
        {&m_midBar, "toolbar_bottom_mid", IDC_BOTTOM_MID_BAR},
        {&m_rightBar, "toolbar_bottom_right", IDC_BOTTOM_RIGHT_BAR},
    };
    for (const auto& b : bars) {
        if (!b.bar->LoadSkin(m_loader, QString::fromLatin1(b.skin)) || !b.bar->Create(this, b.id)) return true;
    }
    // Work the first frame need not wait for: they are made in the turn after it.
    m_tipsDue = true;
    AfterFirstPaint(this, [this] { CreateParaTips(); });
    // The group covers anchors 7 to 9. Desktop mode, anchor 10, stays outside it because it is a
    // command and not a source. The device button is selected to match the initial m_sourceMode of
    // 1.
    m_rightBar.AddRadioGroup(BOTTOM_DEVICE, BOTTOM_OFFICE);
    m_rightBar.SelectInGroup(BOTTOM_DEVICE);
    // The bars were not yet children when the bar got its geometry, so they are placed by hand
    // now. The handler does not read its event, which makes null acceptable.
    resizeEvent(nullptr);
    return true;
}

// Each state picks which of the four adjacent anchors are visible. Paused (3) gives false, false,
// true, true, so anchors 9 and 10, resume and stop, are shown. An anchor the skin does not have is
// skipped.
void CBottomWnd::SetRecordState(int state) {
    // Start, pause, resume, stop.
    bool shown[4] = {false, false, false, true};
    if (state == 1 || state == 4) shown[1] = true;
    else if (state == 2) shown[0] = true, shown[3] = false;
    else if (state == 3) shown[2] = true;
    for (int i = 0; i < 4; ++i) {
        if (!m_midBar.Anchor(BOTTOM_START + i)) continue;
        const unsigned bit = ZB_ANCHOR_STATE_VISIBLE;
        m_midBar.SetAnchorState(BOTTOM_START + i, nullptr, shown[i] ? bit : 0u, shown[i] ? 0u : bit);
    }
}

void CBottomWnd::SelectSourceMode(int mode) {
    if (mode < 1 || mode > 3) return;
    if (m_centre) m_centre->SetMode(mode);
    // Modes count from 1 and anchors from 7: mode 2 gives 7 - 1 + 2 = 8, the whiteboard button.
    // The mode is remembered for the return from desktop mode.
    m_rightBar.SelectInGroup(BOTTOM_DEVICE - 1 + mode);
    m_sourceMode = mode;
}

void CBottomWnd::OnDesktopMode() {
    if (CHeadWnd* head = m_centre ? m_centre->HeadWnd() : nullptr) head->LeaveFullViewForDesktop();
    if (m_centre && m_centre->OfficeContainer()) m_centre->OfficeContainer()->hide();
    // Set before the toggle, so that a show event which the toggle itself causes already finds it.
    m_bLeftForDesktop = true;
    if (Program()) Program()->ToggleDesktopMode();
}

void CBottomWnd::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    // Back from desktop mode: the source that was shown before comes back.
    if (!m_bLeftForDesktop) return;
    // Cleared first, so the source is restored once per trip to the desktop and ordinary shows,
    // such as the one in Create, change nothing.
    m_bLeftForDesktop = false;
    SelectSourceMode(m_sourceMode);
    if (CHeadWnd* head = m_centre ? m_centre->HeadWnd() : nullptr) head->ReturnToFullView();
}

CPjWndTip* CBottomWnd::TipHost() const {
    // The popups are made on demand even from a const getter, so a caller gets a filled host. The
    // result is null before Create.
    const_cast<CBottomWnd*>(this)->CreateParaTips();
    return m_tipHost;
}

void CBottomWnd::ToggleHeadCamera() {
    if (!m_centre) return;
    // A camera still opening finishes first; its worker must not race a close.
    if (CHeadWnd* head = m_centre->HeadWnd(); head && head->State() == CHeadWnd::OPENING) return;
    const bool show = !m_centre->HeadCameraShown();
    CreateParaTips();
    // Without the video popup the centre window is switched directly; with it, the popup does the
    // switching so that its own controls agree.
    if (!m_videoTip) m_centre->ShowHeadCamera(show);
    else if (show) m_videoTip->OnHeadCameraOn();
    else m_videoTip->OnHeadCameraOff();
}

void CBottomWnd::FillCameraLists() {
    CreateParaTips();
    if (m_videoTip) m_videoTip->RefreshCameraLists();
    else if (m_centre) m_centre->FillCameraLists();
}

QString CBottomWnd::MainCameraName() const {
    const_cast<CBottomWnd*>(this)->CreateParaTips();
    return m_videoTip ? m_videoTip->GetMainCameraName() : QString();
}
QString CBottomWnd::HeadCameraName() const {
    const_cast<CBottomWnd*>(this)->CreateParaTips();
    return m_videoTip ? m_videoTip->GetHeadCameraName() : QString();
}

void CBottomWnd::ClearCameraLists() {
    CreateParaTips();
    if (m_videoTip) m_videoTip->ClearCameraLists();
}

void CBottomWnd::CreateParaTips() {
    // Widgets may be made on the UI thread alone. A call from another thread returns with
    // m_tipsDue still set, so a later call on the UI thread makes the popups.
    if (!m_tipsDue || !m_tipHost || QThread::currentThread() != thread()) return;
    // Cleared before the work, so a call back into the bar while the popups are being made does
    // not start a second set.
    m_tipsDue = false;
    // A popup whose controls cannot be made stays in the host as an empty window, the next ones
    // are still made, and the bar works on without it.
    auto* video = new CVideoParaTip(m_loader);
    video->SetCentre(m_centre);
    // The member is set on success alone, so the null checks elsewhere treat a failed popup as
    // absent.
    if (video->CreateTip(QRect(0, 0, 890, 40), m_tipHost, IDC_VIDEO_TIP)) m_videoTip = video;
    m_tipHost->AddTip(video);
    auto* record = new CRecordParaTip(m_loader);
    if (record->CreateTip(QRect(0, 0, 470, 40), m_tipHost, IDC_RECORD_TIP)) m_recordTip = record;
    m_tipHost->AddTip(record);
    auto* voice = new CVoiceParaTip(m_loader);
    if (voice->CreateTip(QRect(0, 0, 900, 40), m_tipHost, IDC_VOICE_TIP)) m_voiceTip = voice;
    m_tipHost->AddTip(voice);
}

bool CBottomWnd::ShowTipAbove(int anchor) {
    // Popup ids follow the anchors: 10210 + 8 = 10218, the video popup.
    const int tipId = IDC_BOTTOM_LEFT_BAR + anchor;
    // Only on the UI thread. A popup that was never made leaves the host's band empty.
    if (!m_tipHost || QThread::currentThread() != thread()) return false;
    CreateParaTips();
    RECT a;
    m_leftBar.GetAnchorRect(anchor, &a);
    // The host works in screen coordinates, so both the button and the bar are mapped to them.
    const QRect button(m_leftBar.mapToGlobal(QPoint(a.left, a.top)), QSize(a.right - a.left, a.bottom - a.top));
    return m_tipHost->ShowTipAbove(tipId, button, QRect(mapToGlobal(QPoint(0, 0)), size()));
}

// The bars reuse the same anchor numbers, so the bar id has to be tested first: 8 is the video
// popup on the left, pause in the middle and the whiteboard on the right. Without a program object
// the middle buttons do nothing.
void CBottomWnd::OnToolNotify(unsigned bar, int anchor) {
    const CRecordingCommands* rec = Program() ? &Program()->RecordingCommands() : nullptr;
    if (bar == IDC_BOTTOM_LEFT_BAR) {
        if (anchor == BOTTOM_MENU) ShowSystemMenu();
        else if (anchor >= BOTTOM_VIDEO && anchor <= BOTTOM_VOICE) ShowTipAbove(anchor);
    } else if (bar == IDC_BOTTOM_MID_BAR && rec) {
        if (anchor == BOTTOM_START && rec->start) rec->start();
        else if ((anchor == BOTTOM_PAUSE || anchor == BOTTOM_RESUME) && rec->togglePause) rec->togglePause();
        else if (anchor == BOTTOM_STOP && rec->stop) rec->stop(true);
    } else if (bar == IDC_BOTTOM_RIGHT_BAR) {
        if (anchor >= BOTTOM_DEVICE && anchor <= BOTTOM_OFFICE) SelectSourceMode(anchor - BOTTOM_DEVICE + 1);
        else if (anchor == BOTTOM_DESKTOP) OnDesktopMode();
    }
}

void CBottomWnd::ShowSystemMenu() {
    std::unique_ptr<CPjMenu> menu = CSystemMenu(m_loader).Build();
    RECT a;
    m_leftBar.GetAnchorRect(BOTTOM_MENU, &a);
    const QAction* chosen = menu->exec(m_leftBar.mapToGlobal(QPoint(a.left, a.top - 4)));
    // The chosen item may lie in a submenu; the command arrives once the menu is gone, as the
    // system's menus deliver it.
    unsigned id = chosen ? menu->CommandId(chosen) : 0;
    if (chosen && !id)
        for (const CPjMenu* sub : menu->findChildren<CPjMenu*>())
            if ((id = sub->CommandId(chosen)) != 0) break;
    if (!id) return;
    // The id is already copied; chosen may belong to the menu and must not be used after this.
    menu.reset();
    platform::PostWindowMessage(this, platform::WM_COMMAND, id);
}

void CBottomWnd::OnCommand(unsigned id) {
    // The menu object that built the shown menu is gone by now, so a new one carries out the
    // command. Its two hooks must be set before OnCommand runs.
    CSystemMenu menu(m_loader);
    menu.showFolder = [](const QString& folder) {
        if (IWorkspace* workspace = Program() ? Program()->Workspace() : nullptr) workspace->ShowRecordedFolder(folder);
    };
    menu.exitProgram = [] {
        IWorkspace* workspace = Program() ? Program()->Workspace() : nullptr;
        // With no workspace there is no frame to quit, so the question is not asked.
        if (!workspace) return;
        if (Program()->ShowMessage(MB_YESNO | MB_ICONQUESTION, "%s", qUtf8Printable(GetSkinString(QStringLiteral("str_exit_confirm")))) != IDYES)
            return;
        // The frame's quit waits for a recording that is still being finished.
        platform::PostWindowMessage(workspace->FrameWindow(), WM_QUIT);
    };
    menu.OnCommand(id, this);
}

platform::LRESULT_T CBottomWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                platform::LPARAM_T lParam) {
    if (message == platform::WM_NOTIFY) {
        const auto* h = &platform::NotifyRecordOf(lParam);
        // The sender's control id tells which bar was clicked, and the notification code is the
        // anchor.
        if (h) OnToolNotify(platform::ControlId(h->hwndFrom), h->code);
        return 0;
    }
    if (message == platform::WM_COMMAND) {
        // ShowSystemMenu posts the whole id as wParam. Joining both 16-bit halves keeps ids above
        // 65535: low 1 and high 2 give 131073.
        OnCommand(unsigned(platform::LowWord(wParam)) + (unsigned(platform::HighWord(wParam)) << 16));
        return 0;
    }
    return 0;
}

void CBottomWnd::paintEvent(QPaintEvent*) {
    // Starts with the built-in colour, so a bar without a skin loader is still painted. The whole
    // area must be filled because Create marks the widget as opaque.
    COLORREF back = kBarBack;
    if (m_loader) m_loader->GetColor(QStringLiteral("bottom_isack"), &back);
    QPainter(this).fillRect(rect(), platform::ColorRefToQColor(back));
}

void CBottomWnd::resizeEvent(QResizeEvent*) {
    const QRect r = rect();
    if (r.isEmpty()) return;
    const int w = r.width(), h = r.height();
    // The middle bar is 160 wide around the centre: at width 1000 the left bar covers 0 to 419,
    // the middle one 420 to 579 and the right one the rest. A bar that was never created is not a
    // child and is skipped.
    if (m_leftBar.parentWidget() == this) m_leftBar.setGeometry(r.left(), r.top(), w / 2 - 80, h);
    if (m_midBar.parentWidget() == this) m_midBar.setGeometry(r.left() + w / 2 - 80, r.top() + h / 2 - 30, 160, 60);
    if (m_rightBar.parentWidget() == this)
        m_rightBar.setGeometry(r.left() + w / 2 + 80, r.top(), r.right() + 1 - (r.left() + w / 2 + 80), h);
}

bool InstallBottomWnd(IProgram& app) {
    IWorkspace* workspace = app.Workspace();
    QWidget* pane = workspace ? workspace->Pane() : nullptr;
    if (!pane) return false;
    auto* bar = new CBottomWnd(app.SkinLoader());
    bar->Create(QRect(), pane, IDC_BOTTOM_WND);
    // May be null; the hooks that need the centre window are then left out, and the bar is still
    // installed.
    CCenterWnd* centre = InstalledCenterWnd(&app);
    bar->SetCenterWnd(centre);
    workspace->SetSlot(IDC_BOTTOM_WND, bar);
    // The hooks below are stored in objects that can outlive the bar. The guard turns null when
    // the bar is destroyed, and a late call then does nothing or returns an empty name.
    QPointer<CBottomWnd> guard(bar);
    workspace->SetHeadCameraToggle([guard] {
        if (guard) guard->ToggleHeadCamera();
    });
    if (CQuendaWnd* view = centre ? centre->DeviceView() : nullptr) {
        view->SetCameraListFill([guard, c = QPointer<CCenterWnd>(centre)] {
            // Once the bar is gone the centre window fills its lists by itself.
            if (guard) guard->FillCameraLists();
            else if (c) c->FillCameraLists();
        });
    }
    if (auto* right = dynamic_cast<CRightWnd*>(workspace->Slot(IDC_RIGHT_WND))) {
        right->mainCameraName = [guard] { return guard ? guard->MainCameraName() : QString(); };
        right->headCameraName = [guard] { return guard ? guard->HeadCameraName() : QString(); };
    }
    // The editor page (5) and a minimised window (-1) take the popups away at once.
    if (centre) {
        centre->viewModeListener = [guard](int mode) {
            if (guard && (mode == 5 || mode == -1)) guard->TipHost()->HideTip();
        };
    }
    // A view's stream ended: the camera lists are read again, and a shown head camera closes.
    CQuendaWnd::SetPlayEndHook([guard, c = QPointer<CCenterWnd>(centre)] {
        if (guard) guard->ClearCameraLists();
        if (c && c->HeadCameraShown()) {
            if (CHeadWnd* head = c->HeadWnd()) head->CloseCamera();
            c->ShowHeadCamera(false);
        }
    });
    if (CRecordingControl* control = GetRecordingControl()) {
        control->m_setRecordState = [guard](int state) {
            if (guard) guard->SetRecordState(state);
        };
    }
    // The bar was created with an empty rectangle, for which resizeEvent places nothing, so it
    // gets its real size from this layout after it has its slot.
    workspace->LayoutPane();
    return true;
}

bool InstallWorkspace(IProgram& app) {
    // The order matters: InstallBottomWnd looks up the right panel and the centre window to set
    // its hooks, and would skip them if they came later.
    return InstallRightWnd(app) && InstallCenterWnd(app) && InstallBottomWnd(app);
}
