/*
 * Lays out rectangles for a window of a new size. AddItem stores each one with its design
 * rectangle, and Relayout starts from those designs, applies each item's own offset or stretch,
 * then lets every item push a neighbouring group right and afterwards down. m_items owns the
 * items, while the two edge maps hold plain pointers to them. designSize has to be set before
 * Relayout, which refuses a zero width or height.
 */
#include "ZBLayout.h"

#include <cstdint>

ZBLayout::~ZBLayout()
{
    RemoveAll();
}

unsigned ZBLayout::EdgeBucket(int edge)
{
    // Park and Miller's minimal standard generator step, as the edge maps hash their keys.
    std::int32_t k = edge;
    // Splitting the key by 127773 keeps both products inside 32 bits. Edge 10 gives 168070 and
    // lands in bucket 8.
    std::int32_t h = 16807 * (k % 127773) - 2836 * (k / 127773);
    if (h < 0)
        h += 2147483647;
    return std::uint32_t(h) % kBuckets;
}

ZBLayout::Group& ZBLayout::EdgeMap::GroupOf(int edge)
{
    auto& bucket = buckets[EdgeBucket(edge)];
    for (auto& group : bucket) {
        if (group.edge == edge)
            return group;
    }
    bucket.push_front(Group{edge, {}});
    return bucket.front();
}

bool ZBLayout::AddItem(int id, int mode, int percent, const RECT* design, RECT* target)
{
    if (!design)
        return false;
    auto item = std::make_unique<ZB_LAYOUT_ITEM>();
    item->id = id;
    item->mode = mode;
    item->percent = percent;
    item->design = *design;
    item->current = *design;
    // The target may be null, and nothing is written through it until the first Relayout.
    item->target = target;
    m_byLeft.GroupOf(design->left).items.push_back(item.get());
    m_byTop.GroupOf(design->top).items.push_back(item.get());
    m_items.push_back(std::move(item));
    return true;
}

void ZBLayout::Place(ZB_LAYOUT_ITEM* item, const RECT& rc)
{
    item->current = rc;
    if (item->target)
        *item->target = rc;
}

bool ZBLayout::Relayout(const SIZE* size)
{
    if (!size || designSize.cx == 0 || designSize.cy == 0)
        return false;
    const int dx = size->cx - designSize.cx;
    const int dy = size->cy - designSize.cy;
    bool met = false;
    m_byLeft.ForEachGroup([&](Group& group) {
        for (ZB_LAYOUT_ITEM* item : group.items) {
            met = true;
            // Starting from the design rectangle keeps repeated resizes from adding up.
            RECT rc = item->design;
            if (dx != 0 || dy != 0) {
                // Integer division cuts towards zero: 50 percent of 25 extra pixels moves the item
                // by 12.
                const int nx = item->percent * dx / 100;
                const int ny = item->percent * dy / 100;
                switch (item->mode) {
                case ZB_LAYOUT_OFFSETX: rc.Offset(nx, 0); break;
                case ZB_LAYOUT_OFFSETY: rc.Offset(0, ny); break;
                case ZB_LAYOUT_STRETCHX: rc.right += nx; break;
                case ZB_LAYOUT_STRETCHY: rc.bottom += ny; break;
                default: break;
                }
            }
            Place(item, rc);
        }
        return true;
    });
    // At the design size every item is back in its design place, so nothing is left to push.
    if (dx == 0 && dy == 0)
        return met;
    m_byLeft.ForEachGroup([&](Group& group) {
        for (ZB_LAYOUT_ITEM* item : group.items)
            ShiftRight(item);
        return true;
    });
    m_byTop.ForEachGroup([&](Group& group) {
        for (ZB_LAYOUT_ITEM* item : group.items)
            ShiftDown(item);
        return true;
    });
    return met;
}

void ZBLayout::ShiftRight(ZB_LAYOUT_ITEM* item)
{
    // This is how far the right edge has moved, counting pushes the item received earlier in the
    // same pass.
    const int s = item->current.right - item->design.right;
    if (s == 0)
        return;
    m_byLeft.ForEachGroup([&](Group& group) {
        if (group.edge <= item->design.left)
            return true;
        for (ZB_LAYOUT_ITEM* member : group.items) {
            if (member->design.top < item->design.bottom && member->design.bottom > item->design.top) {
                RECT rc = member->current;
                rc.Offset(s, 0);
                Place(member, rc);
            }
        }
        // Only one group is pushed, even when none of its members shares rows with the item.
        return false;
    });
}

void ZBLayout::ShiftDown(ZB_LAYOUT_ITEM* item)
{
    const int s = item->current.bottom - item->design.bottom;
    if (s == 0)
        return;
    m_byTop.ForEachGroup([&](Group& group) {
        if (group.edge <= item->design.top)
            return true;
        for (ZB_LAYOUT_ITEM* member : group.items) {
            if (member->design.left < item->design.right && member->design.right > item->design.left) {
                RECT rc = member->current;
                rc.Offset(0, s);
                Place(member, rc);
            }
        }
        return false;
    });
}

void ZBLayout::RemoveAll()
{
    // The maps go first, as their pointers are dead once m_items is cleared.
    m_byLeft.Clear();
    m_byTop.Clear();
    m_items.clear();
}
