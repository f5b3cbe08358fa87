/*
 * Shows one, two or four drawing panes in a grid with draggable bars, and keeps them on one set of
 * tool settings. The splitter makes panes through a factory the container supplies and holds on to
 * them when a row or column goes, so a later split finds them again. SetLayout changes the grid,
 * then reattaches settings, shows or hides panes and numbers them. The active pane is the one
 * whose drawing window is stored in the shared settings. The camera picture is only lent to a pane
 * and goes back to the device view before the panes are destroyed.
 */
#include "WBContainer.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>

#include "CameraPicture.h"
#include "PlayCtrlWnd.h"
#include "QuendaWnd.h"

CSplitterWndExEx::CSplitterWndExEx(QWidget* parent) : QWidget(parent) { setMouseTracking(true); }

bool CSplitterWndExEx::Create(QWidget* parent, QSize minPane, ViewFactory factory) {
    // The minimum size and factory are stored first because CreateView, called at the end, needs
    // the factory to make pane (0, 0).
    m_minPane = minPane;
    m_factory = std::move(factory);
    setParent(parent);
    setObjectName(QStringLiteral("CSplitterWndExEx"));
    setGeometry(parent ? parent->rect() : QRect());
    // setParent hides a widget, so it has to be shown again.
    show();
    return CreateView(0, 0, size());
}

bool CSplitterWndExEx::CreateView(int row, int column, QSize initial) {
    const unsigned id = PaneId(row, column);
    // A pane kept from an earlier split counts as made, so splitting again brings back the same
    // pane rather than a new one.
    if (auto it = m_panes.find(id); it != m_panes.end() && it->second) return true;
    CQuendaWnd* pane = m_factory ? m_factory(this, id, initial) : nullptr;
    if (!pane) return false;
    m_panes[id] = pane;
    return true;
}

CQuendaWnd* CSplitterWndExEx::GetPane(int row, int column) const {
    auto it = m_panes.find(PaneId(row, column));
    return it == m_panes.end() ? nullptr : it->second.data();
}

bool CSplitterWndExEx::SplitColumn(int cx) {
    if (m_columns == 2) return false;
    m_columns = 2;
    // The initial sizes passed below are only a starting point; RecalcLayout sets the real
    // geometry. With a width of 802, a split at 400 and a 2-pixel bar, the right pane starts 400
    // wide.
    m_splitX = cx;
    for (int r = 0; r < m_rows; ++r)
        if (!CreateView(r, 1, QSize(std::max(width() - cx - kBarSize, 1), height()))) return false;
    RecalcLayout();
    return true;
}

bool CSplitterWndExEx::SplitRow(int cy) {
    if (m_rows == 2) return false;
    m_rows = 2;
    m_splitY = cy;
    for (int c = 0; c < m_columns; ++c)
        if (!CreateView(1, c, QSize(width(), std::max(height() - cy - kBarSize, 1)))) return false;
    RecalcLayout();
    return true;
}

void CSplitterWndExEx::DeleteColumn() {
    // Only the count drops. The right-hand panes stay in m_panes, and the container has to hide
    // them, as RecalcLayout no longer reaches them.
    m_columns = 1;
    RecalcLayout();
}

void CSplitterWndExEx::DeleteRow() {
    m_rows = 1;
    RecalcLayout();
}

// Clamps the split for display without touching m_splitX or m_splitY, so a window that shrinks and
// grows again gets its old split back. With a 2-pixel bar, a split kept at 400 shows at 298 in a
// width of 300, and at 400 again once there is room.
QPoint CSplitterWndExEx::ShownSplit() const {
    return {std::clamp(m_splitX, 0, std::max(width() - kBarSize, 0)),
            std::clamp(m_splitY, 0, std::max(height() - kBarSize, 0))};
}

void CSplitterWndExEx::RecalcLayout() {
    const int w = width(), h = height();
    const QPoint split = ShownSplit();
    const int x = split.x(), y = split.y();
    // With one column the first pane takes the full width and the second entry goes unread. With a
    // width of 800, a split at 400 and a 2-pixel bar, the left pane covers 0 to 399 and the right
    // one starts at 402, 398 wide.
    const int lefts[2] = {0, x + kBarSize}, widths[2] = {m_columns == 2 ? x : w, w - x - kBarSize};
    const int tops[2] = {0, y + kBarSize}, heights[2] = {m_rows == 2 ? y : h, h - y - kBarSize};
    for (int r = 0; r < m_rows; ++r)
        for (int c = 0; c < m_columns; ++c)
            if (CQuendaWnd* pane = GetPane(r, c))
                pane->setGeometry(lefts[c], tops[r], std::max(widths[c], 0), std::max(heights[r], 0));
    update();
}

QPoint CSplitterWndExEx::LimitTracker(QPoint p, const QRect& client, QSize minPane) {
    // QRect::right() is the last pixel inside, hence the + 1. With a width of 800, a 50-pixel
    // minimum and a 2-pixel bar, x stays within 50 to 748. In a width of 80 the upper limit would
    // be 28, below the lower one, which std::clamp does not allow, so the max raises it to 50.
    const int x = std::clamp(p.x(), client.left() + minPane.width(),
                             std::max(client.right() + 1 - minPane.width() - kBarSize, client.left() + minPane.width()));
    const int y = std::clamp(p.y(), client.top() + minPane.height(),
                             std::max(client.bottom() + 1 - minPane.height() - kBarSize, client.top() + minPane.height()));
    return {x, y};
}

// Returns bit 1 for the bar between columns and bit 2 for the bar between rows; 3 means the
// crossing, where a drag moves both.
int CSplitterWndExEx::HitBars(QPoint p) const {
    int bars = 0;
    // Where the bars are drawn, which after a shrink is short of the kept split.
    const QPoint split = ShownSplit();
    // A little slack either side: a 2-pixel bar is hard to hit.
    if (m_columns == 2 && p.x() >= split.x() - 2 && p.x() < split.x() + kBarSize + 2) bars |= 1;
    if (m_rows == 2 && p.y() >= split.y() - 2 && p.y() < split.y() + kBarSize + 2) bars |= 2;
    return bars;
}

void CSplitterWndExEx::UpdateSplitCursor(int bars) {
    if (bars == 3) setCursor(Qt::SizeAllCursor);
    else if (bars == 1) setCursor(Qt::SplitHCursor);
    else if (bars == 2) setCursor(Qt::SplitVCursor);
    else unsetCursor();
}

void CSplitterWndExEx::paintEvent(QPaintEvent*) {
    // Only the bars show between the panes; they are drawn black.
    QPainter(this).fillRect(rect(), Qt::black);
}

void CSplitterWndExEx::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    RecalcLayout();
}

void CSplitterWndExEx::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    const QPoint p = e->position().toPoint();
    m_tracking = HitBars(p);
    // Keeps the distance from the pointer to the split so the bar does not jump on the first move.
    // A press at 401 on a split at 400 stores -1, and moving to 451 then puts the split at 450.
    m_trackOffset = ShownSplit() - p;
}

void CSplitterWndExEx::mouseMoveEvent(QMouseEvent* e) {
    const QPoint p = e->position().toPoint();
    // A move without the left button means the release went unseen, so the drag ends here.
    if (m_tracking && !(e->buttons() & Qt::LeftButton)) m_tracking = 0;
    if (!m_tracking) {
        UpdateSplitCursor(HitBars(p));
        return;
    }
    const QPoint limited = LimitTracker(p + m_trackOffset, rect(), m_minPane);
    // Only the grabbed axis is written, so dragging one bar leaves the other split as it was kept.
    if (m_tracking & 1) m_splitX = limited.x();
    if (m_tracking & 2) m_splitY = limited.y();
    RecalcLayout();
}

void CSplitterWndExEx::mouseReleaseEvent(QMouseEvent*) { m_tracking = 0; }

CWBContainer::CWBContainer() : m_timers([this](unsigned id) { OnTimer(id); }, this) {
    m_toolSettings.owner = this;
}

CWBContainer::~CWBContainer() {
    // The camera picture outlives the boards: take it back before its pane goes.
    ReturnCameraToDeviceView();
}

// Call this before Create: the factory hands m_mainPicture to each pane as the pane is made, and
// panes that already exist are not updated here.
void CWBContainer::SetCameraHosts(CCameraPicture* mainPicture, QWidget* deviceView) {
    m_mainPicture = mainPicture;
    m_deviceView = deviceView;
}

bool CWBContainer::Create(QWidget* parent, int id) {
    setParent(parent);
    setObjectName(QStringLiteral("CWBContainer"));
    setProperty("id", id);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (parent) setGeometry(parent->rect());
    // The splitter keeps this factory and calls it for later splits too, so it reads the picture,
    // drop notice and layout current at that time. A null result makes CreateView fail.
    auto factory = [this](QWidget* grid, unsigned paneId, QSize initial) -> CQuendaWnd* {
        auto* pane = new CQuendaWnd();
        pane->SetMainPicture(m_mainPicture);
        pane->SetDropNotice(m_dropNotice);
        if (!pane->Create(QRect(QPoint(0, 0), initial), grid, int(paneId), false, false)) {
            delete pane;
            return nullptr;
        }
        pane->SetBoardLayout(m_nLayout);
        return pane;
    };
    if (!m_splitter.Create(this, QSize(50, 50), factory)) return false;
    ApplyToolSettings(true);
    return true;
}

// Visits the panes of the current layout only; ones kept from a larger layout are skipped.
void CWBContainer::ForLayoutPanes(const std::function<void(CQuendaWnd*)>& f) const {
    for (int r = 0; r < m_splitter.GetRowCount(); ++r)
        for (int c = 0; c < m_splitter.GetColumnCount(); ++c)
            if (CQuendaWnd* pane = m_splitter.GetPane(r, c)) f(pane);
}

CQuendaWnd* CWBContainer::VisiblePane(int row, int column) const {
    // GetPane also finds panes left over from a larger layout, so the bounds are checked first.
    if (row >= m_splitter.GetRowCount() || column >= m_splitter.GetColumnCount()) return nullptr;
    return m_splitter.GetPane(row, column);
}

bool CWBContainer::IsActive(int row, int column) const {
    CQuendaWnd* pane = m_splitter.GetPane(row, column);
    // The DrawWnd check keeps a pane without a drawing window from matching an active window that
    // is still null.
    return pane && pane->DrawWnd() && m_toolSettings.activeDrawWnd == pane->DrawWnd();
}

void CWBContainer::ActivatePane(int row, int column) {
    if (CQuendaWnd* pane = m_splitter.GetPane(row, column)) m_toolSettings.activeDrawWnd = pane->DrawWnd();
}

void CWBContainer::SetLayout(int layout) {
    if (layout == m_nLayout) return;
    // Set before any split, because the factory gives new panes this value.
    m_nLayout = layout;
    const int halfWidth = width() / 2, halfHeight = height() / 2;
    switch (layout) {
    case WB_LAYOUT_ONE:
        if (m_splitter.GetRowCount() == 2) m_splitter.DeleteRow();
        if (m_splitter.GetColumnCount() == 2) m_splitter.DeleteColumn();
        ActivatePane(0, 0);
        break;
    case WB_LAYOUT_SIDE_BY_SIDE:
        if (m_splitter.GetColumnCount() < 2) m_splitter.SplitColumn(halfWidth);
        if (m_splitter.GetRowCount() == 2) {
            // The active pane must be one that stays. Going from four panes to two side by side,
            // an active (1, 0) or (1, 1) hands over to (0, 0), while an active (0, 1) stays
            // active.
            if (IsActive(1, 0) || IsActive(1, 1)) ActivatePane(0, 0);
            m_splitter.DeleteRow();
        }
        break;
    case WB_LAYOUT_STACKED:
        if (m_splitter.GetRowCount() < 2) m_splitter.SplitRow(halfHeight);
        if (m_splitter.GetColumnCount() == 2) {
            if (IsActive(0, 1) || IsActive(1, 1)) ActivatePane(0, 0);
            m_splitter.DeleteColumn();
        }
        break;
    case WB_LAYOUT_FOUR:
        if (m_splitter.GetColumnCount() == 1) m_splitter.SplitColumn(halfWidth);
        if (m_splitter.GetRowCount() == 1) m_splitter.SplitRow(halfHeight);
        break;
    default: break;
    }
    // Runs after the splits so that new panes get the settings as well, and before the panes are
    // shown.
    ApplyToolSettings(true);
    ShowPanes(true);
    NumberPanes();
}

// When no pane of the layout is active, this makes (0, 0) active as a side effect, so calling it
// can change the shared settings.
CQuendaWnd* CWBContainer::GetActivePane() {
    for (int r = 0; r < m_splitter.GetRowCount(); ++r)
        for (int c = 0; c < m_splitter.GetColumnCount(); ++c)
            if (IsActive(r, c)) return m_splitter.GetPane(r, c);
    ActivatePane(0, 0);
    return m_splitter.GetPane(0, 0);
}

void CWBContainer::ApplyToolSettings(bool redraw) {
    // Attaching also refreshes the mouse catching, the cursor and an open text editor.
    ForLayoutPanes([&](CQuendaWnd* pane) {
        if (pane->DrawWnd()) pane->DrawWnd()->SetToolSettings(&m_toolSettings, redraw);
    });
    if (!m_toolSettings.activeDrawWnd) ActivatePane(0, 0);
}

void CWBContainer::ShowPanes(bool showOverlays) {
    // Walks all four positions rather than the layout, since leftover panes are the ones that need
    // hiding.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) {
            CQuendaWnd* pane = m_splitter.GetPane(r, c);
            if (!pane) continue;
            pane->SetBoardLayout(m_nLayout);
            if (VisiblePane(r, c)) {
                pane->show();
                pane->ShowOverlay(showOverlays);
            } else {
                pane->ShowOverlay(false);
                pane->hide();
            }
        }
}

void CWBContainer::NumberPanes() {
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            if (CQuendaWnd* pane = m_splitter.GetPane(r, c); pane && pane->DrawWnd())
                pane->DrawWnd()->SetPaneIndex(r * 2 + c);
}

void CWBContainer::RepositionOverlays() {
    ForLayoutPanes([](CQuendaWnd* pane) { pane->RepositionOverlay(); });
}

void CWBContainer::RepaintPanes() {
    ForLayoutPanes([](CQuendaWnd* pane) {
        pane->update();
        if (pane->DrawWnd()) pane->DrawWnd()->update();
    });
}

void CWBContainer::OpenCameraInActivePane() {
    // Remembered so that ReturnCameraToDeviceView can tell later whether the picture is still in
    // this pane.
    m_pCameraPane = GetActivePane();
    if (!m_pCameraPane || !m_mainPicture) return;
    m_mainPicture->OpenCamera(QString(), m_pCameraPane);
    if (CPlayCtrlWnd* render = m_mainPicture->RenderWnd()) {
        render->SetTargetHost(m_pCameraPane);
        render->AttachToHost();
    }
}

void CWBContainer::ReturnCameraToDeviceView() {
    if (!m_pCameraPane) return;
    // The picture moves only if the remembered pane still hosts it; a host set since then is left
    // alone. Clearing the pane afterwards makes a second call do nothing.
    if (m_mainPicture && m_deviceView && m_mainPicture->Host() == m_pCameraPane.data())
        m_mainPicture->SetHost(m_deviceView);
    m_pCameraPane = nullptr;
}

void CWBContainer::ResetActivePaneZoom() {
    CQuendaWnd* pane = GetActivePane();
    if (!pane) return;
    CCameraPicture* picture = nullptr;
    // The live camera takes precedence over the pane's own picture; with neither showing, nothing
    // is reset.
    if (m_mainPicture && m_mainPicture->Host() == pane && m_mainPicture->IsStreamOpen()) picture = m_mainPicture;
    else if (pane->Picture().IsShowing()) picture = &pane->Picture();
    if (!picture) return;
    picture->SetFitMode(false);
    picture->SetNormCentre({0.5, 0.5});
    picture->SetZoom(1.0f);
}

void CWBContainer::PauseCameras(bool pause) {
    ForLayoutPanes([pause](CQuendaWnd* pane) {
        if (pane->Picture().IsPlayingIn(pane)) pane->Picture().PauseForView(!pause);
    });
}

void CWBContainer::StartRepaintTimer() {
    // Starting again while the timer runs gives it a full new series of repaints.
    m_ticks = 0;
    m_timers.SetTimer(TIMER_REPAINT, 1500);
}

void CWBContainer::OnTimer(unsigned id) {
    if (id != TIMER_REPAINT) return;
    RepaintPanes();
    // The old count is compared, so ticks one to six see 0 to 5 and go on, and the seventh sees 6
    // and stops. That makes seven repaints, about 10.5 seconds in all.
    if (m_ticks++ > 5) {
        m_timers.KillTimer(TIMER_REPAINT);
        m_ticks = 0;
    }
}

platform::LRESULT_T CWBContainer::OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T) {
    if (message != WM_DRAW_PANE_ACTIVE) return 0;
    // The blue frame follows the active pane.
    RepaintPanes();
    return 1;
}

// Paints nothing because the splitter covers the whole area.
void CWBContainer::paintEvent(QPaintEvent*) {}

void CWBContainer::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Skipped while minimized, so the splitter keeps its last size; otherwise its own resize event
    // lays out the panes.
    if (isMinimized()) return;
    m_splitter.setGeometry(rect());
}
