/*
 * Keeps the blocks of one timeline layer in a map that owns them, keyed by start time, and carries
 * out drops, cuts, drags and subtitle edits on them. A block's key must equal its m_nStart, so a
 * changed start has to go through Store, by way of MoveBy or Rekey. Edits clone the block first,
 * change it and then hand the clone to the owner's history. A drag runs BeginDrag, DragTo any
 * number of times, then EndDrag. Blocks keep their address when they move, which lets the history
 * and the selection hold plain pointers.
 */
#include "LayerTrack.h"

#include <algorithm>
#include <vector>

#include "EditHistory.h"
#include "TimelineModel.h"

namespace {

CAVMaterial* AsAV(CMaterial* m)
{
    return m && m->IsAV() ? static_cast<CAVMaterial*>(m) : nullptr;
}

// Lengthens (delta > 0) or shortens the played part of a file at its front, never before the
// file's beginning; what the front cannot take is added at the back as far as the file goes.
void GrowFront(CAVMaterial* av, int delta)
{
    if (av->m_segments.empty() || delta == 0)
        return;
    if (delta < 0) {
        av->TrimFront(-delta);
        return;
    }
    auto first = av->m_segments.begin();
    // A segment maps a start in the file to a length. With one segment 2000 -> 5000, a file of
    // 8000 and delta 3000, take is 2000 and the segment becomes 0 -> 7000; the remaining 1000 fits
    // at the back, giving 0 -> 8000.
    const int take = std::min(delta, first->first);
    const int start = first->first - take;
    const int length = first->second + take;
    // A map key cannot be changed in place, so the entry is replaced; start and length are read
    // before the erase makes the iterator invalid.
    av->m_segments.erase(first);
    av->m_segments[start] = length;
    auto last = std::prev(av->m_segments.end());
    const int room = std::max(0, av->m_nSourceDuration - (last->first + last->second));
    last->second += std::min(delta - take, room);
    av->RecalcDuration();
}

}  // namespace

CLayerTrack::CLayerTrack(int layerType, CTimelineModel* owner) : m_nLayerType(layerType), m_pOwner(owner) {}

CLayerTrack::~CLayerTrack() = default;

bool CLayerTrack::Accepts(int type) const
{
    switch (m_nLayerType) {
    case LAYER_VIDEO: return type == MATERIAL_VIDEO || type == MATERIAL_PICTURE;
    case LAYER_TRANSITION: return type == MATERIAL_MOSAIC || type == MATERIAL_FADE;
    case LAYER_SUBTITLE: return type == MATERIAL_TEXT;
    case LAYER_AUDIO: return type == MATERIAL_AUDIO;
    default: return false;
    }
}

void CLayerTrack::Refresh()
{
    if (m_pOwner)
        m_pOwner->OnTrackChanged(this);
}

void CLayerTrack::Select(CMaterial* m)
{
    if (m_pOwner)
        m_pOwner->ClearSelection();
    m_pSelected = m;
}

CMaterial* CLayerTrack::MaterialAtTime(int ms) const
{
    // upper_bound finds the first block after ms, so the one before it is the only candidate. The
    // end is exclusive: a block from 1000 to 3000 is found at 1000 but not at 3000.
    auto it = m_materials.upper_bound(ms);
    if (it == m_materials.begin())
        return nullptr;
    --it;
    return ms < it->second->End() ? it->second.get() : nullptr;
}

int CLayerTrack::EndTime() const
{
    return m_materials.empty() ? 0 : m_materials.rbegin()->second->End();
}

CMaterial* CLayerTrack::Store(std::unique_ptr<CMaterial> m, int start)
{
    int at = start;
    if (m_materials.count(at)) {
        // A taken key: the block starts a little earlier and keeps its end.
        at = start - 1 < 0 ? 1 : start - 1;
        // Searches down to 0 first, then upwards from start + 1. With 5000 and 4999 taken the
        // block lands on 4998; with start 0 taken it tries 1, 2 and so on.
        while (m_materials.count(at)) {
            if (at < start && at > 0)
                --at;
            else
                at = std::max(at, start) + 1;
        }
        // Positive when the block starts earlier and must grow, negative when it starts later and
        // must shrink: 5000 moved to 4998 adds 2 ms.
        const int shift = start - at;
        if (CAVMaterial* av = AsAV(m.get()))
            GrowFront(av, shift);
        else
            m->m_nDuration += shift;
    }
    // The final key may differ from the start asked for, so callers that need the position must
    // read m_nStart.
    m->m_nStart = at;
    CMaterial* raw = m.get();
    m_materials.emplace(at, std::move(m));
    return raw;
}

// Finds the block by address, not by start, and passes ownership to the caller. It clears the
// selection if it was this block, but neither refreshes nor records anything; null means the block
// is not on this layer.
std::unique_ptr<CMaterial> CLayerTrack::Detach(CMaterial* m)
{
    for (auto it = m_materials.begin(); it != m_materials.end(); ++it) {
        if (it->second.get() != m)
            continue;
        std::unique_ptr<CMaterial> out = std::move(it->second);
        m_materials.erase(it);
        if (m_pSelected == m)
            m_pSelected = nullptr;
        return out;
    }
    return nullptr;
}

CMaterial* CLayerTrack::Attach(std::unique_ptr<CMaterial> m)
{
    if (!m)
        return nullptr;
    // Read before the call, because the order in which arguments are evaluated could empty m
    // first.
    const int start = m->m_nStart;
    return Store(std::move(m), start);
}

// For a block whose m_nStart was changed while it stayed in the map under its old key. It does not
// go through Detach, so the selection survives.
void CLayerTrack::Rekey(CMaterial* m)
{
    auto it = std::find_if(m_materials.begin(), m_materials.end(), [m](const auto& e) { return e.second.get() == m; });
    if (it == m_materials.end() || it->first == m->m_nStart)
        return;
    std::unique_ptr<CMaterial> owned = std::move(it->second);
    m_materials.erase(it);
    const int start = owned->m_nStart;
    Store(std::move(owned), start);
}

void CLayerTrack::TakeBefore(const CMaterial* m)
{
    m_pBefore = m ? m->Clone() : nullptr;
}

bool CLayerTrack::AddVideo(const QString& path, int durationMs, int width, int height)
{
    if (!Accepts(MATERIAL_VIDEO) || durationMs <= 0)
        return false;
    auto m = std::make_unique<CVideoMaterial>(path, durationMs);
    m->m_nWidth = width;
    m->m_nHeight = height;
    return Place(std::move(m)) != 0;
}

bool CLayerTrack::AddAudio(const QString& path, int durationMs)
{
    if (!Accepts(MATERIAL_AUDIO) || durationMs <= 0)
        return false;
    return Place(std::make_unique<CAudioMaterial>(path, durationMs)) != 0;
}

bool CLayerTrack::AddPicture(const QString& path, int width, int height)
{
    if (!Accepts(MATERIAL_PICTURE))
        return false;
    auto m = std::make_unique<CPicMaterial>(path);
    m->m_nWidth = width;
    m->m_nHeight = height;
    return Place(std::move(m)) != 0;
}

bool CLayerTrack::AddText(const SUBTITLE_VALUES& values)
{
    if (!Accepts(MATERIAL_TEXT))
        return false;
    return Place(std::make_unique<CTextMaterial>(values)) != 0;
}

int CLayerTrack::Place(std::unique_ptr<CMaterial> material)
{
    if (!material || !Accepts(material->m_nType) || (material->IsAV() && material->m_nDuration <= 0))
        return 0;
    CEditHistory& history = m_pOwner->History();
    // The drop and the blocks it pushed aside are one step of the history.
    history.BeginGroup();
    CMaterial* placed = material->m_nType == MATERIAL_TEXT ? InsertAt(EndTime(), std::move(material))
                                                           : PlaceAt(m_pOwner->DropTime(), std::move(material));
    history.PushAdd(this, placed);
    return history.EndGroup();
}

// A drop inside a block moves to that block's end; if the new block then reaches into the next
// one, that one and all later blocks shift by the same amount. With blocks at 0 to 4000 and 5000
// to 8000, dropping 2000 ms at 1000 places it at 4000 and moves the second block to 6000.
CMaterial* CLayerTrack::PlaceAt(int ms, std::unique_ptr<CMaterial> m)
{
    int p = std::max(ms, 0);
    if (const CMaterial* inside = MaterialAtTime(p); inside && inside->m_nStart < p)
        p = inside->End();
    const int d = m->m_nDuration;
    auto next = m_materials.lower_bound(p);
    if (next != m_materials.end() && next->first < p + d) {
        const int shift = p + d - next->first;
        // Collected first, since MoveBy takes entries out of the map and would break a running
        // iterator.
        std::vector<CMaterial*> later;
        for (auto it = next; it != m_materials.end(); ++it)
            later.push_back(it->second.get());
        // From the last one back, so that no block lands on a key that is still taken.
        for (auto it = later.rbegin(); it != later.rend(); ++it) {
            std::unique_ptr<CMaterial> before = (*it)->Clone();
            MoveBy(*it, shift, false);
            m_pOwner->History().PushModify(this, *it, std::move(before));
        }
    }
    CMaterial* placed = Store(std::move(m), p);
    Select(placed);
    Refresh();
    return placed;
}

// Replaces a block that starts exactly at ms, which gets its own delete record; other blocks are
// not pushed aside.
CMaterial* CLayerTrack::InsertAt(int ms, std::unique_ptr<CMaterial> m)
{
    if (m_materials.count(ms))
        RemoveAt(ms);
    CMaterial* placed = Store(std::move(m), ms);
    Select(placed);
    Refresh();
    return placed;
}

void CLayerTrack::RemoveAt(int startMs)
{
    auto it = m_materials.find(startMs);
    if (it == m_materials.end())
        return;
    std::unique_ptr<CMaterial> m = Detach(it->second.get());
    Refresh();
    m_pOwner->History().PushDelete(this, std::move(m));
}

bool CLayerTrack::DeleteSelected()
{
    if (!m_pSelected || !m_pOwner->AskDeleteMaterial())
        return false;
    RemoveAt(m_pSelected->m_nStart);
    m_pOwner->ClearSelection();
    return true;
}

// Cuts the range out of the selected block and pulls later blocks left. For a block from 2000 to
// 8000, the range 0 to 9000 deletes it, 1000 to 3000 trims its start, 4000 to 5000 splits it and
// 7000 to 9000 trims its end. When the range began before the block, *from moves to the block's
// start. False means that no case applied or the deletion was declined.
bool CLayerTrack::CutRange(int* from, int to)
{
    CMaterial* m = m_pSelected;
    if (!m || !from)
        return false;
    const int s = m->m_nStart;
    const int e = m->End();
    const int f = *from;
    if (f <= s && to >= e) {
        if (!DeleteSelected())
            return false;
        CloseGap(s, e - s);
        *from = s;
        return true;
    }
    if (f <= s && s <= to && to <= e - kMinLength) {
        TrimStartBy(m, to - s);
        CloseGap(s, to - s);
        *from = s;
        return true;
    }
    if (s < f && to < e) {
        // The second part starts at to, after f, so CloseGap moves it against the first part along
        // with the later blocks.
        SplitRange(m, f, to - f);
        CloseGap(f, to - f);
        return true;
    }
    if (s + kMinLength <= f && f <= e && to >= e) {
        TrimEndBy(m, e - f);
        CloseGap(f, e - f);
        return true;
    }
    return false;
}

void CLayerTrack::SplitRange(CMaterial* m, int at, int length)
{
    TakeBefore(m);
    if (CAVMaterial* av = AsAV(m)) {
        const int oldDuration = av->m_nDuration;
        // Offset of the cut's end within the block. For a block at 2000 lasting 6000, cut at 4000
        // for 1000, it is 3000: the second part keeps the last 3000 ms and goes to 5000, while the
        // first loses 4000 and keeps 2000. The clone must be made before the first part is
        // trimmed.
        const int cutEnd = at + length - av->m_nStart;
        std::unique_ptr<CMaterial> second = av->Clone();
        static_cast<CAVMaterial*>(second.get())->TrimFront(cutEnd);
        av->TrimBack(oldDuration - (at - av->m_nStart));
        CMaterial* placed = InsertAt(at + length, std::move(second));
        m_pOwner->History().PushSplit(this, m, placed, std::move(m_pBefore));
    } else {
        // A block without a played file has nothing to split, so it stays one block and only gets
        // shorter.
        m->m_nDuration -= length;
        Refresh();
        m_pOwner->History().PushModify(this, m, std::move(m_pBefore));
    }
}

void CLayerTrack::TrimStartBy(CMaterial* m, int ms)
{
    TakeBefore(m);
    if (CAVMaterial* av = AsAV(m))
        av->TrimFront(ms);
    else
        m->m_nDuration -= ms;
    // Start and length change by the same amount, so the end stays; the map key is then stale
    // until Rekey.
    m->m_nStart += ms;
    Rekey(m);
    Refresh();
    m_pOwner->History().PushModify(this, m, std::move(m_pBefore));
}

void CLayerTrack::TrimEndBy(CMaterial* m, int ms)
{
    TakeBefore(m);
    if (CAVMaterial* av = AsAV(m))
        av->TrimBack(ms);
    else
        m->m_nDuration -= ms;
    Refresh();
    m_pOwner->History().PushModify(this, m, std::move(m_pBefore));
}

void CLayerTrack::CloseGap(int at, int length)
{
    if (length <= 0)
        return;
    std::vector<CMaterial*> later;
    for (auto it = m_materials.upper_bound(at); it != m_materials.end(); ++it)
        later.push_back(it->second.get());
    // Goes from the front, the reverse of PlaceAt: with blocks at 5000 and 6000 and a gap of 1000,
    // the first frees 5000 before the second needs it. Each move is a separate record unless a
    // group is open.
    for (CMaterial* m : later) {
        std::unique_ptr<CMaterial> before = m->Clone();
        MoveBy(m, -length, false);
        m_pOwner->History().PushModify(this, m, std::move(before));
    }
    Refresh();
}

void CLayerTrack::MoveBy(CMaterial* m, int offset, bool refresh)
{
    const bool selected = m_pSelected == m;
    std::unique_ptr<CMaterial> owned = Detach(m);
    if (!owned)
        return;
    const int start = owned->m_nStart + offset;
    Store(std::move(owned), start);
    // Detach has cleared the selection; m is still valid because Store keeps the same object.
    if (selected)
        m_pSelected = m;
    if (refresh)
        Refresh();
}

void CLayerTrack::ComputeMoveBounds(const CMaterial* m)
{
    // Without a neighbour the block may go down to 0 and, with -1, upwards without limit.
    // BeginDrag sets these once for the whole drag.
    m_nLowerBound = 0;
    m_nUpperBound = -1;
    auto it = std::find_if(m_materials.begin(), m_materials.end(), [m](const auto& e) { return e.second.get() == m; });
    if (it == m_materials.end())
        return;
    if (it != m_materials.begin())
        m_nLowerBound = std::prev(it)->second->End();
    if (std::next(it) != m_materials.end())
        m_nUpperBound = std::next(it)->first;
}

void CLayerTrack::BeginDrag(int mode, int x)
{
    m_nMouseMode = mode;
    m_nLastX = x;
    // One clone for the whole drag, so EndDrag can record its many steps as a single change.
    TakeBefore(m_pSelected);
    if (m_pSelected)
        ComputeMoveBounds(m_pSelected);
}

void CLayerTrack::SetLeftEdge(int x)
{
    CMaterial* m = m_pSelected;
    if (!m)
        return;
    const int s = m->m_nStart;
    const int e = m->End();
    int t = std::max({m_pOwner->Ruler().TimeAtX(x), 0, m_nLowerBound});
    CAVMaterial* av = AsAV(m);
    // The played part cannot start before the file does.
    if (av && !av->m_segments.empty())
        t = std::max(t, s - av->m_segments.begin()->first);
    // Comes last, so the minimum length wins over the other limits.
    t = std::min(t, e - kMinLength);
    if (t == s)
        return;
    // Positive when the edge moves left. Dragging the start of a block from 5000 to 9000 to 4000
    // gives 1000: the block grows to 5000 ms and MoveBy puts it at 4000, so its end stays at 9000.
    const int delta = s - t;
    if (av)
        GrowFront(av, delta);
    else
        m->m_nDuration += delta;
    MoveBy(m, -delta, true);
}

void CLayerTrack::SetRightEdge(int x)
{
    CMaterial* m = m_pSelected;
    if (!m)
        return;
    const int s = m->m_nStart;
    const int e = m->End();
    int t = std::max(m_pOwner->Ruler().TimeAtX(x), 0);
    if (m_nUpperBound != -1)
        t = std::min(t, m_nUpperBound);
    t = std::max(t, s + kMinLength);
    if (t == e)
        return;
    const int delta = t - e;
    if (CAVMaterial* av = AsAV(m)) {
        if (av->m_segments.empty())
            return;
        auto last = std::prev(av->m_segments.end());
        // The last segment cannot run past the file: starting at 2000 in a file of 8000, it is at
        // most 6000 long.
        last->second = std::min(last->second + delta, av->m_nSourceDuration - last->first);
        av->RecalcDuration();
    } else {
        m->m_nDuration += delta;
    }
    Refresh();
}

void CLayerTrack::MoveStep(int x)
{
    CMaterial* m = m_pSelected;
    if (!m)
        return;
    const RulerZoom& zoom = m_pOwner->Ruler().Zoom();
    // Pixels become milliseconds at the current zoom: at 1000 ms per 50 pixels, moving 3 pixels
    // gives 60 ms. The limits below shorten the step so that the block stops flush with its
    // neighbour.
    int d = int(float(x - m_nLastX) * float(zoom.msPerStep) / float(zoom.pixelsPerStep) + 0.5f);
    if (m->m_nStart + d < m_nLowerBound)
        d = m_nLowerBound - m->m_nStart;
    if (m_nUpperBound != -1 && m->End() + d > m_nUpperBound)
        d = m_nUpperBound - m->End();
    MoveBy(m, d, true);
    // The next step is measured from here, not from where the drag began.
    m_nLastX = x;
}

bool CLayerTrack::DragTo(int x)
{
    switch (m_nMouseMode) {
    case TRACK_MOVE: MoveStep(x); return true;
    case TRACK_LEFT_EDGE: SetLeftEdge(x); return true;
    case TRACK_RIGHT_EDGE: SetRightEdge(x); return true;
    default: return false;
    }
}

void CLayerTrack::EndDrag()
{
    const int mode = m_nMouseMode;
    // Reset first, so a second EndDrag without a new BeginDrag records nothing.
    m_nMouseMode = TRACK_IDLE;
    if (mode != TRACK_MOVE && mode != TRACK_LEFT_EDGE && mode != TRACK_RIGHT_EDGE)
        return;
    if (m_pSelected && m_pBefore)
        m_pOwner->History().PushModify(this, m_pSelected, std::move(m_pBefore));
    m_pBefore.reset();
}

bool CLayerTrack::AddSubtitle()
{
    if (m_nLayerType != LAYER_SUBTITLE)
        return false;
    SUBTITLE_VALUES values;
    if (!m_pOwner->RunSubtitleDialog(&values, false))
        return false;
    return AddText(values);
}

bool CLayerTrack::EditSubtitle()
{
    if (!m_pSelected || m_pSelected->m_nType != MATERIAL_TEXT)
        return false;
    auto* text = static_cast<CTextMaterial*>(m_pSelected);
    TakeBefore(text);
    // The dialog works on a copy, so a cancelled edit leaves the block as it was and only the
    // clone is dropped.
    SUBTITLE_VALUES values = text->Values();
    if (!m_pOwner->RunSubtitleDialog(&values, true)) {
        m_pBefore.reset();
        return false;
    }
    text->SetValues(values);
    m_pOwner->History().PushModify(this, text, std::move(m_pBefore));
    Refresh();
    return true;
}
