/*
 * Drives a skinned progress bar with synthetic mouse events and checks its geometry and the
 * notifications its parent receives. SliderFixture loads the skin, sets the range, creates the bar
 * in an Owner and keeps a pointer to its default track; Owner then collects the records in order.
 * Values turn into pixels along the track and mouse points turn back into values, so most expected
 * numbers come from a track running from x 7 to 207 with a range of 0 to 100, or 2 pixels for each
 * unit.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include "SkinWindowFixture.h"
#include "ZBProgressBar.h"

using skinwin_test::SkinFixture;

namespace {

const char* kBars = R"(<WindowSkin>
  <Skin Name="slider" Class="ZBProgressBar"><Image Name="[atlas]"/><Progresses><Progress Name="p1" State="ShowTip">
    <Background Type="Color"><Color Value="60,60,60"/></Background><Foreground Type="Color"><Color Value="[accent]"/></Foreground>
    <Thumbs><Thumb Name="t" Normal="30,40,10,10"/></Thumbs></Progress></Progresses><Spot Normal="40,40,6,6"/></Skin>
  <Skin Name="two" Class="ZBProgressBar"><Image Name="[atlas]"/><Progresses>
    <Progress Name="a"><Background Type="Image"><Image Name="[bar10]"/></Background></Progress>
    <Progress Name="b"><Background Type="Image"><Image Name="[bar10]"/></Background></Progress></Progresses></Skin>
</WindowSkin>)";

// Stores each notification record by value, so the list can still be read after the call that
// delivered it has returned.
class Owner : public platform::WindowMessageTarget<QWidget> {
public:
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T lParam) override
    {
        if (message == platform::WM_NOTIFY)
            seen.push_back(platform::NotifyRecordOf<ZB_PROGRESS_NOTIFY>(lParam));
        return 0;
    }
    std::vector<ZB_PROGRESS_NOTIFY> seen;
};

struct SliderFixture {
    // gtest's ASSERT macros cannot be used in a constructor, so a failed check here does not stop
    // the setup. Tests therefore check the pointers they need themselves.
    SliderFixture()
    {
        EXPECT_TRUE(fx.Load(QString::fromLatin1(kBars)));
        bar = new ZBProgressBar(&fx.loader, QStringLiteral("slider"));
        EXPECT_TRUE(bar->IsLoaded());
        bar->SetRange(100);
        bar->Create(&owner, 5, QRect(0, 0, 214, 30));
        owner.resize(214, 30);
        owner.show();
        QApplication::processEvents();
        track = bar->Track();
    }
    // Members are destroyed in reverse order, so fx and the loader given to the bar outlive owner.
    SkinFixture fx;
    Owner owner;
    ZBProgressBar* bar;
    _ZB_PROGRESS* track;
};

}  // namespace

TEST(ZBProgressBar, RangeAndPositionAreClamped)
{
    SliderFixture f;
    ASSERT_NE(f.track, nullptr);
    EXPECT_EQ(f.track->min, 0);
    EXPECT_EQ(f.track->max, 100);
    EXPECT_EQ(f.track->rect, (RECT{7, 5, 207, 25})) << "7 pixels at each end, 5 above and below";
    // -1 has two meanings here: no position was set before, and, in the second call below, the
    // position did not change.
    EXPECT_EQ(f.bar->SetPos(150), -1) << "the previous position";
    EXPECT_EQ(f.track->position, 100);
    EXPECT_EQ(f.bar->SetPos(100), -1) << "unchanged";
    // The request is clamped to 0 first; the result is the previous position, 100.
    EXPECT_EQ(f.bar->SetPos(-5), 100);
    EXPECT_EQ(f.track->position, 0);
    EXPECT_EQ(f.bar->SetThumbPos(40, QStringLiteral("missing")), -1);
    EXPECT_EQ(f.bar->ShowThumb(QString(), QStringLiteral("missing")), 0);
}

TEST(ZBProgressBar, ClicksThumbDragsAndSpotsNotifyTheParent)
{
    SliderFixture f;
    _ZB_THUMB* thumb = f.track->Thumb(QString());
    ASSERT_NE(thumb, nullptr);
    f.bar->SetThumbPos(50);
    f.bar->grab();
    EXPECT_TRUE(thumb->rect.IsEmpty()) << "a new thumb stays hidden until shown";
    // The result is the earlier visibility, 0 for hidden and then 1 for shown.
    EXPECT_EQ(f.bar->ShowThumb(), 0);
    EXPECT_EQ(f.bar->ShowThumb(), 1);
    f.bar->grab();
    // Position 50 lies at x = 7 + 50 * 2 = 107; the thumb is 10 pixels wide and high and is
    // centred there and on the track's middle line, y 15.
    ASSERT_EQ(thumb->rect, (RECT{102, 10, 112, 20}));

    // (57 - 7) / 200 of a range of 100 gives the value 25.
    QTest::mouseClick(f.bar, Qt::LeftButton, {}, QPoint(57, 15));
    ASSERT_EQ(f.owner.seen.size(), 1u);
    EXPECT_EQ(f.owner.seen[0].code, ZBPN_CLICK);
    EXPECT_EQ(f.owner.seen[0].value, 25);
    EXPECT_EQ(f.owner.seen[0].item, f.track);
    EXPECT_EQ(f.owner.seen[0].idFrom, 5u);

    f.owner.seen.clear();
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(107, 15));
    EXPECT_TRUE(f.bar->ThumbHeld());
    // A move outside 7 to 207 sends no ZBPN_THUMBTRACK, while a release out there is still
    // reported, with the value of the nearer end.
    QTest::mouseMove(f.bar, QPoint(211, 15));  // beyond the track's end: nothing
    QTest::mouseMove(f.bar, QPoint(57, 15));
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(212, 15));
    EXPECT_FALSE(f.bar->ThumbHeld());
    ASSERT_EQ(f.owner.seen.size(), 3u);
    EXPECT_EQ(f.owner.seen[0].code, ZBPN_THUMBDOWN);
    EXPECT_EQ(f.owner.seen[0].value, 50);
    EXPECT_EQ(f.owner.seen[0].item, thumb);
    EXPECT_EQ(f.owner.seen[1].code, ZBPN_THUMBTRACK);
    EXPECT_EQ(f.owner.seen[1].value, 25);
    EXPECT_EQ(f.owner.seen[2].code, ZBPN_THUMBUP);
    EXPECT_EQ(f.owner.seen[2].value, 100) << "released right of the track: the maximum";
    EXPECT_EQ(thumb->position, 50) << "the control never moves a thumb itself";

    f.owner.seen.clear();
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(107, 15));
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(2, 15));
    ASSERT_EQ(f.owner.seen.size(), 2u);
    EXPECT_EQ(f.owner.seen[1].value, 0) << "left of the track: the minimum";

    f.owner.seen.clear();
    f.track->spots[0] = _ZB_SPOT{80, ZB_SPOT_VISIBLE | ZB_SPOT_ENABLED, RECT{}};
    f.bar->grab();
    // Value 80 lies at 7 + 160 = 167, so the 6-pixel spot covers 164 to 170. Its stored rectangle
    // was empty until the paint filled it in.
    ASSERT_EQ(f.track->spots[0].rect, (RECT{164, 12, 170, 18}));
    QTest::mouseClick(f.bar, Qt::LeftButton, {}, QPoint(166, 14));
    ASSERT_EQ(f.owner.seen.size(), 1u);
    // The spot wins over the track below it: the same click sends no ZBPN_CLICK.
    EXPECT_EQ(f.owner.seen[0].code, ZBPN_SPOTCLICK);
    EXPECT_EQ(f.owner.seen[0].value, 80);
}

// Hit tests take the thumb's and the spot's places from the same geometry as painting, so a
// thumb moved or shown since the last paint is found where it now is.
TEST(ZBProgressBar, HitRectanglesNeedNoPaint)
{
    SliderFixture f;
    _ZB_THUMB* thumb = f.track->Thumb(QString());
    ASSERT_NE(thumb, nullptr);
    f.bar->SetThumbPos(50);
    EXPECT_TRUE(ZBProgressBarSkin::ThumbRect(*f.track, *thumb).IsEmpty()) << "hidden";
    f.bar->ShowThumb();
    EXPECT_EQ(ZBProgressBarSkin::ThumbRect(*f.track, *thumb), (RECT{102, 10, 112, 20}));
    // The thumb's centre is now at 7 + 40 = 47. A rectangle kept from position 50 would span 102
    // to 112 and miss the press below.
    f.bar->SetThumbPos(20);  // no paint since
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(47, 15));
    ASSERT_EQ(f.owner.seen.size(), 1u);
    EXPECT_EQ(f.owner.seen[0].code, ZBPN_THUMBDOWN);
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(47, 15));

    f.owner.seen.clear();
    f.bar->SetThumbPos(90);
    f.track->spots[0] = _ZB_SPOT{30, ZB_SPOT_VISIBLE | ZB_SPOT_ENABLED, RECT{}};
    EXPECT_EQ(f.bar->SpotRect(*f.track, f.track->spots[0]), (RECT{64, 12, 70, 18}));
    QTest::mouseClick(f.bar, Qt::LeftButton, {}, QPoint(66, 14));
    ASSERT_EQ(f.owner.seen.size(), 1u);
    EXPECT_EQ(f.owner.seen[0].code, ZBPN_SPOTCLICK);
    EXPECT_EQ(f.owner.seen[0].value, 30);
}

TEST(ZBProgressBar, TracksLieTenPixelsApart)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kBars)));
    ZBProgressBar bar(&fx.loader, QStringLiteral("two"));
    bar.SetRange(10, QStringLiteral("a"));
    bar.SetRange(10, QStringLiteral("b"));
    bar.resize(100, 50);
    bar.LayoutTracks(RECT{0, 0, 100, 50});
    // The 7-pixel margins leave 7 to 93 of the width of 100. The first track ends at y 30 and the
    // next starts at 40.
    EXPECT_EQ(bar.Track(QStringLiteral("a"))->rect, (RECT{7, 20, 93, 30}));
    EXPECT_EQ(bar.Track(QStringLiteral("b"))->rect, (RECT{7, 40, 93, 50}));
}

TEST(ZBProgressBar, ValueAtAPointOfAnEmptyTrackIsItsMinimum)
{
    _ZB_PROGRESS t;
    t.min = 5;
    t.max = 5;
    t.rect = RECT{0, 0, 100, 10};
    // With min equal to max there is no range to share out, and the minimum is returned for a
    // point in mid-track.
    EXPECT_EQ(TrackValueAt(t, 50, 5), 5);
    t.max = 15;
    // Halfway along a range of 5 to 15: 5 + 10 * 50 / 100 = 10.
    EXPECT_EQ(TrackValueAt(t, 50, 5), 10);
    t.style = ZB_PROGRESS_VERT;
    t.rect = RECT{0, 0, 10, 100};
    // y 90 is 10 pixels above the bottom edge of 100, so the value is 5 + 10 * 10 / 100 = 6.
    EXPECT_EQ(TrackValueAt(t, 5, 90), 6) << "vertical tracks count from the bottom";
}
