// The device view, its parameter tip and the centre window, offscreen.
#include <QApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "CameraPicture.h"
#include "DrawObj.h"
#include "RecordingTestUtil.h"
#include "CenterWnd.h"
#include "MorlaParaTip.h"
#include "PlayCtrlWnd.h"
#include "QuendaWnd.h"

namespace {

// A still picture shown by a picture of its own, so the tip has something to steer.
struct Shown {
    QTemporaryDir dir;
    QWidget host;
    CCameraPicture pic{true};
    CMorlaParaTip tip{nullptr};
    Shown()
    {
        host.resize(800, 600);
        const QString png = Ffmpeg(dir.path(), "still.png",
                                   {"-f", "lavfi", "-i", "color=c=blue:size=640x480", "-frames:v", "1"});
        pic.ShowImage(png, &host);
        pic.SetZoomTip(&tip);
        tip.SetPicture(&pic);
    }
};

TEST(MorlaParaTip, ZoomAndSliderMapping)
{
    const struct { float zoom; int pos; const char* text; } toPos[] = {
        {2.0f, 66, "200%"}, {0.5f, 16, "50%"}, {4.0f, 100, "400%"}, {1.0f, 50, "100%"}, {0.25f, 0, "25%"}};
    CMorlaParaTip tip(nullptr);
    for (const auto& c : toPos) {
        EXPECT_EQ(ZoomToSliderPos(c.zoom), c.pos) << c.zoom;
        tip.ShowZoom(c.zoom);
        EXPECT_EQ(tip.SliderPos(), c.pos);
        EXPECT_EQ(tip.ZoomText(), QLatin1String(c.text));
    }
    EXPECT_EQ(ZoomToSliderPos(9.0f), 100);
    EXPECT_FLOAT_EQ(SliderPosToZoom(0), 0.25f);
    EXPECT_FLOAT_EQ(SliderPosToZoom(100), 4.0f);
    EXPECT_NEAR(SliderPosToZoom(48), 0.97f, 1e-6);
    EXPECT_FLOAT_EQ(SliderPosToZoom(50), 1.0f);
}

TEST(MorlaParaTip, ZoomToolsMoveTheSliderAndLeaveFitMode)
{
    Shown s;
    s.tip.OnSliderNotify(66);
    EXPECT_FALSE(s.pic.FitMode());
    EXPECT_NEAR(s.pic.GetZoom(), 1.96f, 1e-5);
    EXPECT_EQ(s.tip.SliderPos(), 66);
    s.tip.OnToolNotify(CMorlaParaTip::kMax);
    EXPECT_NEAR(s.pic.GetZoom(), SliderPosToZoom(68), 1e-5);
    s.tip.OnToolNotify(CMorlaParaTip::kSourceSize);
    EXPECT_FLOAT_EQ(s.pic.GetZoom(), 1.0f);
    EXPECT_EQ(s.tip.SliderPos(), 50);
    s.tip.OnToolNotify(CMorlaParaTip::kScreen);
    EXPECT_TRUE(s.pic.FitMode());
}

TEST(MorlaParaTip, TurnsFromOddAndRightAngles)
{
    Shown s;
    const struct { int start, code, end; } turns[] = {
        {17, CMorlaParaTip::kTurnLeft, 62}, {90, CMorlaParaTip::kTurnLeft, 0},
        {17, CMorlaParaTip::kTurnRight, 332}, {0, CMorlaParaTip::kTurnRight, 90}};
    for (const auto& t : turns) {
        s.pic.Rotate(t.start - s.pic.Rotation());
        s.tip.OnToolNotify(t.code);
        EXPECT_EQ(s.pic.Rotation(), t.end) << t.start << " code " << t.code;
    }
}

TEST(MorlaParaTip, MovesStopAtTheCountersBoundsPressedOrHeld)
{
    Shown s;
    int x = 0, y = 0;
    s.tip.SetPanCounters(&x, &y);
    for (int i = 0; i < 120; ++i) s.tip.OnToolNotify(CMorlaParaTip::kUp);
    EXPECT_EQ(y, 120);
    const QPointF centre = s.pic.NormCentre();
    s.tip.OnToolNotify(CMorlaParaTip::kUp);  // the 121st is refused
    EXPECT_EQ(y, 120);
    EXPECT_EQ(s.pic.NormCentre(), centre);
    // The picture moved up by 120 steps of 10 pixels: its centre lies 1200 pixels below the view's.
    EXPECT_NEAR(s.pic.ImageRect().center().y() - s.pic.ViewCentre().y(), -1200, 1);

    // Held: the 20-ms timer repeats until the bound.
    for (int i = 0; i < 199; ++i) s.tip.OnToolNotify(CMorlaParaTip::kRight);
    EXPECT_EQ(x, -199);
    s.tip.OnToolPress(CMorlaParaTip::kRight, false);
    EXPECT_TRUE(s.tip.IsTimerRunning(CMorlaParaTip::TIMER_MOVE));
    QTest::qWait(150);
    EXPECT_EQ(x, -200);
    s.tip.OnToolRelease(false);
    EXPECT_FALSE(s.tip.IsTimerRunning(CMorlaParaTip::TIMER_MOVE));
    s.tip.OnToolNotify(CMorlaParaTip::kRight);
    EXPECT_EQ(x, -200);
    s.tip.OnToolNotify(CMorlaParaTip::kLeft);
    EXPECT_EQ(x, -199);

    // Free rotation while the turn tool is held with the right button.
    s.pic.Rotate(-s.pic.Rotation());
    s.tip.OnToolPress(CMorlaParaTip::kTurn, true);
    QTest::qWait(400);
    s.tip.OnToolRelease(true);
    EXPECT_GE(360 - s.pic.Rotation(), 2);
    EXPECT_TRUE(s.pic.OddAngle());
}

TEST(DeviceView, PromptUntilACameraAndWheelOverThePromptChangesNothing)
{
    QWidget top;
    top.resize(640, 480);
    CCameraPicture main(true);
    CQuendaWnd view;
    view.SetMainPicture(&main);
    ASSERT_TRUE(view.Create(QRect(0, 0, 640, 480), &top, CQuendaWnd::IDC_DEVICE_VIEW, true, false));
    top.show();
    EXPECT_TRUE(view.ShowsPrompt());
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(5, 5), QColor(Qt::white));
    EXPECT_FALSE(view.FilterMouseWheel(120));
    EXPECT_FLOAT_EQ(main.GetZoom(), 1.0f);
}

TEST(DeviceView, TwoDroppedFilesOpenOnlyTheFirst)
{
    QTemporaryDir dir;
    const QString a = Ffmpeg(dir.path(), "a.png", {"-f", "lavfi", "-i", "color=c=red:size=200x100", "-frames:v", "1"});
    const QString b = Ffmpeg(dir.path(), "b.png", {"-f", "lavfi", "-i", "color=c=blue:size=300x300", "-frames:v", "1"});
    QWidget top;
    top.resize(640, 480);
    CQuendaWnd pane;
    ASSERT_TRUE(pane.Create(QRect(0, 0, 640, 480), &top, 0xE900, false, false));
    top.show();
    // What the pane's overlay hands on from a drop of two files.
    pane.OpenDroppedFiles({a, b});
    EXPECT_EQ(pane.Picture().SourceSize(), QSize(200, 100));
    // A file of no known kind is ignored.
    pane.OpenMediaFile(dir.path() + QStringLiteral("/notes.txt"));
    EXPECT_EQ(pane.Picture().SourceSize(), QSize(200, 100));
    // The still picture is drawn into the pane: red in the middle.
    const QImage shown = pane.grab().toImage();
    const QColor mid = shown.pixelColor(320, 240);
    EXPECT_GT(mid.red(), 240);
    EXPECT_LT(mid.blue(), 20);
}

TEST(CenterWnd, EachModeShowsExactlyOneSource)
{
    QWidget top;
    top.resize(800, 600);
    CCenterWnd centre;
    ASSERT_TRUE(centre.Create(QRect(0, 0, 800, 500), &top, 11002));
    top.show();
    const struct { int mode; bool device, board, office; } modes[] = {
        {1, true, false, false}, {2, false, true, false}, {3, false, false, true}, {1, true, false, false}};
    for (const auto& m : modes) {
        centre.SetMode(m.mode);
        EXPECT_EQ(centre.DeviceView()->isVisible(), m.device) << m.mode;
        EXPECT_EQ(centre.DeviceTip()->isVisible(), m.device) << m.mode;
        EXPECT_EQ(centre.DeviceView()->DrawWnd()->isVisible(), m.device) << m.mode;
        EXPECT_EQ(centre.Whiteboard()->isVisible(), m.board) << m.mode;
        EXPECT_EQ(centre.OfficeContainer()->isVisible(), m.office) << m.mode;
    }
    // The device view lies 2 pixels inside the centre window, the whiteboard covers it.
    EXPECT_EQ(centre.DeviceView()->geometry(), QRect(2, 2, 796, 496));
    EXPECT_EQ(centre.Whiteboard()->geometry(), QRect(0, 0, 800, 500));
}

TEST(CenterWnd, PenModeAndToolKindReachTheDeviceOverlay)
{
    QWidget top;
    CCenterWnd centre;
    ASSERT_TRUE(centre.Create(QRect(0, 0, 400, 300), &top, 11002));
    top.show();
    DrawToolSettings& s = centre.DeviceView()->ToolSettings();
    const struct { int kindBefore, kindAfter; } kinds[] = {{0, 3}, {1, 3}, {7, 3}, {9, 3}, {2, 2}, {6, 6}};
    for (const auto& k : kinds) {
        centre.SetToolKind(k.kindBefore);
        centre.SetPenMode(PEN_MODE_FADING);
        EXPECT_EQ(s.toolKind, k.kindAfter) << k.kindBefore;
        EXPECT_EQ(s.penMode, PEN_MODE_FADING);
        EXPECT_EQ(centre.DeviceView()->DrawWnd()->ToolSettings(), &s);
    }
    centre.ToggleTeachingAid(1);
    EXPECT_NE(centre.DeviceView()->DrawWnd()->Aid(1), nullptr);
}

// Every press on the live camera freezes it or lets it run again: without a tool the press lands
// on the picture, with one on the overlay, which also draws.
TEST(DeviceView, EveryPressFreezesOrReleasesTheLiveCamera)
{
    CentreWithCamera c;
    ASSERT_TRUE(c.Playing());
    CCameraPicture* pic = c.centre.MainPicture();
    CPlayCtrlWnd* picture = pic->RenderWnd();
    ASSERT_NE(picture, nullptr);
    // Deadlines are generous: a checked build on a loaded machine is many times slower.
    ASSERT_TRUE(QTest::qWaitFor([picture] { return picture->FramesPresented() > 0; }, 30000));
    for (bool paused : {true, false}) {
        QTest::mouseClick(picture, Qt::LeftButton, {}, picture->rect().center());
        EXPECT_EQ(pic->Paused(), paused);
    }
    c.centre.SetToolKind(DRAW_FREEHAND);
    CDrawWnd* overlay = c.centre.DeviceView()->DrawWnd();
    for (bool paused : {true, false}) {
        QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(100, 100));
        QTest::mouseMove(overlay, QPoint(125, 110));
        QTest::mouseMove(overlay, QPoint(150, 120));
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(150, 120));
        EXPECT_EQ(pic->Paused(), paused);
    }
    EXPECT_EQ(overlay->Objects().size(), 2u);
    // Running again: new pictures arrive.
    const int frames = picture->FramesPresented();
    EXPECT_TRUE(QTest::qWaitFor([picture, frames] { return picture->FramesPresented() > frames + 2; }, 30000));
}

// Delete takes the selection first; with nothing selected it closes the live camera of the view,
// and on a board pane the still picture shown there.
TEST(DeviceView, DeleteWithNothingSelectedClosesThePicture)
{
    CentreWithCamera c;
    ASSERT_TRUE(c.Playing());
    c.centre.SetToolKind(DRAW_LINE);
    CDrawWnd* overlay = c.centre.DeviceView()->DrawWnd();
    QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(50, 50));
    QTest::mouseMove(overlay, QPoint(200, 150));
    QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(200, 150));
    ASSERT_EQ(overlay->Selection().size(), 1u);
    QTest::keyClick(overlay, Qt::Key_Delete);
    EXPECT_TRUE(overlay->Objects().empty());
    EXPECT_TRUE(c.centre.MainPicture()->IsStreamOpen());
    QTest::keyClick(overlay, Qt::Key_Delete);
    EXPECT_FALSE(c.centre.MainPicture()->IsStreamOpen());
    EXPECT_TRUE(c.centre.DeviceView()->ShowsPrompt());

    QTemporaryDir dir;
    const QString png = Ffmpeg(dir.path(), "still.png", {"-f", "lavfi", "-i", "color=c=red:size=200x100", "-frames:v", "1"});
    QWidget top;
    top.resize(640, 480);
    CQuendaWnd pane;
    ASSERT_TRUE(pane.Create(QRect(0, 0, 640, 480), &top, 0xE900, false, false));
    top.show();
    pane.OpenMediaFile(png);
    ASSERT_TRUE(pane.Picture().IsShowing());
    pane.DrawWnd()->DeleteSelection();
    EXPECT_FALSE(pane.Picture().IsShowing());
    EXPECT_EQ(pane.grab().toImage().pixelColor(320, 240), QColor(Qt::white));
}

TEST(CenterWnd, LeavingTheDeviceViewPausesTheMainCamera)
{
    CentreWithCamera c;
    ASSERT_TRUE(c.Playing());
    CCenterWnd& centre = c.centre;
    CCameraPicture* pic = centre.MainPicture();
    centre.OnViewMode(5, false);
    EXPECT_TRUE(pic->Paused());
    centre.SetMode(2);  // the board camera is off: no pane shows it
    EXPECT_TRUE(pic->Paused());
    EXPECT_EQ(pic->Host(), centre.DeviceView());
    centre.SetMode(1);
    EXPECT_FALSE(pic->Paused());
}

}  // namespace
