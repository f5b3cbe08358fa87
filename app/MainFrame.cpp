/*
 * Runs the main window, which swaps two pages, the recording pane and a video page built on first
 * use, and paints its own caption. An application-wide event filter turns key presses into flags,
 * and two timers turn the flags into small pan, zoom and rotate steps on the camera picture until
 * a key is released. Hot keys and posted messages are passed on to the recording commands or the
 * application object. LoadFrame has to run before the pages exist; methods that need the pane or
 * its file list do nothing, or return an empty result, while these are missing.
 */
#include "MainFrame.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

#include "CenterWnd.h"
#include "DlgPicEdit.h"
#include "FontCache.h"
#include "FileListShell.h"
#include "HeadWnd.h"
#include "KorvanMorlaApp.h"
#include "LeftWnd.h"
#include "ListCtrlLocalFile.h"
#include "MainEditWnd.h"
#include "VideoEditWnd.h"
#include "VideoListCtrl.h"
#include "SingleInstance.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "ZBImage.h"
#include "ZBParseBase.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

// The limits count timer steps, not distance: 200 steps of kPanStep 10 allow a net 2000 to either
// side, and 120 steps allow 1200 up or down.
constexpr int kPanLimitX = 200;
constexpr int kPanLimitY = 120;
constexpr int kPanStep = 10;
constexpr COLORREF kHotAnchorFill = 0x505050;

// A widget the user types text into: its keys are its own, letters and arrows included.
bool TakesTextInput(const QWidget* w) {
    // Qt reports no focus widget when none of the program's widgets has the focus.
    if (!w) return false;
    // A read-only field takes no typing, so its keys still steer the picture.
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const QTextEdit*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const QPlainTextEdit*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const QAbstractSpinBox*>(w)) return !e->isReadOnly();
    if (auto* e = qobject_cast<const QComboBox*>(w)) return e->isEditable();
    return false;
}

}  // namespace

// Gives 0 for a key outside the table, which OnKeyDown then declines. The keypad modifier
// separates the two plus keys, VK_ADD and VK_OEM_PLUS, though both zoom in.
int VirtualKeyFromQt(int key, Qt::KeyboardModifiers modifiers) {
    const bool keypad = modifiers.testFlag(Qt::KeypadModifier);
    switch (key) {
    case Qt::Key_Left: return VK_LEFT;
    case Qt::Key_Up: return VK_UP;
    case Qt::Key_Right: return VK_RIGHT;
    case Qt::Key_Down: return VK_DOWN;
    case Qt::Key_Delete: return VK_DELETE;
    case Qt::Key_L: return VK_KEY_L;
    case Qt::Key_R: return VK_KEY_R;
    case Qt::Key_Plus: return keypad ? VK_ADD : VK_OEM_PLUS;
    case Qt::Key_Equal: return VK_OEM_PLUS;  // the main keyboard's "+" key without Shift
    case Qt::Key_Minus: return keypad ? VK_SUBTRACT : VK_OEM_MINUS;
    case Qt::Key_Underscore: return VK_OEM_MINUS;
    default: return 0;
    }
}

CMainFrame::CMainFrame(CKorvanMorlaApp* app, const QString& skinName)
    : ZBWndFrameT<QMainWindow>(app ? app->SkinLoader() : nullptr, skinName),
      m_app(app),
      m_timers([this](unsigned id) { OnTimer(id); }) {
    thickFrame = true;
}

CMainFrame::~CMainFrame() {
    // Taken out before the base destructors run, so that key events during tear-down no longer
    // reach a half-destroyed frame. qApp is null once the application object is gone.
    if (qApp) qApp->removeEventFilter(this);
}

bool CMainFrame::LoadFrame(const QRect& rc) {
    if (!Create(GetSkinString(QStringLiteral("str_title")), rc)) return false;
    if (icon && !icon->isNull()) setWindowIcon(*icon);

    m_client = new QWidget(this);
    setCentralWidget(m_client);
    m_wndCenterPane = new CCenterPane(m_app ? m_app->SkinLoader() : nullptr, m_client);
    m_wndCenterPane->setWindowTitle(QStringLiteral("center"));
    CreateLeftPane();

    const QString face = GetSkinString(QStringLiteral("font_default"));
    m_pFont12 = GetCachedFont(CFontDesc(face, 12));
    m_pFont14 = GetCachedFont(CFontDesc(face, 14));

    if (m_wndVideoEdit) m_wndVideoEdit->hide();
    m_wndCenterPane->show();
    // Before a source has been chosen the saved mode is -1, which SetViewMode passes on without
    // saving it.
    if (m_app) m_app->SetViewMode(m_app->SavedViewMode(), false);
    // LayoutPages returns at once while the pane or client is missing, so this call makes up for
    // resizes that came earlier.
    LayoutPages();
    // Set on the application rather than on this window, so keys are seen whichever child has the
    // focus; eventFilter sorts out those of other windows.
    qApp->installEventFilter(this);
    return true;
}

void CMainFrame::LayoutPages() {
    if (!m_wndCenterPane || !m_client) return;
    const QRect rc = m_client->rect();
    // An unchanged size is skipped, so a page made later has to be created at the client's size,
    // as ShowVideoEditPage does.
    if (rc.isEmpty() || rc.size() == m_lastPageSize) return;
    m_lastPageSize = rc.size();
    m_wndCenterPane->setGeometry(rc);
    if (m_wndVideoEdit) m_wndVideoEdit->setGeometry(rc);
}

// The video page is built on the first show and afterwards only hidden, so it keeps its state
// between visits.
void CMainFrame::ShowVideoEditPage(bool show) {
    if (show && !m_wndVideoEdit) {
        auto* page = new CVideoEditWnd(m_app ? m_app->SkinLoader() : nullptr);
        // On failure this returns before any page or view mode changes, and the recording pane
        // stays in view. The next call tries again.
        if (!page->Create(m_client->rect(), m_client, IDC_VIDEO_EDIT_WND)) {
            delete page;
            return;
        }
        // The list is null when the left pane could not be created.
        page->Library()->List()->SetLeftList(LocalFileList());
        LibraryCommands commands;
        commands.back = [this] { ShowVideoEditPage(false); };
        page->SetLibraryCommands(std::move(commands));
        m_wndVideoEdit = page;
    }
    if (m_wndVideoEdit) m_wndVideoEdit->setVisible(show);
    if (m_wndCenterPane) m_wndCenterPane->setVisible(!show);
    // SetViewMode does not save mode 5, so hiding the page returns to the last source: with 2
    // saved, showing sets 5 and hiding sets 2 again.
    if (m_app) m_app->SetViewMode(show ? 5 : m_app->SavedViewMode(), false);
}

// Only records which keys are down and starts the timer; OnTimer does the moving. Flags of several
// keys add up, so Left and Up together pan diagonally. The result tells the event filter whether
// to swallow the key.
bool CMainFrame::OnKeyDown(int vk) {
    // Set even for a key the switch declines; on its own it moves nothing, since OnTimer also
    // needs a direction or zoom flag.
    m_bAnyKey = true;
    unsigned timer = TIMER_PAN_ZOOM;
    int interval = 20;
    switch (vk) {
    case VK_LEFT: m_bPanLeft = true; break;
    case VK_UP: m_bPanUp = true; break;
    case VK_RIGHT: m_bPanRight = true; break;
    case VK_DOWN: m_bPanDown = true; break;
    case VK_KEY_L: m_bRotateL = true; timer = TIMER_ROTATE; break;
    case VK_KEY_R: m_bRotateR = true; timer = TIMER_ROTATE; break;
    case VK_ADD:
    case VK_OEM_PLUS: m_bZoomIn = true; interval = 10; break;
    case VK_SUBTRACT:
    case VK_OEM_MINUS: m_bZoomOut = true; interval = 10; break;
    case VK_DELETE:
        // Needs no timer. Outside view mode 2, or when the handler declines, the result is false
        // and the key goes on to its widget.
        return m_app && m_app->ViewMode() == 2 && m_whiteboardDelete && m_whiteboardDelete(QCursor::pos());
    default: return false;
    }
    // Pan and zoom share timer 3, so the last key sets its pace.
    m_timers.SetTimer(timer, interval);
    return true;
}

// Is not told which key was released: the first release ends the movement of all held keys. The
// pan step counts are left alone, so the limits hold across key presses.
void CMainFrame::OnKeyUp() {
    m_bAnyKey = m_bPanRight = m_bPanLeft = m_bPanUp = m_bPanDown = false;
    m_bZoomIn = m_bZoomOut = m_bRotateL = m_bRotateR = false;
    m_timers.KillTimer(TIMER_PAN_ZOOM);
    m_timers.KillTimer(TIMER_ROTATE);
}

void CMainFrame::OnTimer(unsigned id) {
    // Looked up on each tick, because the picture control may be installed or taken away while the
    // frame lives.
    ICameraPictureControl* picture = m_app ? m_app->CameraPicture() : nullptr;
    if (!picture) return;
    if (id == TIMER_PAN_ZOOM && m_bAnyKey) {
        // The count is the net offset in steps: at 200 Left stops, while Right can still bring it
        // back down, as far as -200. Left and Right held together cancel out.
        if (m_bPanLeft && m_nPanStepsX < kPanLimitX) {
            picture->Pan(kPanStep, 0);
            ++m_nPanStepsX;
        }
        if (m_bPanRight && m_nPanStepsX > -kPanLimitX) {
            picture->Pan(-kPanStep, 0);
            --m_nPanStepsX;
        }
        if (m_bPanUp && m_nPanStepsY < kPanLimitY) {
            picture->Pan(0, kPanStep);
            ++m_nPanStepsY;
        }
        if (m_bPanDown && m_nPanStepsY > -kPanLimitY) {
            picture->Pan(0, -kPanStep);
            --m_nPanStepsY;
        }
        // Zoom grows by a factor, not a fixed amount: from 1.0, two ticks of zooming in give 1.01
        // and then 1.0201. The keyboard mark is set around this one change only.
        for (const auto& [on, factor] : {std::pair{m_bZoomIn, 1.01f}, std::pair{m_bZoomOut, 0.99f}}) {
            if (!on) continue;
            picture->SetKeyboardZoom(true);
            picture->SetZoom(picture->GetZoom() * factor);
            picture->SetKeyboardZoom(false);
        }
    } else if (id == TIMER_ROTATE) {
        // One unit per tick at 20 ms makes at most about 50 a second.
        for (const auto& [on, degrees] : {std::pair{m_bRotateL, 1}, std::pair{m_bRotateR, -1}}) {
            if (!on) continue;
            picture->SetKeyboardRotation(true);
            picture->Rotate(degrees);
        }
    }
}

void CMainFrame::OnHotKey(int id) {
    if (!m_app) return;
    // Commands not yet provided are empty functions, and calling one would throw, hence the test
    // before each call. Such a hot key does nothing.
    const CRecordingCommands& rec = m_app->RecordingCommands();
    switch (id) {
    case HOTKEY_START_RECORD:
        if (rec.start) rec.start();
        break;
    case HOTKEY_STOP_RECORD:
        if (rec.stop) rec.stop(true);
        break;
    case HOTKEY_PAUSE_RECORD:
        if (rec.togglePause) rec.togglePause();
        break;
    case HOTKEY_EXIT_DESKTOP:
        // Held while the desktop palette is shown; it only counts while the palette is the main window.
        if (m_app->InDesktopMode()) m_app->ToggleDesktopMode();
        break;
    default: break;
    }
}

platform::LRESULT_T CMainFrame::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                platform::LPARAM_T lParam) {
    switch (message) {
    case WM_HOTKEY: OnHotKey(int(wParam)); return 0;
    // OnCmdQueued of the application posts this and WM_QUIT for lines that arrive on the command
    // channel.
    case WM_TOGGLE_HEAD_CAMERA:
        if (m_toggleHeadCamera) m_toggleHeadCamera();
        return 0;
    case WM_QUIT:
        if (m_app) m_app->QuitWhenFinished();
        return 0;
    default: return ZBWndFrameT<QMainWindow>::OnWindowMessage(message, wParam, lParam);
    }
}

void CMainFrame::closeEvent(QCloseEvent* e) {
    // Refused first, so that each early return below leaves the window open.
    e->ignore();
    if (m_app && !m_app->WaitRecordFinished()) {
        m_app->ShowError(GetSkinString(QStringLiteral("str_no_recordsuccess")));
        return;
    }
    // A further close request after the accepted one is ignored, so the instance lock is released
    // from here only once.
    if (m_bClosing) return;
    m_bClosing = true;
    // A new start may take over at once.
    if (m_app) m_app->ReleaseSingleInstance();
    e->accept();
}

void CMainFrame::resizeEvent(QResizeEvent* e) {
    ZBWndFrameT<QMainWindow>::resizeEvent(e);
    LayoutPages();
}

// Returning true swallows the key, false lets it travel on to its widget.
bool CMainFrame::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type t = e->type();
    if (t != QEvent::KeyPress && t != QEvent::KeyRelease) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    // Qt also sends each key to the native window object, which is not a widget and drops out
    // here. Keys of dialogs and other top-level windows are left alone too.
    if (!w || w->window() != this || (m_app && m_app->ModalDialogOpen())) return false;
    // The table is for the picture; a text field with the focus gets its keys.
    if (t == QEvent::KeyPress && (TakesTextInput(QApplication::focusWidget()) || TakesTextInput(w))) return false;
    auto* key = static_cast<QKeyEvent*>(e);
    // X repeats a held key as release and press pairs: the key stays down for us.
    if (key->isAutoRepeat()) return t == QEvent::KeyPress && VirtualKeyFromQt(key->key(), key->modifiers()) != 0;
    // Releases skip the text field test above, so the movement ends even if the focus went to a
    // text field while the key was held.
    if (t == QEvent::KeyRelease) {
        OnKeyUp();
        return false;
    }
    return OnKeyDown(VirtualKeyFromQt(key->key(), key->modifiers()));
}

// False means there was nothing to draw from, neither anchors nor a skin picture; DrawFrame then
// fails as well.
bool CMainFrame::DrawCaptionAnchors(QPainter& dc, const RECT* rc, bool maximized) {
    if (anchors.empty() || !SkinPicture()) return false;
    const int last = LastAnchorId();
    for (int id = 1; id <= last; ++id) {
        // Ids may have gaps, for which Anchor gives null.
        _ZB_ANCHOR* a = Anchor(id);
        if (!a || !(a->state & ZB_ANCHOR_STATE_VISIBLE)) continue;
        // Maximize and restore stand in for each other: only the one that fits the window's state
        // is drawn.
        if ((id == ZB_ANCHOR_MAXIMIZE && maximized) || (id == ZB_ANCHOR_RESTORE && !maximized)) continue;
        const unsigned state = AnchorDrawState(a);
        if (state & (ZB_DRAW_HOT | ZB_DRAW_PUSHED)) {
            // A copy is shifted to the frame's present size, so the stored rectangle stays as it
            // was. The fill comes before DrawAnchor, which paints over it.
            RECT r = a->rect;
            OffsetAnchorRect(rc, &r);
            dc.fillRect(r.ToQRect(), platform::ColorRefToQColor(kHotAnchorFill));
        }
        // Values AnchorLook leaves unset fall back to the title's font and colour.
        const QFont* font = nullptr;
        COLORREF colour = kNoColor;
        AnchorLook(state, &font, &colour);
        DrawAnchor(dc, a, rc, state, font ? font : titleFont.get(), colour != kNoColor ? colour : titleColor,
                   unsigned(anchorTextAlign), unsigned(anchorAlign));
    }
    return true;
}

bool CMainFrame::DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) {
    const QRect band(0, 0, rc->Width(), captionHeight);
    if (captionColor != kNoColor) {
        dc.fillRect(band, platform::ColorRefToQColor(captionColor));
    } else {
        // A skin without a caption colour paints the caption with its own frame pictures.
        DrawBackground(dc, rc);
        DrawParts(dc, &parts, rc, active ? unsigned(ZB_DRAW_HOT) : 0u);
        DrawBorder(dc, rc);
    }
    int x = captionRect.left;
    if (icon && !icon->isNull()) {
        // Centred in the caption: a height of 30 puts the icon at y = 7. It covers left + 6 to
        // left + 22, and the title starts at left + 26, or at left + 10 without an icon.
        icon->paint(&dc, QRect(x + 6, (captionHeight - 16) / 2, 16, 16));
        x += 16;
    }
    if (!DrawCaptionAnchors(dc, rc, maximized)) return false;
    x += 10;
    if (title.isEmpty()) return true;
    const RECT r{x, captionRect.top, captionRect.right, captionRect.bottom};
    DrawText(dc, title, &r, titleFont.get(), titleColor, unsigned(titleAlign), ZB_VALIGN_CENTER, false);
    return true;
}

namespace {

// The file lists' boxes are the program's skinned ones.
class CAppFileListShell : public CFileListShell {
public:
    explicit CAppFileListShell(CKorvanMorlaApp* app) : m_app(app) {}
    // The picture editor, modal, while the program knows a modal dialog is open.
    bool EditPicture(QWidget* list, const QString& path) override {
        // The earlier state is put back afterwards, so an editor opened from within another modal
        // dialog does not let the keyboard table take keys again too early.
        const bool wasOpen = m_app && m_app->ModalDialogOpen();
        if (m_app) m_app->SetModalDialogOpen(true);
        CDlgPicEdit dlg(m_app ? m_app->SkinLoader() : nullptr, list, path);
        dlg.exec();
        if (m_app) m_app->SetModalDialogOpen(wasOpen);
        return dlg.m_bSaved != 0;
    }
    int ShowMessage(QWidget* owner, const QString& text, unsigned type) override {
        return SkinMessageBox(owner, text, GetSkinString(QStringLiteral("str_title")), type,
                              m_app ? m_app->SkinLoader() : nullptr);
    }

private:
    CKorvanMorlaApp* m_app;
};

}  // namespace

void CMainFrame::CreateLeftPane() {
    // Static, so the address handed on stays valid after this call returns. It is built on the
    // first call, with that call's m_app.
    static CAppFileListShell shell(m_app);
    SetFileListShell(&shell);
    auto* left = new CLeftWnd(m_app ? m_app->SkinLoader() : nullptr, m_wndCenterPane);
    // A failure does not stop LoadFrame: the slot stays null, and the recorded file methods below
    // then do nothing.
    if (!left->Create(QRect(), m_wndCenterPane, IDC_LEFT_WND)) {
        delete left;
        return;
    }
    left->openLibrary = [this](const QString& folder) {
        // Has to come first, because this call builds the page. If that fails, the cast below
        // gives null and no folder is loaded.
        ShowVideoEditPage(true);
        // The library itself, whichever of the page's screens was left last.
        if (auto* page = dynamic_cast<CVideoEditWnd*>(m_wndVideoEdit.data())) {
            page->ShowLibrary();
            page->Library()->List()->LoadFolder(folder);
        }
    };
    // The library waits while the head camera is still opening.
    left->isHeadCameraOpening = [app = m_app] {
        // Looked up when asked, since the centre window may be installed after the left pane. If
        // any part is missing the answer is false and nothing waits.
        const CCenterWnd* centre = app ? InstalledCenterWnd(app) : nullptr;
        const CHeadWnd* head = centre ? centre->HeadWnd() : nullptr;
        return head && head->State() == CHeadWnd::OPENING;
    };
    m_wndCenterPane->m_wndLeft = left;
}

// The slot holds a plain QWidget and SetSlot can put any widget there, so the type is checked;
// another type gives null.
CListCtrlLocalFile* CMainFrame::LocalFileList() const {
    auto* left = m_wndCenterPane ? dynamic_cast<CLeftWnd*>(m_wndCenterPane->m_wndLeft) : nullptr;
    return left ? left->List() : nullptr;
}

namespace {

// Returns the slot's address so that Slot and SetSlot share one table. An unknown id or a missing
// pane gives null.
QWidget** PaneSlot(CCenterPane* pane, int id) {
    if (!pane) return nullptr;
    switch (id) {
    case IDC_CENTER_WND: return &pane->m_wndCenter;
    case IDC_RIGHT_WND: return &pane->m_wndRight;
    case IDC_LEFT_WND: return &pane->m_wndLeft;
    case IDC_BOTTOM_WND: return &pane->m_wndBottom;
    default: return nullptr;
    }
}

}  // namespace

QWidget* CMainFrame::Slot(int id) const {
    QWidget** slot = PaneSlot(m_wndCenterPane, id);
    return slot ? *slot : nullptr;
}

// Only stores the pointer: the child before it is not deleted, and the new one gets its place at
// the next layout.
void CMainFrame::SetSlot(int id, QWidget* child) {
    if (QWidget** slot = PaneSlot(m_wndCenterPane, id)) *slot = child;
}

int CMainFrame::LayoutPane() { return m_wndCenterPane ? m_wndCenterPane->LayoutChildren() : 0; }

QRect CMainFrame::PictureRect() const {
    if (!m_wndCenterPane) return {};
    const RECT& r = m_wndCenterPane->m_rcPicture;
    // The right and bottom edges are exclusive: left 10 and right 650 make a width of 640. Before
    // the first layout that fits, the rectangle is empty.
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

void CMainFrame::AddRecordedFile(const QString& path) {
    if (CListCtrlLocalFile* list = LocalFileList()) list->AddFileByPath(path);
}

void CMainFrame::RefreshRecordedFile(const QString& path) {
    if (CListCtrlLocalFile* list = LocalFileList()) list->RefreshFile(path);
}

void CMainFrame::ShowRecordedFolder(const QString& folder) {
    if (CListCtrlLocalFile* list = LocalFileList()) list->SetFolder(folder);
}
