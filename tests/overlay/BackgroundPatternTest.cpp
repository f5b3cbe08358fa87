/*
 * Compares the line lists that BackgroundPattern::Lines gives for a pattern number and a rectangle
 * with expected positions, widths and counts, without a window or a painter. One case renders
 * through Draw instead, because the colour and the missing end pixel show only in an image.
 */
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <set>

#include "BackgroundPattern.h"

namespace {

TEST(BackgroundPattern, LinedPaperRulesEveryTwentyPixels)
{
    const auto lines = BackgroundPattern::Lines(1, RECT{0, 0, 600, 400});
    // Rules fall at 20, 40 and so on to 380; the bottom edge at 400 gets none, so 400 / 20 gives
    // 19 lines and not 20.
    ASSERT_EQ(lines.size(), 19u);
    EXPECT_EQ(lines.front(), (PatternLine{{8, 20}, {592, 20}, 1, false}));
    EXPECT_EQ(lines.back().from.y(), 380);
}

TEST(BackgroundPattern, PinyinBandsOnAThousandPixels)
{
    const auto lines = BackgroundPattern::Lines(2, RECT{0, 0, 1000, 330});
    std::set<int> dividers;
    for (const PatternLine& l : lines)
        if (l.from.x() == l.to.x() && l.width == 1) dividers.insert(l.from.x());
    ASSERT_FALSE(dividers.empty());
    EXPECT_EQ(*dividers.begin(), -1);
    EXPECT_EQ(*dividers.rbegin(), 999);
    // From -1 to 999 is 1000 px, so 21 dividers leave 20 gaps of 50 px on average.
    EXPECT_EQ(dividers.size(), 21u);
    // The frame's right edge lies at x1 = 1000.
    EXPECT_EQ(lines[1].from.x(), 1000);
}

TEST(BackgroundPattern, EveryPatternEndsOnAnySize)
{
    // Odd leftovers make extents of 60k + 1, where walkers stepping by 60 never land on the edge.
    for (int pattern = 1; pattern <= 6; ++pattern)
        for (int w : {1, 59, 61, 601, 1921})
            for (int h : {1, 61, 421, 1081}) {
                const auto lines = BackgroundPattern::Lines(pattern, RECT{0, 0, w, h});
                // A walker that steps past its edge would keep adding lines, so a bounded count
                // shows that the loops end.
                EXPECT_LT(lines.size(), 20000u) << pattern << " " << w << "x" << h;
            }
    // On such a grid the walkers step onto the edge and still meet in the far corner.
    const auto grid = BackgroundPattern::Lines(4, RECT{0, 0, 121, 121});
    bool last = false;
    for (const PatternLine& l : grid) last |= l.dotted && l.from == QPoint(60, 121) && l.to == QPoint(121, 60);
    EXPECT_TRUE(last);
}

TEST(BackgroundPattern, NoPatternDrawsNothing)
{
    for (int pattern : {0, 7, -1}) EXPECT_TRUE(BackgroundPattern::Lines(pattern, RECT{0, 0, 500, 500}).empty());
}

TEST(BackgroundPattern, LinesAreRedAndLeaveOutTheirEndPixel)
{
    QImage img(100, 60, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    BackgroundPattern::Draw(p, 1, RECT{0, 0, 100, 60});
    p.end();
    EXPECT_EQ(img.pixelColor(8, 20), QColor(255, 0, 0));
    // The line runs from 8 to 92, so 91 is its last red pixel.
    EXPECT_EQ(img.pixelColor(91, 20), QColor(255, 0, 0));
    EXPECT_EQ(img.pixelColor(92, 20), QColor(Qt::white));
    EXPECT_EQ(img.pixelColor(50, 21), QColor(Qt::white));
}

}  // namespace
