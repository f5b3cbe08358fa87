#pragma once
// The undo and redo list of the timeline editor. A record names the live material on its
// layer and owns the copies and the removed materials it needs to go back and forth. Undo
// and redo find a material on its layer by identity, never by a start key that another
// block may have taken meanwhile.
#include <memory>
#include <vector>

class CLayerTrack;
class CMaterial;

enum HistoryKind {
    HISTORY_ADD = 1,
    HISTORY_DELETE = 2,
    HISTORY_SPLIT = 4,
    HISTORY_MODIFY = 8,
    HISTORY_GROUP = 16,  // several records undone and redone as one step (a drop that pushed blocks)
};

struct HISTORY_ITEM {
    int kind = 0;
    CLayerTrack* track = nullptr;
    CMaterial* material = nullptr;    // on the layer, not owned
    CMaterial* secondPart = nullptr;  // split: the second part while it is on the layer
    std::unique_ptr<CMaterial> saved;
    std::unique_ptr<CMaterial> savedClone;
    std::unique_ptr<CMaterial> savedExtra;
    std::vector<std::unique_ptr<HISTORY_ITEM>> children;  // HISTORY_GROUP, in the order done

    HISTORY_ITEM();
    ~HISTORY_ITEM();
};

class CEditHistory {
public:
    static constexpr int kMaxRecords = 1000;

    CEditHistory();
    ~CEditHistory();
    CEditHistory(const CEditHistory&) = delete;
    CEditHistory& operator=(const CEditHistory&) = delete;

    // Each returns 1 when a record was added, 0 otherwise.
    int PushAdd(CLayerTrack* track, CMaterial* material);
    int PushDelete(CLayerTrack* track, std::unique_ptr<CMaterial> material);
    int PushSplit(CLayerTrack* track, CMaterial* first, CMaterial* second, std::unique_ptr<CMaterial> before);
    int PushModify(CLayerTrack* track, CMaterial* material, std::unique_ptr<CMaterial> before);

    // Pushes between BeginGroup and EndGroup make one record; groups nest. EndGroup returns the
    // push's result (0 when nothing was recorded).
    void BeginGroup();
    int EndGroup();

    bool Undo();
    bool Redo();
    void DropFrom(int index);

    int Count() const { return int(m_records.size()); }
    int Cursor() const { return m_nCursor; }

private:
    int Push(std::unique_ptr<HISTORY_ITEM> item);
    static void UndoItem(HISTORY_ITEM& item);
    static void RedoItem(HISTORY_ITEM& item);

    std::vector<std::unique_ptr<HISTORY_ITEM>> m_records;  // oldest first
    int m_nCursor = 0;
    std::vector<std::unique_ptr<HISTORY_ITEM>> m_groups;  // open groups, innermost last
};
