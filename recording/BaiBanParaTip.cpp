/*
 * Runs the strip of board settings: a skinned toolbar with a colour button laid on one of its
 * anchors, and a pattern menu that pops up above it. Clicks come in through OnWindowMessage, which
 * sorts them by sender and anchor and calls the matching handler. A handler records the choice in
 * the BOARD_STATE that m_current points to and passes it to the host's current container, so
 * OnSelectBoard can redraw the strip from what each board remembers. The toolbar, button, menu and
 * host may each be null, and the handlers test for that.
 */
#include "BaiBanParaTip.h"

#include <QCursor>
#include <QPainter>
#include <QRegion>

#include "BaiBanWnd.h"
#include "CameraPicture.h"
#include "DrawWnd.h"
#include "QuendaWnd.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

constexpr COLORREF kTipBack = 0x222222;
constexpr int kToolBarWidth = 622;

// Belongs to the process and not to one bar, so it outlives the bar that set it. After
// ResetLastBoardAnchor the next OnSelectBoard takes effect whatever anchor it names.
int s_lastBoardAnchor = -1;

}  // namespace

void PlaceTipControl(QWidget* ctrl, int x, int width, QRegion* region, int insetLeft, int insetTop, int insetRight,
                     int insetBottom, int areaLeft, int areaTop, int /*areaRight*/, int areaBottom) {
    if (!ctrl) return;
    const int h = ctrl->height();
    // The two halves are cut to whole pixels separately: an area from 0 to 39 and a control 30
    // high give 0 + 19 - 15 = 4.
    const int top = areaTop + (areaBottom - areaTop) / 2 - h / 2;
    ctrl->setGeometry(areaLeft + x, top, width, h);
    ctrl->update();
    // A QRect built from two points includes its second point, hence the - 1: x 104 and width 46
    // without insets cut out columns 104 to 149.
    if (region)
        *region -= QRegion(QRect(QPoint(x + insetLeft, top + insetTop),
                                 QPoint(x + width - insetRight - 1, top + h - insetBottom - 1)));
}

int CBaiBanParaTip::LastBoardAnchor() { return s_lastBoardAnchor; }
void CBaiBanParaTip::ResetLastBoardAnchor() { s_lastBoardAnchor = -1; }

CBaiBanParaTip::CBaiBanParaTip(ZBSkinLoader* loader) : m_loader(loader) {}

CBaiBanParaTip::~CBaiBanParaTip() {
    // The QPointer reads null once the menu has gone by another way, so it is not deleted twice. A
    // menu already handed to deleteLater is no longer held here.
    if (m_menu) delete m_menu.data();
}

void CBaiBanParaTip::SetBoardHost(CBaiBanWnd* host, CCameraPicture* mainPicture) {
    m_host = host;
    m_mainPicture = mainPicture;
}

bool CBaiBanParaTip::Create(const QRect& rect, QWidget* parent, int id) {
    setParent(parent);
    setObjectName(QStringLiteral("CBaiBanParaTip"));
    setProperty("id", id);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(rect);
    // A bar without its skin still comes up, only without its buttons.
    auto* bar = new ZBToolBar(this);
    // The skin must load before the bar is created from it. m_toolBar is set only when both steps
    // succeed, which is why the other methods test it.
    if (m_loader && bar->LoadSkin(m_loader, QStringLiteral("toolbar_baibanpara")) && bar->Create(this, IDC_TOOLBAR)) {
        m_toolBar = bar;
        RECT anchor{};
        bar->GetAnchorRect(ANCHOR_BACKGROUND, &anchor);
        auto* button = new CColorButton();
        if (button->Create(bar, IDC_COLOR_BUTTON, anchor.ToQRect(), this)) {
            std::shared_ptr<QFont> font;
            if (m_loader->GetFont(QStringLiteral("common_txt"), &font) && font) button->setFont(*font);
            button->SetColor(0xFFFFFF);
            button->SetColumnsNumber(7);
            m_colorButton = button;
        } else {
            delete button;
        }
        // The anchors pressed here must agree with the state set below: board 1 is current, and
        // BOARD_STATE starts with layoutAnchor 14. This does not go through OnSelectBoard, so the
        // last board anchor stays as it was.
        bar->AddRadioGroup(ANCHOR_BOARD_1, ANCHOR_BOARD_2);
        bar->PushDownAnchor(ANCHOR_BOARD_1);
        bar->AddRadioGroup(ANCHOR_LAYOUT_ONE, ANCHOR_LAYOUT_FOUR);
        bar->PushDownAnchor(ANCHOR_LAYOUT_ONE);
    } else {
        delete bar;
    }
    m_current = &m_board1;
    // Qt holds back the resize event of a hidden widget until it is shown, so the first layout in
    // resizeEvent finds the toolbar and button already made.
    show();
    return true;
}

void CBaiBanParaTip::ShowCameraAnchors(bool cameraOn) {
    if (!m_toolBar) return;
    // The two anchors get the same masks in opposite order, so one is shown while the other is
    // hidden. Change both calls together.
    m_toolBar->SetAnchorState(ANCHOR_CAMERA_OFF, nullptr, cameraOn ? ZB_ANCHOR_STATE_VISIBLE : 0,
                              cameraOn ? 0 : ZB_ANCHOR_STATE_VISIBLE);
    m_toolBar->SetAnchorState(ANCHOR_CAMERA_ON, nullptr, cameraOn ? 0 : ZB_ANCHOR_STATE_VISIBLE,
                              cameraOn ? ZB_ANCHOR_STATE_VISIBLE : 0);
    m_toolBar->update();
}

void CBaiBanParaTip::OnSelectBoard(int anchor) {
    if (anchor == s_lastBoardAnchor) return;
    s_lastBoardAnchor = anchor;
    if (m_toolBar) m_toolBar->PushDownAnchor(anchor);
    // The host counts boards from 1: anchor 7 gives board 1 and anchor 8 gives board 2.
    if (m_host) m_host->SelectBoard(anchor - 6);
    m_current = anchor == ANCHOR_BOARD_1 ? &m_board1 : &m_board2;
    if (m_colorButton) m_colorButton->SetColor(m_current->colour);
    if (m_toolBar) m_toolBar->PushDownAnchor(m_current->layoutAnchor);
    ShowCameraAnchors(m_current->cameraOn != 0);
}

// The anchor is remembered even without a host, so choosing this board again presses the right
// button. The container counts layouts from 0: anchor 14 gives 0 and anchor 17 gives 3.
void CBaiBanParaTip::OnLayoutButton(int anchor) {
    if (m_toolBar) m_toolBar->PushDownAnchor(anchor);
    if (m_current) m_current->layoutAnchor = anchor;
    if (CWBContainer* board = m_host ? m_host->CurrentContainer() : nullptr) board->SetLayout(anchor - ANCHOR_LAYOUT_ONE);
}

CDrawWnd* CBaiBanParaTip::ActiveDrawWnd() const {
    CWBContainer* board = m_host ? m_host->CurrentContainer() : nullptr;
    CQuendaWnd* pane = board ? board->GetActivePane() : nullptr;
    return pane ? pane->DrawWnd() : nullptr;
}

void CBaiBanParaTip::OnColorChosen() {
    CDrawWnd* active = ActiveDrawWnd();
    if (!active || !m_colorButton) return;
    active->SetBackColor(m_colorButton->GetColor());
}

void CBaiBanParaTip::OnBackgroundButton() { ShowBackgroundMenu(true); }

void CBaiBanParaTip::ShowBackgroundMenu(bool show) {
    // Closing the menu takes its focus away, which asks to close it again.
    static bool s_busy = false;
    if (s_busy) return;
    s_busy = true;
    // While the cursor is on the menu, a request to close it is dropped. Every way out of this
    // method must clear s_busy, or the menu could not be opened or closed again.
    if (m_menu && m_menu->frameGeometry().contains(QCursor::pos())) {
        s_busy = false;
        return;
    }
    if (!show) {
        CloseBackgroundMenu();
    } else if (!m_menu && m_toolBar) {
        RECT anchor{};
        m_toolBar->GetAnchorRect(ANCHOR_BACKGROUND, &anchor);
        // The anchor rectangle is in toolbar coordinates, but a popup needs screen ones.
        const QPoint topLeft = m_toolBar->mapToGlobal(QPoint(anchor.left, anchor.top));
        auto* menu = new CBKMenuBar(this, m_loader);
        // The menu opens upwards, its lower edge touching the anchor's top: an anchor at screen y
        // 900 puts the menu at 900 - 185 = 715.
        if (menu->CreatePopup(QRect(topLeft.x(), topLeft.y() - CBKMenuBar::kHeight, CBKMenuBar::kWidth,
                                    CBKMenuBar::kHeight)))
            m_menu = menu;
        else
            delete menu;
    }
    s_busy = false;
}

void CBaiBanParaTip::CloseBackgroundMenu() {
    // Forgotten first: hiding it takes its focus, which asks to close it again.
    const QPointer<CBKMenuBar> menu = m_menu;
    m_menu = nullptr;
    if (!menu) return;
    // Hiding runs event handlers that may destroy the menu, so the local QPointer is tested once
    // more afterwards.
    menu->hide();
    // Later: the menu may be inside its own handler.
    if (menu) menu->deleteLater();
}

void CBaiBanParaTip::OnFitScreen() {
    CWBContainer* board = m_host ? m_host->CurrentContainer() : nullptr;
    CQuendaWnd* pane = board ? board->GetActivePane() : nullptr;
    if (!pane) return;
    // A pane can show either the shared camera picture, when that is hosted there and running, or
    // a picture of its own. The fit goes to the one on screen.
    if (m_mainPicture && m_mainPicture->Host() == pane && m_mainPicture->IsStreamOpen()) m_mainPicture->ZoomToFit();
    else pane->Picture().ZoomToFit();
}

void CBaiBanParaTip::OnSourceSize() {
    if (CWBContainer* board = m_host ? m_host->CurrentContainer() : nullptr) board->ResetActivePaneZoom();
}

void CBaiBanParaTip::OnBoardCameraOn() {
    // Kept per board, so that OnSelectBoard can bring back the right camera anchor when the user
    // returns to this board.
    if (m_current) m_current->cameraOn = 1;
    ShowCameraAnchors(true);
    if (CWBContainer* board = m_host ? m_host->CurrentContainer() : nullptr) board->OpenCameraInActivePane();
}

void CBaiBanParaTip::OnBoardCameraOff() {
    if (m_current) m_current->cameraOn = 0;
    ShowCameraAnchors(false);
    if (CWBContainer* board = m_host ? m_host->CurrentContainer() : nullptr) board->ReturnCameraToDeviceView();
}

platform::LRESULT_T CBaiBanParaTip::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                    platform::LPARAM_T lParam) {
    if (message == platform::WM_COMMAND && platform::LowWord(wParam) == int(IDC_COLOR_BUTTON)) {
        OnColorChosen();
        return 0;
    }
    if (message != platform::WM_NOTIFY) return 0;
    const auto* h = &platform::NotifyRecordOf(lParam);
    // The menu's own choices come back through its owner.
    if (m_menu && h->hwndFrom == m_menu.data()) return m_menu->OnMenuNotify(h->code) ? 1 : 0;
    // The sender must be checked before the code, because the menu's anchors 7 to 13 overlap the
    // toolbar's own.
    if (!m_toolBar || h->hwndFrom != m_toolBar.data()) return 0;
    switch (h->code) {
    case ANCHOR_BOARD_1:
    case ANCHOR_BOARD_2: OnSelectBoard(h->code); break;
    case ANCHOR_BACKGROUND: OnBackgroundButton(); break;
    case ANCHOR_FIT: OnFitScreen(); break;
    case ANCHOR_SOURCE_SIZE: OnSourceSize(); break;
    case ANCHOR_CAMERA_ON: OnBoardCameraOn(); break;
    case ANCHOR_CAMERA_OFF: OnBoardCameraOff(); break;
    default:
        if (h->code >= ANCHOR_LAYOUT_ONE && h->code <= ANCHOR_LAYOUT_FOUR) OnLayoutButton(h->code);
        break;
    }
    return 0;
}

void CBaiBanParaTip::paintEvent(QPaintEvent*) {
    COLORREF back = kTipBack;
    if (m_loader) m_loader->GetColor(QStringLiteral("bottom_isack"), &back);
    // WA_OpaquePaintEvent stops Qt from erasing the background, so the whole rectangle has to be
    // filled here.
    QPainter(this).fillRect(rect(), platform::ColorRefToQColor(back));
}

void CBaiBanParaTip::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    // Called directly because ShowBackgroundMenu(false) would leave the menu open under the
    // cursor.
    CloseBackgroundMenu();
}

void CBaiBanParaTip::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (!m_toolBar || rect().isEmpty()) return;
    // Centres the toolbar but never starts it left of 1: a strip 1000 wide gives 500 - 311 = 189,
    // while one 400 wide gives 200 - 311 = -111 and so 1.
    const int left = std::max(rect().left() + rect().width() / 2 - kToolBarWidth / 2, 1);
    m_toolBar->setGeometry(left, rect().top() + 1, kToolBarWidth, rect().height() - 2);
    m_toolBar->show();
    QRegion discarded;
    const QRect area = m_toolBar->rect();
    // QRect's right() and bottom() lie on the last pixel, and PlaceTipControl expects the edge
    // after it, hence the + 1. The region it cuts is not used here.
    PlaceTipControl(m_colorButton, 104, 46, &discarded, 0, 0, 0, 0, area.left(), area.top(), area.right() + 1,
                    area.bottom() + 1);
}
