/*
 * Checks a skinned vertical scroll bar: thumb geometry, drag arithmetic, the WM_VSCROLL messages
 * sent to its parent, and when it becomes disabled. BarFixture builds a bar 120 pixels high with
 * 10-pixel arrows, which leaves a track from y 10 to 110 for the range 100 to 300 with a page of
 * 50. One pixel is thus worth two units. The bar only reports positions; its own nPos changes when
 * the program calls SetScrollInfo or SetScrollPos.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>

#include "SkinWindowFixture.h"
#include "ZBScrollBar.h"
#include "platform/qt/WindowNotify.h"

using skinwin_test::SkinFixture;

namespace {

const char* kBars = R"(<WindowSkin>
  <Skin Name="vbar" Class="ZBScrollBar" Style="Vert" Width="10"><Image Name="[atlas]"/>
    <Button Name="Top" Normal="0,40,10,10" Disable="30,40,10,10"/><Button Name="Bottom" Normal="10,40,10,10"/>
    <Thumb><Part Name="Middle" Rect="20,40,10,10"/></Thumb></Skin>
  <Skin Name="bare" Class="ZBScrollBar" Style="horz" Height="10"><Image Name="[atlas]"/></Skin>
</WindowSkin>)";

// Splits wParam the way WM_VSCROLL packs it: the scroll code in the low word, the position in the
// high word.
class Owner : public platform::WindowMessageTarget<QWidget> {
public:
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T) override
    {
        if (message == platform::WM_VSCROLL)
            seen.push_back({platform::LowWord(wParam), platform::HighWord(wParam)});
        return 0;
    }
    std::vector<std::pair<int, int>> seen;
};

struct BarFixture {
    BarFixture()
    {
        EXPECT_TRUE(fx.Load(QString::fromLatin1(kBars)));
        bar = new ZBScrollBar(&fx.loader, QStringLiteral("vbar"));
        EXPECT_TRUE(bar->IsLoaded());
        bar->Create(&owner, 3, QRect(0, 0, 10, 120));
        owner.resize(10, 120);
        owner.show();
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = 100;
        si.nMax = 300;
        si.nPage = 50;
        si.nPos = 150;
        EXPECT_TRUE(bar->SetScrollInfo(&si));
        // Painting once brings thumbRect up to date before a test reads it or aims the mouse at
        // it.
        bar->grab();
    }
    SkinFixture fx;
    Owner owner;
    ZBScrollBar* bar;
};

}  // namespace

TEST(ZBScrollBar, ThumbGeometryCountsFromTheMinimum)
{
    SCROLLINFO si;
    si.nMin = 100;
    si.nMax = 300;
    si.nPage = 50;
    si.nPos = 150;
    int start = -1, length = -1;
    // The length is the page's share of the track, 100 * 50 / 200 = 25, and the start is 10 + (150
    // - 100) * 100 / 200 = 35.
    ScrollThumbGeometry(si, 10, 110, &start, &length);
    EXPECT_EQ(start, 35);
    EXPECT_EQ(length, 25);
    si.nPos = 250;  // the last position puts the thumb's end on the track's end
    ScrollThumbGeometry(si, 10, 110, &start, &length);
    EXPECT_EQ(start + length, 110);
    // The page now covers the whole range of 300 - 100 = 200.
    si.nPage = 200;
    ScrollThumbGeometry(si, 10, 110, &start, &length);
    EXPECT_EQ(length, 0) << "nothing to scroll: no thumb";

    si.nPage = 50;
    // Starts as true, so the check below proves that the call clears it.
    bool changed = true;
    EXPECT_EQ(ScrollDragPosition(si, 150, 0, 40, &changed), 150) << "an empty span moves nothing";
    EXPECT_FALSE(changed);
    // 40 pixels on a span of 100 for 200 units are worth 80 units: 150 + 80 = 230.
    EXPECT_EQ(ScrollDragPosition(si, 150, 100, 40), 230);
    EXPECT_EQ(ScrollDragPosition(si, 150, 100, 500), 250) << "at most nMax - nPage";
    EXPECT_EQ(ScrollDragPosition(si, 150, 100, -500), 100) << "at least nMin";
}

TEST(ZBScrollBar, DragReportsTrackAndFinalPositions)
{
    BarFixture f;
    ASSERT_EQ(f.bar->thumbRect, (RECT{0, 35, 10, 60}));
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(5, 40));
    QTest::mouseMove(f.bar, QPoint(5, 80));
    // 160 pixels would give 150 + 320 = 470; the position is held at 300 - 50 = 250.
    QTest::mouseMove(f.bar, QPoint(5, 200));
    EXPECT_EQ(f.bar->thumbRect, (RECT{0, 85, 10, 110})) << "the thumb stops at the track's end";
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(5, 200));
    f.bar->grab();
    const std::vector<std::pair<int, int>> expected{
        {SB_THUMBTRACK, 230}, {SB_THUMBTRACK, 250}, {SB_THUMBPOSITION, 250}, {SB_ENDSCROLL, 0}};
    EXPECT_EQ(f.owner.seen, expected);
    EXPECT_EQ(f.bar->si.nPos, 150) << "the bar never moves its own position";

    f.owner.seen.clear();
    // nPos never changed, so the thumb is back at 35 to 60 and this click lands on it. Without a
    // move there is no SB_THUMBPOSITION, only the closing SB_ENDSCROLL.
    QTest::mouseClick(f.bar, Qt::LeftButton, {}, QPoint(5, 40));
    EXPECT_EQ(f.owner.seen, (std::vector<std::pair<int, int>>{{SB_ENDSCROLL, 0}}));

    f.owner.seen.clear();
    // Below the thumb but still on the track this pages down; y 20, above the thumb, pages up.
    // Neither click adds SB_ENDSCROLL.
    QTest::mouseClick(f.bar, Qt::LeftButton, {}, QPoint(5, 100));
    QTest::mouseClick(f.bar, Qt::LeftButton, {}, QPoint(5, 20));
    EXPECT_EQ(f.owner.seen, (std::vector<std::pair<int, int>>{{SB_PAGEDOWN, 0}, {SB_PAGEUP, 0}}));
}

TEST(ZBScrollBar, HeldArrowRepeatsUntilReleased)
{
    BarFixture f;
    QTest::mousePress(f.bar, Qt::LeftButton, {}, QPoint(5, 5));
    // The first step comes with the press itself, before any repeat.
    ASSERT_EQ(f.owner.seen.size(), 1u);
    QElapsedTimer t;
    t.start();
    // Repeats need a running event loop, so the wait pumps events instead of sleeping.
    while (t.elapsed() < 180)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    QTest::mouseRelease(f.bar, Qt::LeftButton, {}, QPoint(5, 5));
    const size_t count = f.owner.seen.size();
    EXPECT_GE(count, 3u);
    // Also shows that letting go of an arrow sends no SB_ENDSCROLL.
    for (const auto& s : f.owner.seen)
        EXPECT_EQ(s.first, SB_LINEUP);
    t.restart();
    while (t.elapsed() < 120)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(f.owner.seen.size(), count);
}

TEST(ZBScrollBar, ScrollStateChangesAndTheDisabledLook)
{
    BarFixture f;
    SCROLLINFO bad;
    // A structure size that does not fit makes the call fail, and nPos 120 is not taken over.
    bad.cbSize = 20;
    bad.fMask = SIF_POS;
    bad.nPos = 120;
    EXPECT_FALSE(f.bar->SetScrollInfo(&bad));
    // 400 lies outside 100 to 300: the result is 0 and the position stays. A valid call returns
    // the previous position instead.
    EXPECT_EQ(f.bar->SetScrollPos(400), 0);
    EXPECT_EQ(f.bar->si.nPos, 150);
    EXPECT_EQ(f.bar->SetScrollPos(120), 150);

    SCROLLINFO none;
    none.fMask = SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL;
    none.nMin = 0;
    none.nMax = 100;
    // A page as large as the range leaves nothing to scroll, which together with
    // SIF_DISABLENOSCROLL disables the bar.
    none.nPage = 100;
    ASSERT_TRUE(f.bar->SetScrollInfo(&none));
    EXPECT_FALSE(f.bar->isEnabled());
    const QImage look = f.bar->grab().toImage();
    EXPECT_EQ(look.pixelColor(5, 5), QColor(128, 0, 128)) << "arrows take their Disable look";
    EXPECT_TRUE(f.bar->thumbRect.IsEmpty() || look.pixelColor(5, 60) != QColor(255, 128, 0)) << "no thumb";

    none.nPage = 10;
    ASSERT_TRUE(f.bar->SetScrollInfo(&none));
    EXPECT_TRUE(f.bar->isEnabled()) << "scrollable again: enabled again";
}

TEST(ZBScrollBar, SkinNeedsAStyleAndItsParts)
{
    SkinFixture fx;
    ASSERT_TRUE(fx.Load(QString::fromLatin1(kBars)));
    ZBScrollBar bare(&fx.loader, QStringLiteral("bare"));
    // This skin has neither arrow buttons nor a thumb, so loading fails although its style and
    // height are given.
    EXPECT_FALSE(bare.IsLoaded());
    ZBScrollBar vbar(&fx.loader, QStringLiteral("vbar"));
    EXPECT_EQ(vbar.barStyle, 2);
    EXPECT_EQ(vbar.thickness, 10);
}
