/*
 * Lists two transition clips from the program's folder as tiles with a picture and a title. Create
 * sets up the column and tile sizes and then fills the list; each clip becomes a heap item that
 * its row owns and frees through EFFECT_ITEM::Free. LayoutRows places the tiles in two fixed
 * columns, and the base list's painting and hit tests work from the rectangles it leaves. A double
 * click hands the clip's path to the player callback, and a drag collects the paths of the
 * selected rows.
 */
#include "ListCtrlSpecialEffect.h"

#include <QCoreApplication>
#include <QDir>
#include <QPainter>

#include "SkinString.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"

CListCtrlSpecialEffect::CListCtrlSpecialEffect(ZBSkinLoader* loader) : m_loader(loader) {}

CListCtrlSpecialEffect::~CListCtrlSpecialEffect() { DeleteAllItems(); }

bool CListCtrlSpecialEffect::Create(QWidget* parent) {
    if (!CPJListCtrl::Create(parent, RECT{}, IDC_EFFECT_LIST, false, true, PJLISTCTRL_VIEW_ICON)) return false;
    InsertColumn(0, QStringLiteral("rahmen"), 200, 140);
    SetHeaderHeight(22);
    SetGridLines(false, m_hGrid, m_gridBelow);
    SetTileMetrics(110, 100, 10, 10);
    m_clrSelect = 0xD9F5FF;
    if (m_loader) m_loader->GetColor(QStringLiteral("list_back"), &m_clrBack);
    m_clrBorder = 0xE9A100;
    SetMultiSelect(false);
    // Filling comes after InsertColumn, because AppendItemRecord takes no row while the list has
    // no column.
    FillEffects();
    return true;
}

bool CListCtrlSpecialEffect::FillEffects() {
    if (m_filled) return true;
    m_filled = true;
    SetUpdateLock(true);
    const QDir folder(QCoreApplication::applicationDirPath());
    const struct { int id; const char* file; const char* title; const char* image; } clips[] = {
        {1, "msk.mp4", "str_msk", "img_list_msk"}, {2, "drdc.mp4", "str_drdc", "img_list_drdc"}};
    for (const auto& c : clips) {
        auto* item = new EFFECT_ITEM;
        item->id = c.id;
        item->path = folder.filePath(QLatin1String(c.file));
        item->title = GetSkinString(QLatin1String(c.title));
        if (m_loader) m_loader->GetImage(QLatin1String(c.image), &item->image);
        AddEffectItem(item);
    }
    SetUpdateLock(false);
    RecalcLayout();
    return true;
}

int CListCtrlSpecialEffect::AddEffectItem(EFFECT_ITEM* item) {
    if (!item) return -1;
    PJLISTCTRL_DATA_ITEM row;
    row.data = item;
    row.freeData = &EFFECT_ITEM::Free;
    row.cells[0].text = item->title;
    // On success this is the new row count, not an index: the first item gives 1.
    return AppendItemRecord(row);
}

EFFECT_ITEM* CListCtrlSpecialEffect::FindEffectByPath(const QString& path) const {
    for (int i = GetItemCount() - 1; i >= 0; --i)
        if (EFFECT_ITEM* item = Item(i); item && item->path.compare(path, Qt::CaseInsensitive) == 0) return item;
    return nullptr;
}

int CListCtrlSpecialEffect::OnItemDblClk(Qt::KeyboardModifiers, int x, int y) {
    int row = -1, column = -1;
    const int hit = HitTest(0, &row, &column, x, y);
    // In the icon view a click beside the tiles comes back as row -2.
    if (hit != 0 || row < 0 || column < 0) return 0;
    if (EFFECT_ITEM* item = Item(row); item && !item->path.isEmpty() && m_play) m_play(item->path);
    return 0;
}

void CListCtrlSpecialEffect::GetDragFileList(QStringList* paths, int* totalChars) {
    for (int row : GetSelectedRows())
        if (EFFECT_ITEM* item = Item(row)) {
            // The character total counts each path with one more character.
            paths->append(item->path);
            *totalChars += int(item->path.size()) + 1;
        }
}

// Two tiles a row, 110 pixels apart, 4 pixels below the top.
void CListCtrlSpecialEffect::LayoutRows() {
    // Sets m_inner from the present viewport size; the places below are measured from it. The
    // column count it also works out is not used here.
    RecalcIconGrid();
    m_firstOnScreen = m_lastOnScreen = -1;
    int y = m_inner.top - GetScrollPos(Qt::Vertical) + 4;
    int c = 0;
    for (int i = 0; i < int(m_rows.size()); ++i) {
        PJLISTCTRL_DATA_ITEM& row = m_rows[size_t(i)];
        row.onScreen = 0;
        // A row without data gets no place and takes up no cell of the grid.
        if (!row.data) continue;
        // With the sizes from Create and no scrolling, the columns start at x = 1 + 10 = 11 and 11
        // + 120 = 131.
        const int left = m_inner.left - GetScrollPos(Qt::Horizontal) + m_vGap + c * (m_hGap + m_tileWidth);
        row.rect = RECT{left, y, left + m_tileWidth, y + m_tileHeight};
        c = (c + 1) % 2;
        if (c == 0) y += 110;
        // The test reads row.rect, so the rectangle has to be set first.
        row.onScreen = IsItemOnScreen(i);
        if (row.onScreen) {
            if (m_firstOnScreen < 0) m_firstOnScreen = i;
            m_lastOnScreen = i;
        }
    }
    m_layoutDirty = false;
}

bool CListCtrlSpecialEffect::DrawIconBackground(QPainter* dc) { return DrawOpenTopBackground(dc); }

bool CListCtrlSpecialEffect::DrawIconFrame(QPainter* dc, int row) {
    if (!Item(row)) return false;
    return DrawTileFrame(dc, row);
}

bool CListCtrlSpecialEffect::DrawIconItem(QPainter* dc, int row) {
    DrawIconFrame(dc, row);
    const EFFECT_ITEM* item = Item(row);
    if (!item) return false;
    const RECT& rc = m_rows[size_t(row)].rect;
    if (item->image && item->image->picture) {
        const QRect s = item->image->source.ToQRect();
        const int w = m_tileWidth - 8;
        // The width is fixed at 110 - 8 = 102 and the height follows the source's shape up to 100
        // - 36 = 64. A 204 x 100 source gets 50, a square one is held at 64. With the 4-pixel top
        // margin the picture ends above the text band, which starts 28 pixels from the tile's
        // bottom.
        const int h = s.width() > 0 ? std::min(m_tileHeight - 36, w * s.height() / s.width()) : m_tileHeight - 36;
        if (!item->image->picture->Draw(*dc, rc.left + 4, rc.top + 4, w, h, s.x(), s.y(), s.width(), s.height()))
            return false;
    }
    dc->setFont(m_font);
    DrawTextFormat(dc, item->title, TileTextRect(rc, false, dc->fontMetrics().height()),
                   PJ_DT_CENTER_ELLIPSIS, 0xFFFFFF);
    return true;
}
