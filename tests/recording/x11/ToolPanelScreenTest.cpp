// The head camera and the right tool panel on the test run's X server: the head camera's
// picture sits in its framed window over the centre window, tools picked in the panel's popups
// with XTest clicks draw over the device view in the chosen colour.
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTest>

#include <gtest/gtest.h>

#include "ScreenTest.h"
#include "CameraPicture.h"
#include "CenterWnd.h"
#include "DrawObj.h"
#include "HeadWnd.h"
#include "PlayCtrlWnd.h"
#include "QuendaWnd.h"
#include "RightWnd.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"

namespace {

using screentest::Settle;

bool Near(std::uint32_t rgb, int r, int g, int b) {
    return std::abs(int((rgb >> 16) & 0xFF) - r) < 40 && std::abs(int((rgb >> 8) & 0xFF) - g) < 40 &&
           std::abs(int(rgb & 0xFF) - b) < 40;
}

void ClickAt(testsupport::XScreen& x, QPoint p) {
    x.MovePointer(p.x(), p.y());
    Settle(x, 3);
    x.Button(1, true);
    Settle(x, 2);
    x.Button(1, false);
    Settle(x, 5);
}

QPoint AnchorCentre(QWidget* bar, int anchor) {
    RECT r{};
    dynamic_cast<ZBToolBar*>(bar)->GetAnchorRect(anchor, &r);
    return bar->mapToGlobal(r.ToQRect().center());
}

void Stroke(testsupport::XScreen& x, QPoint from, QPoint to) {
    x.MovePointer(from.x(), from.y());
    Settle(x, 2);
    x.Button(1, true);
    for (int i = 1; i <= 10; ++i) {
        x.MovePointer(from.x() + (to.x() - from.x()) * i / 10, from.y() + (to.y() - from.y()) * i / 10);
        Settle(x, 1);
    }
    x.Button(1, false);
    Settle(x, 20);
}

TEST(ToolPanelScreen, HeadCameraAndToolsShowOnTheScreen) {
    setenv("TARQUO_SIMULATED_CAMERAS", "Lesson Cam=color=c=blue:size=320x240:rate=25;Head Cam=color=c=green:size=640x480:rate=25", 1);
    ZBSkinLoader skin;
    ASSERT_TRUE(skin.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin));
    SetSkinStringLoader(&skin);
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    QWidget top;
    top.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    top.setGeometry(40, 40, 800, 600);
    top.show();
    auto* centre = new CCenterWnd;
    ASSERT_TRUE(centre->Create(QRect(0, 0, 580, 440), &top, 11002));
    auto* right = new CRightWnd(&skin, centre);
    ASSERT_TRUE(right->Create(QRect(610, 0, 162, 590), &top, 11003, QDir::tempPath()));
    CCameraPicture* pic = centre->MainPicture();
    screentest::SettleUntil(x, [&] { return pic->IsPlayingIn(centre->DeviceView()); });
    ASSERT_TRUE(pic->IsPlayingIn(centre->DeviceView()));

    centre->ShowHeadCamera(true);
    CHeadWnd* head = centre->HeadWnd();
    ASSERT_NE(head, nullptr);
    head->OpenCamera(QStringLiteral("Head Cam"));
    screentest::SettleUntil(x, [&] { return head->State() == CHeadWnd::OPEN; });
    ASSERT_EQ(head->State(), CHeadWnd::OPEN);
    const QPoint headAt = centre->mapToGlobal(QPoint(2, 2));
    EXPECT_EQ(head->geometry(), QRect(headAt, QSize(202, 152)));
    const QPoint headMid = headAt + QPoint(101, 76);
    screentest::SettleUntil(x, [&] { return Near(x.Pixel(headMid.x(), headMid.y()), 0, 128, 0); });
    EXPECT_TRUE(Near(x.Pixel(headMid.x(), headMid.y()), 0, 128, 0)) << std::hex << x.Pixel(headMid.x(), headMid.y());
    // The window's 1-pixel frame in the accent colour, then the dark back around the picture.
    EXPECT_EQ(x.Pixel(headAt.x(), headMid.y()) & 0xFFFFFF, 0x00A1E9u);
    EXPECT_EQ(x.Pixel(headAt.x() + 1, headMid.y()) & 0xFFFFFF, 0x313131u);

    // Line popup, "Straight", and a line across the blue lesson camera below the head camera.
    const QPoint viewMid = centre->mapToGlobal(QPoint(290, 300));
    ClickAt(x, AnchorCentre(right->ToolBox(), TOOL_ANCHOR_LINE));
    ASSERT_EQ(right->OpenPopupAnchor(), TOOL_ANCHOR_LINE);
    ClickAt(x, AnchorCentre(right->OpenPopup(), 8));
    EXPECT_EQ(right->OpenPopupAnchor(), -1);
    EXPECT_EQ(centre->DeviceView()->ToolSettings().toolKind, int(DRAW_LINE));
    Stroke(x, viewMid - QPoint(120, 0), viewMid + QPoint(120, 0));
    EXPECT_TRUE(Near(x.Pixel(viewMid.x(), viewMid.y()), 0, 162, 252)) << std::hex << x.Pixel(viewMid.x(), viewMid.y());

    // A red from the colour popup, a thick width, and a rectangle.
    QTest::qWait(150);
    ClickAt(x, AnchorCentre(right->ToolBox(), TOOL_ANCHOR_COLOR));
    ASSERT_EQ(right->OpenPopupAnchor(), TOOL_ANCHOR_COLOR);
    ClickAt(x, AnchorCentre(right->OpenPopup(), 7 + 5));
    EXPECT_EQ(centre->Style().penColor, 0x3131FFu);
    QTest::qWait(150);
    ClickAt(x, AnchorCentre(right->ToolBox(), TOOL_ANCHOR_WIDTH));
    ClickAt(x, AnchorCentre(right->OpenPopup(), 10));
    EXPECT_EQ(centre->Style().width, 10);
    QTest::qWait(150);
    ClickAt(x, AnchorCentre(right->ToolBox(), TOOL_ANCHOR_SHAPE));
    ClickAt(x, AnchorCentre(right->OpenPopup(), 7));
    const QPoint corner = viewMid + QPoint(-100, 40);
    Stroke(x, corner, corner + QPoint(200, 80));
    EXPECT_TRUE(Near(x.Pixel(corner.x() + 100, corner.y()), 255, 49, 49)) << std::hex << x.Pixel(corner.x() + 100, corner.y());
    EXPECT_EQ(centre->DeviceView()->DrawWnd()->Objects().size(), 2u);
    // The popups have gone and the head camera still shows.
    Settle(x, 30);
    EXPECT_TRUE(Near(x.Pixel(headMid.x(), headMid.y()), 0, 128, 0));
    if (qEnvironmentVariableIsSet("KM_SCREENSHOT"))
        QGuiApplication::primaryScreen()->grabWindow(0).save(qEnvironmentVariable("KM_SCREENSHOT"));

    delete right;
    delete centre;
    SetSkinStringLoader(nullptr);
    unsetenv("TARQUO_SIMULATED_CAMERAS");
}

}  // namespace
