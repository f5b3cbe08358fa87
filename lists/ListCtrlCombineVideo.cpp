/*
 * Shows videos as report rows with a check box in column 0 and a master box in the header, and
 * keeps the user's choice of which rows count. Each row carries a COMBINE_VIDEO_ITEM holding its
 * texts, its checked state and the rectangle where its box was drawn last. Painting lays out the
 * columns in DrawHeader, which DrawRows then relies on, and stores the box rectangles that
 * HitTestCheckBox reads for clicks and cursor shapes. m_checkedCount mirrors the checked rows and
 * drives the header box, so a change to a row's state has to adjust it too.
 */
#include "ListCtrlCombineVideo.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include "ListCtrlBase.h"
#include "MediaCacheFolder.h"
#include "SkinString.h"
#include "ThumbNailCache.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"

namespace {

constexpr COLORREF kBack = 0x222222;
constexpr COLORREF kLine = 0x727272;  // cell lines and the header's box lines
// Light on the dark band, as the dialog's own labels.
constexpr COLORREF kCaption = 0xFFFFFF;

// Handed to SetItemData with the item, because deleting through the bare void pointer would not
// run the destructors of its strings.
void FreeCombineItem(void* data) { delete static_cast<COMBINE_VIDEO_ITEM*>(data); }

}  // namespace

// Leaves the checked state alone, so it works in either order with setting that. A null item is
// ignored.
void FillCombineVideoItem(COMBINE_VIDEO_ITEM* item, const QString& path)
{
    if (!item)
        return;
    const QFileInfo info(path);
    item->path = path;
    item->name = info.fileName();
    item->size = info.size();
    item->sizeText = FormatFileSize(item->size);
    GetThumbNailCache().GetVideoInfo(path, &item->duration, &item->width, &item->height);
    // Integer division drops the remainder: a duration of 61999 is formatted as 61.
    item->durationText = FormatDuration(item->duration / 1000);
    item->resolutionText = QStringLiteral("%1*%2").arg(item->width).arg(item->height);
}

CListCtrlCombineVideo::CListCtrlCombineVideo()
{
    SetHeaderHeight(22);
    SetDefaultRowHeight(40);
    SetGridLines(true, true, true);
}

// Deletes from the last row backwards, so no remaining row has to change its index. m_checkedCount
// is not kept up here, as the object is going away.
CListCtrlCombineVideo::~CListCtrlCombineVideo()
{
    while (GetItemCount() > 0)
        DeleteItem(GetItemCount() - 1, false);
}

bool CListCtrlCombineVideo::Create(QWidget* parent, ZBSkinLoader* loader)
{
    if (!CPJListCtrl::Create(parent, RECT{}, kListId, false, false, PJLISTCTRL_VIEW_REPORT))
        return false;
    // Set after the base's Create, which gives every list its light colours.
    m_clrBack = m_clrHeader = kBack;
    m_clrBorder = 0x727272;
    if (!loader || !loader->GetImage(QStringLiteral("img_check"), &m_checkImage) ||
        !loader->GetImage(QStringLiteral("img_uncheck"), &m_uncheckImage))
        return false;
    // The column numbers are a contract: AddVideo writes its texts to columns 1 to 4, and the
    // drawing code treats column 0 as the check box column. Its caption is empty, so its fit width
    // comes from the row boxes alone.
    InsertColumn(0, QString(), 50, 50);
    InsertColumn(1, GetSkinString(QStringLiteral("str_videoname")), 300, 200);
    InsertColumn(2, GetSkinString(QStringLiteral("str_size")), 100, 100);
    InsertColumn(3, GetSkinString(QStringLiteral("str_videotime")), 100, 80);
    InsertColumn(4, GetSkinString(QStringLiteral("str_resolution")), 100, 80);
    m_clrSelect = kCheckedFill;
    return true;
}

// Returns the new row, or -1 when none could be inserted. In that case the unique_ptr still owns
// the item and frees it, and the count has not been touched.
int CListCtrlCombineVideo::AddVideo(const QString& path, bool checked)
{
    auto item = std::make_unique<COMBINE_VIDEO_ITEM>();
    item->checked = checked ? 1 : 0;
    FillCombineVideoItem(item.get(), path);
    const int row = InsertItem(-1, QString(), GetDefaultRowHeight());
    if (row < 0)
        return -1;
    SetItemText(row, 1, item->name);
    SetItemText(row, 2, item->sizeText);
    SetItemText(row, 3, item->durationText);
    SetItemText(row, 4, item->resolutionText);
    if (checked)
        ++m_checkedCount;
    // Ownership leaves the unique_ptr only here, once the row exists. Until then the row has no
    // item, which is why the users of Item test for null.
    SetItemData(row, item.release(), &FreeCombineItem);
    return row;
}

// Appends row numbers in ascending order and does not clear out first, so a caller that reuses a
// vector must empty it.
void CListCtrlCombineVideo::GetCheckedItems(std::vector<int>& out) const
{
    for (int row = 0; row < GetItemCount(); ++row)
        if (const COMBINE_VIDEO_ITEM* item = Item(row); item && item->checked)
            out.push_back(row);
}

// An unchanged state returns early; without that, checking a checked row would count it twice.
void CListCtrlCombineVideo::SetChecked(int row, bool checked)
{
    COMBINE_VIDEO_ITEM* item = Item(row);
    if (!item || bool(item->checked) == checked)
        return;
    item->checked = checked ? 1 : 0;
    m_checkedCount += checked ? 1 : -1;
    Repaint();
}

// Goes through SetChecked row by row, so rows already in the wanted state leave the count as it
// is.
void CListCtrlCombineVideo::SetAllChecked(bool checked)
{
    for (int row = 0; row < GetItemCount(); ++row)
        SetChecked(row, checked);
}

void CListCtrlCombineVideo::RemoveRow(int row)
{
    // The item has to be read before DeleteItem, since afterwards the index no longer stands for
    // this row.
    if (const COMBINE_VIDEO_ITEM* item = Item(row); item && item->checked)
        --m_checkedCount;
    DeleteItem(row, false);
}

// Returns the row whose box is hit, -1 for the header's box and -2 for neither. The rectangles are
// those of the last paint, and their right and bottom edges lie outside.
int CListCtrlCombineVideo::HitTestCheckBox(int x, int y)
{
    const auto inside = [x, y](const RECT& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; };
    if (inside(m_headerBox))
        return -1;
    if (m_layoutDirty)
        LayoutRows();
    if (m_firstOnScreen < 0)
        return -2;
    for (int row = m_firstOnScreen; row <= m_lastOnScreen; ++row) {
        const COMBINE_VIDEO_ITEM* item = Item(row);
        // The boxes share one column and start at the same x, so a point beside this one cannot
        // hit a later one and the search ends.
        if (!item || x < item->checkRect.left || x >= item->checkRect.right)
            break;
        if (inside(item->checkRect))
            return row;
    }
    return -2;
}

QString CListCtrlCombineVideo::GetToolTipText(int row, int column, QPoint pt)
{
    if (column == 0) {
        const COMBINE_VIDEO_ITEM* item = Item(row);
        return item ? item->path : QString();
    }
    return CPJListCtrl::GetToolTipText(row, column, pt);
}

void CListCtrlCombineVideo::OnLButtonUpItem(Qt::KeyboardModifiers flags, int x, int y)
{
    // Copied before the base handler runs, so the comparison below does not depend on what that
    // does with m_pressPt.
    const QPoint press = m_pressPt;
    CPJListCtrl::OnLButtonUpItem(flags, x, y);
    // A check changes only on a click: released where it was pressed.
    if (QPoint(x, y) != press)
        return;
    const int hit = HitTestCheckBox(x, y);
    if (hit == -2)
        return;
    // With any row checked the header click clears all, otherwise it checks all. With 3 of 5 rows
    // checked, the first click leaves 0 and the second gives 5.
    if (hit == -1) {
        SetAllChecked(m_checkedCount == 0);
    } else if (const COMBINE_VIDEO_ITEM* item = Item(hit)) {
        SetChecked(hit, !item->checked);
    }
    Repaint();
}

void CListCtrlCombineVideo::OnMouseMoveItem(Qt::MouseButtons buttons, int x, int y)
{
    CPJListCtrl::OnMouseMoveItem(buttons, x, y);
    // The divider follows the mouse while it moves, not only at the release.
    if (m_mouseMode == PJLISTCTRL_MOUSE_RESIZE)
        ResizeColumnTo(m_clickCol, x);
    Qt::CursorShape shape = Qt::ArrowCursor;
    if (m_mouseMode == PJLISTCTRL_MOUSE_RESIZE) {
        shape = Qt::SplitHCursor;
    } else if (m_mouseMode == PJLISTCTRL_MOUSE_NONE) {
        // The column divider is tested before the boxes, so it wins where both could match. During
        // other mouse modes the arrow stays.
        int row, column;
        if (HitTest(0, &row, &column, x, y) == 1)
            shape = Qt::SplitHCursor;
        else if (HitTestCheckBox(x, y) != -2)
            shape = Qt::PointingHandCursor;
    }
    viewport()->setCursor(shape);
}

bool CListCtrlCombineVideo::DrawBackground(QPainter* dc)
{
    dc->fillRect(QRect(0, 0, ClientWidth(), ClientHeight()), platform::ColorRefToQColor(kBack));
    return true;
}

// Besides painting, this sets each visible column's right edge and onScreen flag, which DrawRows
// and DrawRow use, so it must run before them. Unscrolled widths of 50 and 300 give columns from 1
// to 51 and from 52 to 352, one pixel apart for the line.
bool CListCtrlCombineVideo::DrawHeader(QPainter* dc)
{
    const int w = ClientWidth();
    const int h = m_headerHeight;
    int x = 1 - GetScrollPos(Qt::Horizontal);
    int s = 3;
    bool first = true;
    for (int i = 0; i < int(m_cols.size()); ++i) {
        PJLISTCTRL_DATA_COL& col = m_cols[i];
        if (!col.visible)
            continue;
        // Starts the fit width afresh for this paint; the header and row cells then report what
        // they need through UpdateColumnFitWidth.
        col.fitWidth = 0;
        const int right = x + std::max(col.width, 2);
        col.right = right;
        col.onScreen = 0;
        // A partly visible column still counts as on screen. In a client width of 400, a column
        // from 353 to 453 is drawn, but its right edge line is skipped by the next test.
        if (h > 0 && right > 0 && x < w - 1) {
            if (!DrawHeaderCell(dc, i, RECT{x, 1, right, h + 1}, &col))
                return false;
            col.onScreen = 1;
        }
        if (right > 0 && right < w - 1) {
            dc->setPen(platform::ColorRefToQColor(kLine));
            dc->drawLine(right, 1, right, h - 1);
            if (first)
                dc->drawLine(3, 1, 3, h - 1);
            dc->drawLine(s, 0, right, 0);
            dc->drawLine(s, h - 1, right, h - 1);
            s = right;
        }
        first = false;
        x = right + 1;
    }
    return true;
}

bool CListCtrlCombineVideo::DrawHeaderCell(QPainter* dc, int column, const RECT& rc, PJLISTCTRL_DATA_COL* col)
{
    dc->setFont(m_font);
    int start = rc.left;
    if (column == 0) {
        // One checked row is enough for the checked picture, which matches the click that then
        // clears all.
        const std::shared_ptr<_ZB_IMAGEEX>& image = m_checkedCount != 0 ? m_checkImage : m_uncheckImage;
        if (image && image->picture) {
            const QRect source = platform::RectToQRect(image->source);
            // Centred in the cell: a 16-pixel picture between 1 and 23 starts at y 4. The row
            // boxes use the same 14-pixel indent, so they line up below this one.
            const int x = rc.left + 14, y = (rc.top + rc.bottom - source.height()) / 2;
            m_headerBox = RECT{x, y, x + source.width(), y + source.height()};
            dc->drawImage(platform::RectToQRect(m_headerBox), image->picture->Image(), source);
            start = m_headerBox.right + 10;
        }
    }
    DrawTextFormat(dc, col->text, RECT{start + 10, rc.top, rc.right - 4, rc.bottom}, col->format | 1, kCaption);
    // The 14 is the caption's 10-pixel left and 4-pixel right inset, so an 80-pixel caption in a
    // column without a box asks for 94.
    if (!col->text.isEmpty())
        UpdateColumnFitWidth(column, start - rc.left + QFontMetrics(m_font).horizontalAdvance(col->text) + 14);
    return true;
}

// Rebuilds m_focusRow and m_selRows from the row states while it paints. The loop therefore goes
// on below the visible area, where rows are still collected but no longer drawn.
bool CListCtrlCombineVideo::DrawRows(QPainter* dc)
{
    const int bottomEdge = ClientHeight();
    const int L = m_headerHeight < 1 ? 1 : m_headerHeight + 1;
    m_focusRow = -1;
    m_selRows.clear();
    bool allDrawn = true;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        const PJLISTCTRL_DATA_ITEM& row = m_rows[i];
        if ((row.state & PJLISTCTRL_STATE_FOCUSED) && m_focusRow < 0)
            m_focusRow = i;
        if (row.state & PJLISTCTRL_STATE_SELECTED)
            m_selRows.push_back(i);
        if (!allDrawn)
            continue;
        const int top = row.rect.top, bottom = row.rect.bottom;
        if (bottom <= L)
            continue;  // scrolled away above the header
        if (!DrawRow(dc, i, top, bottom))
            return false;
        // The row's cell lines: one upright line per column edge and one under the row.
        dc->setPen(platform::ColorRefToQColor(kLine));
        int s = 3;
        for (const PJLISTCTRL_DATA_COL& col : m_cols) {
            if (!col.visible)
                continue;
            dc->drawLine(s, top, s, bottom + 1);
            dc->drawLine(s, bottom + 1, col.right, bottom + 1);
            s = col.right;
        }
        dc->drawLine(s, top, s, bottom + 1);
        // The row that reaches the bottom edge is the last one drawn: at a client height of 300, a
        // row from 263 to 303 is painted and the next is not.
        if (bottom >= bottomEdge)
            allDrawn = false;
    }
    return true;
}

bool CListCtrlCombineVideo::DrawRow(QPainter* dc, int row, int top, int bottom)
{
    COMBINE_VIDEO_ITEM* item = Item(row);
    if (!item)
        return false;
    if (item->checked) {
        // From the first column's left edge to the last column's right edge, inside the lines.
        int left = -1, right = -1;
        for (const PJLISTCTRL_DATA_COL& col : m_cols) {
            if (!col.visible)
                continue;
            if (left < 0)
                left = col.right - col.width;
            right = col.right;
        }
        // A QRect made from two points includes both corners. Left 1, right 655, top 23 and bottom
        // 63 fill x 3 to 653 and y 24 to 61, clear of the cell lines.
        dc->fillRect(QRect(QPoint(left + 2, top + 1), QPoint(right - 2, bottom - 2)),
                     platform::ColorRefToQColor(kCheckedFill));
        // Shrinking both ends by one keeps the middle in place, so the box and text do not jump
        // when a row is checked.
        ++top;
        --bottom;
    }
    for (int c = 0; c < int(m_cols.size()); ++c) {
        const PJLISTCTRL_DATA_COL& col = m_cols[c];
        if (!col.visible || !col.onScreen)
            continue;
        // With vertical grid lines the cell stops at the column edge, where the line is drawn;
        // without them it takes that pixel too.
        const RECT rc{col.right - col.width, top, m_vGrid ? col.right : col.right + 1, bottom};
        if (!DrawCombineCell(dc, row, c, rc, GetItemText(row, c), item))
            return false;
    }
    return true;
}

bool CListCtrlCombineVideo::DrawCombineCell(QPainter* dc, int row, int column, const RECT& rc, const QString& text,
                                            COMBINE_VIDEO_ITEM* item)
{
    int width = 0;
    const bool ok = column == 0 ? DrawCheckCell(dc, row, column, rc, item, &width)
                                : DrawTextCell(dc, row, column, rc, text, &width);
    // Only drawn cells report a width, so a column's fit width reflects the rows in view at this
    // paint, not the whole list.
    if (width > 0)
        UpdateColumnFitWidth(column, width);
    return ok;
}

bool CListCtrlCombineVideo::DrawCheckCell(QPainter* dc, int, int, const RECT& rc, COMBINE_VIDEO_ITEM* item,
                                          int* width)
{
    const std::shared_ptr<_ZB_IMAGEEX>& image = item && item->checked ? m_checkImage : m_uncheckImage;
    if (!image || !image->picture) {
        *width = 12;
        return true;
    }
    const QRect source = platform::RectToQRect(image->source);
    const int x = rc.left + 14, y = (rc.top + rc.bottom - source.height()) / 2;
    const RECT box{x, y, x + source.width(), y + source.height()};
    // Stored for HitTestCheckBox, in the same client coordinates as the mouse position. In a row
    // from 23 to 63, a 16-pixel box spans y 35 to 51.
    if (item)
        item->checkRect = box;
    dc->drawImage(platform::RectToQRect(box), image->picture->Image(), source);
    *width = source.width() + 26;
    return true;
}

// The reported width adds the 10-pixel left and 2-pixel right insets to the full text, so a
// 100-pixel text asks for 112 even when it is drawn shortened.
bool CListCtrlCombineVideo::DrawTextCell(QPainter* dc, int, int, const RECT& rc, const QString& text, int* width)
{
    dc->setFont(m_font);
    DrawTextFormat(dc, text, RECT{rc.left + 10, rc.top, rc.right - 2, rc.bottom}, PJ_DT_CENTER_ELLIPSIS, 0xFFFFFF);
    *width = QFontMetrics(m_font).horizontalAdvance(text) + 12;
    return true;
}
