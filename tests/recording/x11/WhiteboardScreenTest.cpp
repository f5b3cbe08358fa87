// The whiteboard on an X server: a stroke drawn with XTest into one of four panes shows on the
// screen, goes with its pane when the board shows one pane and comes back with four.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "ScreenTest.h"
#include "BaiBanParaTip.h"
#include "BaiBanWnd.h"
#include "CenterWnd.h"
#include "DrawObj.h"

namespace {

using screentest::Settle;

bool IsBlue(std::uint32_t rgb) { return (rgb & 0xFF) > 200 && ((rgb >> 8) & 0xFF) < 60 && ((rgb >> 16) & 0xFF) < 60; }

TEST(WhiteboardScreen, AStrokeInAPaneLeavesWithItAndComesBack) {
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    QWidget top;
    top.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    top.setGeometry(40, 40, 640, 460);
    top.show();
    CCenterWnd centre;
    ASSERT_TRUE(centre.Create(QRect(0, 0, 640, 400), &top, 11002));
    centre.MoveParaTips(QRect(0, 410, 640, 44));
    centre.SetMode(2);
    centre.WhiteboardTip()->OnLayoutButton(17);
    centre.Style().penColor = 0xFF0000;  // blue
    centre.Style().width = 8;
    centre.SetToolKind(DRAW_FREEHAND);
    Settle(x);
    CWBContainer* board = centre.Whiteboard()->CurrentContainer();
    CQuendaWnd* pane = board->Splitter().GetPane(1, 1);
    const QPoint origin = pane->mapToGlobal(QPoint(0, 0));
    // The bars between the panes are black on the screen.
    const QPoint grid = board->mapToGlobal(QPoint(0, 0));
    EXPECT_EQ(x.Pixel(grid.x() + 320, grid.y() + 100) & 0xFFFFFF, 0u);

    const int y = origin.y() + 100;
    x.MovePointer(origin.x() + 40, y);
    x.Button(1, true);
    for (int px = 40; px <= 200; px += 10) {
        x.MovePointer(origin.x() + px, y);
        Settle(x, 1);
    }
    x.Button(1, false);
    Settle(x, 30);
    ASSERT_EQ(pane->DrawWnd()->Objects().size(), 1u);
    EXPECT_TRUE(IsBlue(x.Pixel(origin.x() + 120, y))) << std::hex << x.Pixel(origin.x() + 120, y);
    EXPECT_EQ(board->GetActivePane(), pane);

    centre.WhiteboardTip()->OnLayoutButton(14);
    Settle(x, 30);
    EXPECT_EQ(x.Pixel(origin.x() + 120, y) & 0xFFFFFF, 0xFFFFFFu) << "one pane of white board";
    centre.WhiteboardTip()->OnLayoutButton(17);
    Settle(x, 30);
    EXPECT_TRUE(IsBlue(x.Pixel(origin.x() + 120, y))) << std::hex << x.Pixel(origin.x() + 120, y);
}

}  // namespace
