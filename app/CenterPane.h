#pragma once
// CCenterPane: the recording workspace inside the main frame. It lays out its four children,
// the left pane (recorded files), the right tool panel, the bottom bar and the centre window
// with the lesson sources, each created by its own subsystem; a child that does not exist
// leaves its place empty.
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "Workspace.h"
#include "ZBSkinRecords.h"

class ZBSkinLoader;

class CCenterPane : public QWidget {
public:
    CCenterPane(ZBSkinLoader* skinLoader, QWidget* parent);

    // Positions the children that exist; 0 when the pane is too small to hold them.
    int LayoutChildren();

    // The children, in the order the pane holds them; null until their subsystem creates them.
    QWidget* m_wndCenter = nullptr;  // IDC_CENTER_WND
    QWidget* m_wndRight = nullptr;   // IDC_RIGHT_WND
    QWidget* m_wndLeft = nullptr;    // IDC_LEFT_WND
    QWidget* m_wndBottom = nullptr;  // IDC_BOTTOM_WND
    RECT m_rcPicture{};

protected:
    void resizeEvent(QResizeEvent* e) override;
    void paintEvent(QPaintEvent* e) override;

private:
    COLORREF m_backColor = 0;
};
