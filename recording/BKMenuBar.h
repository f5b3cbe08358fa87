#pragma once
// The whiteboard's background-pattern menu: a small topmost list of the seven board patterns that
// closes when it loses the focus with the cursor outside, or when the cursor has stayed away from
// it for a check every 3 seconds.
#include "ZBToolBar.h"
#include "platform/qt/WindowTimers.h"

class CBaiBanParaTip;
class ZBSkinLoader;

class CBKMenuBar : public ZBToolBar {
public:
    enum : unsigned { TIMER_AUTO_CLOSE = 123 };
    enum : int { kWidth = 80, kHeight = 185 };

    CBKMenuBar(CBaiBanParaTip* owner, ZBSkinLoader* loader);

    // A popup owned by the settings bar, `rect` on the screen.
    bool CreatePopup(const QRect& rect);
    // A click on anchor 7..13: the active pane gets pattern anchor - 7 and the menu closes.
    bool OnMenuNotify(int anchor);
    void OnTimer(unsigned id);
    // How often the menu checks that the cursor has left it (3000 ms); re-arms the check.
    void SetCloseCheckInterval(int ms);

protected:
    void focusOutEvent(QFocusEvent* e) override;

private:
    CBaiBanParaTip* m_owner;
    platform::WindowTimerSet m_timers;
    int m_closeCheckMs = 3000;
};
