// The drawing window over the desktop, on the test run's X server: the catcher takes the mouse
// only while a tool is chosen, and drawing works through it.
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>

#include <memory>
#include <string>

#include "../../support/XSettle.h"
#include "DrawObj.h"
#include "DrawStyle.h"
#include "DrawWnd.h"
#include "HookMouseTransParentWnd.h"

namespace {

// Stands for whatever lies under the desktop overlay.
class Below : public QWidget {
public:
    Below()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(100, 100, 400, 300);
        show();
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 160, 0)); }
    int presses = 0;
};

struct Host : CDrawWndHost {
    void OnOverlayPress() override { ++presses; }
    int presses = 0;
};

void Settle(testsupport::XScreen& x)
{
    for (int i = 0; i < 3; ++i) testsupport::XSettle::Round(x);
}

void Click(testsupport::XScreen& x, QPoint at)
{
    x.MovePointer(at.x(), at.y());
    x.Button(1, true);
    x.Button(1, false);
    Settle(x);
}

TEST(DesktopOverlay, CatcherTakesTheMouseOnlyWhileAToolIsChosen)
{
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    Below below;
    DrawStyle style;
    style.penColor = 0x0000FF;
    DrawToolSettings settings;
    settings.style = &style;
    settings.toolKind = DRAW_SELECT;
    Host host;
    CDrawWnd overlay;
    ASSERT_TRUE(overlay.CreateOverlay(nullptr, false, false, true, QRect(100, 100, 400, 300)));
    overlay.SetHost(&host);
    overlay.SetToolSettings(&settings, true);
    overlay.show();
    Settle(x);
    ASSERT_NE(overlay.Catcher(), nullptr);
    EXPECT_TRUE(overlay.Catcher()->Shown());

    // An empty spot of the layer still reaches the drawing window, not the window beneath.
    Click(x, {300, 250});
    EXPECT_EQ(host.presses, 1);
    EXPECT_EQ(below.presses, 0);

    // A stroke drawn through the catcher.
    settings.toolKind = DRAW_FREEHAND;
    overlay.SetToolSettings(&settings, true);
    x.MovePointer(150, 200);
    x.Button(1, true);
    for (int i = 1; i <= 10; ++i) {
        x.MovePointer(150 + i * 20, 200);
        Settle(x);
    }
    x.Button(1, false);
    Settle(x);
    ASSERT_EQ(overlay.Objects().size(), 1u);
    EXPECT_GE(overlay.Objects().front()->PixelPoints().size(), 5u);
    // What the screen shows there is the stroke, over the window beneath.
    const std::uint32_t onStroke = x.Pixel(250, 200);
    EXPECT_GT((onStroke >> 16) & 0xFF, 150u);
    EXPECT_LT((onStroke >> 8) & 0xFF, 100u);
    EXPECT_EQ(x.Pixel(250, 360) & 0xFFFFFF, 0x00A000u);

    // With no tool the catcher goes and the window beneath gets the mouse.
    settings.toolKind = DRAW_NONE;
    overlay.SetToolSettings(&settings, true);
    Settle(x);
    EXPECT_FALSE(overlay.Catcher()->Shown());
    Click(x, {300, 250});
    EXPECT_EQ(below.presses, 1);
    EXPECT_EQ(host.presses, 2);  // the stroke's press, not this one
}

}  // namespace

int main(int argc, char** argv)
{
    // The test moves the pointer and presses buttons: on a server of its own.
    bool listing = false;
    std::unique_ptr<testsupport::PrivateXvfb> server;
    if (!testsupport::StartRunServer(argc, argv, server, listing)) return 1;
    qputenv("QT_QPA_PLATFORM", listing ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
