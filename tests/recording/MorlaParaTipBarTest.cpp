// The device view's picture strip with the built-in skin: its tool bar and zoom slider are drawn
// where they belong and steer a shown picture through clicks, holds and the slider.
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "CameraPicture.h"
#include "MorlaParaTip.h"
#include "RecordingTestUtil.h"
#include "ZBProgressBar.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"

namespace {

struct Strip {
    QTemporaryDir dir;
    ZBSkinLoader loader;
    QWidget top;
    QWidget host;
    CCameraPicture pic{true};
    CMorlaParaTip tip{nullptr, &loader};
    bool created = false;
    Strip() {
        if (!loader.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin)) return;
        top.resize(1000, 600);
        host.setParent(&top);
        host.setGeometry(0, 0, 1000, 500);
        created = tip.Create(QRect(0, 500, 1000, 44), &top, 1004);
        const QString png = Ffmpeg(dir.path(), "still.png", {"-f", "lavfi", "-i", "color=c=blue:size=640x480", "-frames:v", "1"});
        pic.ShowImage(png, &host);
        pic.SetZoomTip(&tip);
        tip.SetPicture(&pic);
        top.show();
    }
    QPoint AnchorCentre(int anchor) const {
        RECT r;
        tip.ToolBar()->GetAnchorRect(anchor, &r);
        return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
};

}  // namespace

TEST(MorlaParaTipBar, ToolBarAndSliderAreDrawnInTheirPlaces) {
    Strip s;
    ASSERT_TRUE(s.created);
    ASSERT_NE(s.tip.ToolBar(), nullptr);
    ASSERT_NE(s.tip.Slider(), nullptr);
    // 560 pixels centred, one pixel in from top and bottom; the slider in its slot.
    EXPECT_EQ(s.tip.ToolBar()->geometry(), QRect(220, 1, 560, 42));
    EXPECT_EQ(s.tip.Slider()->geometry(), QRect(220 + 342, 1 + 14, 150, 14));
    EXPECT_TRUE(s.tip.Slider()->isVisible());
    const QImage img = s.tip.grab().toImage();
    // Glyphs and texts: many colours inside the bar, one outside it.
    QSet<QRgb> inside, outside;
    for (int x = 0; x < img.width(); x += 1)
        for (int y = 0; y < img.height(); ++y)
            (x >= 220 && x < 780 ? inside : outside).insert(img.pixel(x, y));
    EXPECT_GT(inside.size(), 8);
    EXPECT_EQ(outside.size(), 1);
    // The slider's thumb sits at 50 of 0..100, in the middle of the slot.
    const _ZB_PROGRESS* track = s.tip.Slider()->Track();
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->max, 100);
    EXPECT_EQ(track->position, 50);
}

TEST(MorlaParaTipBar, ClicksHoldsAndTheSliderSteerThePicture) {
    Strip s;
    ASSERT_TRUE(s.created);
    ZBToolBar* bar = s.tip.ToolBar();
    // Zoom in by clicking "max": two slider steps, which the label and the slider follow.
    QTest::mouseClick(bar, Qt::LeftButton, {}, s.AnchorCentre(CMorlaParaTip::kMax));
    EXPECT_NEAR(s.pic.GetZoom(), SliderPosToZoom(52), 1e-5);
    EXPECT_EQ(s.tip.SliderPos(), 52);
    EXPECT_EQ(s.tip.Slider()->Track()->position, 52);
    EXPECT_EQ(bar->Anchor(CMorlaParaTip::kZoomLabel)->text, s.tip.ZoomText());
    QTest::mouseClick(bar, Qt::LeftButton, {}, s.AnchorCentre(CMorlaParaTip::kSourceSize));
    EXPECT_FLOAT_EQ(s.pic.GetZoom(), 1.0f);
    EXPECT_EQ(bar->Anchor(CMorlaParaTip::kZoomLabel)->text, QStringLiteral("100%"));

    // Holding "up" runs the move timer until the button is let go.
    QTest::mousePress(bar, Qt::LeftButton, {}, s.AnchorCentre(CMorlaParaTip::kUp));
    EXPECT_TRUE(s.tip.IsTimerRunning(CMorlaParaTip::TIMER_MOVE));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, s.AnchorCentre(CMorlaParaTip::kUp));
    EXPECT_FALSE(s.tip.IsTimerRunning(CMorlaParaTip::TIMER_MOVE));
    EXPECT_EQ(s.tip.PanY(), 1);  // the click itself is one step
    // The right button on "turn" turns freely while held.
    QTest::mousePress(bar, Qt::RightButton, {}, s.AnchorCentre(CMorlaParaTip::kTurn));
    EXPECT_TRUE(s.tip.IsTimerRunning(CMorlaParaTip::TIMER_FREE_ROTATE));
    QTest::mouseRelease(bar, Qt::RightButton, {}, s.AnchorCentre(CMorlaParaTip::kTurn));
    EXPECT_FALSE(s.tip.IsTimerRunning(CMorlaParaTip::TIMER_FREE_ROTATE));

    // A click three quarters along the slider zooms to that position.
    ZBProgressBar* slider = s.tip.Slider();
    const RECT r = slider->Track()->rect;
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(r.left + (r.right - r.left) * 3 / 4, (r.top + r.bottom) / 2));
    EXPECT_GT(s.tip.SliderPos(), 70);
    EXPECT_LT(s.tip.SliderPos(), 80);
    EXPECT_NEAR(s.pic.GetZoom(), SliderPosToZoom(s.tip.SliderPos()), 0.07f);
}
