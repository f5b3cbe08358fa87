// The centre window on the test run's X server: a simulated camera plays into the device view,
// a stroke is drawn over it with XTest, and the screen shows both.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "ScreenTest.h"
#include "CameraPicture.h"
#include "CenterWnd.h"
#include "DrawObj.h"
#include "MorlaParaTip.h"
#include "PlayCtrlWnd.h"
#include "QuendaWnd.h"
#include "Tarquo.h"

namespace {

using screentest::Settle;

bool IsRed(std::uint32_t rgb) { return ((rgb >> 16) & 0xFF) > 200 && ((rgb >> 8) & 0xFF) < 60 && (rgb & 0xFF) < 60; }

TEST(DeviceViewScreen, CameraPictureAndStrokeShowOnTheScreen)
{
    setenv("TARQUO_SIMULATED_CAMERAS", "Red Cam=color=c=red:size=320x240:rate=25", 1);
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    QWidget top;
    top.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    top.setGeometry(40, 40, 640, 480);
    top.show();
    CCenterWnd centre;
    ASSERT_TRUE(centre.Create(QRect(0, 0, 640, 400), &top, 11002));
    centre.MoveParaTips(QRect(0, 400, 640, 40));
    // The device view's first timer tick fills the camera lists, which opens the first camera.
    CCameraPicture* pic = centre.MainPicture();
    screentest::SettleUntil(x, [&] { return pic->IsPlayingIn(centre.DeviceView()); });
    ASSERT_TRUE(pic->IsPlayingIn(centre.DeviceView()));
    EXPECT_FALSE(CQuendaWnd::CameraListsPending());
    screentest::SettleUntil(x, [&] { return pic->RenderWnd()->FramesPresented() >= 5; });
    // Fitted and turned, the 320x240 picture stands upright in the 636x396 view.
    const QRect box = pic->RenderWnd()->geometry();
    EXPECT_EQ(box.height(), 396);
    const QPoint origin = centre.DeviceView()->mapToGlobal(QPoint(0, 0));
    const QPoint mid = origin + box.center();
    // The screen catches up with the presented pictures.
    screentest::SettleUntil(x, [&] { return IsRed(x.Pixel(mid.x(), mid.y())); });
    EXPECT_TRUE(IsRed(x.Pixel(mid.x(), mid.y()))) << std::hex << x.Pixel(mid.x(), mid.y());
    // Beside the picture lies the view's dark back.
    EXPECT_EQ(x.Pixel(origin.x() + 5, mid.y()) & 0xFFFFFF, 0x313131u);

    // A freehand stroke across the picture, through the overlay.
    centre.Style().penColor = 0xFF0000;  // blue
    centre.Style().width = 8;
    centre.SetToolKind(DRAW_FREEHAND);
    Settle(x);
    const int y = mid.y() + 40;
    x.MovePointer(mid.x() - 60, y);
    x.Button(1, true);
    for (int dx = -60; dx <= 60; dx += 10) {
        x.MovePointer(mid.x() + dx, y);
        Settle(x, 1);
    }
    x.Button(1, false);
    Settle(x, 30);
    CDrawWnd* overlay = centre.DeviceView()->DrawWnd();
    ASSERT_EQ(overlay->Objects().size(), 1u);
    const std::uint32_t onStroke = x.Pixel(mid.x(), y);
    EXPECT_GT(onStroke & 0xFF, 200u) << std::hex << onStroke;
    EXPECT_LT((onStroke >> 16) & 0xFF, 60u) << std::hex << onStroke;
    // The camera picture still shows around the stroke.
    EXPECT_TRUE(IsRed(x.Pixel(mid.x(), y - 40)));
    unsetenv("TARQUO_SIMULATED_CAMERAS");
}

}  // namespace
