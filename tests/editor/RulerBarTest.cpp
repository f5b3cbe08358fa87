// The time ruler: times and x at the five zooms, labels, ticks read back from a painted
// picture, and the cursor and handle rules.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <vector>

#include "EditorTestEnv.h"
#include "RulerBar.h"
#include "TimelineModel.h"

namespace {

class RulerHost : public CTimelineModel {
public:
    RulerHost()
    {
        m_rcTrackArea = RECT{0, 40, 1000, 300};
        m_nScrollMax = 600;
        Ruler().m_rcRuler = RECT{CRulerBar::kLeft, 0, 1000, CRulerBar::kHeight};
    }
    std::vector<int> seeks;
    bool previewShowsTimeline = true;
    bool SeekPreview(int ms) override
    {
        if (!previewShowsTimeline)
            return false;
        seeks.push_back(ms);
        return true;
    }
    void Scroll(int s) { m_nScrollSeconds = s; }
};

bool IsWhite(const QImage& img, int x, int y)
{
    return img.pixel(x, y) == qRgb(255, 255, 255);
}

}  // namespace

TEST(RulerBarTest, TimesAndXAtEveryZoom)
{
    struct Case {
        int zoom, scroll, x, ms;
    };
    const Case cases[] = {
        {3, 0, 186, 0},       {3, 0, 196, 500},      {4, 0, 196, 100},     {4, 0, 185, -9},
        {0, 0, 206, 60000},   {1, 0, 216, 30000},    {2, 0, 236, 10000},   {4, 5, 186, 5000},
        {4, 5, 176, 4900},    {3, 2, 286, 7000},     {0, 1, 186, 1000},    {2, 0, 1000, 162800},
    };
    RulerHost host;
    CRulerBar& r = host.Ruler();
    for (const Case& c : cases) {
        r.SetZoom(c.zoom);
        host.Scroll(c.scroll);
        EXPECT_EQ(r.TimeAtX(c.x), c.ms) << "zoom " << c.zoom << " x " << c.x;
        EXPECT_EQ(r.XAtTime(c.ms), c.x) << "zoom " << c.zoom << " ms " << c.ms;
    }
    // Halves round up: 25 ms is half a pixel at zoom 3.
    r.SetZoom(3);
    host.Scroll(0);
    EXPECT_EQ(r.XAtTime(24), 186);
    EXPECT_EQ(r.XAtTime(25), 187);
    for (int zoom = 0; zoom < kRulerZoomCount; ++zoom) {
        r.SetZoom(zoom);
        for (int x = 186; x < 1200; x += 7)
            ASSERT_EQ(r.XAtTime(r.TimeAtX(x)), x) << "zoom " << zoom;
    }
    r.SetZoom(9);
    EXPECT_EQ(r.m_nZoom, 4);
    r.SetZoom(-1);
    EXPECT_EQ(r.m_nZoom, 0);
}

TEST(RulerBarTest, Labels)
{
    const std::pair<int, const char*> cases[] = {
        {-1, "00:00:00"}, {0, "00:00:00"}, {59999, "00:00:59"}, {3661000, "01:01:01"}, {90000000, "01:00:00"}};
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(FormatRulerTime(ms), QString::fromLatin1(text)) << ms;
}

TEST(RulerBarTest, TicksReadBackFromThePicture)
{
    RulerHost host;
    CRulerBar& r = host.Ruler();
    r.SetZoom(3);
    r.SetCursorX(900, true);  // the cursor line away from the ticks looked at
    QImage img(1000, 300, QImage::Format_RGB32);
    img.fill(Qt::black);
    {
        QPainter dc(&img);
        r.Draw(dc, nullptr);
    }
    // Every 10 px a 5-px tick, every 50 px 10 px, every 100 px 15 px with a label under it.
    for (int i = 0; i <= 600; i += 10) {
        const int x = 186 + i;
        const int length = i % 100 == 0 ? 15 : i % 50 == 0 ? 10 : 5;
        EXPECT_TRUE(IsWhite(img, x, length - 1)) << x;
        EXPECT_FALSE(IsWhite(img, x, length)) << x;
        EXPECT_FALSE(IsWhite(img, x + 5, 2)) << "no tick between steps at " << x + 5;
    }
    // A label stands right of each 15-px tick; the space before the next one stays empty.
    const auto ink = [&](int from, int to) {
        int n = 0;
        for (int y = 20; y < 40; ++y)
            for (int x = from; x < to; ++x)
                n += img.pixel(x, y) != qRgb(55, 55, 55) ? 1 : 0;
        return n;
    };
    EXPECT_GT(ink(188, 198), 0);
    EXPECT_GT(ink(288, 298), 0);
    EXPECT_EQ(ink(365, 385), 0);
}

TEST(RulerBarTest, CursorAndHandles)
{
    RulerHost host;
    CRulerBar& r = host.Ruler();
    r.SetZoom(4);
    QImage img(1000, 300, QImage::Format_RGB32);
    const auto paint = [&] {
        QPainter dc(&img);
        r.Draw(dc, editortest::Skin());
    };
    r.SetCursorX(400, true);
    EXPECT_EQ(host.seeks, std::vector<int>{r.TimeAtX(400)});
    paint();

    // Dragging the start handle out of the cursor and then back across cursor - 12 clears it.
    const RECT h = r.m_rcStartHandle;
    ASSERT_FALSE(h.IsEmpty());
    ASSERT_TRUE(r.OnLButtonDown(h.left + 1, h.top + 1));
    EXPECT_EQ(r.m_nDragMode, RULER_LEFT_HANDLE);
    r.OnMouseMove(h.left + 1 - 100);
    EXPECT_EQ(r.m_nSelStartX, 400 - 12 - 100);
    r.OnMouseMove(h.left + 1 + 5);
    EXPECT_EQ(r.m_nSelStartX, -1);
    r.OnLButtonUp();
    EXPECT_EQ(r.m_nDragMode, RULER_IDLE);

    // The end handle, then the cursor moved onto it by playback clears it.
    paint();
    const RECT e = r.m_rcEndHandle;
    ASSERT_TRUE(r.OnLButtonDown(e.left + 1, e.top + 1));
    r.OnMouseMove(e.left + 1 + 200);
    EXPECT_EQ(r.m_nSelEndX, 412 + 200);
    r.OnLButtonUp();
    r.SetCursorX(580, false);
    EXPECT_EQ(r.m_nSelEndX, 612);
    r.SetCursorX(601, false);
    EXPECT_EQ(r.m_nSelEndX, -1);
    EXPECT_EQ(host.seeks.size(), 1u) << "playback moves do not seek";

    // While the user drags the cursor, playback does not move it.
    paint();
    ASSERT_TRUE(r.OnLButtonDown(r.m_nCursorX, r.m_rcCursor.top + 1));
    EXPECT_EQ(r.m_nDragMode, RULER_CURSOR);
    r.SetCursorX(700, false);
    EXPECT_EQ(r.m_nCursorX, 601);
    r.OnMouseMove(160);  // not below time zero
    EXPECT_EQ(r.m_nCursorX, 186);
    r.OnLButtonUp();
    EXPECT_FALSE(r.OnLButtonDown(900, 100)) << "a press elsewhere is not the ruler's";

    // A double click moves the cursor and clears both handles; a preview of a file only sees
    // the cursor move.
    r.m_nSelStartX = 100;
    r.m_nSelEndX = 900;
    host.previewShowsTimeline = false;
    const std::size_t seeks = host.seeks.size();
    EXPECT_TRUE(r.OnLButtonDblClk(500, 10));
    EXPECT_EQ(r.m_nCursorX, 500);
    EXPECT_EQ(r.m_nSelStartX, -1);
    EXPECT_EQ(r.m_nSelEndX, -1);
    EXPECT_EQ(host.seeks.size(), seeks);
    EXPECT_FALSE(r.OnLButtonDblClk(100, 10)) << "left of the ruler";
}

TEST(RulerBarTest, PlaybackScrollsByWholeSeconds)
{
    RulerHost host;
    CRulerBar& r = host.Ruler();
    r.SetZoom(4);
    r.SetCursorTime(80000, false);  // far right of the 1000-px ruler
    EXPECT_EQ(host.ScrollSeconds(), 80);
    EXPECT_EQ(r.XAtTime(80000), 186);
    r.SetCursorTime(85500, false);
    EXPECT_EQ(host.ScrollSeconds(), 80) << "still inside the ruler";
    r.SetCursorTime(900000, false);
    EXPECT_EQ(host.ScrollSeconds(), 80) << "beyond the scroll range";
}
