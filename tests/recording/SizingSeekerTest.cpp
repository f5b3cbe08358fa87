// The region selector: its sizing, moving and arrow-key rules, its hit zones and what it tells
// its owner.
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include "SizingSeeker.h"

namespace {

// The drag expectations follow from these edges. The region spans x 100 to 500 and y 100 to 400,
// so a left edge at 350 leaves 150 pixels, the least width accepted, and 351 leaves 149.
const QSize kScreen(1024, 768);
const QRect kStart(100, 100, 400, 300);

// A refused drag gives the starting rectangle back whole; it is not clamped to the nearest legal
// size. Each hit reads only the cursor coordinate of the edges it moves, which is why the rows for
// a right or left edge can pass y as 0.
TEST(SizingSeekerRules, SizingIsRefusedOffScreenOrBelowTheMinimum) {
    struct Case {
        int hit;
        QPoint cursor;
        QRect expected;
    } cases[] = {
        {SEEKER_HT_RIGHT, {600, 0}, {100, 100, 500, 300}},
        {SEEKER_HT_RIGHT, {1024, 0}, {100, 100, 924, 300}},      // onto the screen's edge
        {SEEKER_HT_RIGHT, {1025, 0}, kStart},                    // past it
        {SEEKER_HT_LEFT, {-1, 0}, kStart},
        {SEEKER_HT_LEFT, {350, 0}, {350, 100, 150, 300}},        // exactly 150 wide
        {SEEKER_HT_LEFT, {351, 0}, kStart},                      // 149 wide
        {SEEKER_HT_BOTTOM, {0, 250}, {100, 100, 400, 150}},
        {SEEKER_HT_BOTTOM, {0, 249}, kStart},
        {SEEKER_HT_TOPLEFT, {50, 40}, {50, 40, 450, 360}},
        {SEEKER_HT_TOPLEFT, {50, -3}, kStart},                   // one bad edge refuses both
        {SEEKER_HT_BOTTOMRIGHT, {1030, 500}, kStart},            // a corner past the screen
        {SEEKER_HT_TOPRIGHT, {700, 0}, {100, 0, 600, 400}},
        {SEEKER_HT_BOTTOMLEFT, {0, 768}, {0, 100, 500, 668}},
        {SEEKER_HT_CAPTION, {5, 5}, kStart},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConstrainSizing(kStart, c.hit, c.cursor, kScreen), c.expected) << c.hit << " " << c.cursor.x();
}

// Moving differs from sizing: a bad position is pulled back and the size is kept. A left of 700
// with width 400 would end at 1100, so it becomes 1024 - 400 = 624. A region as large as the
// screen can only land on 0,0.
TEST(SizingSeekerRules, MovesAreClampedToTheScreen) {
    struct Case {
        QRect proposed, expected;
    } cases[] = {
        {{-20, 50, 400, 300}, {0, 50, 400, 300}},
        {{700, -5, 400, 300}, {624, 0, 400, 300}},
        {{800, 600, 400, 300}, {624, 468, 400, 300}},
        {{10, 10, 400, 300}, {10, 10, 400, 300}},
        {{-5, -5, 1024, 768}, {0, 0, 1024, 768}},
    };
    for (const Case& c : cases) EXPECT_EQ(ClampMove(c.proposed, kScreen), c.expected);
}

// A plain arrow shifts the region by one pixel; with Shift the top left corner stays and the right
// or bottom edge moves. A step that would break a limit returns the rectangle unchanged: 824 + 200
// is already 1024, 10 + 758 is already 768, and 150 is the smallest side.
TEST(SizingSeekerRules, ArrowKeys) {
    struct Case {
        QRect from;
        int key;
        QRect expected;
    } cases[] = {
        {kStart, SEEKER_KEY_LEFT, {99, 100, 400, 300}},
        {kStart, SEEKER_KEY_RIGHT, {101, 100, 400, 300}},
        {kStart, SEEKER_KEY_UP, {100, 99, 400, 300}},
        {kStart, SEEKER_KEY_DOWN, {100, 101, 400, 300}},
        {kStart, SEEKER_KEY_SHIFT_LEFT, {100, 100, 399, 300}},
        {kStart, SEEKER_KEY_SHIFT_RIGHT, {100, 100, 401, 300}},
        {kStart, SEEKER_KEY_SHIFT_UP, {100, 100, 400, 299}},
        {kStart, SEEKER_KEY_SHIFT_DOWN, {100, 100, 400, 301}},
        {{0, 10, 200, 200}, SEEKER_KEY_LEFT, {0, 10, 200, 200}},
        {{824, 10, 200, 200}, SEEKER_KEY_RIGHT, {824, 10, 200, 200}},
        {{10, 0, 200, 200}, SEEKER_KEY_UP, {10, 0, 200, 200}},
        {{10, 10, 200, 150}, SEEKER_KEY_SHIFT_UP, {10, 10, 200, 150}},
        {{10, 10, 150, 200}, SEEKER_KEY_SHIFT_LEFT, {10, 10, 150, 200}},
        {{10, 10, 200, 758}, SEEKER_KEY_SHIFT_DOWN, {10, 10, 200, 758}},
        {kStart, SEEKER_KEY_ESC, kStart},
    };
    for (const Case& c : cases) EXPECT_EQ(ArrowKeyRect(c.from, c.key, kScreen), c.expected) << c.key;
}

// On a 400 x 300 window the border is columns 0, 1, 398 and 399 and rows 0, 1, 298 and 299. A
// point in both a border row and a border column counts as the corner, so 399,1 is top right.
// Everything further in drags the whole region.
TEST(SizingSeekerRules, OnlyTheTwoPixelBorderResizes) {
    const QSize size(400, 300);
    struct Case {
        QPoint p;
        int hit;
    } cases[] = {
        {{0, 0}, SEEKER_HT_TOPLEFT},     {{399, 1}, SEEKER_HT_TOPRIGHT}, {{1, 299}, SEEKER_HT_BOTTOMLEFT},
        {{398, 298}, SEEKER_HT_BOTTOMRIGHT}, {{0, 150}, SEEKER_HT_LEFT}, {{200, 1}, SEEKER_HT_TOP},
        {{399, 100}, SEEKER_HT_RIGHT},   {{200, 299}, SEEKER_HT_BOTTOM}, {{2, 150}, SEEKER_HT_CAPTION},
        {{200, 150}, SEEKER_HT_CAPTION}, {{20, 20}, SEEKER_HT_CAPTION}, // the diagonal of a corner mark
    };
    for (const Case& c : cases) EXPECT_EQ(SeekerHitTest(size, c.p), c.hit) << c.p.x() << "," << c.p.y();
}

TEST(SizingSeekerRules, ShapeHoldsOnlyTheHandles) {
    const QRegion s = SeekerShape({400, 300});
    for (QPoint p : {QPoint(0, 0), QPoint(1, 29), QPoint(29, 1), QPoint(399, 299), QPoint(0, 150), QPoint(200, 299),
                     QPoint(16, 16), QPoint(200, 150), QPoint(191, 141)})
        EXPECT_TRUE(s.contains(p)) << p.x() << "," << p.y();
    for (QPoint p : {QPoint(0, 40), QPoint(100, 100), QPoint(40, 16), QPoint(203, 153), QPoint(200, 120)})
        EXPECT_FALSE(s.contains(p)) << p.x() << "," << p.y();
    // The mask is the screen with the region cut out. The hole covers pixels 100,100 to 499,399,
    // so 99,99 and 500,400 are the nearest diagonal neighbours that must still be dimmed.
    const QRegion mask = MaskShape(QRect(0, 0, 1024, 768), QRect(100, 100, 400, 300));
    EXPECT_TRUE(mask.contains(QPoint(99, 99)));
    EXPECT_TRUE(mask.contains(QPoint(500, 400)));
    EXPECT_FALSE(mask.contains(QPoint(100, 100)));
    EXPECT_FALSE(mask.contains(QPoint(499, 399)));
}

// Counts the selector's notifications.
class Owner : public platform::WindowMessageTarget<QObject> {
public:
    // Other messages are swallowed with the same result of 0, so the counters hold nothing but the
    // two notifications under test.
    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T) override {
        if (message == WM_SEEKER_REGION_CHANGED) ++changed;
        if (message == WM_SEEKER_CANCEL) ++cancelled;
        return 0;
    }
    int changed = 0, cancelled = 0;
};

TEST(SizingSeeker, ReportsEveryChangeButTheOpening) {
    Owner owner;
    CSizingSeeker seeker;
    ASSERT_TRUE(seeker.Open(&owner, QRect(100, 100, 300, 150), true));
    // Pending events are run before the counter is read, so a notification that was queued while
    // opening would be caught as well.
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.changed, 0);
    EXPECT_TRUE(seeker.isVisible());
    EXPECT_EQ(seeker.geometry(), QRect(100, 100, 300, 150));
    EXPECT_EQ(seeker.Shape(), SeekerShape({300, 150}));
    // The mask dims all but the region.
    ASSERT_NE(seeker.Mask(), nullptr);
    EXPECT_FALSE(seeker.Mask()->Shape().contains(QPoint(150, 150)));
    EXPECT_TRUE(seeker.Mask()->Shape().contains(QPoint(50, 50)));

    // Of these three keys only two alter the region: the left move gives 99,100 and Shift+Down
    // gives a height of 151. The refused Shift+Up must not be reported, hence the count of 2
    // further down.
    EXPECT_TRUE(seeker.OnHotKey(SEEKER_KEY_LEFT));
    EXPECT_FALSE(seeker.OnHotKey(SEEKER_KEY_SHIFT_UP));  // already 150 high
    EXPECT_TRUE(seeker.OnHotKey(SEEKER_KEY_SHIFT_DOWN));
    seeker.OnHotKey(SEEKER_KEY_ESC);
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.changed, 2);
    EXPECT_EQ(owner.cancelled, 1);
    EXPECT_EQ(seeker.GetRegionRect(), QRect(99, 100, 300, 151));
    EXPECT_EQ(seeker.Shape(), SeekerShape({300, 151}));
    // This is the bottom left pixel of the new region. It lay outside the old one in both
    // directions, so the hole has to have followed the move and the growth.
    EXPECT_FALSE(seeker.Mask()->Shape().contains(QPoint(99, 250)));

    seeker.Close();
    EXPECT_TRUE(seeker.GetRegionRect().isEmpty());
    EXPECT_FALSE(seeker.isVisible());
    EXPECT_EQ(seeker.Mask(), nullptr);
}

// With the last argument false the selector only remembers the rectangle. Shrinking by one pixel
// would be legal by the sizing rules, yet the key is refused, because no keys are taken in this
// mode.
TEST(SizingSeeker, FullScreenChoiceShowsAndTakesNothing) {
    Owner owner;
    CSizingSeeker seeker;
    ASSERT_TRUE(seeker.Open(&owner, QRect(0, 0, 1024, 768), false));
    EXPECT_EQ(seeker.GetRegionRect(), QRect(0, 0, 1024, 768));
    EXPECT_FALSE(seeker.isVisible());
    EXPECT_EQ(seeker.Mask(), nullptr);
    EXPECT_EQ(seeker.GrabbedKeys(), 0u);
    EXPECT_FALSE(seeker.OnHotKey(SEEKER_KEY_SHIFT_LEFT));
    QCoreApplication::processEvents();
    EXPECT_EQ(owner.changed + owner.cancelled, 0);
    // An empty rectangle makes opening fail, even when the selector is asked to show itself.
    EXPECT_FALSE(seeker.Open(&owner, QRect(), true));
}

}  // namespace
