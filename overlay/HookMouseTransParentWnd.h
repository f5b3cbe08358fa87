#pragma once
// Catches the mouse for a drawing window that lies over the desktop. The drawing window shows only
// its annotations and lets input through; this window lies exactly over it, looks practically
// invisible and hands every press, move, release and Delete to it; Escape stays a key event of
// this window, for whoever watches the program's keys. Shown only while a tool is chosen.
// With a compositor it is a nearly transparent window; without one, an input-only X window, since
// an opaque window would hide the desktop; a pen's pressure then comes from that window too.
#include <QWidget>

#include <memory>

#include "platform/qt/X11InputWindow.h"

class CDrawWnd;

class CHookMouseTransParentWnd : public QWidget {
public:
    CHookMouseTransParentWnd();
    ~CHookMouseTransParentWnd() override;

    // Null `drawWnd` fails. The window starts at the primary screen's size.
    bool Create(CDrawWnd* drawWnd, bool topmost, bool controlParent);
    CDrawWnd* DrawWnd() const { return m_drawWnd; }
    void SetShown(bool shown);
    bool Shown() const;
    void Place(const QRect& screenRect);
    bool InputOnly() const { return m_input != nullptr; }
    // The input-only window without a compositor (null with one).
    const platform::X11InputWindow* InputWindow() const { return m_input.get(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void tabletEvent(QTabletEvent* e) override;

private:
    CDrawWnd* m_drawWnd = nullptr;
    std::unique_ptr<platform::X11InputWindow> m_input;
};
