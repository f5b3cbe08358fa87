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

    // -1 for the header's box, a row for that row's box (right and bottom edges outside), else -2.
    int HitTestCheckBox(int x, int y);

protected:
    QString GetToolTipText(int row, int column, QPoint pt) override;
    void OnLButtonUpItem(Qt::KeyboardModifiers flags, int x, int y) override;
    void OnMouseMoveItem(Qt::MouseButtons buttons, int x, int y) override;
    void SortByColumn(int) override {}
    bool DrawHeader(QPainter* dc) override;
    bool DrawRows(QPainter* dc) override;
    bool DrawRow(QPainter* dc, int row, int top, int bottom) override;
    bool DrawHeaderCell(QPainter* dc, int column, const RECT& rc, PJLISTCTRL_DATA_COL* col) override;
    bool DrawBackground(QPainter* dc) override;
    virtual bool DrawCombineCell(QPainter* dc, int row, int column, const RECT& rc, const QString& text,
                                 COMBINE_VIDEO_ITEM* item);
    // Both give the width the cell's content needs (0: none), for a divider's double click.
    virtual bool DrawCheckCell(QPainter* dc, int row, int column, const RECT& rc, COMBINE_VIDEO_ITEM* item,
                               int* width);
    virtual bool DrawTextCell(QPainter* dc, int row, int column, const RECT& rc, const QString& text, int* width);

private:
    std::shared_ptr<_ZB_IMAGEEX> m_checkImage;
    std::shared_ptr<_ZB_IMAGEEX> m_uncheckImage;
    int m_checkedCount = 0;
    RECT m_headerBox{};
};
