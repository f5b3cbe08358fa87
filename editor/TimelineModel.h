#pragma once
// The timeline of the editor without its window: the layer tracks, the edit history, the time
// ruler and the selection across tracks. The layer window derives from it and answers the
// hooks (repaint, questions, dialogs, scrolling, preview).
#include <QString>

#include <memory>
#include <vector>

#include "EditHistory.h"
#include "LayerTrack.h"
#include "RulerBar.h"

// A copy of the timeline taken on the UI thread: what the compositor reads on another thread.
struct CTimelineSnapshot {
    struct Layer {
        int type = 0;
        std::vector<std::unique_ptr<CMaterial>> materials;  // in start order
    };
    std::vector<Layer> layers;
};

class CTimelineModel {
public:
    // The four layers the editor starts with: video, transition, subtitle, audio.
    CTimelineModel();
    virtual ~CTimelineModel();
    CTimelineModel(const CTimelineModel&) = delete;
    CTimelineModel& operator=(const CTimelineModel&) = delete;

    const std::vector<std::unique_ptr<CLayerTrack>>& Tracks() const { return m_tracks; }
    // The first layer of that type, or null.
    CLayerTrack* Track(int layerType) const;
    CLayerTrack* AddTrack(int layerType);
    CEditHistory& History() { return m_history; }
    CRulerBar& Ruler() { return m_ruler; }
    const CRulerBar& Ruler() const { return m_ruler; }

    void ClearSelection();
    // The selected block and its layer, or null.
    CMaterial* Selection(CLayerTrack** track = nullptr) const;
    // End of the latest block over all layers (0 for an empty timeline).
    int GetDuration() const;

    // Time of the drop being placed (set by the drop handler before the add).
    void SetDropTime(int ms) { m_nDropTime = ms; }
    int DropTime() const { return m_nDropTime; }
    // A video or audio drop whose duration is not known yet waits here; OnMaterialDuration
    // places every waiting drop of that file at its own drop time.
    void DeferDrop(int layerType, int materialType, const QString& path, int width, int height, int dropMs);
    int OnMaterialDuration(const QString& path, int durationMs);
    int PendingDrops() const { return int(m_pending.size()); }

    std::shared_ptr<const CTimelineSnapshot> Snapshot() const;

    // Hooks of the window. The refresh of a row after a change: repaint, scroll range, and the
    // preview told that the timeline changed.
    virtual void OnTrackChanged(CLayerTrack* track);
    // The delete question (yes: true).
    virtual bool AskDeleteMaterial();
    // The subtitle dialog, filled from and written to values; true on OK.
    virtual bool RunSubtitleDialog(SUBTITLE_VALUES* values, bool editing);
    // Horizontal scroll position and range in whole seconds.
    virtual int ScrollSeconds() const { return m_nScrollSeconds; }
    virtual int ScrollMaxSeconds() const { return m_nScrollMax; }
    virtual void SetScrollSeconds(int s) { m_nScrollSeconds = s; }
    // The rows' area in layer-window pixels (the ruler's band and lines cover it).
    virtual RECT TrackArea() const { return m_rcTrackArea; }
    virtual void RepaintRuler() {}
    // Seeks a preview that shows the timeline; false when the preview shows something else.
    virtual bool SeekPreview(int ms);

protected:
    int m_nScrollSeconds = 0;
    int m_nScrollMax = 0;
    RECT m_rcTrackArea;

private:
    struct PendingDrop {
        int layerType;
        int materialType;
        QString path;
        int width;
        int height;
        int dropMs;
    };

    std::vector<std::unique_ptr<CLayerTrack>> m_tracks;
    CEditHistory m_history;
    CRulerBar m_ruler;
    int m_nDropTime = 0;
    std::vector<PendingDrop> m_pending;
};
