#pragma once
// One row of the timeline editor: a layer type and its materials keyed by start time. Every
// edit of the timeline is an operation of a track; each is recorded in the owner's edit history
// and ends with the owner's refresh of the row.
#include <QString>

#include <map>
#include <memory>

#include "Material.h"
#include "ZBSkinRecords.h"

class CTimelineModel;

enum LayerType {
    LAYER_VIDEO = 0,
    LAYER_SILENCE = 1,
    LAYER_TRANSITION = 2,
    LAYER_SUBTITLE = 3,
    LAYER_AUDIO = 4,
};

enum TrackMouseMode {
    TRACK_IDLE = 0,
    TRACK_SUBTITLE_BUTTON = 2,
    TRACK_MOVE = 4,
    TRACK_LEFT_EDGE = 5,
    TRACK_RIGHT_EDGE = 6,
};

class CLayerTrack {
public:
    static constexpr int kMinLength = 100;  // ms a block keeps through cuts and edge drags

    CLayerTrack(int layerType, CTimelineModel* owner);
    ~CLayerTrack();
    CLayerTrack(const CLayerTrack&) = delete;
    CLayerTrack& operator=(const CLayerTrack&) = delete;

    // Whether the layer takes materials of that kind.
    bool Accepts(int materialType) const;

    // Adding by kind; false when the layer does not take the kind or nothing was placed. A
    // video or audio file whose duration is not known yet (<= 0) is not placed: the owner's
    // DeferDrop keeps such a drop until the duration arrives.
    bool AddVideo(const QString& path, int durationMs, int width, int height);
    bool AddAudio(const QString& path, int durationMs);
    bool AddPicture(const QString& path, int width, int height);
    bool AddText(const SUBTITLE_VALUES& values);
    // Text to the end of the layer, anything else to the owner's drop time with later blocks
    // pushed right; the add and the pushes are one history step. The push's result.
    int Place(std::unique_ptr<CMaterial> material);
    // Place's two ways; only Place makes the add and its pushes one history step.
    CMaterial* PlaceAt(int ms, std::unique_ptr<CMaterial> material);
    CMaterial* InsertAt(int ms, std::unique_ptr<CMaterial> material);
    void RemoveAt(int startMs);
    // Asks the owner; true when the selection was removed.
    bool DeleteSelected();
    // Cuts [*from, to] out of the selected block and closes the gap; *from becomes the time
    // the play cursor stands at afterwards. False when the range does not fit.
    bool CutRange(int* from, int to);
    void SplitRange(CMaterial* m, int at, int length);
    void TrimStartBy(CMaterial* m, int ms);
    void TrimEndBy(CMaterial* m, int ms);
    void CloseGap(int at, int length);
    void MoveBy(CMaterial* m, int offset, bool refresh);

    // Drags (x in layer-window pixels): BeginDrag takes the clone and the bounds, each step moves
    // the selected block, EndDrag records the whole drag as one change.
    void ComputeMoveBounds(const CMaterial* m);
    void BeginDrag(int mode, int x);
    void SetLeftEdge(int x);
    void SetRightEdge(int x);
    void MoveStep(int x);
    // The step of the drag under way (move or either edge); false when none is.
    bool DragTo(int x);
    void EndDrag();

    // The subtitle dialog through the owner.
    bool AddSubtitle();
    bool EditSubtitle();

    // Selection of this layer (the owner keeps at most one in the whole timeline).
    CMaterial* Selected() const { return m_pSelected; }
    void Select(CMaterial* m);
    const std::map<int, std::unique_ptr<CMaterial>>& Materials() const { return m_materials; }
    // The block whose time range holds ms (start <= ms < end), or null.
    CMaterial* MaterialAtTime(int ms) const;
    // End of the last block (0 when empty).
    int EndTime() const;

    // For the history: take a block off the layer by identity, put one back under its start,
    // and key a block again after its start changed in place.
    std::unique_ptr<CMaterial> Detach(CMaterial* m);
    CMaterial* Attach(std::unique_ptr<CMaterial> m);
    void Rekey(CMaterial* m);
    // The owner's refresh of this row.
    void Refresh();

    int m_nLayerType;
    CTimelineModel* m_pOwner;
    RECT m_rcHeaderButton;
    int m_bHeaderHover = 0;
    int m_nMouseMode = TRACK_IDLE;
    CMaterial* m_pSelected = nullptr;
    std::unique_ptr<CMaterial> m_pBefore;
    int m_nLowerBound = 0;
    int m_nUpperBound = -1;
    int m_nLastX = 0;

private:
    // Stores m under start with the collision rule for a taken key.
    CMaterial* Store(std::unique_ptr<CMaterial> m, int start);
    void TakeBefore(const CMaterial* m);

    std::map<int, std::unique_ptr<CMaterial>> m_materials;
};
