/*
 * A popup tool bar that applies a background pattern to the owner's active drawing window and asks
 * the owner to hide it once focus leaves or a timed check finds the cursor outside its frame.
 */
#include "BKMenuBar.h"

#include <QCursor>
#include <QFocusEvent>

#include "BaiBanParaTip.h"
#include "DrawWnd.h"

CBKMenuBar::CBKMenuBar(CBaiBanParaTip* owner, ZBSkinLoader* loader)
    : ZBToolBar(owner), m_owner(owner), m_timers([this](unsigned id) { OnTimer(id); }, this) {
    LoadSkin(loader, QStringLiteral("bk_menubar"));
}

bool CBKMenuBar::CreatePopup(const QRect& rect) {
    if (!Create(m_owner, 0, QRect())) return false;
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setFocusPolicy(Qt::StrongFocus);
    setGeometry(rect);
    m_timers.SetTimer(TIMER_AUTO_CLOSE, m_closeCheckMs);
    show();
    raise();
    activateWindow();
    setFocus();
    return true;
}

bool CBKMenuBar::OnMenuNotify(int anchor) {
    // Anchors 7 to 13 stand for patterns 0 to 6, so anchor 9 sets pattern 2; others are left
    // unhandled.
    if (anchor < 7 || anchor > 13) return false;
    if (CDrawWnd* active = m_owner->ActiveDrawWnd()) {
        active->SetBackPattern(anchor - 7);
        if (QWidget* pane = active->parentWidget()) pane->update();
    }
    m_owner->CloseBackgroundMenu();
    return true;
}

void CBKMenuBar::SetCloseCheckInterval(int ms) {
    m_closeCheckMs = ms;
    m_timers.SetTimer(TIMER_AUTO_CLOSE, ms);
}

// Each check stops the timer and rearms it only while the cursor is inside, so one check outside
// ends the polling.
void CBKMenuBar::OnTimer(unsigned id) {
    if (id != TIMER_AUTO_CLOSE) return;
    m_timers.KillTimer(TIMER_AUTO_CLOSE);
    if (frameGeometry().contains(QCursor::pos())) m_timers.SetTimer(TIMER_AUTO_CLOSE, m_closeCheckMs);
    else m_owner->ShowBackgroundMenu(false);
}

void CBKMenuBar::focusOutEvent(QFocusEvent* e) {
    ZBToolBar::focusOutEvent(e);
    m_owner->ShowBackgroundMenu(false);
}
