#pragma once
// CCenterPane: the recording workspace inside the main frame. It lays out its four children,
// the left pane (recorded files), the right tool panel, the bottom bar and the centre window
// with the lesson sources, each created by its own subsystem; a child that does not exist
// leaves its place empty.
#include <QRect>
#include <QSize>
#include <QString>
#include <QWidget>

#include "ZBSkinRecords.h"

class ZBSkinLoader;

enum : int {
    IDC_CENTER_PANE = 100,
    IDC_LEFT_WND = 11001,
    IDC_CENTER_WND = 11002,
    IDC_RIGHT_WND = 11003,
    IDC_BOTTOM_WND = 11004,
};

// The nominal picture size of a "QINGXI_INDEX" setting: empty counts as 2; 1 is 1280 x 720,
// 2 is 1920 x 1280, anything else 720 x 480.
QSize NominalPictureSize(const QString& qingxiIndex);

// Where the children go in a pane of client rectangle `client`; all empty when the client
// rectangle less its top 6 pixels is empty.
struct CenterPaneLayout {
    RECT left;
    RECT right;
    RECT bottom;
    RECT paraTips;     // band of the centre window's parameter popups
    RECT pictureArea;  // the centre window is centred in it
    RECT center;
};
CenterPaneLayout CalcCenterPaneLayout(const RECT& client, QSize nominal);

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
