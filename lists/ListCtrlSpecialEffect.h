#pragma once
// CListCtrlSpecialEffect: the transition tab of the timeline editor: the mosaic and the fade clips
// that lie beside the program, two tiles a row. A double click previews a clip; dragging one onto
// the timeline makes a transition there.
#include <functional>
#include <memory>

#include "PJListCtrl.h"

class ZBSkinLoader;
struct _ZB_IMAGEEX;

struct EFFECT_ITEM {
    int id = 0;  // 1 mosaic, 2 fade
    QString path;
    QString title;
    std::shared_ptr<_ZB_IMAGEEX> image;

    static void Free(void* p) { delete static_cast<EFFECT_ITEM*>(p); }
};

class CListCtrlSpecialEffect : public CPJListCtrl {
public:
    enum : unsigned { IDC_EFFECT_LIST = 10004 };

    explicit CListCtrlSpecialEffect(ZBSkinLoader* loader);
    ~CListCtrlSpecialEffect() override;

    bool Create(QWidget* parent);
    // Lists the two clips; only the first call on a list does anything.
    bool FillEffects();
    // Takes the item; -1 for none.
    int AddEffectItem(EFFECT_ITEM* item);
    // The last row whose clip path equals `path` without regard to case.
    EFFECT_ITEM* FindEffectByPath(const QString& path) const;
    // The editor's preview player.
    void SetPreviewPlayer(std::function<void(const QString& path)> play) { m_play = std::move(play); }

    int OnItemDblClk(Qt::KeyboardModifiers flags, int x, int y) override;
    void GetDragFileList(QStringList* paths, int* totalChars) override;

protected:
    bool DrawIconBackground(QPainter* dc) override;
    bool DrawIconItem(QPainter* dc, int row) override;
    bool DrawIconFrame(QPainter* dc, int row) override;
    void LayoutRows() override;

private:
    EFFECT_ITEM* Item(int row) const { return static_cast<EFFECT_ITEM*>(GetItemData(row)); }

    ZBSkinLoader* m_loader;
    bool m_filled = false;
    std::function<void(const QString&)> m_play;
};
