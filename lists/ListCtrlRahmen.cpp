/*
 * Shows the program's frames as icon tiles and applies one as soon as its tile takes the focus.
 * The frames and the apply function come from one process-wide source shared by every list of this
 * class. That source has to be set before the first FillFrames, because that call marks the list
 * as filled even when it finds no source. Create has to run before FillFrames too, since
 * AppendItemRecord refuses rows while there is no column. Row 0 has a null data pointer, and the
 * drawing takes that null as the tile for no frame.
 */
#include "ListCtrlRahmen.h"

#include <QPainter>

#include "RahmenData.h"
#include "SkinString.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"

namespace {

RahmenFrameSource& FrameSource() {
    static RahmenFrameSource source;
    return source;
}

}  // namespace

void CListCtrlRahmen::SetFrameSource(RahmenFrameSource source) { FrameSource() = std::move(source); }

CListCtrlRahmen::CListCtrlRahmen(ZBSkinLoader* loader) : m_loader(loader) {}

// The rows carry no free callbacks: the frames stay with the application.
CListCtrlRahmen::~CListCtrlRahmen() { DeleteAllItems(); }

bool CListCtrlRahmen::Create(QWidget* parent) {
    SetDefaultRowHeight(60);
    if (!CPJListCtrl::Create(parent, RECT{}, IDC_FRAME_LIST, false, false, PJLISTCTRL_VIEW_ICON)) return false;
    InsertColumn(0, QStringLiteral("rahmen"), 200, 140);
    SetHeaderHeight(22);
    SetGridLines(false, m_hGrid, m_gridBelow);
    m_clrSelect = 0xD9F5FF;
    if (m_loader) m_loader->GetColor(QStringLiteral("list_back"), &m_clrBack);
    m_clrBorder = m_clrBack;
    SetMultiSelect(true);
    return true;
}

bool CListCtrlRahmen::FillFrames() {
    if (m_filled) return true;
    m_filled = true;
    SetUpdateLock(true);
    PJLISTCTRL_DATA_ITEM none;
    none.cells[0].text = GetSkinString(QStringLiteral("str_effcient_none"));
    AppendItemRecord(none);
    if (FrameSource().frames)
        for (RAHMEN_DATA* frame : FrameSource().frames()) {
            PJLISTCTRL_DATA_ITEM row;
            row.data = frame;
            row.cells[0].text = frame ? frame->name : QString();
            AppendItemRecord(row);
        }
    SetUpdateLock(false);
    RecalcLayout();
    return true;
}

// Rows are one ahead of frame indexes: row 0 sends -1, row 3 sends 2. The cache is rebuilt first
// because a state change leaves the cached focus row as it was.
void CListCtrlRahmen::OnFocusItemChanged() {
    RebuildSelectionCache();
    const int focused = GetFocusedRow();
    if (focused >= 0 && FrameSource().select) FrameSource().select(focused - 1);
}

bool CListCtrlRahmen::DrawIconFrame(QPainter* dc, int row) { return DrawTileFrame(dc, row); }

bool CListCtrlRahmen::DrawIconItem(QPainter* dc, int row) {
    DrawIconFrame(dc, row);
    const RECT& rc = m_rows[size_t(row)].rect;
    const QRect area(rc.left + 4, rc.top + 4, rc.Width() - 8, rc.Height() - 8);
    const auto* frame = static_cast<const RAHMEN_DATA*>(GetItemData(row));
    if (!frame) {
        // The tile without a frame is a plain white area.
        dc->fillRect(area, Qt::white);
        return true;
    }
    const auto& whole = frame->parts[0];
    if (whole && whole->picture) {
        // The source rectangle is fitted to the tile less 4 pixels on every side.
        const QRect s = whole->source.ToQRect();
        whole->picture->Draw(*dc, area.x(), area.y(), area.width(), area.height(), s.x(), s.y(), s.width(),
                             s.height());
    }
    return true;
}
