#include "AutoHidePopup.h"

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>

namespace {

std::function<QPoint()>& CursorSourceSlot() {
    static std::function<QPoint()> source;
    return source;
}

}  // namespace

CAutoHidePopup::CAutoHidePopup() : m_timers([this](unsigned id) { OnTimer(id); }, this) {}

CAutoHidePopup::~CAutoHidePopup() = default;

void CAutoHidePopup::SetCursorSource(std::function<QPoint()> source) { CursorSourceSlot() = std::move(source); }

QPoint CAutoHidePopup::CursorPos() {
    const auto& source = CursorSourceSlot();
    return source ? source() : QCursor::pos();
}

bool CAutoHidePopup::EnsureWindow(QWidget* owner) {
    if (m_created) return true;
    m_owner = owner;
    setParent(owner ? owner->window() : nullptr, Qt::Tool | Qt::FramelessWindowHint);
    m_created = OnCreateWindow();
    return m_created;
}

void CAutoHidePopup::ArmHideTimer() { m_timers.SetTimer(AUTO_HIDE_TIMER, AUTO_HIDE_INTERVAL_MS); }

bool CAutoHidePopup::Owns(const QWidget* w) const {
    // Across windows: a combo box's dropped list is a window of its own under the combo box.
    for (; w; w = w->parentWidget())
        if (w == this) return true;
    return false;
}

bool CAutoHidePopup::FocusInside() const {
    // An open list of the popup takes the focus and lies partly outside the popup's frame; a
    // choice in it must not find the popup gone.
    return Owns(QApplication::focusWidget()) || Owns(QApplication::activePopupWidget());
}

void CAutoHidePopup::OnTimer(unsigned id) {
    if (id != AUTO_HIDE_TIMER) return;
    m_timers.KillTimer(AUTO_HIDE_TIMER);
    if (m_owner && !m_owner->isVisible()) {
        OnAutoHide();
        return;
    }
    if (frameGeometry().contains(CursorPos()) || !CanHideNow() || FocusInside())
        ArmHideTimer();
    else
        OnAutoHide();
}

void CAutoHidePopup::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    if (!DrawBackground(dc)) update();
}

void CAutoHidePopup::mousePressEvent(QMouseEvent* e) { e->accept(); }
