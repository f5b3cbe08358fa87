/*
 * Shows one registered popup at a time inside a host window and keeps the two fitted to each
 * other. ShowTip is the way in: it picks the popup by control id, sizes the host round it with
 * TipHostRect and lays the popup out inside the frame. The request stays in m_centreX and m_area,
 * so that the event filter can place the host anew when the shown popup changes its width.
 */
#include "PjWndTip.h"

#include <QEvent>
#include <QPainter>

#include <algorithm>

#include "VirtualTip.h"
#include "platform/qt/WindowNotify.h"

// With an area starting at x 100 and 800 wide, a popup of 300 centred on 200 gets a width of 304,
// and its left edge 200 - 152 = 48 is raised to 100.
QRect TipHostRect(const QRect& area, int centreX, int tipWidth) {
    if (tipWidth < 0) return area;
    const int width = tipWidth + 4;
    if (width >= area.width()) return area;
    // Kept inside on the left only; the right edge may run past the area.
    const int left = std::max(centreX - width / 2, area.left());
    return QRect(left, area.top(), width, area.height());
}

QRect TipBandAbove(const QRect& bar, const QRect& button) {
    const QRect inner = bar.adjusted(2, 2, -2, -2);
    return QRect(QPoint(inner.left(), button.top() - 50), QPoint(inner.right(), button.top() - 7));
}

CPjWndTip::CPjWndTip() = default;

CPjWndTip::~CPjWndTip() = default;

void CPjWndTip::AddTip(CVirtualTip* tip) {
    if (!tip) return;
    m_tips.push_back(tip);
    tip->hide();
    tip->installEventFilter(this);
}

CVirtualTip* CPjWndTip::FindTip(int tipId) const {
    for (CVirtualTip* tip : m_tips)
        if (int(platform::ControlId(tip)) == tipId) return tip;
    return nullptr;
}

bool CPjWndTip::ShowTip(int centreX, int tipId, const QRect& area) {
    if (!WindowExists()) return false;
    if (tipId != m_currentTipId) {
        HideTip();
        m_currentTipId = tipId;
    }
    CVirtualTip* shown = nullptr;
    for (CVirtualTip* tip : m_tips) {
        const bool match = int(platform::ControlId(tip)) == tipId;
        tip->setVisible(match);
        if (match) shown = tip;
    }
    m_centreX = centreX;
    m_area = area;
    setGeometry(TipHostRect(area, centreX, shown ? shown->width() : -1));
    // Called here as well, because setGeometry brings no resizeEvent when the size stays the same.
    LayoutTip();
    show();
    raise();
    activateWindow();
    setFocus();
    ArmHideTimer();
    return true;
}

bool CPjWndTip::ShowTipAbove(int tipId, const QRect& buttonOnScreen, const QRect& barOnScreen) {
    return ShowTip(buttonOnScreen.left() + buttonOnScreen.width() / 2, tipId, TipBandAbove(barOnScreen, buttonOnScreen));
}

void CPjWndTip::HideTip() {
    if (!WindowExists() || !isVisible()) return;
    hide();
    for (CVirtualTip* tip : m_tips) tip->hide();
}

// An id with no registered popup holds nothing open.
bool CPjWndTip::CanHideNow() const {
    const CVirtualTip* tip = FindTip(m_currentTipId);
    return !tip || tip->CanHide();
}

bool CPjWndTip::DrawBackground(QPainter& dc) {
    dc.fillRect(rect(), QColor(29, 118, 222));
    return true;
}

void CPjWndTip::LayoutTip() {
    if (CVirtualTip* tip = FindTip(m_currentTipId)) tip->setGeometry(rect().adjusted(2, 2, -2, -2));
}

bool CPjWndTip::eventFilter(QObject* watched, QEvent* e) {
    // Centred on the same button again, so that the popup stands where it does at every later
    // opening, also the first time, when its lists are filled only as it shows.
    if (e->type() == QEvent::Resize && isVisible() && watched == FindTip(m_currentTipId)) {
        // This settles at once: a 300-wide popup gives a 304-wide host, whose LayoutTip hands the
        // popup 300 again, so place then equals the geometry.
        const QRect place = TipHostRect(m_area, m_centreX, static_cast<QWidget*>(watched)->width());
        if (place != geometry()) setGeometry(place);
    }
    return CAutoHidePopup::eventFilter(watched, e);
}

void CPjWndTip::resizeEvent(QResizeEvent* e) {
    CAutoHidePopup::resizeEvent(e);
    LayoutTip();
}
