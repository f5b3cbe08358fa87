#pragma once
// CListCtrlCombineVideo: the checkable report list of the merge dialog, one row per video with its
// name, size, duration and resolution. A check box in the header ticks or clears every row.
#include <memory>
#include <vector>

#include "PJListCtrl.h"
#include "ZBSkinRecords.h"

class ZBSkinLoader;

struct COMBINE_VIDEO_ITEM {
    QString name;
    QString path;
    int checked = 0;
    QString sizeText;
    QString durationText;
    QString resolutionText;
    qint64 size = 0;
    int duration = 0;  // ms
    int width = 0;
    int height = 0;
    RECT checkRect{};
};

// The record of a file: its name, size, and the duration and size of its video.
void FillCombineVideoItem(COMBINE_VIDEO_ITEM* item, const QString& path);

class CListCtrlCombineVideo : public CPJListCtrl {
public:
    static constexpr unsigned kListId = 1504;
    static constexpr COLORREF kCheckedFill = 0xE9A100;

    CListCtrlCombineVideo();
    ~CListCtrlCombineVideo() override;

    bool Create(QWidget* parent, ZBSkinLoader* loader);
    // The new row, or -1.
    int AddVideo(const QString& path, bool checked);
    void GetCheckedItems(std::vector<int>& out) const;
    COMBINE_VIDEO_ITEM* Item(int row) const { return static_cast<COMBINE_VIDEO_ITEM*>(GetItemData(row)); }
    void SetChecked(int row, bool checked);
    void SetAllChecked(bool checked);
    int CheckedCount() const { return m_checkedCount; }
    // Removes a row, keeping the checked count.
    void RemoveRow(int row);

protected:
    bool DrawRowBackground(QPainter* dc, int row, const RECT& rc) override;
    bool DrawCell(QPainter* dc, int row, int column, const RECT& rc, const QString& text, void* rowData) override;
    bool DrawHeaderCell(QPainter* dc, int column, const RECT& rc, PJLISTCTRL_DATA_COL* col) override;
    void OnLButtonDownItem(Qt::KeyboardModifiers flags, int x, int y) override;
    void SortByColumn(int) override {}
    void mousePressEvent(QMouseEvent* e) override;

private:
    void DrawCheckBox(QPainter* dc, const RECT& cell, bool checked, RECT* placed);

    std::shared_ptr<_ZB_IMAGEEX> m_checkImage;
    std::shared_ptr<_ZB_IMAGEEX> m_uncheckImage;
    int m_checkedCount = 0;
    RECT m_headerBox{};
};
