#include "ZBLayout.h"

#include <gtest/gtest.h>

namespace {

TEST(ZBLayout, NothingMovesWithoutADesignSize)
{
    ZBLayout layout;
    RECT design{400, 0, 420, 20};
    RECT target{1, 1, 1, 1};
    ASSERT_TRUE(layout.AddItem(7, ZB_LAYOUT_OFFSETX, 100, &design, &target));
    SIZE size{500, 40};
    EXPECT_FALSE(layout.Relayout(&size));
    EXPECT_EQ(target, (RECT{1, 1, 1, 1}));
}

TEST(ZBLayout, ModesMoveByTheirShareOfTheChange)
{
    struct Case {
        int mode;
        int percent;
        SIZE size;
        RECT expected;
    };
    const RECT design{400, 10, 420, 30};
    const Case cases[] = {
        {ZB_LAYOUT_OFFSETX, 100, {500, 40}, {500, 10, 520, 30}},
        {ZB_LAYOUT_OFFSETX, 50, {501, 40}, {450, 10, 470, 30}},  // 5050 / 100 rounds toward zero
        {ZB_LAYOUT_OFFSETX, 50, {299, 40}, {350, 10, 370, 30}},  // -5050 / 100 too
        {ZB_LAYOUT_OFFSETY, 100, {400, 60}, {400, 30, 420, 50}},
        {ZB_LAYOUT_STRETCHX, 100, {450, 40}, {400, 10, 470, 30}},
        {ZB_LAYOUT_STRETCHY, 50, {400, 80}, {400, 10, 420, 50}},
        {ZB_LAYOUT_AUTO, 100, {500, 60}, {400, 10, 420, 30}},
        {ZB_LAYOUT_NONE, 100, {500, 60}, {400, 10, 420, 30}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << " size " << c.size.cx << "x" << c.size.cy);
        ZBLayout layout;
        layout.designSize = SIZE{400, 40};
        RECT target{};
        layout.AddItem(7, c.mode, c.percent, &design, &target);
        EXPECT_TRUE(layout.Relayout(&c.size));
        EXPECT_EQ(target, c.expected);
        // Back at the design size every item returns to its design place.
        SIZE back{400, 40};
        layout.Relayout(&back);
        EXPECT_EQ(target, design);
    }
}

TEST(ZBLayout, CascadeMovesTheFirstGroupInHashOrder)
{
    // Buckets of the edge keys (17 buckets, Park-Miller step): 0 -> 0, 150 -> 1, 300 -> 2,
    // 200 -> 7, 120 -> 11.
    EXPECT_EQ(ZBLayout::EdgeBucket(0), 0u);
    EXPECT_EQ(ZBLayout::EdgeBucket(150), 1u);
    EXPECT_EQ(ZBLayout::EdgeBucket(300), 2u);
    EXPECT_EQ(ZBLayout::EdgeBucket(200), 7u);
    EXPECT_EQ(ZBLayout::EdgeBucket(120), 11u);

    ZBLayout layout;
    layout.designSize = SIZE{400, 40};
    const RECT stretch{0, 0, 100, 20};
    const RECT at150{150, 0, 200, 10};
    const RECT at150b{150, 12, 170, 20};  // same left edge: one group, moved together
    const RECT at300{300, 10, 350, 20};  // overlaps the stretched item, not the 150 group's first
    RECT t0{}, t150{}, t150b{}, t300{};
    layout.AddItem(7, ZB_LAYOUT_STRETCHX, 100, &stretch, &t0);
    layout.AddItem(8, ZB_LAYOUT_NONE, 0, &at150, &t150);
    layout.AddItem(9, ZB_LAYOUT_NONE, 0, &at150b, &t150b);
    layout.AddItem(10, ZB_LAYOUT_NONE, 0, &at300, &t300);
    SIZE size{500, 40};
    ASSERT_TRUE(layout.Relayout(&size));
    EXPECT_EQ(t0, (RECT{0, 0, 200, 20}));
    EXPECT_EQ(t150, (RECT{250, 0, 300, 10}));
    EXPECT_EQ(t150b, (RECT{250, 12, 270, 20}));
    // The moved 150 group pushes on: its second item overlaps the 300 group.
    EXPECT_EQ(t300, (RECT{400, 10, 450, 20}));

    // Groups keyed 120 and 200: the walk meets 200 (bucket 7) before 120 (bucket 11).
    ZBLayout order;
    order.designSize = SIZE{400, 40};
    const RECT near{120, 0, 130, 20};
    const RECT far{200, 0, 210, 20};
    RECT tn{}, tf{};
    order.AddItem(7, ZB_LAYOUT_STRETCHX, 100, &stretch, nullptr);
    order.AddItem(8, ZB_LAYOUT_NONE, 0, &near, &tn);
    order.AddItem(9, ZB_LAYOUT_NONE, 0, &far, &tf);
    ASSERT_TRUE(order.Relayout(&size));
    EXPECT_EQ(tn, near);
    EXPECT_EQ(tf, (RECT{300, 0, 310, 20}));
}

TEST(ZBLayout, CascadeDown)
{
    ZBLayout layout;
    layout.designSize = SIZE{100, 100};
    const RECT grow{0, 0, 50, 40};
    const RECT below{10, 60, 40, 80};
    const RECT aside{60, 60, 90, 80};  // does not overlap horizontally
    RECT tg{}, tb{}, ta{};
    layout.AddItem(7, ZB_LAYOUT_STRETCHY, 100, &grow, &tg);
    layout.AddItem(8, ZB_LAYOUT_NONE, 0, &below, &tb);
    layout.AddItem(9, ZB_LAYOUT_NONE, 0, &aside, &ta);
    SIZE size{100, 130};
    ASSERT_TRUE(layout.Relayout(&size));
    EXPECT_EQ(tg, (RECT{0, 0, 50, 70}));
    EXPECT_EQ(tb, (RECT{10, 90, 40, 110}));
    EXPECT_EQ(ta, aside);
}

TEST(ZBLayout, RemoveAllForgetsTargets)
{
    // A skin reset frees the anchors the targets point into; after RemoveAll no resize may
    // write there (the address sanitizer reports a write into the freed rectangle).
    ZBLayout layout;
    layout.designSize = SIZE{400, 40};
    auto anchorRect = std::make_unique<RECT>(RECT{400, 0, 420, 20});
    layout.AddItem(7, ZB_LAYOUT_OFFSETX, 100, anchorRect.get(), anchorRect.get());
    layout.RemoveAll();
    anchorRect.reset();
    SIZE size{500, 40};
    EXPECT_FALSE(layout.Relayout(&size));
}

}  // namespace
