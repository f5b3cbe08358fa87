/*
 * Keeps two boards stacked in the same rectangle with one of them shown, which m_current points to
 * once Create has succeeded. SelectBoard switches between them and moves the shared camera picture
 * along, while the show and hide events pause and resume the current board's cameras. Pen mode and
 * drawing style go to both boards, so a switch does not change the tool in hand.
 */
#include "BaiBanWnd.h"

#include <QResizeEvent>

#include "CameraPicture.h"
#include "DrawWnd.h"
#include "ToolPopup.h"

CBaiBanWnd::CBaiBanWnd() = default;

// The boards are members and are destroyed after this body. With m_current cleared, the null tests
// in the event handlers keep them away from a board that is going.
CBaiBanWnd::~CBaiBanWnd() { m_current = nullptr; }

void CBaiBanWnd::SetCameraHosts(CCameraPicture* mainPicture, QWidget* deviceView) {
    m_mainPicture = mainPicture;
    m_board1.SetCameraHosts(mainPicture, deviceView);
    m_board2.SetCameraHosts(mainPicture, deviceView);
}

bool CBaiBanWnd::Create(const QRect& rect, QWidget* parent, int id) {
    setParent(parent);
    setObjectName(QStringLiteral("CBaiBanWnd"));
    setProperty("id", id);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setGeometry(rect);
    if (!m_board1.Create(this, IDC_BOARD_1) || !m_board2.Create(this, IDC_BOARD_2)) return false;
    m_board1.hide();
    m_board2.hide();
    ApplyDrawStyle();
    SelectBoard(1);
    show();
    return true;
}

// The chosen board is shown before the other is hidden, so the unpainted view behind them is not
// left bare. If the chosen board has no camera pane, the camera picture keeps its present host.
void CBaiBanWnd::SelectBoard(int board) {
    CWBContainer* chosen = board == 1 ? &m_board1 : &m_board2;
    CWBContainer* other = chosen == &m_board1 ? &m_board2 : &m_board1;
    chosen->show();
    other->hide();
    m_current = chosen;
    m_current->PauseCameras(false);
    other->PauseCameras(true);
    other->ShowPanes(false);
    m_current->ShowPanes(true);
    // The one camera picture follows the board that has a camera pane.
    if (m_mainPicture && m_current->CameraPane()) m_mainPicture->SetHost(m_current->CameraPane());
}

void CBaiBanWnd::SetPenMode(int penMode) {
    for (CWBContainer* board : {&m_board1, &m_board2}) {
        ApplyPenMode(board->ToolSettings(), penMode);
        board->ApplyToolSettings(true);
    }
}

void CBaiBanWnd::ClearActivePane() {
    if (!m_current) return;
    CDrawWnd* drawWnd = m_current->ToolSettings().activeDrawWnd;
    if (!drawWnd) return;
    drawWnd->ClearAll();
    // The tool settings name only the overlay, so its pane is found by comparing each pane of the
    // 2 by 2 grid.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            if (CQuendaWnd* pane = m_current->Splitter().GetPane(r, c); pane && pane->DrawWnd() == drawWnd) {
                // The pane goes back to its own plain board.
                pane->Picture().CloseSource(true);
                pane->update();
            }
    drawWnd->update();
}

void CBaiBanWnd::ApplyDrawStyle() {
    for (CWBContainer* board : {&m_board1, &m_board2}) {
        // Both boards share this one pointer, so the style must outlive them.
        board->ToolSettings().style = m_style;
        board->ApplyToolSettings(false);
        if (CDrawWnd* active = board->ToolSettings().activeDrawWnd) active->update();
    }
}

// Left empty because the shown board covers the whole view.
void CBaiBanWnd::paintEvent(QPaintEvent*) {}

void CBaiBanWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    if (rect().isEmpty()) return;
    // The hidden board is sized too, so it fits as soon as it is chosen.
    m_board1.setGeometry(rect());
    m_board2.setGeometry(rect());
}

void CBaiBanWnd::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    if (m_current) m_current->PauseCameras(false);
}

void CBaiBanWnd::hideEvent(QHideEvent* e) {
    QWidget::hideEvent(e);
    if (m_current) m_current->PauseCameras(true);
}
