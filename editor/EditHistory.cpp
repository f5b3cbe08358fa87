/*
 * Keeps edits of the layers as records and replays them backwards or forwards. m_nCursor is the
 * number of records in force: those before it can be undone, those from it on can be redone. While
 * a group is open, new records collect in the innermost one and reach the main list as one step
 * when the groups close. A block taken off its layer is owned by its record until it is put back,
 * so adding and deleting move ownership instead of copying.
 */
#include "EditHistory.h"

#include <set>

#include "LayerTrack.h"
#include "Material.h"

HISTORY_ITEM::HISTORY_ITEM() = default;
HISTORY_ITEM::~HISTORY_ITEM() = default;

CEditHistory::CEditHistory() = default;

CEditHistory::~CEditHistory()
{
    m_groups.clear();
    DropFrom(0);
}

// Removes the records from index on and pulls the cursor back if it stood past the new end: with
// five records and the cursor at 5, DropFrom(3) leaves three and cursor 3. A negative index clears
// the list.
void CEditHistory::DropFrom(int index)
{
    if (index < 0)
        index = 0;
    if (index >= Count())
        return;
    m_records.erase(m_records.begin() + index, m_records.end());
    if (m_nCursor > Count())
        m_nCursor = Count();
}

int CEditHistory::Push(std::unique_ptr<HISTORY_ITEM> item)
{
    // Inside a group the main list and its redo tail stay untouched until the outermost group is
    // pushed.
    if (!m_groups.empty()) {
        m_groups.back()->children.push_back(std::move(item));
        return 1;
    }
    // The redo tail goes first: dropping the oldest record of a full list must never cost an
    // undo step that is still reachable.
    DropFrom(m_nCursor);
    // Each removal shifts the records down by one, so the cursor follows. With a limit of three
    // and A, B, C all in force, pushing D drops A, takes the cursor to 2 and then back to 3.
    while (Count() >= kMaxRecords && Count() > 0) {
        m_records.erase(m_records.begin());
        if (m_nCursor > 0)
            --m_nCursor;
    }
    m_records.push_back(std::move(item));
    ++m_nCursor;
    return 1;
}

// The track goes on owning the block; the record only points to it until an undo takes it off. As
// with the other push methods, 0 means nothing was recorded.
int CEditHistory::PushAdd(CLayerTrack* track, CMaterial* material)
{
    if (!material)
        return 0;
    auto item = std::make_unique<HISTORY_ITEM>();
    item->kind = HISTORY_ADD;
    item->track = track;
    item->material = material;
    return Push(std::move(item));
}

// The block must already be off its layer, since the record becomes its owner.
int CEditHistory::PushDelete(CLayerTrack* track, std::unique_ptr<CMaterial> material)
{
    if (!material)
        return 0;
    auto item = std::make_unique<HISTORY_ITEM>();
    item->kind = HISTORY_DELETE;
    item->track = track;
    item->saved = std::move(material);
    return Push(std::move(item));
}

int CEditHistory::PushSplit(CLayerTrack* track, CMaterial* first, CMaterial* second,
                            std::unique_ptr<CMaterial> before)
{
    if (!first || !second || !before)
        return 0;
    auto item = std::make_unique<HISTORY_ITEM>();
    item->kind = HISTORY_SPLIT;
    item->track = track;
    item->material = first;
    item->secondPart = second;
    item->saved = std::move(before);
    // Call this after the cut: the clone keeps the first part as it is now, for redo, while before
    // keeps the uncut block, for undo.
    item->savedClone = first->Clone();
    return Push(std::move(item));
}

int CEditHistory::PushModify(CLayerTrack* track, CMaterial* material, std::unique_ptr<CMaterial> before)
{
    // Call this after the change as well. A block equal to its earlier state makes no record, so
    // the user gets no undo step without effect.
    if (!material || !before || material->IsEqual(before.get()))
        return 0;
    auto item = std::make_unique<HISTORY_ITEM>();
    item->kind = HISTORY_MODIFY;
    item->track = track;
    item->material = material;
    item->saved = std::move(before);
    item->savedClone = material->Clone();
    if (!item->savedClone)
        return 0;
    return Push(std::move(item));
}

// Groups form a stack, so one may be opened inside another.
void CEditHistory::BeginGroup()
{
    auto group = std::make_unique<HISTORY_ITEM>();
    group->kind = HISTORY_GROUP;
    m_groups.push_back(std::move(group));
}

int CEditHistory::EndGroup()
{
    if (m_groups.empty())
        return 0;
    std::unique_ptr<HISTORY_ITEM> group = std::move(m_groups.back());
    // The group leaves the stack before Push is called; otherwise Push would find it still open
    // and try to add to it.
    m_groups.pop_back();
    if (group->children.empty())
        return 0;
    // A lone child is pushed without its wrapper, and an empty group leaves no step at all. With
    // an outer group still open, Push puts the result into that one.
    if (group->children.size() == 1) {
        std::unique_ptr<HISTORY_ITEM> only = std::move(group->children.front());
        return Push(std::move(only));
    }
    group->track = group->children.front()->track;
    return Push(std::move(group));
}

namespace {

void CollectTracks(const HISTORY_ITEM& item, std::set<CLayerTrack*>* tracks)
{
    if (item.track)
        tracks->insert(item.track);
    for (const auto& child : item.children)
        CollectTracks(*child, tracks);
}

void RefreshTracks(const HISTORY_ITEM& item)
{
    // The set holds a track once however many records name it, so a large group refreshes each
    // track a single time.
    std::set<CLayerTrack*> tracks;
    CollectTracks(item, &tracks);
    for (CLayerTrack* t : tracks)
        t->Refresh();
}

}  // namespace

namespace {

// A block the record names goes off its layer into the record.
void TakeOff(CLayerTrack* track, CMaterial*& live, std::unique_ptr<CMaterial>& kept)
{
    if (!live)
        return;
    // Ownership passes from the track to the record, and clearing live makes a repeated call do
    // nothing.
    kept = track->Detach(live);
    live = nullptr;
}

// The block the record keeps goes back on its layer, selected.
void PutBack(CLayerTrack* track, CMaterial*& live, std::unique_ptr<CMaterial>& kept)
{
    if (!kept)
        return;
    // live takes the pointer Attach returns, so the next TakeOff finds the block.
    live = track->Attach(std::move(kept));
    track->Select(live);
}

void RestoreTo(CLayerTrack* track, CMaterial* live, const std::unique_ptr<CMaterial>& state)
{
    if (!live || !state)
        return;
    // The state is written into the existing block, so pointers to it in other records stay good,
    // and the saved state remains for the next round. Rekey comes after, when the block has its
    // restored values.
    live->Restore(*state);
    track->Rekey(live);
}

}  // namespace

void CEditHistory::UndoItem(HISTORY_ITEM& item)
{
    CLayerTrack* track = item.track;
    switch (item.kind) {
    case HISTORY_ADD: TakeOff(track, item.material, item.saved); break;
    case HISTORY_DELETE: PutBack(track, item.material, item.saved); break;
    case HISTORY_SPLIT:
        RestoreTo(track, item.material, item.saved);
        // The second part goes into savedExtra because saved still holds the uncut block, which a
        // later undo needs again.
        TakeOff(track, item.secondPart, item.savedExtra);
        break;
    case HISTORY_MODIFY: RestoreTo(track, item.material, item.saved); break;
    case HISTORY_GROUP:
        // Backwards, because a later child may build on what an earlier one did, such as changing
        // a block just added.
        for (auto it = item.children.rbegin(); it != item.children.rend(); ++it)
            UndoItem(**it);
        break;
    default: break;
    }
}

// Mirrors UndoItem: add and delete swap their helpers, split and modify use the state after the
// edit from savedClone, and a group runs forwards.
void CEditHistory::RedoItem(HISTORY_ITEM& item)
{
    CLayerTrack* track = item.track;
    switch (item.kind) {
    case HISTORY_ADD: PutBack(track, item.material, item.saved); break;
    case HISTORY_DELETE: TakeOff(track, item.material, item.saved); break;
    case HISTORY_SPLIT:
        RestoreTo(track, item.material, item.savedClone);
        PutBack(track, item.secondPart, item.savedExtra);
        break;
    case HISTORY_MODIFY: RestoreTo(track, item.material, item.savedClone); break;
    case HISTORY_GROUP:
        for (auto& child : item.children)
            RedoItem(*child);
        break;
    default: break;
    }
}

bool CEditHistory::Undo()
{
    if (m_records.empty() || m_nCursor <= 0)
        return false;
    // The cursor is a count, so the last record in force sits one below it: with a cursor of 2,
    // index 1 is undone.
    HISTORY_ITEM& item = *m_records[std::size_t(m_nCursor - 1)];
    UndoItem(item);
    --m_nCursor;
    // Tracks are refreshed once the whole record, children included, has been undone. The record
    // stays in the list for Redo, so the reference is still good.
    RefreshTracks(item);
    return true;
}

bool CEditHistory::Redo()
{
    if (m_records.empty() || m_nCursor >= Count())
        return false;
    // The first undone record sits at the cursor itself; the check above keeps the index inside
    // the list.
    HISTORY_ITEM& item = *m_records[std::size_t(m_nCursor)];
    RedoItem(item);
    ++m_nCursor;
    RefreshTracks(item);
    return true;
}
