/*
 * Checks the geometry, drawing and anchor state of a frame skin directly on the skin object,
 * without opening a window. A skin is loaded by name, and where positions matter CalcFrameLayout
 * then fills the zones, caption and client rectangles that the checks and the hit test use.
 * Caption buttons are drawn into a small image and judged by pixel colour. Radio group behaviour
 * is followed through anchor state, the group's current id and a count of repaint requests.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include "SkinWindowFixture.h"
#include "ZBFrameWindow.h"

using skinwin_test::SkinFixture;

namespace {

const char* kFrames = R"(<WindowSkin>
  <Skin Name="plain" Class="ZBFrame"/>
  <Skin Name="minsize" Class="ZBFrame"><MinSize Size="300,200"/></Skin>
  <Skin Name="picture" Class="ZBFrame"><BackGround Type="Image"><Image Name="[button_pic]"/></BackGround></Skin>
  <Skin Name="shadow" Class="ZBFrame"><Shadow Rect="5,3,10,8"/><Border Left="1"/></Skin>
  <Skin Name="caption" Class="ZBFrame"><Image Name="[atlas]"/><Caption><Height Value="45"/><Anchors>
    <Anchor Name="Close" Rect="-40,10,24,24" Normal="0,20,8,8"/><Anchor Name="Minimize" Rect="-110,10,24,24" Normal="0,20,8,8"/>
    <Anchor Name="Help" Rect="-300,10,24,24" State="InVisible"/></Anchors></Caption></Skin>
  <Skin Name="hit" Class="ZBFrame"><Border Style="Resizing" Left="4" Top="4" Right="4" Bottom="4"/>
    <Caption><Height Value="30"/><Anchors><Anchor Name="Close" Rect="-30,3,24,24"/><Anchor Name="Maximize" Rect="-60,3,24,24"/>
    </Anchors></Caption></Skin>
  <Skin Name="radio" Class="ZBFrame"><Caption><Height Value="30"/><Anchors>
    <Anchor Name="a" Rect="0,0,10,10" Style="Pushdown"/><Anchor Name="b" Rect="10,0,10,10" Style="Pushdown"/>
    <Anchor Name="c" Rect="20,0,10,10" Style="Pushdown"/></Anchors></Caption></Skin>
</WindowSkin>)";

// Replaces the repaint request with a counter, so that a test can tell whether a state change
// asked for a redraw.
class CountingFrame : public ZBFrameSkin {
public:
    void Invalidate(const RECT*) override { ++repaints; }
    int repaints = 0;
};

}  // namespace

TEST(ZBFrameSkin, WindowSizeComesFromPictureArgumentsMinSizeOrDefault)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kFrames)));
    struct Case {
        const char* skin;
        int cx, cy;
        SIZE expected;
    } cases[] = {
        {"plain", 0, 0, {800, 700}},
        {"plain", 640, 480, {640, 480}},
        {"minsize", 0, 0, {300, 200}},
        {"minsize", 640, 0, {300, 200}},
        {"picture", 400, 300, {20, 10}},  // the background picture wins over any request
    };
    // A new frame for each case keeps one layout from influencing the next. In the minsize row
    // with 640 and 0, the width is not used on its own: the result is the full 300 x 200.
    for (const Case& c : cases) {
        ZBFrameSkin frame;
        ASSERT_TRUE(frame.LoadSkin(&fx.loader, QString::fromLatin1(c.skin))) << c.skin;
        SIZE out;
        EXPECT_EQ(*frame.CalcFrameLayout(&out, c.cx, c.cy), c.expected) << c.skin << " " << c.cx;
    }
}

TEST(ZBFrameSkin, ZonesCaptionAndCaptionButtons)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kFrames)));
    SIZE out;

    ZBFrameSkin shadow;
    ASSERT_TRUE(shadow.LoadSkin(&fx.loader, QStringLiteral("shadow")));
    shadow.CalcFrameLayout(&out, 400, 300);
    // The frame ends 5 short of the window on the right and at the bottom, matching 10 - 5 and 8 -
    // 3 in the Shadow rectangle: 400 - 5 = 395 and 300 - 5 = 295. Border Left 1 gives the left
    // zone x 5 to 6; the sides without a width take 3, so the right zone starts at 392 and the
    // bottom zone at 292. The client rectangle is what remains between the four zones.
    EXPECT_EQ(shadow.leftZone, (RECT{5, 3, 6, 295})) << "frame (5,3,395,295), Border Left 1";
    EXPECT_EQ(shadow.rightZone, (RECT{392, 3, 395, 295})) << "no Right width and no part: 3";
    EXPECT_EQ(shadow.topZone, (RECT{5, 3, 395, 6}));
    EXPECT_EQ(shadow.bottomZone, (RECT{5, 292, 395, 295}));
    EXPECT_EQ(shadow.clientRect, (RECT{6, 6, 392, 292}));

    ZBFrameSkin caption;
    ASSERT_TRUE(caption.LoadSkin(&fx.loader, QStringLiteral("caption")));
    caption.CalcFrameLayout(&out, 1054, 600);
    EXPECT_EQ(caption.captionRect.top, 3);
    EXPECT_EQ(caption.captionRect.bottom, 45);
    // Minimize is the leftmost visible anchor: 1054 - 110 = 944. Counting the invisible Help
    // anchor would give 1054 - 300 = 754 and cut the caption short.
    EXPECT_EQ(caption.captionButtonsRect.left, 944) << "the hidden Help anchor does not count";
    EXPECT_EQ(caption.captionRect.right, 944);
    EXPECT_EQ(caption.clientRect.top, 45);
}

TEST(ZBFrameSkin, MaximizeAndRestoreSwapWithTheWindowState)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QStringLiteral(R"(<WindowSkin><Skin Name="f" Class="ZBFrame"><Image Name="[atlas]"/><Caption>
      <Height Value="20"/><Anchors><Anchor Name="Maximize" Rect="0,0,8,8" Normal="0,20,8,8"/>
      <Anchor Name="Restore" Rect="10,0,8,8" Normal="20,20,8,8"/></Anchors></Caption></Skin></WindowSkin>)")));
    ZBFrameSkin frame;
    ASSERT_TRUE(frame.LoadSkin(&fx.loader, QStringLiteral("f")));
    for (bool maximized : {false, true}) {
        QImage img(20, 8, QImage::Format_ARGB32);
        img.fill(Qt::black);
        const RECT rc{0, 0, 20, 8};
        {
            // The painter lives in its own block so that painting has ended before the pixels are
            // read.
            QPainter p(&img);
            ASSERT_TRUE(frame.DrawCaptionAnchors(p, &rc, maximized));
        }
        // Maximize covers x 0 to 7 and is yellow, Restore covers x 10 to 17 and is magenta. Only
        // one of them may be drawn in each state, so the other's place must keep the black fill.
        EXPECT_EQ(img.pixelColor(4, 4), maximized ? QColor(Qt::black) : QColor(255, 255, 0));
        EXPECT_EQ(img.pixelColor(14, 4), maximized ? QColor(255, 0, 255) : QColor(Qt::black));
    }
}

TEST(ZBFrameSkin, HitTestTable)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kFrames)));
    ZBFrameSkin frame;
    ASSERT_TRUE(frame.LoadSkin(&fx.loader, QStringLiteral("hit")));
    SIZE out;
    // The layout has to be computed for the same size that is passed to the hit test. At width
    // 400, Close covers x 370 to 393 and Maximize 340 to 363, so 380 and 350 hit them and 367
    // falls in the gap. The borders are 4 wide, which makes x = 398 and y = 298 sizing positions
    // when sizing is allowed.
    frame.CalcFrameLayout(&out, 400, 300);
    const QSize size(400, 300);
    struct Case {
        QPoint pt;
        bool sizable, maximized;
        unsigned hit;
    } cases[] = {
        {{1, 1}, true, false, HTTOPLEFT},      {{398, 1}, true, false, HTTOPRIGHT},
        {{1, 298}, true, false, HTBOTTOMLEFT}, {{398, 298}, true, false, HTBOTTOMRIGHT},
        {{398, 150}, true, false, HTRIGHT},    {{200, 298}, true, false, HTBOTTOM},
        {{200, 1}, true, false, HTTOP},        {{380, 10}, true, false, HTCLOSE},
        {{350, 10}, true, false, HTMAXBUTTON}, {{200, 15}, true, false, HTCAPTION},
        {{367, 15}, true, false, HTCAPTION},   // between the buttons: the caption reaches the right border
        {{200, 150}, true, false, HTCLIENT},   {{1, 150}, false, false, HTCLIENT},
        {{1, 1}, true, true, HTCLIENT},        // maximized: no sizing codes
        {{380, 10}, true, true, HTCLOSE},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameHitTest(frame, c.pt, size, c.sizable, c.maximized), c.hit)
            << c.pt.x() << "," << c.pt.y() << " sizable " << c.sizable << " maximized " << c.maximized;
    // Corner codes combine two edges, and codes that do not size give no edge at all.
    EXPECT_EQ(HitEdges(HTBOTTOMRIGHT), Qt::BottomEdge | Qt::RightEdge);
    EXPECT_EQ(HitEdges(HTCAPTION), Qt::Edges());
}

TEST(ZBFrameSkin, RadioGroupKeepsOneAnchorPushed)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kFrames)));
    CountingFrame frame;
    ASSERT_TRUE(frame.LoadSkin(&fx.loader, QStringLiteral("radio")));
    // The group spans ids 7 to 9 with -1 for no current anchor. The three anchors have no ID in
    // the skin and are addressed by these numbers.
    frame.radioGroups.push_back(ZB_RADIO_GROUP{7, 9, -1});
    frame.SetAnchorState(7, ZB_ANCHOR_STATE_PUSHED, 0);
    frame.SetAnchorState(8, ZB_ANCHOR_STATE_PUSHED, 0);
    EXPECT_FALSE(AnchorHasState(frame.Anchor(7), ZB_ANCHOR_STATE_PUSHED));
    EXPECT_TRUE(AnchorHasState(frame.Anchor(8), ZB_ANCHOR_STATE_PUSHED));
    // Pushing 8 has to release 7 and move the group's current id in the same step, or two anchors
    // would look pushed. Popping up the current anchor puts the id back to -1.
    EXPECT_EQ(frame.radioGroups[0].current, 8);
    frame.PopUpAnchor(8);
    EXPECT_EQ(frame.radioGroups[0].current, -1);
    EXPECT_FALSE(AnchorHasState(frame.Anchor(8), ZB_ANCHOR_STATE_PUSHED));

    const int before = frame.repaints;
    frame.SetAnchorState(42, ZB_ANCHOR_STATE_PUSHED, 0);
    EXPECT_EQ(frame.repaints, before) << "a missing id changes nothing and does not repaint";
}
