#pragma once
// Moves and stretches anchor rectangles when their window changes size, against the size the
// rectangles were designed for. Items are grouped by their design left and top edges; a
// stretched or moved item pushes the first neighbouring group along.
#include <list>
#include <memory>
#include <vector>

#include "ZBSkinRecords.h"

struct ZB_LAYOUT_ITEM {
    int id = 0;
    int mode = ZB_LAYOUT_NONE;
    int percent = 0;
    RECT design;
    RECT current;
    RECT* target = nullptr;  // receives the current rectangle after each change
};

class ZBLayout {
public:
    virtual ~ZBLayout();

    bool AddItem(int id, int mode, int percent, const RECT* design, RECT* target);
    // Recomputes every item for a new window size; true when an item was recomputed.
    bool Relayout(const SIZE* size);
    void ShiftRight(ZB_LAYOUT_ITEM* item);
    void ShiftDown(ZB_LAYOUT_ITEM* item);
    // Drops every item. Owners call it whenever the rectangles the targets point at go away
    // (a skin reset), so that no later resize writes through a stale target.
    void RemoveAll();

    SIZE designSize;

    // The bucket an edge falls in: groups are visited bucket by bucket, and within a bucket
    // the newest edge first. A cascade takes the first group in this order, not the nearest.
    static unsigned EdgeBucket(int edge);
    static constexpr unsigned kBuckets = 17;

private:
    struct Group {
        int edge;
        std::vector<ZB_LAYOUT_ITEM*> items;
    };
    // One edge map: kBuckets lists of groups, newest first.
    struct EdgeMap {
        std::vector<std::list<Group>> buckets = std::vector<std::list<Group>>(kBuckets);
        Group& GroupOf(int edge);
        template <typename F> void ForEachGroup(F f)
        {
            for (auto& bucket : buckets)
                for (auto& group : bucket)
                    if (!f(group))
                        return;
        }
        void Clear() { buckets.assign(kBuckets, {}); }
    };

    void Place(ZB_LAYOUT_ITEM* item, const RECT& rc);

    std::vector<std::unique_ptr<ZB_LAYOUT_ITEM>> m_items;
    EdgeMap m_byLeft;
    EdgeMap m_byTop;
};
