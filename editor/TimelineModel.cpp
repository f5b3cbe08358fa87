/*
 * Holds the layer tracks, edit history and selection of a timeline, and answers questions that
 * span the tracks. Drops of unknown duration queue up until OnMaterialDuration places or discards
 * them. Snapshot gives other threads a copy to read, and the virtual hooks have plain defaults for
 * use without a window.
 */
#include "TimelineModel.h"

#include <algorithm>

CTimelineModel::CTimelineModel() : m_ruler(this)
{
    for (int type : {LAYER_VIDEO, LAYER_TRANSITION, LAYER_SUBTITLE, LAYER_AUDIO})
        AddTrack(type);
}

CTimelineModel::~CTimelineModel()
{
    // Records point at blocks on the tracks: they go first.
    m_history.DropFrom(0);
}

CLayerTrack* CTimelineModel::Track(int layerType) const
{
    for (const auto& t : m_tracks)
        if (t->m_nLayerType == layerType)
            return t.get();
    return nullptr;
}

CLayerTrack* CTimelineModel::AddTrack(int layerType)
{
    m_tracks.push_back(std::make_unique<CLayerTrack>(layerType, this));
    return m_tracks.back().get();
}

void CTimelineModel::ClearSelection()
{
    for (const auto& t : m_tracks)
        t->m_pSelected = nullptr;
}

// The first track with a selection wins, in the order the tracks were added.
CMaterial* CTimelineModel::Selection(CLayerTrack** track) const
{
    for (const auto& t : m_tracks) {
        if (t->m_pSelected) {
            if (track)
                *track = t.get();
            return t->m_pSelected;
        }
    }
    if (track)
        *track = nullptr;
    return nullptr;
}

int CTimelineModel::GetDuration() const
{
    int end = 0;
    for (const auto& t : m_tracks)
        end = std::max(end, t->EndTime());
    return end;
}

void CTimelineModel::DeferDrop(int layerType, int materialType, const QString& path, int width, int height,
                               int dropMs)
{
    m_pending.push_back(PendingDrop{layerType, materialType, path, width, height, dropMs});
}

int CTimelineModel::OnMaterialDuration(const QString& path, int durationMs)
{
    int placed = 0;
    std::vector<PendingDrop> waiting;
    // Emptying the queue first lets drops of other files go back in their old order, and keeps the
    // loop off a vector that may grow while it runs.
    waiting.swap(m_pending);
    for (const PendingDrop& d : waiting) {
        if (d.path != path) {
            m_pending.push_back(d);
            continue;
        }
        // A file whose duration cannot be read is not placed at all.
        CLayerTrack* track = Track(d.layerType);
        if (durationMs <= 0 || !track)
            continue;
        // Must precede the add, since the drop time reaches the track through the model and not as
        // an argument.
        SetDropTime(d.dropMs);
        const bool ok = d.materialType == MATERIAL_AUDIO ? track->AddAudio(d.path, durationMs)
                                                         : track->AddVideo(d.path, durationMs, d.width, d.height);
        placed += ok ? 1 : 0;
    }
    return placed;
}

std::shared_ptr<const CTimelineSnapshot> CTimelineModel::Snapshot() const
{
    auto snap = std::make_shared<CTimelineSnapshot>();
    for (const auto& t : m_tracks) {
        CTimelineSnapshot::Layer layer;
        layer.type = t->m_nLayerType;
        // Each block is cloned, so later edits on the tracks do not reach the snapshot.
        for (const auto& [start, m] : t->Materials())
            layer.materials.push_back(m->Clone());
        snap->layers.push_back(std::move(layer));
    }
    return snap;
}

void CTimelineModel::OnTrackChanged(CLayerTrack*) {}

// Without a window to ask, deletion goes ahead.
bool CTimelineModel::AskDeleteMaterial()
{
    return true;
}

// With no dialog to show, the answer is the same as a cancel.
bool CTimelineModel::RunSubtitleDialog(SUBTITLE_VALUES*, bool)
{
    return false;
}

bool CTimelineModel::SeekPreview(int)
{
    return false;
}
