#pragma once
// CListCtrlMaterial: the timeline editor's media list. Three group rows (video, picture, audio),
// each followed by its files as tiles two per line in arrival order. A worker loads each file's
// thumbnail, duration and picture size; a file can be dragged onto the timeline once they are
// known. CListCtrlMaterialTemplate is the same list under the template tab's control id.
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>

#include "ListCtrlBase.h"
#include "PJCircleThread.h"
#include "PJListCtrl.h"

class QMenu;
class ZBSkinLoader;

enum MATERIAL_KIND : int {
    MATERIAL_KIND_VIDEO = 2,
    MATERIAL_KIND_PICTURE = 3,
    MATERIAL_KIND_AUDIO = 4,
};

struct MATERIAL_ITEM {
    int header = 0;  // 1 for a group row
    int kind = 0;
    QString path;
    QString name;
    int duration = -1;  // ms, -1 until the worker reported it
    int width = 0;
    int height = 0;
    quint64 created = 0;  // arrival order

    static void Free(void* p) { delete static_cast<MATERIAL_ITEM*>(p); }
};

// What the worker hands to the list: the tile's picture and the file's measures.
struct MATERIAL_THUMB {
    LIST_THUMB_INFO info;
    int width = 0;
    int height = 0;
};

class CListCtrlMaterial : public CPJListCtrl {
public:
    static constexpr unsigned kListId = 10003;
    enum : int { ID_OPEN = 12001, ID_DELETE = 12002, ID_LOCATE = 12003 };

    explicit CListCtrlMaterial(QWidget* parent = nullptr);
    ~CListCtrlMaterial() override;

    bool Create(QWidget* parent, ZBSkinLoader* loader = nullptr);
    // The three group rows, once per list; the video group row focused and selected.
    bool AddGroups();
    // Takes the item; the row position, or -1 for a null item.
    int AddMaterialItem(MATERIAL_ITEM* item);
    // A video, picture or audio file as a new row; -1 for other files, small videos and names
    // already listed (case-sensitive).
    int AddFile(const QString& path);
    bool FindMaterialByName(const QString& name) const;
    // The last row whose path equals path ignoring case.
    const MATERIAL_ITEM* FindMaterialByPath(const QString& path) const;
    const MATERIAL_ITEM* GetMaterial(int row) const { return static_cast<const MATERIAL_ITEM*>(GetItemData(row)); }
    // Who plays a double-clicked file (the editor's preview player).
    void SetPreviewHandler(std::function<void(const QString&)> handler) { m_preview = std::move(handler); }
    // Who hears of a file's duration once the worker measured it (drops that waited for it).
    void SetMeasuredHandler(std::function<void(const QString&, int)> handler) { m_measured = std::move(handler); }

    // UI thread: a worker result arrives (the list owns it). 0 when a row took it, else -1.
    virtual int OnThumbnailReady(std::unique_ptr<MATERIAL_THUMB> thumb);
    void OnOpen();
    void OnDelete();
    void OnLocate();

    // Scrolls the row's tile or group row into view by its place in the groups. A hidden list
    // has no size of its own yet: it scrolls when it shows.
    void EnsureVisible(int row) override;

    // The tiles' background colour.
    COLORREF BackColour() const { return m_clrBack; }

protected:
    CListCtrlMaterial(QWidget* parent, unsigned id);

    int OnItemDblClk(Qt::KeyboardModifiers flags, int x, int y) override;
    void OnRButtonUpItem(Qt::KeyboardModifiers flags, int x, int y) override;
    void GetDragFileList(QStringList* paths, int* totalChars) override;
    bool DrawIconBackground(QPainter* dc) override;
    bool DrawIconItem(QPainter* dc, int row) override;
    bool DrawIconFrame(QPainter* dc, int row) override;
    void RecalcIconLayout() override;
    int CompareItems(const PJLISTCTRL_DATA_ITEM* a, const PJLISTCTRL_DATA_ITEM* b, int column,
                     bool ascending) override;
    void LayoutRows() override;
    void showEvent(QShowEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    static void ThumbnailThreadProc(void* user, int);
    void ThumbnailWorker();
    static MATERIAL_THUMB FetchThumbnail(const QString& path);
    const MATERIAL_ITEM* FocusedMaterial();

    const unsigned m_id;
    bool m_groupsAdded = false;
    std::mutex m_listMutex;  // guards m_pendingPaths, m_wakeFlag
    QStringList m_pendingPaths;
    std::condition_variable m_wake;
    bool m_wakeFlag = false;
    std::atomic<bool> m_shown{false};
    const MATERIAL_ITEM* m_revealOnShow = nullptr;  // compared only, never read
    CPJCircleThread m_thumbThread;
    QFont m_groupFont;
    std::function<void(const QString&)> m_preview;
    std::function<void(const QString&, int)> m_measured;
};

class CListCtrlMaterialTemplate : public CListCtrlMaterial {
public:
    static constexpr unsigned kListId = 10005;
    explicit CListCtrlMaterialTemplate(QWidget* parent = nullptr) : CListCtrlMaterial(parent, kListId) {}
};
