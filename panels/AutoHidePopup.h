#pragma once
// CAutoHidePopup: a borderless window owned by another window's top level that hides itself
// once the cursor and the keyboard focus have left it, checked every 200 ms, and hides at the
// next check when its owner is hidden. The popup host and the small slider popups share it.
#include <QPointer>
#include <QWidget>

#include <functional>

#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowTimers.h"

constexpr unsigned AUTO_HIDE_TIMER = 101;
constexpr int AUTO_HIDE_INTERVAL_MS = 200;

class CAutoHidePopup : public platform::WindowMessageTarget<QWidget> {
public:
    CAutoHidePopup();
    ~CAutoHidePopup() override;

    // Where the hide check reads the cursor (screen coordinates); null restores the real one.
    static void SetCursorSource(std::function<QPoint()> source);
    static QPoint CursorPos();

    // The window is made once, owned by owner's top-level window (none: a window of its own);
    // false when OnCreateWindow refuses.
    bool EnsureWindow(QWidget* owner);
    bool WindowExists() const { return m_created; }
    QWidget* Owner() const { return m_owner; }

    // Arms the hide check.
    void ArmHideTimer();
    bool HideTimerRunning() const { return m_timers.IsRunning(AUTO_HIDE_TIMER); }
    void OnTimer(unsigned id);

    platform::LRESULT_T OnWindowMessage(std::uint32_t, platform::WPARAM_T, platform::LPARAM_T) override { return 0; }

protected:
    // Builds the children once the window exists; false fails EnsureWindow.
    virtual bool OnCreateWindow() { return true; }
    // False while something shown from this popup still needs it.
    virtual bool CanHideNow() const { return true; }
    virtual void OnAutoHide() { hide(); }
    // Paints the whole window; false asks for another paint.
    virtual bool DrawBackground(QPainter& dc) = 0;

    void paintEvent(QPaintEvent* e) override;
    // Presses on the frame itself do nothing.
    void mousePressEvent(QMouseEvent* e) override;

    platform::WindowTimerSet m_timers;

private:
    // Whether w is this window or lies in it, also in a window opened from one of its controls.
    bool Owns(const QWidget* w) const;
    // The focus, or an open drop-down list, is in this window.
    bool FocusInside() const;

    QPointer<QWidget> m_owner;
    bool m_created = false;
};
