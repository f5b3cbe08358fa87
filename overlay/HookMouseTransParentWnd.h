#pragma once
// Catches the mouse for a drawing window that lies over the desktop. The drawing window shows only
// its annotations and lets input through; this window lies exactly over it, looks practically
// invisible and hands every press, move, release and Delete to it. Shown only while a tool is chosen.
#include <QWidget>

class CDrawWnd;

class CHookMouseTransParentWnd : public QWidget {
public:
    CHookMouseTransParentWnd();
    ~CHookMouseTransParentWnd() override;

    // Null `drawWnd` fails. The window starts at the primary screen's size.
    bool Create(CDrawWnd* drawWnd, bool topmost, bool controlParent);
    CDrawWnd* DrawWnd() const { return m_drawWnd; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

private:
    CDrawWnd* m_drawWnd = nullptr;
};
