#include "ListCtrlCombineVideo.h"

#include <QFileInfo>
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
// Light on the dark band, as the dialog's own labels.
constexpr COLORREF kCaption = 0xFFFFFF;

void FreeCombineItem(void* data) { delete static_cast<COMBINE_VIDEO_ITEM*>(data); }

}  // namespace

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
    item->durationText = FormatDuration(item->duration / 1000);
    item->resolutionText = QStringLiteral("%1*%2").arg(item->width).arg(item->height);
}

CListCtrlCombineVideo::CListCtrlCombineVideo()
{
    SetHeaderHeight(22);
    SetDefaultRowHeight(40);
    SetGridLines(true, true, true);
}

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
    InsertColumn(0, QString(), 50, 50);
    InsertColumn(1, GetSkinString(QStringLiteral("str_videoname")), 300, 200);
    InsertColumn(2, GetSkinString(QStringLiteral("str_size")), 100, 100);
    InsertColumn(3, GetSkinString(QStringLiteral("str_videotime")), 100, 80);
    InsertColumn(4, GetSkinString(QStringLiteral("str_resolution")), 100, 80);
    m_clrSelect = kCheckedFill;
    return true;
}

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
    SetItemData(row, item.release(), &FreeCombineItem);
    return row;
}

void CListCtrlCombineVideo::GetCheckedItems(std::vector<int>& out) const
{
    for (int row = 0; row < GetItemCount(); ++row)
        if (const COMBINE_VIDEO_ITEM* item = Item(row); item && item->checked)
            out.push_back(row);
}

void CListCtrlCombineVideo::SetChecked(int row, bool checked)
{
    COMBINE_VIDEO_ITEM* item = Item(row);
    if (!item || bool(item->checked) == checked)
        return;
    item->checked = checked ? 1 : 0;
    m_checkedCount += checked ? 1 : -1;
    update();
}

void CListCtrlCombineVideo::SetAllChecked(bool checked)
{
    for (int row = 0; row < GetItemCount(); ++row)
        SetChecked(row, checked);
}

void CListCtrlCombineVideo::RemoveRow(int row)
{
    if (const COMBINE_VIDEO_ITEM* item = Item(row); item && item->checked)
        --m_checkedCount;
    DeleteItem(row, false);
}

void CListCtrlCombineVideo::DrawCheckBox(QPainter* dc, const RECT& cell, bool checked, RECT* placed)
{
    const std::shared_ptr<_ZB_IMAGEEX>& image = checked ? m_checkImage : m_uncheckImage;
    const QRect cellRect = platform::RectToQRect(cell);
    if (!image || !image->picture) {
        *placed = RECT{};
        return;
    }
    const QRect source = platform::RectToQRect(image->source);
    QRect box(QPoint(), source.size());
    box.moveCenter(cellRect.center());
    dc->drawImage(box, image->picture->Image(), source);
    *placed = platform::QRectToRect<RECT>(box);
}

bool CListCtrlCombineVideo::DrawRowBackground(QPainter* dc, int row, const RECT& rc)
{
    const COMBINE_VIDEO_ITEM* item = Item(row);
    dc->fillRect(platform::RectToQRect(rc), platform::ColorRefToQColor(item && item->checked ? kCheckedFill : kBack));
    return true;
}

bool CListCtrlCombineVideo::DrawCell(QPainter* dc, int row, int column, const RECT& rc, const QString& text, void*)
{
    if (column == 0) {
        if (COMBINE_VIDEO_ITEM* item = Item(row))
            DrawCheckBox(dc, rc, item->checked, &item->checkRect);
        return true;
    }
    DrawTextFormat(dc, text, rc, PJ_DT_CAPTION, 0xFFFFFF);
    return true;
}

bool CListCtrlCombineVideo::DrawHeaderCell(QPainter* dc, int column, const RECT& rc, PJLISTCTRL_DATA_COL* col)
{
    dc->fillRect(platform::RectToQRect(rc), platform::ColorRefToQColor(kBack));
    if (column == 0) {
        DrawCheckBox(dc, rc, GetItemCount() > 0 && m_checkedCount == GetItemCount(), &m_headerBox);
        return true;
    }
    DrawTextFormat(dc, col->text, rc, PJ_DT_CAPTION, kCaption);
    return true;
}

void CListCtrlCombineVideo::OnLButtonDownItem(Qt::KeyboardModifiers, int x, int y)
{
    int row = -1, column = -1;
    HitTestReport(&row, &column, x, y);
    if (row >= 0 && column == 0)
        if (const COMBINE_VIDEO_ITEM* item = Item(row))
            SetChecked(row, !item->checked);
}

void CListCtrlCombineVideo::mousePressEvent(QMouseEvent* e)
{
    const QPoint p = e->position().toPoint();
    if (e->button() == Qt::LeftButton && platform::RectToQRect(m_headerBox).contains(p)) {
        SetAllChecked(m_checkedCount != GetItemCount());
        return;
    }
    CPJListCtrl::mousePressEvent(e);
}
