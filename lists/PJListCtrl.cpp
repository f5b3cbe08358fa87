/*
 * Keeps a scrolling list of rows and shows it as a report with header and columns or as a grid of
 * tiles. Changes go through RecalcLayout, which sets the scroll ranges and marks the layout dirty;
 * LayoutRows then gives the rows their rectangles in viewport coordinates, at the next paint or
 * hit test. The state bits in the rows decide focus and selection, while m_focusRow and m_selRows
 * are caches refilled by painting or RebuildSelectionCache. A mouse press picks a pending mode, a
 * move starts it, and the release finishes a click, band or resize. Subclasses replace the virtual
 * drawing, layout, compare and drop steps.
 */
#include "PJListCtrl.h"

#include <QApplication>
#include <QClipboard>
#include <QCollator>
#include <QDrag>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScrollBar>
#include <QToolTip>
#include <QUrl>

#include <algorithm>

#include "FontCache.h"
#include "SkinString.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

const char* const kMultiFilerMimeType = "application/x-korvanmorla-multifiler";

int CompareTextNoCase(const QString& a, const QString& b)
{
    // One collator per thread is set up on first use and then reused, since sorting calls this for
    // every comparison.
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    const int r = collator.compare(a, b);
    // Reduced to -1, 0 or 1, so callers can negate the result for descending order.
    return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

namespace {

QColor C(COLORREF c) { return platform::ColorRefToQColor(c); }

void FillRoundRect(QPainter* dc, const RECT& rc, COLORREF pen, COLORREF fill)
{
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->setPen(C(pen));
    dc->setBrush(C(fill));
    // The one-pixel outline reaches one pixel beyond the size given to Qt, hence the -1: for left
    // 10 and right 110 the pixels 10 to 109 are painted.
    dc->drawRoundedRect(QRect(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1), 2.5, 2.5);
    dc->restore();
}

}  // namespace

// Releases cell data first, then the row's own. The cells are cleared and the pointer set to null,
// so a second call finds nothing to free. Data without a callback belongs to someone else and is
// left alone.
void PJLISTCTRL_DATA_ITEM::FreeData()
{
    for (auto& [id, cell] : cells)
        if (cell.freeData && cell.data) cell.freeData(cell.data);
    cells.clear();
    if (freeData && data) {
        freeData(data);
        data = nullptr;
    }
}

CPJListCtrl::CPJListCtrl(QWidget* parent) : WindowMessageTarget(parent)
{
    setFrameShape(QFrame::NoFrame);
    setFocusPolicy(Qt::StrongFocus);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
    // Qt then no longer clears the viewport before a paint, so the background drawing has to cover
    // all of it.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    if (QFont* f = GetCachedFont(CFontDesc(GetSkinString(QStringLiteral("font_default")), -12, 400, 0, 0, 0, 0, 0,
                                           0, 134)))
        m_font = *f;
    // Qt emits actionTriggered before it takes over the new slider position, so the handler can
    // still replace that position with one that suits the rows.
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        OnScrollStart();
        OnVScrollList(action);
    });
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this, [this](int action) {
        OnScrollStart();
        // Whole 50-px steps sideways, whatever the bar would do.
        QScrollBar* bar = horizontalScrollBar();
        // value() is still the position before the action. Near the ends the step shrinks: from 30
        // a step back goes to 0.
        const int pos = bar->value();
        if (action == QAbstractSlider::SliderSingleStepSub || action == QAbstractSlider::SliderPageStepSub)
            bar->setSliderPosition(pos - std::min(pos, 50));
        else if (action == QAbstractSlider::SliderSingleStepAdd || action == QAbstractSlider::SliderPageStepAdd)
            bar->setSliderPosition(pos + std::min(bar->maximum() - pos, 50));
    });
    // The row rectangles contain the scroll position, so any change of it calls for a new layout
    // as well as a paint.
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { Repaint(); });
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { Repaint(); });
}

CPJListCtrl::~CPJListCtrl()
{
    for (auto& row : m_rows) row.FreeData();
    m_rows.clear();
}

bool CPJListCtrl::Create(QWidget* parent, const RECT& rect, unsigned id, bool dropTarget, bool allowDrag,
                         int viewMode)
{
    if (parent && parentWidget() != parent) setParent(parent);
    setGeometry(rect.ToQRect());
    platform::SetControlId(this, id);
    m_allowDrag = allowDrag;
    SetViewMode(viewMode);
    m_dropTarget = dropTarget;
    setAcceptDrops(dropTarget);
    viewport()->setAcceptDrops(dropTarget);
    SetScrollRange(Qt::Horizontal, 0, 0);
    SetScrollRange(Qt::Vertical, 0, 0);
    // These colours are set on every Create, so a subclass that wants others has to assign them
    // after this call.
    m_clrBack = 0xFAF9F6;
    m_clrBorder = 0xC1AB8F;
    m_clrHeader = 0xF5EDE6;
    show();
    return true;
}

// A tile size that was never set becomes 128, and the gaps are then reset to 10 as well. Sizes set
// earlier through SetTileMetrics are kept.
void CPJListCtrl::SetViewMode(int mode)
{
    m_viewMode = mode;
    if (m_tileHeight <= 0) {
        m_tileHeight = 128;
        m_hGap = m_vGap = 10;
    }
    if (m_tileWidth <= 0) {
        m_tileWidth = 128;
        m_hGap = m_vGap = 10;
    }
    RecalcLayout();
    Repaint();
}

// Only records the order. The rows stay where they are until Resort or SortByColumn runs, but
// InsertItemSorted searches by this order at once.
void CPJListCtrl::SetSortColumn(int column, bool ascending)
{
    m_sortColumn = column;
    m_ascending = ascending;
}

void CPJListCtrl::SetGridLines(bool vertical, bool horizontal, bool belowRows)
{
    m_vGrid = vertical;
    m_hGrid = horizontal;
    m_gridBelow = belowRows;
}

void CPJListCtrl::SetTileMetrics(int width, int height, int hgap, int vgap)
{
    m_tileWidth = width;
    m_tileHeight = height;
    m_hGap = hgap;
    m_vGap = vgap;
    RecalcLayout();
}

// ---- columns ----

int CPJListCtrl::InsertColumn(int index, const QString& text, int width, int minWidth, unsigned format)
{
    if (index < 0 || index > int(m_cols.size())) return -1;
    PJLISTCTRL_DATA_COL col;
    col.text = text;
    col.width = col.initialWidth = width;
    col.minWidth = std::max(minWidth, 0);
    // Cells are stored under this id and not under the column's position, so a column inserted in
    // front of others leaves their texts where they belong.
    col.id = m_colCounter++;
    col.format = format;
    m_cols.insert(m_cols.begin() + index, col);
    RecalcLayout();
    return index;
}

const PJLISTCTRL_DATA_COL* CPJListCtrl::GetColumn(int column) const
{
    return column >= 0 && column < int(m_cols.size()) ? &m_cols[column] : nullptr;
}

int CPJListCtrl::GetColumnFitWidth(int column)
{
    if (column < 0 || column >= int(m_cols.size())) return -1;
    // The fit width is measured while painting; before the first paint the minimum width stands in
    // for it.
    return m_cols[column].fitWidth > 0 ? m_cols[column].fitWidth : m_cols[column].minWidth;
}

void CPJListCtrl::UpdateColumnFitWidth(int column, int width)
{
    if (column >= 0 && column < int(m_cols.size()))
        m_cols[column].fitWidth = std::max(m_cols[column].fitWidth, width);
}

// ---- rows and cells ----

int CPJListCtrl::InsertItem(int index, const QString& text, int height)
{
    // A negative index means the end, one past the end is allowed, and without a column no row can
    // be added.
    if (m_cols.empty() || index > int(m_rows.size())) return -1;
    if (index < 0) index = int(m_rows.size());
    PJLISTCTRL_DATA_ITEM row;
    row.height = height < 1 ? m_defaultRowHeight : height;
    if (m_cols[0].id >= 0) row.cells[m_cols[0].id].text = text;
    m_rows.insert(m_rows.begin() + index, std::move(row));
    RowInserted(index);
    RecalcLayout();
    return index;
}

// Made for adding many rows: it neither sets the scroll ranges nor repaints, so the caller has to
// call RecalcLayout once at the end. The result is the row count after the append, so the first
// row, index 0, gives 1.
int CPJListCtrl::AppendItemRecord(const PJLISTCTRL_DATA_ITEM& row)
{
    if (m_cols.empty()) return -1;
    m_rows.push_back(row);
    m_layoutDirty = true;
    return int(m_rows.size());
}

// The rows already there have to be sorted by the recorded sort column, as the place is found by
// binary search. The list stores a copy of the record, and from then on frees its data through the
// callbacks.
int CPJListCtrl::InsertItemSorted(PJLISTCTRL_DATA_ITEM& row)
{
    if (m_cols.empty()) return -1;
    if (row.height < 0) row.height = m_defaultRowHeight;
    const int pos = FindSortedPosition(row);
    m_rows.insert(m_rows.begin() + pos, row);
    RowInserted(pos);
    RecalcLayout();
    return pos;
}

int CPJListCtrl::MoveItem(int from, int to)
{
    if (from < 0 || from >= int(m_rows.size())) return -1;
    PJLISTCTRL_DATA_ITEM row = std::move(m_rows[from]);
    m_rows.erase(m_rows.begin() + from);
    // The target counts in the list without the moved row: in A B C D, moving 0 to 2 gives B C A
    // D. A target outside that shorter list means the end.
    if (to < 0 || to >= int(m_rows.size())) to = int(m_rows.size());
    m_rows.insert(m_rows.begin() + to, std::move(row));
    MarkDirty();
    RecalcLayout();
    EnsureVisible(to);
    return to;
}

// With resetSelection the cached click, hover and focus rows are dropped first. The state bits of
// the other rows stay as they are in both cases.
bool CPJListCtrl::DeleteItem(int row, bool resetSelection)
{
    if (row < 0 || row >= int(m_rows.size())) return false;
    if (resetSelection) ResetSelectionState();
    m_rows[row].FreeData();
    m_rows.erase(m_rows.begin() + row);
    // The cached focus follows its row: with focus on 5, deleting row 2 leaves it at 4.
    if (m_focusRow == row)
        m_focusRow = -1;
    else if (m_focusRow > row)
        --m_focusRow;
    MarkDirty();
    RecalcLayout();
    return true;
}

void CPJListCtrl::DeleteSelectedItems()
{
    // The cache may predate inserted rows; it must name the rows selected now.
    RebuildSelectionCache();
    // Goes from the last selected row to the first, so the indexes still to come stay valid: with
    // 2 and 5 selected, erasing 5 does not move 2.
    for (auto it = m_selRows.rbegin(); it != m_selRows.rend(); ++it) {
        m_rows[*it].FreeData();
        m_rows.erase(m_rows.begin() + *it);
    }
    ResetSelectionState();
    MarkDirty();
    RecalcLayout();
}

void CPJListCtrl::RowInserted(int index)
{
    // The cached focus names a row by index: it moves with its row, so that a new focus on the
    // inserted row is still seen as a change.
    if (m_focusRow >= index) ++m_focusRow;
    MarkDirty();
}

bool CPJListCtrl::DeleteAllItems()
{
    ResetSelectionState();
    // Freed front to back, then dropped at once: erasing one by one moved every later row.
    for (PJLISTCTRL_DATA_ITEM& row : m_rows) row.FreeData();
    m_rows.clear();
    MarkDirty();
    RecalcLayout();
    return true;
}

// The pointer leads into the row vector, so it must not be kept across inserting, deleting or
// sorting rows.
const PJLISTCTRL_DATA_ITEM* CPJListCtrl::GetItem(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? &m_rows[row] : nullptr;
}

void* CPJListCtrl::GetItemData(int row) const
{
    const PJLISTCTRL_DATA_ITEM* item = GetItem(row);
    return item ? item->data : nullptr;
}

// Former data is not freed here; a caller that replaces owned data has to release it first.
bool CPJListCtrl::SetItemData(int row, void* data, PJFreeCallback freeData)
{
    if (row < 0 || row >= int(m_rows.size())) return false;
    m_rows[row].data = data;
    m_rows[row].freeData = freeData;
    return true;
}

bool CPJListCtrl::SetItemText(int row, int column, const QString& text)
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= int(m_cols.size()) || m_cols[column].id < 0)
        return false;
    PJLISTCTRL_DATA_SUBITEM& cell = m_rows[row].cells[m_cols[column].id];
    // An unchanged text causes no repaint.
    if (cell.text == text) return true;
    cell.text = text;
    Repaint();
    return true;
}

QString CPJListCtrl::GetItemText(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= int(m_cols.size())) return QString();
    const auto it = m_rows[row].cells.find(m_cols[column].id);
    return it == m_rows[row].cells.end() ? QString() : it->second.text;
}

PJLISTCTRL_DATA_SUBITEM CPJListCtrl::GetCell(int row, int column) const
{
    if (row < 0 || row >= int(m_rows.size()) || column < 0 || column >= int(m_cols.size())) return {};
    const auto it = m_rows[row].cells.find(m_cols[column].id);
    return it == m_rows[row].cells.end() ? PJLISTCTRL_DATA_SUBITEM{} : it->second;
}

// The data goes to the cell of the first column, whichever column is passed. Earlier data of that
// cell is freed before it is replaced.
bool CPJListCtrl::SetCellData(int row, int, void* data, PJFreeCallback freeData)
{
    if (row < 0 || row >= int(m_rows.size())) return false;
    if (m_cols.empty() || m_cols[0].id < 0) return false;
    PJLISTCTRL_DATA_SUBITEM& cell = m_rows[row].cells[m_cols[0].id];
    if (cell.freeData && cell.data) cell.freeData(cell.data);
    cell.data = data;
    cell.freeData = freeData;
    return true;
}

// Row -1 asks for the header's height. A row whose own height is zero or less, or a row that does
// not exist, gets the default height.
int CPJListCtrl::GetItemHeight(int row)
{
    if (row >= 0 && row < int(m_rows.size()) && m_rows[row].height > 0) return m_rows[row].height;
    if (row == -1) return m_headerHeight > 0 ? m_headerHeight : 0;
    return m_defaultRowHeight;
}

// ---- selection and state ----

unsigned CPJListCtrl::GetItemState(int row) const
{
    return row >= 0 && row < int(m_rows.size()) ? m_rows[row].state : 0;
}

// While the left button is down the parent's notification is held back and OnLButtonUpItem sends
// it, so the parent hears once, after the click is complete. The virtual hook runs at once in both
// cases.
void CPJListCtrl::ReportFocusChange()
{
    if (m_buttonDown) {
        m_deferredNotify = true;
        OnFocusItemChanged();
    } else {
        NotifySelChange();
        OnFocusItemChanged();
    }
}

// Returns true only when the state really changed; callers collect this to decide on one repaint,
// as nothing is repainted here. The focus bits of other rows are not touched, and m_focusRow keeps
// its old value until the cache is rebuilt or the list painted.
bool CPJListCtrl::SetItemState(int row, unsigned state)
{
    if (row < 0 || row >= int(m_rows.size())) return false;
    if (m_rows[row].state == state) return false;
    m_rows[row].state = state;
    MarkDirty();
    if ((state & PJLISTCTRL_STATE_FOCUSED) && row != m_focusRow) ReportFocusChange();
    return true;
}

bool CPJListCtrl::AddItemState(int row, unsigned bits)
{
    if (row < 0 || row >= int(m_rows.size())) return false;
    return SetItemState(row, m_rows[row].state | bits);
}

// Takes the given bits from all rows but one; -1 spares none. It sends no focus notification.
bool CPJListCtrl::ClearStateExcept(unsigned bits, int exceptRow)
{
    bool changed = false;
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) {
        if (i == exceptRow || !(m_rows[i].state & bits)) continue;
        m_rows[i].state &= ~bits;
        changed = true;
    }
    if (changed) {
        MarkDirty();
        Repaint();
    }
    return changed;
}

void CPJListCtrl::SelectOnly(int row)
{
    if (row < 0 || row >= int(m_rows.size())) return;
    const unsigned both = PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED;
    // Other rows lose their focus first, so a focus hook that rebuilds the cache during the next
    // call finds a single focused row.
    bool changed = ClearStateExcept(both, row);
    // The call stands before the "||" so that it runs even when something has already changed.
    changed = SetItemState(row, both) || changed;
    if (changed) Repaint();
}

void CPJListCtrl::SelectFirstRow()
{
    if (m_rows.empty()) return;
    const unsigned both = PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED;
    bool changed = false;
    if (m_rows[0].state != both) {
        m_rows[0].state = both;
        MarkDirty();
        changed = true;
        if (m_focusRow != 0) ReportFocusChange();
    }
    changed = ClearStateExcept(both, 0) || changed;
    if (changed) Repaint();
}

// Reads focus and selection from the state bits, but only when the cache is marked stale. If no
// row carries the focus bit, the former focus row stays as long as it lies within the list.
void CPJListCtrl::RebuildSelectionCache()
{
    if (!m_selDirty) return;
    int focus = -1;
    m_selRows.clear();
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if (m_rows[i].state & PJLISTCTRL_STATE_FOCUSED) focus = i;
        if (m_rows[i].state & PJLISTCTRL_STATE_SELECTED) m_selRows.push_back(i);
    }
    if (focus >= 0) m_focusRow = focus;
    // A focus that points past the rows (they were deleted) is no focus.
    if (m_focusRow >= int(m_rows.size())) m_focusRow = -1;
    m_selDirty = false;
}

// Clears the cached rows and the press only. The state bits in the rows remain, and a later
// rebuild reads them again.
void CPJListCtrl::ResetSelectionState()
{
    m_firstOnScreen = m_lastOnScreen = -1;
    m_focusRow = -1;
    m_clickRow = m_clickCol = -1;
    m_lastClickRow = m_lastClickCol = -1;
    m_hoverRow = m_hoverCol = -1;
    m_selRows.clear();
    m_buttonDown = false;
}

void CPJListCtrl::NotifySelChange()
{
    if (!parent()) return;
    PJLISTCTRL_NMLISTVIEW record;
    // The record follows the Win32 list view notification. It lives on the stack, so a receiver
    // must not keep its address.
    record.hdr.hwndFrom = this;
    record.hdr.idFrom = platform::ControlId(this);
    record.hdr.code = LVN_ITEMCHANGED;
    platform::SendNotifyRecord(parent(), &record);
}

// ---- sorting ----

int CPJListCtrl::CompareItems(const PJLISTCTRL_DATA_ITEM* a, const PJLISTCTRL_DATA_ITEM* b, int column,
                              bool ascending)
{
    if (column < 0) column = 0;
    if (column >= int(m_cols.size()) || m_cols[column].id < 0) return 0;
    const long id = m_cols[column].id;
    const auto ia = a->cells.find(id);
    const auto ib = b->cells.find(id);
    // A row without a cell in this column compares as if its text were empty.
    const QString ta = ia == a->cells.end() ? QString() : ia->second.text;
    const QString tb = ib == b->cells.end() ? QString() : ib->second.text;
    const int r = CompareTextNoCase(ta, tb);
    return ascending ? r : -r;
}

// A click on the current sort column turns the order round; another column starts ascending.
void CPJListCtrl::SortByColumn(int column)
{
    SortRows(column, column != m_sortColumn ? true : !m_ascending);
}

void CPJListCtrl::Resort() { SortRows(m_sortColumn, m_ascending); }

void CPJListCtrl::SortRows(int column, bool ascending)
{
    // With the lock set, the range calculation and hit tests leave the rows alone while they
    // change places.
    m_updateLock = true;
    // Stable and n log n: rows already in order, or a column of equal texts (every row "mp4"),
    // made the first-row-pivot quicksort this replaced go quadratic, as deep as the list is long.
    std::stable_sort(m_rows.begin(), m_rows.end(), [&](const PJLISTCTRL_DATA_ITEM& a, const PJLISTCTRL_DATA_ITEM& b) {
        // Only "less" counts, as std::stable_sort requires; rows that compare equal keep their
        // former order, in descending sorts too.
        return CompareItems(&a, &b, column, ascending) < 0;
    });
    m_sortColumn = column;
    m_ascending = ascending;
    MarkDirty();
    m_layoutDirty = true;
    m_updateLock = false;
    RecalcLayout();
    // The focused row may now be far away, so it is scrolled back into view. That has to follow
    // RecalcLayout, as it relies on the new ranges.
    for (int i = 0; i < int(m_rows.size()); ++i)
        if (m_rows[i].state & PJLISTCTRL_STATE_FOCUSED) {
            EnsureVisible(i);
            break;
        }
    Repaint();
}

// Binary search for the place of a new row. For e among b, d, f: the middle d is smaller, so lo
// becomes 2; then f is greater, hi falls to 1 and 2 is returned. A row that compares equal to one
// it meets goes in front of that one.
int CPJListCtrl::FindSortedPosition(const PJLISTCTRL_DATA_ITEM& row)
{
    if (m_rows.empty()) return 0;
    int lo = 0, hi = int(m_rows.size()) - 1;
    for (;;) {
        const int mid = (lo + hi) / 2;
        const int r = CompareItems(&row, &m_rows[mid], m_sortColumn, m_ascending);
        if (r == 0) return mid;
        if (r < 0) {
            hi = mid - 1;
            if (hi < lo) return mid;
        } else {
            lo = mid + 1;
            if (hi < lo) return lo;
        }
    }
}

// ---- layout ----

int CPJListCtrl::ClientWidth() const { return viewport()->width(); }
int CPJListCtrl::ClientHeight() const { return viewport()->height(); }

// Range is the length of the whole content and page the visible part: 500 and 200 let the bar run
// from 0 to 300. The full range is also stored, because the scroll methods compare it with the
// page to see whether there is anything to scroll.
void CPJListCtrl::SetScrollRange(Qt::Orientation o, int range, int page)
{
    QScrollBar* bar = o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    (o == Qt::Horizontal ? m_hRange : m_vRange) = range;
    bar->setPageStep(std::max(page, 1));
    bar->setSingleStep(o == Qt::Horizontal ? 50 : std::max(1, m_defaultRowHeight));
    bar->setRange(0, std::max(0, range - page));
}

int CPJListCtrl::GetScrollPos(Qt::Orientation o) const
{
    return (o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar())->value();
}

void CPJListCtrl::SetScrollPos(Qt::Orientation o, int pos)
{
    QScrollBar* bar = o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar();
    // Clamped here, so callers may pass positions below zero or past the end.
    bar->setValue(std::clamp(pos, 0, bar->maximum()));
    m_layoutDirty = true;
}

int CPJListCtrl::GetScrollRange(Qt::Orientation o) const { return o == Qt::Horizontal ? m_hRange : m_vRange; }

int CPJListCtrl::GetScrollPage(Qt::Orientation o) const
{
    return (o == Qt::Horizontal ? horizontalScrollBar() : verticalScrollBar())->pageStep();
}

void CPJListCtrl::RecalcLayout()
{
    m_layoutDirty = true;
    if (m_viewMode == PJLISTCTRL_VIEW_ICON)
        RecalcIconLayout();
    else
        RecalcReportLayout();
}

// Sets the inner rectangle and both ranges for the report view. While the viewport is smaller than
// 10 pixels either way, as before it has a real size, the former values stay.
void CPJListCtrl::RecalcReportLayout()
{
    if (m_updateLock) return;
    RECT inner{1, 1, ClientWidth() - 1, ClientHeight() - 1};
    if (inner.Width() < 10 || inner.Height() < 10) return;
    // The rows begin below the header: a height of 22 puts the inner top at 23.
    if (m_headerHeight > 0) inner.top = 1 + m_headerHeight;
    m_inner = inner;
    SetScrollRange(Qt::Horizontal, GetColumnsWidth(0, int(m_cols.size()) - 1), inner.Width());
    SetScrollRange(Qt::Vertical, GetRowsHeight(0, int(m_rows.size()) - 1), inner.Height());
    m_layoutDirty = true;
}

void CPJListCtrl::RecalcIconGrid()
{
    if (m_tileWidth < 1) return;
    m_inner = RECT{1, 1, ClientWidth() - 1, ClientHeight() - 1};
    const int w = m_inner.Width();
    // At least one column, also for a view narrower than a tile. For an inner width of 400, tiles
    // of 128 and gaps of 10 give 400 / 138 = 2 columns.
    m_iconCols = m_tileWidth < w ? std::max(1, w / (m_tileWidth + m_hGap)) : 1;
    // Rounded up: 5 tiles in 2 columns need 3 lines.
    m_iconRows = (int(m_rows.size()) + m_iconCols - 1) / m_iconCols;
}

void CPJListCtrl::RecalcIconLayout()
{
    if (m_updateLock) return;
    RecalcIconGrid();
    SetScrollRange(Qt::Horizontal, m_iconCols * m_tileWidth + (m_iconCols - 1) * m_hGap, m_inner.Width());
    // There is a gap above, between and below the lines: 3 lines of 128 with gaps of 10 make 384 +
    // 40 = 424.
    SetScrollRange(Qt::Vertical, m_iconRows * m_tileHeight + (m_iconRows + 1) * m_vGap, m_inner.Height());
    // Setting the ranges can show or hide a scroll bar, which changes the viewport's size, so the
    // grid is worked out again.
    RecalcIconGrid();
    m_layoutDirty = true;
}

// Sums from row 0 through lastRow; the first argument is not used. Separators count between rows
// but not after the last: three rows of 20 with grid lines give 60 + 2 * 2 = 64. A lastRow of -1
// gives 0, so callers can pass "the row before the first".
int CPJListCtrl::GetRowsHeight(int, int lastRow)
{
    if (lastRow < 0) return 0;
    const int sep = m_hGrid ? 2 : 1;
    int h = 0;
    for (int i = 0; i <= lastRow; ++i) h += GetItemHeight(i) + (i < lastRow ? sep : 0);
    return h;
}

int CPJListCtrl::GetColumnsWidth(int, int lastColumn) const
{
    int w = 0;
    for (int i = 0; i <= lastColumn && i < int(m_cols.size()); ++i)
        if (m_cols[i].visible) w += std::max(m_cols[i].width, 2);
    return w;
}

// Walks the columns with the same arithmetic as DrawHeader, so right edges and visibility are
// correct for a hit test or scroll that comes before the next paint. One pixel lies between
// neighbours.
void CPJListCtrl::LayoutHeader()
{
    int x = 1 - GetScrollPos(Qt::Horizontal);
    for (auto& col : m_cols) {
        if (!col.visible) continue;
        const int left = x, right = x + std::max(col.width, 2);
        col.right = right;
        col.onScreen = m_headerHeight > 0 && right > 0 && left < ClientWidth() - 1;
        x = right + 1;
    }
}

int CPJListCtrl::IconRowTop(int row) const
{
    const int r = row / std::max(1, m_iconCols);
    return m_vGap + r * (m_tileHeight + m_vGap);
}

// Gives every row its rectangle for the present scroll position and notes the first and last row
// on screen. Painting, hit tests and band selection depend on it, so they call it first when the
// layout is dirty. An override has to keep the same result fields and clear m_layoutDirty.
void CPJListCtrl::LayoutRows()
{
    m_firstOnScreen = m_lastOnScreen = -1;
    const int count = int(m_rows.size());
    if (m_viewMode == PJLISTCTRL_VIEW_ICON) {
        // The viewport may have changed since the last range calculation, so the columns are
        // counted afresh.
        RecalcIconGrid();
        for (int i = 0; i < count; ++i) {
            const int c = i % std::max(1, m_iconCols);
            RECT& rc = m_rows[i].rect;
            rc.left = m_inner.left - GetScrollPos(Qt::Horizontal) + m_vGap + c * (m_tileWidth + m_hGap);
            rc.top = m_inner.top - GetScrollPos(Qt::Vertical) + IconRowTop(i);
            rc.right = rc.left + m_tileWidth;
            rc.bottom = rc.top + m_tileHeight;
            m_rows[i].onScreen = IsItemOnScreen(i);
            if (m_rows[i].onScreen) {
                if (m_firstOnScreen < 0) m_firstOnScreen = i;
                m_lastOnScreen = i;
            }
        }
    } else {
        LayoutHeader();
        const int L = m_headerHeight > 0 ? m_headerHeight + 1 : 1;
        const int bottomEdge = ClientHeight();
        int y = L - GetScrollPos(Qt::Vertical);
        bool stopped = false;
        for (int i = 0; i < count; ++i) {
            PJLISTCTRL_DATA_ITEM& row = m_rows[i];
            row.onScreen = 0;
            row.rect.top = y;
            row.rect.bottom = y + GetItemHeight(i);
            row.rect.left = m_inner.left;
            row.rect.right = m_inner.right;
            // Every row keeps its true place, also below the view: scrolling reads it.
            y = row.rect.bottom + (m_hGrid ? 2 : 1);
            // Once a row has reached the bottom edge, the ones after it get their rectangles but
            // stay off screen.
            if (stopped) continue;
            if (row.rect.bottom < bottomEdge) {
                // Rows that end at or above the header's lower edge have been scrolled away.
                if (row.rect.bottom > L) {
                    row.onScreen = 1;
                    if (m_firstOnScreen < 0) m_firstOnScreen = i;
                    m_lastOnScreen = i;
                }
            } else {
                if (row.rect.top < bottomEdge) {
                    row.onScreen = 1;
                    if (m_firstOnScreen < 0) m_firstOnScreen = i;
                    m_lastOnScreen = i;
                }
                stopped = true;
            }
        }
    }
    m_layoutDirty = false;
}

// A row that is partly visible counts. The test reads the stored rectangle, so that has to be up
// to date.
bool CPJListCtrl::IsItemOnScreen(int row) const
{
    if (row < 0 || row >= int(m_rows.size())) return false;
    const RECT& rc = m_rows[row].rect;
    if (!(rc.bottom > m_inner.top && rc.top < m_inner.bottom)) return false;
    if (m_viewMode == PJLISTCTRL_VIEW_ICON) return rc.right > m_inner.left && rc.left < m_inner.right;
    return true;
}

// ---- hit tests and measures ----

int CPJListCtrl::HitTest(int, int* row, int* column, int x, int y)
{
    // The result goes into row and column. The return value is 1 only on a column's edge in the
    // report header, which is what starts a resize, and 0 otherwise.
    if (m_layoutDirty && !m_updateLock) LayoutRows();
    if (m_viewMode == PJLISTCTRL_VIEW_REPORT) return HitTestReport(row, column, x, y);
    if (m_viewMode == PJLISTCTRL_VIEW_ICON) return HitTestIcon(row, column, x, y);
    return 0;
}

// The row result is -3 outside the view or under the update lock, -2 for a blank part, -1 for the
// header, else the row index. The column is -1 when the point lies right of the last column.
int CPJListCtrl::HitTestReport(int* row, int* column, int x, int y)
{
    *row = -3;
    *column = -1;
    if (m_updateLock) return 0;
    if (x < 0 || y < 0 || x >= ClientWidth() || y >= ClientHeight()) return 0;
    *row = -2;
    if (m_headerHeight > 0 && y >= 2 && y <= m_headerHeight) {
        *row = -1;
        for (int i = 0; i < int(m_cols.size()); ++i) {
            if (!m_cols[i].visible) continue;
            // Three pixels on either side of the right edge belong to the edge. With right = 100,
            // x up to 97 is the column itself and 98 to 103 its edge.
            if (x <= m_cols[i].right - 3) {
                *column = i;
                return 0;
            }
            if (x <= m_cols[i].right + 3) {
                *column = i;
                return 1;
            }
        }
        return 0;
    }
    if (m_firstOnScreen < 0) return 0;
    for (int i = m_firstOnScreen; i <= m_lastOnScreen; ++i) {
        // The bottom is included, so the separator line directly under a row still counts as that
        // row.
        if (m_rows[i].rect.top <= y && y <= m_rows[i].rect.bottom) {
            *row = i;
            for (int c = 0; c < int(m_cols.size()); ++c)
                if (m_cols[c].right >= x) {
                    *column = c;
                    break;
                }
            return 0;
        }
    }
    return 0;
}

// The column is 0 in every case here, so callers have to look at the row: -2 stands for the gaps
// and all else beside the tiles.
int CPJListCtrl::HitTestIcon(int* row, int* column, int x, int y)
{
    *row = -2;
    *column = 0;
    if (m_updateLock) return 0;
    if (x < m_inner.left || x >= m_inner.right || y < m_inner.top || y >= m_inner.bottom) return 0;
    if (m_firstOnScreen < 0) return 0;
    for (int i = m_firstOnScreen; i <= m_lastOnScreen; ++i) {
        const RECT& rc = m_rows[i].rect;
        if (x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom) {
            *row = i;
            return 0;
        }
    }
    return 0;
}

// Returns -1 when no row is on screen. If none starts inside the view, as with one row taller than
// the view, the first row on screen is taken.
int CPJListCtrl::GetFirstFullyVisibleRow()
{
    if (m_layoutDirty) LayoutRows();
    if (m_firstOnScreen < 0) return -1;
    for (int i = m_firstOnScreen; i <= m_lastOnScreen; ++i)
        if (m_rows[i].rect.top >= m_inner.top) return i;
    return m_firstOnScreen;
}

int CPJListCtrl::GetLastFullyVisibleRow()
{
    if (m_layoutDirty) LayoutRows();
    if (m_firstOnScreen < 0) return -1;
    for (int i = m_lastOnScreen; i >= m_firstOnScreen; --i)
        if (m_rows[i].rect.bottom <= m_inner.bottom) return i;
    // With no row ending inside the view, the first visible row is the answer here too.
    return m_firstOnScreen;
}

int CPJListCtrl::GetFirstOnScreenColumn() const
{
    for (int i = 0; i < int(m_cols.size()); ++i)
        if (m_cols[i].visible && m_cols[i].onScreen) return i;
    return -1;
}

int CPJListCtrl::GetLastOnScreenColumn() const
{
    for (int i = int(m_cols.size()) - 1; i >= 0; --i)
        if (m_cols[i].visible && m_cols[i].onScreen) return i;
    return -1;
}

// ---- scrolling ----

void CPJListCtrl::EnsureVisible(int row)
{
    if (row < 0 || row >= int(m_rows.size())) return;
    // All of the content fits, so there is nothing to scroll.
    if (GetScrollPage(Qt::Vertical) >= m_vRange) return;
    const int innerH = m_inner.Height();
    if (m_viewMode == PJLISTCTRL_VIEW_ICON) {
        // Tiles lie on their own grid: the report row heights would miss them.
        const int top = IconRowTop(row);
        const int pos = GetScrollPos(Qt::Vertical);
        if (top - m_vGap < pos)
            SetScrollPos(Qt::Vertical, top - m_vGap);
        else if (top + m_tileHeight + m_vGap > pos + innerH)
            SetScrollPos(Qt::Vertical, top + m_tileHeight + m_vGap - innerH);
    } else {
        if (m_layoutDirty) LayoutRows();
        if (row > m_firstOnScreen) {
            // Rows strictly between the first and last visible ones are in full view. The last one
            // may be cut off, so it is aligned with the lower edge.
            if (row < m_lastOnScreen) return;
            SetScrollPos(Qt::Vertical, GetRowsHeight(0, row) - innerH);
        } else {
            // The height of all rows before it brings this row to the upper edge.
            SetScrollPos(Qt::Vertical, GetRowsHeight(0, row - 1));
        }
    }
    Repaint();
}

void CPJListCtrl::EnsureColumnVisible(int column)
{
    if (column < 0 || column >= int(m_cols.size())) return;
    if (GetScrollPage(Qt::Horizontal) >= m_hRange) return;
    // The visible columns are judged by the present scroll position, which may have changed since
    // the last paint.
    LayoutHeader();
    const int first = GetFirstOnScreenColumn();
    if (column > first) {
        if (column < GetLastOnScreenColumn()) return;
        SetScrollPos(Qt::Horizontal, GetColumnsWidth(0, column) - m_inner.Width());
    } else {
        SetScrollPos(Qt::Horizontal, GetColumnsWidth(0, column - 1));
    }
    Repaint();
}

void CPJListCtrl::EnsureCellVisible(int row, int column)
{
    if (row >= int(m_rows.size())) return;
    EnsureVisible(row);
    EnsureColumnVisible(column);
    RecalcLayout();
    Repaint();
}

void CPJListCtrl::OnVScrollList(int action)
{
    QScrollBar* bar = verticalScrollBar();
    const int count = int(m_rows.size());
    const int innerH = m_inner.Height();
    if (m_viewMode == PJLISTCTRL_VIEW_ICON) {
        // One grid line per step, a page of lines per page.
        const int line = m_tileHeight + m_vGap;
        const int pos = bar->value();
        int to = pos;
        if (action == QAbstractSlider::SliderSingleStepSub) to = pos - line;
        if (action == QAbstractSlider::SliderSingleStepAdd) to = pos + line;
        if (action == QAbstractSlider::SliderPageStepSub) to = pos - std::max(line, innerH - line);
        // A page is the view less one line, so one line of the old page stays visible, and it is
        // at least one line. With lines of 110, a view of 300 moves by 190 and one of 200 by 110.
        if (action == QAbstractSlider::SliderPageStepAdd) to = pos + std::max(line, innerH - line);
        if (to != pos) bar->setSliderPosition(std::clamp(to, 0, bar->maximum()));
        return;
    }
    const int f = GetFirstFullyVisibleRow();
    const int l = GetLastFullyVisibleRow();
    int to = bar->value();
    switch (action) {
    case QAbstractSlider::SliderSingleStepSub:
        // Brings the row before the first full one to the top: for f = 3 the position is the
        // height of rows 0 and 1.
        if (f > 0) to = f == 1 ? 0 : GetRowsHeight(0, f - 2);
        break;
    case QAbstractSlider::SliderSingleStepAdd:
        // Brings the row after the last full one to the lower edge; at the end of the list nothing
        // moves.
        if (l >= 0 && l != count - 1) to = GetRowsHeight(0, l + 1) - innerH;
        break;
    case QAbstractSlider::SliderPageStepSub:
        if (f > 0) {
            // Walks upwards as long as the rows, with a pixel each for the separator, still fit
            // together with the present first row. The row reached becomes the new top.
            int t = f, used = GetItemHeight(f) + 1;
            while (t > 0 && used + GetItemHeight(t - 1) + 1 <= innerH) used += GetItemHeight(--t) + 1;
            to = t == 0 ? 0 : GetRowsHeight(0, t - 1);
        }
        break;
    case QAbstractSlider::SliderPageStepAdd:
        if (l >= 0 && l != count - 1) {
            int b = l, used = GetItemHeight(l) + 1;
            while (b < count - 1 && used + GetItemHeight(b + 1) + 1 <= innerH) used += GetItemHeight(++b) + 1;
            // When not even one more row fits, the list still has to move on by one row.
            if (b == l) b = l + 1;
            to = GetRowsHeight(0, b) - innerH;
        }
        break;
    default:
        // Dragging the slider and jumps to either end keep the position Qt worked out.
        return;
    }
    bar->setSliderPosition(std::clamp(to, 0, bar->maximum()));
}

bool CPJListCtrl::OnMouseWheelList(int delta)
{
    if (GetScrollPage(Qt::Vertical) >= m_vRange) return true;
    const int pos = GetScrollPos(Qt::Vertical);
    // Each wheel event moves 100 pixels, however large the turn; SetScrollPos keeps the result
    // within the range.
    SetScrollPos(Qt::Vertical, delta <= 0 ? pos + 100 : pos - 100);
    Repaint();
    return true;
}

// Also marks the layout as old, so hit tests that come before the paint lay the rows out again.
void CPJListCtrl::Repaint()
{
    m_layoutDirty = true;
    viewport()->update();
}

void CPJListCtrl::RepaintRow(int row)
{
    // Until the next paint lays the rows out again their places are old: all of it repaints.
    if (m_layoutDirty) return Repaint();
    if (row < 0 || row >= int(m_rows.size()) || !m_rows[row].onScreen) return;
    const RECT& rc = m_rows[row].rect;
    viewport()->update(QRect(rc.left, rc.top, rc.Width(), rc.Height()));
}

// ---- painting ----

void CPJListCtrl::paintEvent(QPaintEvent*)
{
    // The layout is done on each paint without asking the dirty flag, so drawing works with fresh
    // rectangles.
    LayoutRows();
    QPainter dc(viewport());
    dc.setFont(m_font);
    if (m_viewMode == PJLISTCTRL_VIEW_ICON)
        DrawIconView(&dc);
    else
        DrawReportView(&dc);
    // The painter is closed before the message goes out, because its handler may do more work on
    // this widget.
    dc.end();
    // Drawing goes through all rows and refills the focus and selection caches on the way.
    m_selDirty = false;
    if (m_postPaint) {
        // Cleared before the send, so a request made by the handler is kept for the next paint.
        m_postPaint = false;
        platform::SendWindowMessage(this, WM_LIST_SELCHANGE, 0, platform::LPARAM_T(platform::ControlId(this)));
    }
}

platform::LRESULT_T CPJListCtrl::OnWindowMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T)
{
    if (message == WM_LIST_SELCHANGE) OnPostPaint();
    return 0;
}

// Rows and tiles are drawn on a layer clipped to the inner rectangle, so they never cover the
// header band or the border.
bool CPJListCtrl::DrawReportView(QPainter* dc)
{
    if (!DrawBackground(dc) || !DrawHeader(dc)) return false;
    dc->save();
    dc->setClipRect(QRect(1, m_headerHeight + 1, ClientWidth() - 2, ClientHeight() - m_headerHeight - 2));
    const bool ok = DrawRows(dc) && DrawBandRect(dc);
    dc->restore();
    return ok;
}

// Together with the outline the rectangle fills the viewport to its last pixel, which the opaque
// paint attribute demands.
bool CPJListCtrl::DrawBackground(QPainter* dc)
{
    const int w = ClientWidth(), h = ClientHeight();
    dc->setPen(C(m_clrBorder));
    dc->setBrush(C(m_clrBack));
    dc->drawRect(0, 0, w - 1, h - 1);
    if (m_headerHeight > 0) {
        dc->fillRect(QRect(0, 0, w, m_headerHeight + 2), C(m_clrHeader));
        dc->setPen(C(m_clrBorder));
        dc->drawLine(0, m_headerHeight + 1, w, m_headerHeight + 1);
    }
    return true;
}

bool CPJListCtrl::DrawHeader(QPainter* dc)
{
    int x = 1 - GetScrollPos(Qt::Horizontal);
    const int w = ClientWidth(), h = ClientHeight();
    for (int i = 0; i < int(m_cols.size()); ++i) {
        PJLISTCTRL_DATA_COL& col = m_cols[i];
        if (!col.visible) continue;
        // The measure starts again with each paint, so it can also shrink; header and cell drawing
        // raise it through UpdateColumnFitWidth.
        col.fitWidth = 0;
        const int left = x, right = x + std::max(col.width, 2);
        // DrawRow takes the cells' places from these fields, so the header has to be drawn before
        // the rows, also when its height is zero.
        col.right = right;
        col.onScreen = 0;
        if (m_headerHeight > 0 && right > 0 && left < w - 1) {
            if (!DrawHeaderCell(dc, i, RECT{left, 1, right, m_headerHeight + 1}, &col)) return false;
            col.onScreen = 1;
        }
        if (right > 0 && right < w - 1) {
            // With vertical grid lines on, the two-tone column line runs to the bottom of the
            // view, otherwise it ends in the header.
            const int bottom = m_vGrid ? h - 1 : m_headerHeight - 1;
            dc->setPen(C(0xEFE6D1));
            dc->drawLine(right - 1, 1, right - 1, bottom - 1);
            dc->setPen(C(0xF8F4EA));
            dc->drawLine(right, 1, right, bottom - 1);
        }
        x = right + 1;
    }
    return true;
}

bool CPJListCtrl::DrawHeaderCell(QPainter* dc, int column, const RECT& rc, PJLISTCTRL_DATA_COL* col)
{
    DrawSortArrow(dc, column, rc);
    DrawTextFormat(dc, col->text, RECT{rc.left + 10, rc.top, rc.right - 4, rc.bottom}, col->format, 0x666666);
    // The 14 extra pixels are the text's insets, 10 on the left and 4 on the right.
    UpdateColumnFitWidth(column, QFontMetrics(m_font).horizontalAdvance(col->text) + 14);
    return true;
}

bool CPJListCtrl::DrawSortArrow(QPainter* dc, int column, const RECT& rc)
{
    if (column != m_sortColumn) return true;
    // The arrow is centred in the header cell's height. For a cell from 1 to 23 with its right
    // edge at 100, m is 9 and the ascending arrow has its tip at (86, 9) and its base at y 14 from
    // x 82 to 90.
    const int R = rc.right, m = (rc.top + rc.bottom - 5) / 2;
    QPolygon poly;
    if (m_ascending)
        poly << QPoint(R - 14, m) << QPoint(R - 18, m + 5) << QPoint(R - 10, m + 5);
    else
        poly << QPoint(R - 14, m + 6) << QPoint(R - 17, m + 2) << QPoint(R - 10, m + 2);
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    dc->setPen(C(0xFFA550));
    dc->setBrush(C(0xFFA550));
    dc->drawPolygon(poly);
    dc->restore();
    return true;
}

bool CPJListCtrl::DrawRows(QPainter* dc)
{
    const int w = ClientWidth(), bottomEdge = ClientHeight();
    const int L = m_headerHeight > 0 ? m_headerHeight + 1 : 1;
    int y = L - GetScrollPos(Qt::Vertical);
    bool allDrawn = true;
    if (m_rows.empty()) {
        // An override that returns true has drawn the empty list itself, and the grid lines below
        // are then left out.
        if (DrawEmptyList(dc)) return true;
    } else {
        m_focusRow = -1;
        m_selRows.clear();
        for (int i = 0; i < int(m_rows.size()); ++i) {
            PJLISTCTRL_DATA_ITEM& row = m_rows[i];
            if ((row.state & PJLISTCTRL_STATE_FOCUSED) && m_focusRow < 0) m_focusRow = i;
            if (row.state & PJLISTCTRL_STATE_SELECTED) m_selRows.push_back(i);
            // Rows below the view are no longer drawn, but the loop goes on so that m_selRows
            // holds the whole selection.
            if (!allDrawn) continue;
            const int top = row.rect.top, bottom = row.rect.bottom;
            if (bottom < bottomEdge) {
                if (bottom > L && !DrawRow(dc, i, top, bottom)) return false;
                if (m_hGrid) {
                    dc->setPen(C(0xEBE5DA));
                    dc->drawLine(3, bottom, w - 3, bottom);
                }
                dc->setPen(Qt::white);
                dc->drawLine(3, bottom + 1, w - 3, bottom + 1);
                y = bottom + (m_hGrid ? 2 : 1);
            } else {
                if (top < bottomEdge && !DrawRow(dc, i, top, bottom)) return false;
                allDrawn = false;
            }
        }
    }
    // Continues the horizontal grid into the blank space at the default row height. This applies
    // only when the last row ended above the lower edge.
    if (allDrawn && m_hGrid && m_gridBelow) {
        for (y += m_defaultRowHeight; y < bottomEdge; y += m_defaultRowHeight + 2) {
            if (y <= L) continue;
            dc->setPen(C(0xEBE5DA));
            dc->drawLine(3, y, w - 3, y);
            dc->setPen(Qt::white);
            dc->drawLine(3, y + 1, w - 3, y + 1);
        }
    }
    return true;
}

bool CPJListCtrl::DrawEmptyList(QPainter*) { return false; }

bool CPJListCtrl::DrawRow(QPainter* dc, int row, int top, int bottom)
{
    if (!DrawRowBackground(dc, row, RECT{m_inner.left, top, m_inner.right, bottom})) return false;
    for (int c = 0; c < int(m_cols.size()); ++c) {
        const PJLISTCTRL_DATA_COL& col = m_cols[c];
        if (!col.visible || !col.onScreen) continue;
        const RECT rc{col.right - col.width, top, m_vGrid ? col.right : col.right + 1, bottom};
        if (!DrawCell(dc, row, c, rc, GetItemText(row, c), m_rows[row].data)) return false;
    }
    return true;
}

// Selection wins over hover, and hover over mere focus. A pointer right of the last column has
// column -1 and does not highlight the row.
bool CPJListCtrl::DrawRowBackground(QPainter* dc, int row, const RECT& rc)
{
    const unsigned st = m_rows[row].state;
    if (st & PJLISTCTRL_STATE_SELECTED)
        FillRoundRect(dc, rc, m_clrFrame, m_clrSelect);
    else if (row == m_hoverRow && m_hoverCol >= 0)
        FillRoundRect(dc, rc, m_clrFrame, m_clrHover);
    else if (st & PJLISTCTRL_STATE_FOCUSED)
        FillRoundRect(dc, rc, m_clrFrame, m_clrBack);
    return true;
}

bool CPJListCtrl::DrawCell(QPainter* dc, int row, int, const RECT& rc, const QString& text, void*)
{
    if (m_rows[row].state & PJLISTCTRL_STATE_SELECTED) dc->fillRect(rc.ToQRect(), C(m_clrSelect));
    if (!text.isEmpty()) DrawTextFormat(dc, text, rc, PJ_DT_CELL, 0x7A604C);
    return true;
}

bool CPJListCtrl::DrawBandRect(QPainter* dc)
{
    if (m_mouseMode != PJLISTCTRL_MOUSE_BAND) return true;
    dc->save();
    // The band is drawn see-through, so the rows under it stay readable.
    dc->setOpacity(100.0 / 255.0);
    dc->setPen(C(m_clrBandFrame));
    dc->setBrush(C(m_clrBandFill));
    dc->drawRect(QRect(m_band.left, m_band.top, std::max(0, m_band.Width() - 1), std::max(0, m_band.Height() - 1)));
    dc->restore();
    return true;
}

// Draws four sides w pixels thick and leaves c pixels open at each corner, which gives a rounded
// look. For a 20 x 20 rectangle at 0 with w = 1 and c = 2 the top line covers x 2 to 17. A
// rectangle too small for two corners is skipped.
void CPJListCtrl::DrawRoundFrame(QPainter* dc, const RECT& rc, COLORREF colour, int w, int c)
{
    if (rc.Height() < 2 * (w + c) || rc.Width() < 2 * (w + c)) return;
    dc->save();
    dc->setRenderHint(QPainter::Antialiasing, false);
    auto line = [&](int x1, int y1, int x2, int y2) {
        dc->fillRect(QRect(QPoint(std::min(x1, x2), std::min(y1, y2)),
                           QPoint(std::max(x1, x2) + w - 1, std::max(y1, y2) + w - 1)),
                     C(colour));
    };
    const int l = rc.left, t = rc.top, r = rc.right, b = rc.bottom;
    line(l + c, t, r - w - c, t);
    line(l + c, b - w, r - w - c, b - w);
    line(l, t + c, l, b - w - c);
    line(r - w, t + c, r - w, b - w - c);
    dc->restore();
}

bool CPJListCtrl::DrawIconView(QPainter* dc)
{
    if (!DrawIconBackground(dc)) return false;
    dc->save();
    dc->setClipRect(QRect(1, 1, ClientWidth() - 2, ClientHeight() - 2));
    const bool ok = DrawIcons(dc) && DrawBandRect(dc);
    dc->restore();
    return ok;
}

bool CPJListCtrl::DrawIconBackground(QPainter* dc)
{
    if (!dc) return false;
    dc->setPen(C(m_clrBorder));
    dc->setBrush(C(m_clrBack));
    dc->drawRect(0, 0, ClientWidth() - 1, ClientHeight() - 1);
    return true;
}

// Leaves out the line along the top but draws the other three sides.
bool CPJListCtrl::DrawOpenTopBackground(QPainter* dc)
{
    const int w = ClientWidth(), h = ClientHeight();
    dc->fillRect(QRect(0, 0, w, h), C(m_clrBack));
    dc->setPen(C(m_clrBorder));
    dc->drawLine(0, 0, 0, h - 1);
    dc->drawLine(0, h - 1, w - 1, h - 1);
    dc->drawLine(w - 1, 0, w - 1, h - 1);
    return true;
}

bool CPJListCtrl::DrawIcons(QPainter* dc)
{
    if (!dc) return false;
    if (m_rows.empty()) {
        DrawEmptyList(dc);
        return true;
    }
    m_focusRow = -1;
    m_selRows.clear();
    for (int i = 0; i < int(m_rows.size()); ++i) {
        if ((m_rows[i].state & PJLISTCTRL_STATE_FOCUSED) && m_focusRow < 0) m_focusRow = i;
        if (m_rows[i].state & PJLISTCTRL_STATE_SELECTED) m_selRows.push_back(i);
        // Tiles off screen are not drawn, but the loop still reads their state, so the caches
        // cover the whole list.
        if (m_rows[i].onScreen && !DrawIconItem(dc, i)) return false;
    }
    return true;
}

bool CPJListCtrl::DrawIconItem(QPainter* dc, int row)
{
    DrawIconFrame(dc, row);
    DrawTextFormat(dc, QString::number(row), m_rows[row].rect, PJ_DT_CELL, 0x7A604C);
    return true;
}

bool CPJListCtrl::DrawIconFrame(QPainter* dc, int row)
{
    const unsigned st = m_rows[row].state;
    const RECT& rc = m_rows[row].rect;
    if (st & PJLISTCTRL_STATE_SELECTED)
        FillRoundRect(dc, rc, m_clrFrame, m_clrSelect);
    else if (row == m_hoverRow)
        FillRoundRect(dc, rc, m_clrFrame, m_clrHover);
    else if (st & PJLISTCTRL_STATE_FOCUSED)
        FillRoundRect(dc, rc, m_clrFrame, m_clrBack);
    return true;
}

// The text band fills the 24 pixels that end 4 above the tile's bottom and holds two lines. For a
// bottom of 100 it runs from 72 to 96 with the line centres at 78 and 90. A font 16 high is taller
// than half the band, so the lower text gets 82 to 98 around its centre.
RECT CPJListCtrl::TileTextRect(const RECT& tile, bool upper, int lineHeight)
{
    const int bandTop = tile.bottom - 28, bandBottom = tile.bottom - 4, mid = (bandTop + bandBottom) / 2;
    const int centre = upper ? (bandTop + mid) / 2 : (mid + bandBottom) / 2;
    const int height = std::max(mid - bandTop, lineHeight);
    return RECT{tile.left + 4, centre - height / 2, tile.right - 4, centre - height / 2 + height};
}

void CPJListCtrl::DrawTextFormat(QPainter* dc, const QString& text, const RECT& rc, unsigned format,
                                 COLORREF colour)
{
    // The format bits follow the Win32 text flags: 1 centres and 2 aligns right, 4 centres
    // vertically and 8 puts the text at the bottom; without them it is left and top. So 5 centres
    // both ways. Either ellipsis bit shortens a text that is too wide at its right end.
    int flags = Qt::TextSingleLine;
    flags |= (format & 1) ? Qt::AlignHCenter : ((format & 2) ? Qt::AlignRight : Qt::AlignLeft);
    flags |= (format & 4) ? Qt::AlignVCenter : ((format & 8) ? Qt::AlignBottom : Qt::AlignTop);
    const QRect r = rc.ToQRect();
    QString shown = text;
    if (format & (0x8000 | 0x40000)) shown = QFontMetrics(dc->font()).elidedText(text, Qt::ElideRight, r.width());
    dc->setPen(C(colour));
    dc->drawText(r, flags, shown);
}

void CPJListCtrl::resizeEvent(QResizeEvent* e)
{
    QAbstractScrollArea::resizeEvent(e);
    RecalcLayout();
}

// ---- input ----

bool CPJListCtrl::SetMouseMode(int mode)
{
    if (mode == m_mouseMode) return false;
    // Going back to no mode gives up the mouse grab that a band or resize took.
    if (mode == PJLISTCTRL_MOUSE_NONE) viewport()->releaseMouse();
    m_mouseMode = mode;
    return true;
}

void CPJListCtrl::mousePressEvent(QMouseEvent* e)
{
    const int x = e->position().toPoint().x(), y = e->position().toPoint().y();
    if (e->button() == Qt::RightButton) {
        SetMouseMode(PJLISTCTRL_MOUSE_NONE);
        int row, col;
        HitTest(0, &row, &col, x, y);
        bool changed = false;
        // A right press beside the rows clears the selection. One on an unselected row selects
        // just that row, and one on a selected row leaves the whole selection as it is, so that a
        // menu can apply to all of it.
        if (row < 0)
            changed = ClearStateExcept(PJLISTCTRL_STATE_SELECTED, -1);
        else if (!(GetItemState(row) & PJLISTCTRL_STATE_SELECTED)) {
            changed = ClearStateExcept(PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED, row);
            changed = SetItemState(row, PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED) || changed;
        }
        if (changed) Repaint();
        OnRButtonDownItem(e->modifiers(), x, y);
        return;
    }
    if (e->button() != Qt::LeftButton) return;
    m_pressPt = QPoint(x, y);
    m_pendingMode = PJLISTCTRL_MOUSE_NONE;
    m_clickRow = -2;
    m_clickCol = -1;
    // Has to be set before the press is handled, because ReportFocusChange uses it to put off the
    // parent's notification.
    m_buttonDown = true;
    // The keys are remembered as they were at the press; the release goes by these and not by what
    // is held then.
    m_ctrlAtPress = e->modifiers() & Qt::ControlModifier;
    m_shiftAtPress = e->modifiers() & Qt::ShiftModifier;
    OnLButtonDownItem(e->modifiers(), x, y);
}

void CPJListCtrl::OnLButtonDownItem(Qt::KeyboardModifiers, int x, int y)
{
    const unsigned both = PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED;
    // Shift ranges from the focus as it stood before this press.
    RebuildSelectionCache();
    const int hit = HitTest(0, &m_clickRow, &m_clickCol, x, y);
    m_pendingMode = hit == 1 ? PJLISTCTRL_MOUSE_RESIZE : PJLISTCTRL_MOUSE_NONE;
    int candidate = PJLISTCTRL_MOUSE_NONE;
    bool changed = false;
    const int row = m_clickRow;
    // Makes the row the focused one. If it was not selected it also becomes the only selected row;
    // if it was, this step leaves the other rows' selection alone, and a release without a move
    // removes it.
    auto takeOnly = [&] {
        if (!(GetItemState(row) & PJLISTCTRL_STATE_SELECTED)) {
            changed = SetItemState(row, both) || changed;
            changed = ClearStateExcept(both, row) || changed;
        } else {
            changed = ClearStateExcept(PJLISTCTRL_STATE_FOCUSED, row) || changed;
            changed = AddItemState(row, PJLISTCTRL_STATE_FOCUSED) || changed;
        }
    };
    if (row == -2 || row == -3) {
        // A press on blank space drops the selection unless Ctrl is held, and moving from there
        // draws a band.
        if (!m_ctrlAtPress) changed = ClearStateExcept(PJLISTCTRL_STATE_SELECTED, -1);
        candidate = PJLISTCTRL_MOUSE_BAND;
    } else if (row == -1) {
        candidate = PJLISTCTRL_MOUSE_NONE;
    } else if (m_clickCol == -1) {
        candidate = PJLISTCTRL_MOUSE_BAND;
    } else {
        const bool selected = GetItemState(row) & PJLISTCTRL_STATE_SELECTED;
        // With multiple selection, a move from an unselected row draws a band, and only a move
        // from a selected row can start a drag.
        if (m_multiSelect && !selected) {
            candidate = PJLISTCTRL_MOUSE_BAND;
        } else if (m_allowDrag) {
            candidate = PJLISTCTRL_MOUSE_DRAG;
            changed = ClearStateExcept(both, row) || changed;
            changed = AddItemState(row, both) || changed;
        }
        if (!m_multiSelect) {
            takeOnly();
        } else {
            // The focus row is the fixed end of the range and does not move. With focus on 2, a
            // Shift click on 5 selects 2 to 5, and one on 1 after that selects 1 and 2 and drops
            // the rest. Without a focus row the press counts as one without Shift.
            const bool shiftRange = m_shiftAtPress && m_focusRow >= 0;
            if (!shiftRange) {
                changed = ClearStateExcept(PJLISTCTRL_STATE_FOCUSED, row) || changed;
                changed = AddItemState(row, PJLISTCTRL_STATE_FOCUSED) || changed;
            }
            if (shiftRange) {
                const int lo = std::min(m_focusRow, row), hi = std::max(m_focusRow, row);
                for (int i = 0; i < int(m_rows.size()); ++i) {
                    const unsigned st = (i >= lo && i <= hi) ? (m_rows[i].state | PJLISTCTRL_STATE_SELECTED)
                                                             : (m_rows[i].state & ~PJLISTCTRL_STATE_SELECTED);
                    changed = SetItemState(i, st) || changed;
                }
            } else if (!m_ctrlAtPress) {
                takeOnly();
            }
        }
    }
    if (m_pendingMode == PJLISTCTRL_MOUSE_NONE) m_pendingMode = candidate;
    if (changed) Repaint();
}

void CPJListCtrl::mouseMoveEvent(QMouseEvent* e)
{
    OnMouseMoveItem(e->buttons(), e->position().toPoint().x(), e->position().toPoint().y());
}

void CPJListCtrl::HoverTrack(int x, int y)
{
    int row, col;
    HitTest(0, &row, &col, x, y);
    if (row != m_hoverRow || col != m_hoverCol) {
        m_hoverRow = row;
        m_hoverCol = col;
        // Pointing at the list is enough to give it the keyboard focus.
        if (!hasFocus() && isVisible()) setFocus(Qt::MouseFocusReason);
        Repaint();
    }
}

void CPJListCtrl::OnMouseMoveItem(Qt::MouseButtons buttons, int x, int y)
{
    const bool moved = QPoint(x, y) != m_pressPt;
    bool repaint = false;
    // Without the left button any running mode is over, also when the release never arrived here.
    if (!(buttons & Qt::LeftButton)) {
        m_buttonDown = false;
        if (m_mouseMode != PJLISTCTRL_MOUSE_NONE) {
            SetMouseMode(PJLISTCTRL_MOUSE_NONE);
            repaint = true;
        }
    }
    if (m_buttonDown) {
        // A move event at the press point is no movement, so a plain click does not turn into a
        // drag or a band.
        if (!moved) {
            if (repaint) Repaint();
            viewport()->setCursor(Qt::ArrowCursor);
            return;
        }
        if (m_pendingMode != PJLISTCTRL_MOUSE_NONE) {
            if (m_pendingMode == PJLISTCTRL_MOUSE_RESIZE || m_pendingMode == PJLISTCTRL_MOUSE_BAND)
                viewport()->grabMouse();
            SetMouseMode(m_pendingMode);
        }
    }
    switch (m_mouseMode) {
    case PJLISTCTRL_MOUSE_RESIZE:
        // Nothing happens while the edge is being moved; ResizeColumnTo applies the new width at
        // the release.
        break;
    case PJLISTCTRL_MOUSE_BAND:
        // The band selection is built anew on every move, so rows the band has left lose their
        // selection.
        ClearStateExcept(PJLISTCTRL_STATE_SELECTED, -1);
        if (UpdateBandSelect(x, y)) repaint = true;
        break;
    case PJLISTCTRL_MOUSE_DRAG:
        // Returns only when the drag is finished. The mode stays until a later move without the
        // left button clears it.
        BeginDragFiles(x, y);
        HoverTrack(x, y);
        break;
    default:
        HoverTrack(x, y);
        break;
    }
    if (repaint) Repaint();
    viewport()->setCursor(Qt::ArrowCursor);
}

bool CPJListCtrl::UpdateBandSelect(int x, int y)
{
    if (m_viewMode == PJLISTCTRL_VIEW_REPORT) return BandSelectRows(x, y);
    if (m_viewMode == PJLISTCTRL_VIEW_ICON) return BandSelectIcons(x, y);
    return false;
}

bool CPJListCtrl::BandSelectRows(int x, int y)
{
    if (m_layoutDirty) LayoutRows();
    if (m_firstOnScreen < 0) return false;
    m_band = RECT{std::min(m_pressPt.x(), x), std::min(m_pressPt.y(), y), std::max(m_pressPt.x(), x),
                  std::max(m_pressPt.y(), y)};
    // A band that lies wholly right of the last column selects nothing.
    const int lastRight = m_cols.empty() ? 0 : m_cols.back().right;
    for (int i = m_firstOnScreen; i <= m_lastOnScreen; ++i) {
        if (lastRight < m_band.left || m_band.bottom < m_rows[i].rect.top) break;
        if (m_rows[i].rect.bottom >= m_band.top) AddItemState(i, PJLISTCTRL_STATE_SELECTED);
    }
    return true;
}

bool CPJListCtrl::BandSelectIcons(int x, int y)
{
    if (m_layoutDirty) LayoutRows();
    if (m_firstOnScreen < 0) return false;
    m_band = RECT{std::min(m_pressPt.x(), x), std::min(m_pressPt.y(), y), std::max(m_pressPt.x(), x),
                  std::max(m_pressPt.y(), y)};
    // Qt treats a rectangle without width or height as empty, and it intersects nothing. The extra
    // pixel makes a straight line count as a band too.
    const QRect band = QRect(m_band.left, m_band.top, m_band.Width() + 1, m_band.Height() + 1);
    for (int i = m_firstOnScreen; i <= m_lastOnScreen; ++i)
        if (m_rows[i].onScreen && band.intersects(m_rows[i].rect.ToQRect())) AddItemState(i, PJLISTCTRL_STATE_SELECTED);
    return true;
}

void CPJListCtrl::mouseReleaseEvent(QMouseEvent* e)
{
    const int x = e->position().toPoint().x(), y = e->position().toPoint().y();
    if (e->button() == Qt::RightButton) {
        OnRButtonUpItem(e->modifiers(), x, y);
        return;
    }
    // After a double click or a hide the press is no longer on record, and the release that
    // follows is ignored.
    if (e->button() != Qt::LeftButton || !m_buttonDown) return;
    if (isVisible()) setFocus(Qt::MouseFocusReason);
    OnLButtonUpItem(e->modifiers(), x, y);
    m_buttonDown = false;
}

void CPJListCtrl::OnLButtonUpItem(Qt::KeyboardModifiers, int x, int y)
{
    m_lastClickRow = m_lastClickCol = -1;
    bool changed = false;
    switch (m_mouseMode) {
    case PJLISTCTRL_MOUSE_BAND:
        UpdateBandSelect(x, y);
        SetMouseMode(PJLISTCTRL_MOUSE_NONE);
        changed = true;
        break;
    case PJLISTCTRL_MOUSE_RESIZE:
        ResizeColumnTo(m_clickCol, x);
        SetMouseMode(PJLISTCTRL_MOUSE_NONE);
        changed = true;
        break;
    case PJLISTCTRL_MOUSE_DRAG:
        break;
    default:
        if (m_ctrlAtPress) {
            // With Ctrl the press has only moved the focus; the selection of the row is switched
            // here, on release.
            if (m_clickRow >= 0) changed = SetItemState(m_clickRow, GetItemState(m_clickRow) ^ PJLISTCTRL_STATE_SELECTED);
        } else {
            if (!m_shiftAtPress) {
                // A click on the header keeps the selection.
                if (m_clickRow != -1) changed = ClearStateExcept(PJLISTCTRL_STATE_SELECTED, m_clickRow);
                m_lastClickRow = m_clickRow;
                m_lastClickCol = m_clickCol;
            }
            // m_lastClickCol is set only without Shift, so a Shift click on the header does not
            // sort. A press on a column's edge does not sort either, even if the mouse did not
            // move.
            if (m_clickRow == -1 && m_pendingMode != PJLISTCTRL_MOUSE_RESIZE && m_lastClickCol >= 0)
                SortByColumn(m_lastClickCol);
        }
        break;
    }
    m_pendingMode = PJLISTCTRL_MOUSE_NONE;
    if (changed) Repaint();
    // Sends the notification that ReportFocusChange held back during the press, now that selection
    // and sorting are done.
    if (m_deferredNotify) {
        m_deferredNotify = false;
        NotifySelChange();
    }
}

bool CPJListCtrl::ResizeColumnTo(int column, int x)
{
    if (column < 0 || column >= int(m_cols.size())) return false;
    PJLISTCTRL_DATA_COL& col = m_cols[column];
    const int e = col.right - 1;
    if (x == e) return false;
    // Widening has no limit, narrowing stops at the minimum. With the edge at 100, a width of 100
    // and a minimum of 40, x = 130 gives 130 and x = 20 gives 40.
    col.width = x > e ? col.width + (x - e) : std::max(col.width - (e - x), col.minWidth);
    RecalcLayout();
    Repaint();
    return true;
}

void CPJListCtrl::mouseDoubleClickEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton) return;
    const int x = e->position().toPoint().x(), y = e->position().toPoint().y();
    // The second press of a double click arrives here instead of in mousePressEvent, and clearing
    // the flag makes its release count for nothing.
    m_buttonDown = false;
    int row, col;
    if (HitTest(0, &row, &col, x, y) == 1) {
        // On a column's edge the column takes the width measured in the last paint. OnItemDblClk
        // still follows, so overrides have to test the hit themselves.
        const int w = GetColumnFitWidth(col);
        if (w > 0 && w != m_cols[col].width) {
            m_cols[col].width = w;
            RecalcLayout();
            m_clickRow = -2;
            Repaint();
        }
    }
    OnItemDblClk(e->modifiers(), x, y);
}

int CPJListCtrl::OnItemDblClk(Qt::KeyboardModifiers, int, int) { return 0; }

int CPJListCtrl::TrackMenu(QMenu& menu, QPoint global)
{
    QAction* chosen = menu.exec(global);
    // The number stored in the chosen action, or 0 when the menu is closed without a choice, so
    // commands need numbers other than 0.
    return chosen ? chosen->data().toInt() : 0;
}

void CPJListCtrl::hideEvent(QHideEvent* e)
{
    // A drag or band that the hide cut short must not keep the mouse.
    if (m_mouseMode != PJLISTCTRL_MOUSE_NONE) SetMouseMode(PJLISTCTRL_MOUSE_NONE);
    m_buttonDown = false;
    QAbstractScrollArea::hideEvent(e);
}

bool CPJListCtrl::event(QEvent* e)
{
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Keys are taken before QWidget::event, which would otherwise use Tab to move the focus to
        // another widget.
        if (isVisible() && PreTranslateKey(k->key(), k->modifiers())) {
            e->accept();
            return true;
        }
    }
    return WindowMessageTarget::event(e);
}

bool CPJListCtrl::PreTranslateKey(int key, Qt::KeyboardModifiers mods)
{
    const int count = int(m_rows.size());
    {
        switch (key) {
        case Qt::Key_Tab: {
            RebuildSelectionCache();
            // Tab goes on to row 0 after the last row. On an empty list both calls below ignore
            // the row, as it lies outside the list.
            const int row = m_focusRow + 1 < count ? m_focusRow + 1 : 0;
            EnsureVisible(row);
            SelectOnly(row);
            return true;
        }
        case Qt::Key_Up: {
            RebuildSelectionCache();
            // Up from the first row goes to the last one; without a focus it starts at row 0.
            const int row = m_focusRow < 0 ? 0 : (m_focusRow == 0 ? count - 1 : m_focusRow - 1);
            EnsureVisible(row);
            SelectOnly(row);
            return true;
        }
        case Qt::Key_Down: {
            RebuildSelectionCache();
            const int row = (m_focusRow < 0 || m_focusRow >= count - 1) ? 0 : m_focusRow + 1;
            EnsureVisible(row);
            SelectOnly(row);
            return true;
        }
        case Qt::Key_Home:
            EnsureVisible(0);
            SelectFirstRow();
            return true;
        case Qt::Key_End:
            // On an empty list End is not used up here and goes on to OnCtrlKey.
            if (count > 0) {
                EnsureVisible(count - 1);
                SelectOnly(count - 1);
                return true;
            }
            break;
        case Qt::Key_PageUp:
        case Qt::Key_PageDown: {
            // A page of rows, or of tile lines in the icon view.
            const int perPage = m_viewMode == PJLISTCTRL_VIEW_ICON
                                    ? std::max(1, m_inner.Height() / std::max(1, m_tileHeight + m_vGap)) * m_iconCols
                                    : 0;
            if (key == Qt::Key_PageUp) {
                const int f = GetFirstFullyVisibleRow();
                if (f < 0) return true;
                // Already at the top: only the focus and selection move to the first row.
                if (f == 0) {
                    SelectFirstRow();
                    return true;
                }
                int t = f;
                if (perPage) {
                    // A page is counted in whole lines of tiles: a view of 300 with lines of 110
                    // and 2 columns makes 2 * 2 = 4, so from row 9 it goes to row 5.
                    t = std::max(0, f - perPage);
                    EnsureVisible(t);
                } else {
                    // Rows can differ in height, so the report view adds them up until the view is
                    // full.
                    int used = GetItemHeight(f) + 1;
                    while (t > 0 && used + GetItemHeight(t - 1) + 1 <= m_inner.Height()) used += GetItemHeight(--t) + 1;
                    SetScrollPos(Qt::Vertical, t == 0 ? 0 : GetRowsHeight(0, t - 1));
                }
                SelectOnly(t);
            } else {
                const int l = GetLastFullyVisibleRow();
                if (l < 0) return true;
                if (l == count - 1) {
                    SelectOnly(l);
                    return true;
                }
                int b = l;
                if (perPage) {
                    b = std::min(count - 1, l + perPage);
                    EnsureVisible(b);
                } else {
                    int used = GetItemHeight(l) + 1;
                    while (b < count - 1 && used + GetItemHeight(b + 1) + 1 <= m_inner.Height())
                        used += GetItemHeight(++b) + 1;
                    // The last row of the new page ends at the lower edge of the view.
                    SetScrollPos(Qt::Vertical, GetRowsHeight(0, b) - m_inner.Height());
                }
                SelectOnly(b);
            }
            Repaint();
            return true;
        }
        default:
            break;
        }
    }
    return OnCtrlKey(key, mods);
}

bool CPJListCtrl::OnCtrlKey(int key, Qt::KeyboardModifiers mods)
{
    // False hands the key back to event(), which passes it on to the base class.
    if (!(mods & Qt::ControlModifier)) return false;
    switch (key) {
    case Qt::Key_A:
        return OnSelectAll();
    case Qt::Key_C:
        return OnCopy();
    case Qt::Key_V:
        return OnPaste();
    case Qt::Key_X:
        return OnCut();
    default:
        return false;
    }
}

bool CPJListCtrl::OnSelectAll()
{
    if (!m_multiSelect) return false;
    bool changed = false;
    for (int i = int(m_rows.size()) - 1; i >= 0; --i) changed = AddItemState(i, PJLISTCTRL_STATE_SELECTED) || changed;
    if (changed) Repaint();
    // The key counts as used even when all rows were selected before; a single-selection list
    // declines it above.
    return true;
}

bool CPJListCtrl::OnCopy()
{
    // Copies the text of the cell that was pressed last, not the selected rows. A press on the
    // header or on blank space leaves nothing to copy.
    if (m_clickRow < 0 || m_clickCol < 0) return false;
    const QString text = GetItemText(m_clickRow, m_clickCol);
    if (text.isEmpty()) return false;
    QClipboard* clip = QGuiApplication::clipboard();
    if (!clip) return false;
    clip->setText(text);
    return true;
}

void CPJListCtrl::wheelEvent(QWheelEvent* e)
{
    OnScrollStart();
    OnMouseWheelList(e->angleDelta().y());
    e->accept();
}

// ---- tooltips ----

int CPJListCtrl::ToolHitTest(int x, int y)
{
    if (m_viewMode != PJLISTCTRL_VIEW_REPORT && m_viewMode != PJLISTCTRL_VIEW_ICON) return -1;
    int row, col;
    HitTest(0, &row, &col, x, y);
    if (col == -1 || row < 0) return -1;
    // One number for each cell: row 3, column 2 gives 303. The numbers stay distinct for up to 100
    // columns, and 0 is not used.
    return row * 100 + col + 1;
}

QString CPJListCtrl::GetToolTipText(int row, int column, QPoint) { return GetItemText(row, column); }

bool CPJListCtrl::viewportEvent(QEvent* e)
{
    if (e->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(e);
        int row, col;
        HitTest(0, &row, &col, help->pos().x(), help->pos().y());
        QString text;
        // The header and blank places have a negative row and show no tip; long texts are cut to
        // 1023 characters.
        if (row >= 0 && col >= 0) text = GetToolTipText(row, col, help->pos()).left(1023);
        if (text.isEmpty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), text, viewport(), m_inner.ToQRect());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(e);
}

// ---- drag and drop ----

void CPJListCtrl::GetDragFileList(QStringList*, int*) {}

// The files travel as local URLs, which other programs can read, plus one zero byte under the
// list's own format name. The caller takes over the returned object.
QMimeData* CPJListCtrl::MakeFileListMimeData(const QStringList& paths)
{
    auto* mime = new QMimeData;
    QList<QUrl> urls;
    for (const QString& p : paths) urls << QUrl::fromLocalFile(p);
    mime->setUrls(urls);
    mime->setData(QString::fromLatin1(kMultiFilerMimeType), QByteArray(1, '\0'));
    return mime;
}

QMimeData* CPJListCtrl::MakeDragMimeData()
{
    QStringList paths;
    int totalChars = 0;
    GetDragFileList(&paths, &totalChars);
    return MakeFileListMimeData(paths);
}

int CPJListCtrl::BeginDragFiles(int, int)
{
    // The drag takes ownership of the mime data, and Qt deletes the drag object itself after use.
    // exec waits until the drop or its cancelling, and offers copying only.
    auto* drag = new QDrag(viewport());
    drag->setMimeData(MakeDragMimeData());
    drag->exec(Qt::CopyAction);
    return 0;
}

void CPJListCtrl::OnDropFiles(const QStringList&, int, int) {}

void CPJListCtrl::dragEnterEvent(QDragEnterEvent* e)
{
    // A drop target answers copy to any data; only a file list is taken at the drop.
    if (!m_dropTarget) {
        e->ignore();
        return;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
}

void CPJListCtrl::dragMoveEvent(QDragMoveEvent* e)
{
    if (!m_dropTarget) {
        e->ignore();
        return;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    const QPoint p = e->position().toPoint();
    // No mouse moves arrive during a drag, so the hover highlight is kept up to date from here.
    HoverTrack(p.x(), p.y());
}

void CPJListCtrl::dropEvent(QDropEvent* e)
{
    if (!m_dropTarget || !e->mimeData()->hasUrls()) {
        e->ignore();
        return;
    }
    QStringList files;
    for (const QUrl& u : e->mimeData()->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    // Links that are not local files are left out; if nothing remains the drop is refused and
    // OnDropFiles is not called.
    if (files.isEmpty()) {
        e->ignore();
        return;
    }
    e->setDropAction(Qt::CopyAction);
    e->accept();
    const QPoint p = e->position().toPoint();
    OnDropFiles(files, p.x(), p.y());
}

// Draws a frame only for a selected, hovered or focused tile, with selection first; other tiles
// show the plain background. The row has to exist, as its record is used without a check.
bool CPJListCtrl::DrawTileFrame(QPainter* dc, int row)
{
    const PJLISTCTRL_DATA_ITEM* item = GetItem(row);
    COLORREF frame;
    if (item->state & PJLISTCTRL_STATE_SELECTED)
        frame = 0xE49E00;
    else if (row == m_hoverRow || (item->state & PJLISTCTRL_STATE_FOCUSED))
        frame = m_clrFrame;
    else
        return true;
    dc->save();
    dc->setPen(platform::ColorRefToQColor(frame));
    dc->setBrush(platform::ColorRefToQColor(m_clrBack));
    const RECT& rc = item->rect;
    dc->drawRoundedRect(QRect(rc.left, rc.top, rc.Width() - 1, rc.Height() - 1), 2.5, 2.5);
    dc->restore();
    return true;
}
