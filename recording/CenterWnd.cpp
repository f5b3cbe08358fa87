/*
 * Owns the main camera picture and lends it to the device view, the whiteboard and their tips; one
 * DrawStyle is shared by pointer with all three views. A switch enters at SetMode, goes through
 * the application's SetViewMode and returns in OnViewMode, which moves or pauses the camera;
 * SetMode then changes which view and tip are visible. Because Create ends with such a switch,
 * InstallCenterWnd registers the callback before calling it. Tool changes are written to hidden
 * views too, while clearing, repainting and teaching aids go to visible ones.
 */
#include "CenterWnd.h"

#include <QCoreApplication>
#include <QResizeEvent>
#include <QPainter>

#include "CameraPicture.h"
#include "MorlaParaTip.h"
#include "Program.h"
#include "QuendaWnd.h"
#include "Rahmen.h"
#include "RightWnd.h"
#include "Settings.h"
#include "ToolPopup.h"
#include "Workspace.h"
#include "platform/qt/ColorRect.h"

namespace {

// Red, green and blue are all 10, so the byte order of COLORREF makes no difference here.
constexpr COLORREF kCentreBack = 0x0A0A0A;

}  // namespace

// The picture exists from construction, so InstallCenterWnd can hand it to the application before
// any window is created.
CCenterWnd::CCenterWnd() : m_mainPicture(std::make_unique<CCameraPicture>(true)) {}

CCenterWnd::~CCenterWnd() {
    // Withdraws the registration only while it is still this window's picture, so one registered
    // by another centre window survives. The callback given with it holds this window as a raw
    // pointer and has to go as well.
    if (IProgram* app = Program(); app && app->CameraPicture() == m_mainPicture.get())
        app->SetCameraPicture(nullptr, nullptr);
    // The tips are created under the pane, not under this window, so Qt would not delete them
    // along with it. If the pane has already destroyed them, the QPointers are null.
    if (m_officeTip) delete m_officeTip.data();
    delete m_headWnd.data();
    // The boards below hand the camera back to the device view, which lays the picture out again.
    m_mainPicture->SetZoomTip(nullptr);
    if (m_deviceTip) delete m_deviceTip.data();
    if (m_whiteboardTip) delete m_whiteboardTip.data();
    // The boards hand the camera back to the device view before the picture goes.
    if (m_whiteboard) delete m_whiteboard.data();
    // The picture goes first; the view must not reach it while it is torn down.
    if (m_deviceView) m_deviceView->SetMainPicture(nullptr);
    m_mainPicture.reset();
}

// Null for a missing application or workspace, and also when the slot is empty or holds another
// kind of object.
CCenterWnd* InstalledCenterWnd(const IProgram* app) {
    IWorkspace* workspace = app ? app->Workspace() : nullptr;
    return workspace ? dynamic_cast<CCenterWnd*>(workspace->Slot(IDC_CENTER_WND)) : nullptr;
}

bool InstallCenterWnd(IProgram& app) {
    IWorkspace* workspace = app.Workspace();
    QWidget* pane = workspace ? workspace->Pane() : nullptr;
    if (!pane) return false;
    auto* centre = new CCenterWnd();
    // Has to precede Create: its closing SetMode(1) goes through the application and comes back
    // through this callback.
    app.SetCameraPicture(centre->MainPicture(),
                         [centre](int mode, bool keepCamera) { centre->OnViewMode(mode, keepCamera); });
    if (!centre->Create(QRect(), pane, IDC_CENTER_WND)) {
        // The destructor also takes back the picture registered above and deletes the tips made
        // before the failure.
        delete centre;
        return false;
    }
    centre->DeviceTip()->SetPanCounters(&workspace->PanStepsXRef(), &workspace->PanStepsYRef());
    // True means the point lies on the visible board, even if no draw window was active to delete
    // from. The QPointer lets the handler outlive the centre window, after which it returns false.
    workspace->SetWhiteboardDelete([c = QPointer<CCenterWnd>(centre)](QPoint screenPoint) {
        CBaiBanWnd* board = c ? c->Whiteboard() : nullptr;
        if (!board || !board->isVisible() || !board->rect().contains(board->mapFromGlobal(screenPoint))) return false;
        CWBContainer* current = board->CurrentContainer();
        if (CDrawWnd* active = current ? current->ToolSettings().activeDrawWnd : nullptr) active->DeleteSelection();
        return true;
    });
    workspace->SetSlot(IDC_CENTER_WND, centre);
    if (auto* right = dynamic_cast<CRightWnd*>(workspace->Slot(IDC_RIGHT_WND))) right->SetCentre(centre);
    RegisterRahmenFrameList();
    // Lays out the new child and places the tip.
    QResizeEvent resize(pane->size(), pane->size());
    // The pane's size has not changed, so Qt would send no resize by itself. This one passes
    // through eventFilter, which Create installed on the pane, and so reaches MoveParaTips.
    QCoreApplication::sendEvent(pane, &resize);
    return true;
}

// Returns false at the first part that cannot be made and leaves the earlier ones in place; the
// caller must then delete the window, as InstallCenterWnd does.
bool CCenterWnd::Create(const QRect& rect, QWidget* parent, int id) {
    m_deviceTip = new CMorlaParaTip(parent);
    if (!m_deviceTip->Create(QRect(), parent, IDC_DEVICE_TIP)) return false;
    m_deviceTip->SetPicture(m_mainPicture.get());
    m_mainPicture->SetZoomTip(m_deviceTip.data());
    m_officeTip = new CKeJianParaTip(parent);
    if (!m_officeTip->Create(QRect(), parent, IDC_OFFICE_TIP)) return false;
    m_whiteboardTip = new CBaiBanParaTip(Program() ? Program()->SkinLoader() : nullptr);
    if (!m_whiteboardTip->Create(QRect(), parent, IDC_WHITEBOARD_TIP)) return false;

    setParent(parent);
    setObjectName(QStringLiteral("CCenterWnd"));
    setProperty("id", id);
    // Qt no longer erases the background, so paintEvent must keep filling the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(rect);

    m_deviceView = new CQuendaWnd();
    m_deviceView->SetMainPicture(m_mainPicture.get());
    m_deviceView->SetDrawStyle(&m_style);
    m_deviceView->SetCameraListFill([this] { FillCameraLists(); });
    // A file dropped on any view switches the whiteboard's camera off.
    auto dropNotice = [this] {
        if (m_whiteboardTip && m_whiteboardTip->CurrentBoard() && m_whiteboardTip->CurrentBoard()->cameraOn)
            m_whiteboardTip->OnBoardCameraOff();
    };
    m_deviceView->SetDropNotice(dropNotice);
    if (!m_deviceView->Create(QRect(), this, IDC_DEVICE_VIEW, true, false)) return false;
    m_whiteboard = new CBaiBanWnd();
    // The whiteboard borrows both the picture and the device view, so the device view has to be
    // made first.
    m_whiteboard->SetCameraHosts(m_mainPicture.get(), m_deviceView);
    m_whiteboard->SetDrawStyle(&m_style);
    m_whiteboard->SetDropNotice(dropNotice);
    if (!m_whiteboard->Create(QRect(), this, IDC_WHITEBOARD)) return false;
    m_whiteboardTip->SetBoardHost(m_whiteboard, m_mainPicture.get());
    m_office = new COfficeContainer();
    m_office->SetDrawStyle(&m_style);
    if (!m_office->Create(QRect(), this, IDC_OFFICE)) return false;
    m_office->SetTip(m_officeTip);
    m_officeTip->SetContainer(m_office);
    if (parent) parent->installEventFilter(this);
    show();
    // Comes last because it reaches into every view and tip created above.
    SetMode(1);
    return true;
}

// OnViewMode is called directly when there is no application, so the views switch either way.
// Passing false for keepCamera lets the switch pause a camera that the new mode does not show.
void CCenterWnd::SetMode(int mode) {
    // The application keeps the mode and calls back into OnViewMode.
    if (Program()) Program()->SetViewMode(mode, false);
    else OnViewMode(mode, false);
    if (m_deviceView) m_deviceView->setVisible(mode == 1);
    if (m_deviceTip) m_deviceTip->setVisible(mode == 1);
    if (m_deviceView && m_mainPicture->RenderWnd()) {
        m_mainPicture->RenderWnd()->SetTargetHost(m_deviceView);
        m_mainPicture->RenderWnd()->AttachToHost();
    }
    if (m_whiteboard) m_whiteboard->setVisible(mode == 2);
    if (m_whiteboardTip) m_whiteboardTip->setVisible(mode == 2);
    CWBContainer* board = m_whiteboard ? m_whiteboard->CurrentContainer() : nullptr;
    // Follows the attachment to the device view above, which happens in every mode; a board with
    // its camera on then opens it in its own pane.
    if (mode == 2 && board && m_whiteboardTip && m_whiteboardTip->CurrentBoard() &&
        m_whiteboardTip->CurrentBoard()->cameraOn) {
        m_whiteboardTip->ShowCameraAnchors(true);
        board->OpenCameraInActivePane();
        board->StartRepaintTimer();
    }
    if (m_office) m_office->setVisible(mode == 3);
    if (m_officeTip) m_officeTip->setVisible(mode == 3);
    update();
}

// With keepCamera set the picture may still change host, but its running state is left alone.
// Example: mode 3 with keepCamera false matches neither host case, so shown stays false and the
// main camera is paused.
void CCenterWnd::OnViewMode(int mode, bool keepCamera) {
    if (viewModeListener) viewModeListener(mode);
    UpdateOverlays(mode);
    if (m_headWnd && m_bHeadShown) {
        // Away from the recording views (editor page, minimised) the head camera rests hidden.
        const bool away = mode == 5 || mode == -1;
        m_headWnd->PauseStream(away);
        // m_bHeadShown is not touched, so the next switch to a mode other than 5 or -1 shows the
        // head camera again.
        m_headWnd->setVisible(!away);
        // Back on a recording view (after desktop mode the main window came up over it): on top again.
        if (mode >= 1 && mode <= 3) m_headWnd->Reposition(m_headWnd->FullView());
    }
    bool shown = false;
    if (mode == 1 && m_deviceView) {
        m_mainPicture->SetHost(m_deviceView);
        shown = true;
    }
    // Mode 2 shows the camera only in the current board's camera pane.
    CWBContainer* board = m_whiteboard ? m_whiteboard->CurrentContainer() : nullptr;
    if (mode == 2 && board && board->CameraPane()) {
        m_mainPicture->SetHost(board->CameraPane());
        shown = true;
    }
    if (!keepCamera) m_mainPicture->PauseForView(shown);
}

void CCenterWnd::UpdateOverlays(int mode) {
    if (m_deviceView) m_deviceView->ShowOverlay(mode == 1);
    if (m_office) m_office->ShowOverlay(mode == 3);
    if (CWBContainer* board = m_whiteboard ? m_whiteboard->CurrentContainer() : nullptr) {
        // The boards are numbered 1 and 2, and the current one is recognised by its address. The
        // other board's panes are hidden in every mode; with board 1 current, mode 2 shows board 1
        // and mode 3 hides both.
        CWBContainer& other = board == &m_whiteboard->Board(1) ? m_whiteboard->Board(2) : m_whiteboard->Board(1);
        other.ShowPanes(false);
        board->ShowPanes(mode == 2);
    }
}

// A failed creation leaves the pointer null, so the next call tries again. m_bHeadShown stays as
// it is, so a window made only through here is ignored by mode switches and resizes until
// ShowHeadCamera(true).
CHeadWnd* CCenterWnd::EnsureHeadWnd() {
    if (!m_headWnd) {
        auto* head = new CHeadWnd();
        if (!head->Create(this)) {
            delete head;
            return nullptr;
        }
        m_headWnd = head;
    }
    return m_headWnd;
}

void CCenterWnd::ShowHeadCamera(bool show) {
    // The wish is stored even if the window cannot be made, which is why the other users test the
    // pointer as well as the flag.
    m_bHeadShown = show;
    if (show) EnsureHeadWnd();
    if (!m_headWnd) return;
    m_headWnd->setVisible(show);
    if (show) m_headWnd->Reposition(m_headWnd->FullView());
}

// Hidden tips are moved too, so a mode switch only has to change visibility.
void CCenterWnd::MoveParaTips(const QRect& rect) {
    if (m_deviceTip) m_deviceTip->setGeometry(rect);
    if (m_officeTip) m_officeTip->setGeometry(rect);
    if (m_whiteboardTip) m_whiteboardTip->setGeometry(rect);
}

void CCenterWnd::RepaintView() {
    if (m_deviceView && m_deviceView->isVisible() && m_deviceView->DrawWnd()) m_deviceView->DrawWnd()->update();
    if (m_office && m_office->isVisible()) m_office->DrawWnd()->update();
    if (m_whiteboard && m_whiteboard->isVisible() && m_whiteboard->CurrentContainer())
        m_whiteboard->CurrentContainer()->RepaintPanes();
}

void CCenterWnd::SetPenMode(int penMode) {
    if (m_whiteboard) m_whiteboard->SetPenMode(penMode);
    // Updates the stored settings first, then hands them to the draw window if there is one; the
    // settings change even without a window.
    const auto apply = [penMode](DrawToolSettings& s, CDrawWnd* d) {
        ApplyPenMode(s, penMode);
        if (d) d->SetToolSettings(&s, true);
    };
    if (m_deviceView) apply(m_deviceView->ToolSettings(), m_deviceView->DrawWnd());
    if (m_office) apply(m_office->ToolSettings(), m_office->DrawWnd());
}

void CCenterWnd::SetToolKind(int toolKind) {
    if (m_whiteboard)
        for (int board : {1, 2}) {
            m_whiteboard->Board(board).ToolSettings().toolKind = toolKind;
            m_whiteboard->Board(board).ApplyToolSettings(true);
        }
    // Also while the Office view is hidden, so the tool is there when it is shown again.
    const auto apply = [toolKind](DrawToolSettings& s, CDrawWnd* d) {
        s.toolKind = toolKind;
        if (d) d->SetToolSettings(&s, true);
    };
    if (m_deviceView) apply(m_deviceView->ToolSettings(), m_deviceView->DrawWnd());
    if (m_office) apply(m_office->ToolSettings(), m_office->DrawWnd());
}

void CCenterWnd::ClearVisibleView() {
    if (m_office && m_office->isVisible()) m_office->ClearDrawing();
    if (m_whiteboard && m_whiteboard->isVisible()) m_whiteboard->ClearActivePane();
    // This early return is why the device view is handled last; placed earlier, it would skip the
    // other views.
    if (!m_deviceView || !m_deviceView->isVisible()) return;
    CDrawWnd* d = m_deviceView->DrawWnd();
    if (d) d->ClearAll();
    // Clearing the device view removes more than the drawing: an open stream or a still picture is
    // closed as well.
    if (m_deviceView->Picture().IsShowing()) {
        m_deviceView->Picture().CloseSource(true);
        m_deviceView->update();
    }
    if (d) d->update();
}

// Passes no style along, since Create gave the views a pointer to m_style; call this after
// changing it through Style().
void CCenterWnd::ApplyDrawStyle() {
    if (m_deviceView) m_deviceView->ApplyToolSettings();
    if (m_office) m_office->ApplyToolSettings();
    if (m_whiteboard) m_whiteboard->ApplyDrawStyle();
}

void CCenterWnd::ToggleTeachingAid(int aidKind) {
    const auto toggle = [aidKind](CDrawWnd* d) {
        if (!d) return;
        d->ToggleTeachingAid(aidKind);
        d->update();
    };
    if (m_office && m_office->isVisible()) toggle(m_office->DrawWnd());
    CWBContainer* board = m_whiteboard && m_whiteboard->isVisible() ? m_whiteboard->CurrentContainer() : nullptr;
    // On the whiteboard the aid goes to the active pane's draw window; with no active one, the
    // lambda does nothing.
    if (board) toggle(board->ToolSettings().activeDrawWnd);
    if (m_deviceView && m_deviceView->isVisible()) toggle(m_deviceView->DrawWnd());
}

void CCenterWnd::FillCameraLists() {
    char names[10][TARQUO_NAME_LEN] = {};
    char paths[10][TARQUO_PATH_LEN] = {};
    const int count = Tarquo_GetCameras(names, paths);
    // Only the first name is used: with three cameras found, names[0] is opened and the other two
    // are ignored. A zero or negative count just moves the picture to the device view.
    if (count > 0) m_mainPicture->OpenCamera(QString::fromUtf8(names[0]), m_deviceView);
    else m_mainPicture->SetHost(m_deviceView);
}

void CCenterWnd::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), platform::ColorRefToQColor(kCentreBack));
}

void CCenterWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // The window is created with an empty rectangle; insetting that would give the views negative
    // sizes.
    if (rect().isEmpty()) return;
    // Leaves a 2-pixel frame of the background around the device and Office views: an 800x600
    // window gives them 796x596 at (2, 2). The whiteboard gets the full area.
    const QRect inner = rect().adjusted(2, 2, -2, -2);
    if (m_deviceView) m_deviceView->setGeometry(inner);
    if (m_office) m_office->setGeometry(inner);
    if (m_whiteboard) m_whiteboard->setGeometry(rect());
    if (m_headWnd && m_bHeadShown) m_headWnd->Reposition(m_headWnd->FullView());
}

bool CCenterWnd::eventFilter(QObject* watched, QEvent* e) {
    // The tips lie in the pane's band between the side columns, above the bottom bar.
    if (watched == parentWidget() && e->type() == QEvent::Resize) {
        // The pane already has its new size when the event arrives, so its rectangle can be used
        // directly. The picture size is read afresh each time because the band depends on it.
        const CenterPaneLayout l =
            CalcCenterPaneLayout(platform::QRectToRect<RECT>(parentWidget()->rect()),
                                 NominalPictureSize(GetSettings().Read(setting::PictureSize).Value()));
        MoveParaTips(l.paraTips.ToQRect());
    }
    // The resize is only observed, not consumed, so the pane still gets to handle it.
    return QWidget::eventFilter(watched, e);
}
