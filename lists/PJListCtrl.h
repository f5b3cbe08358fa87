#pragma once
// CPJListCtrl: the program's one list control. It keeps its own columns, rows and cells and
// draws everything itself, as a report (header over rows) or as an icon grid (tiles). Every list
// of the program derives from it and replaces single steps through the virtual operations.
#include <QAbstractScrollArea>
#include <QFont>
#include <QString>
#include <QStringList>

#include <map>
#include <vector>

#include "ZBSkinRecords.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowNotify.h"

class QMenu;
class QMimeData;
class QPainter;

enum : unsigned {
    PJLISTCTRL_STATE_FOCUSED = 1,
    PJLISTCTRL_STATE_SELECTED = 2,
};
enum : int {
    PJLISTCTRL_VIEW_REPORT = 0,
    PJLISTCTRL_VIEW_ICON = 1,
};
enum PJLISTCTRL_MOUSE_MODE : int {
    PJLISTCTRL_MOUSE_NONE = 0,
    PJLISTCTRL_MOUSE_RESIZE = 1,
    PJLISTCTRL_MOUSE_BAND = 2,
    PJLISTCTRL_MOUSE_DRAG = 3,
};

// Sent to the list itself after a paint that a subclass flagged.
constexpr std::uint32_t WM_LIST_SELCHANGE = 0x1DB5;
// The list-view change code of the parent notification and its record: "some row's state
// changed" (row -1, the focus and selection bits, the state field).
constexpr int LVN_ITEMCHANGED = -101;
constexpr unsigned LVIF_STATE = 8;
struct PJLISTCTRL_NMLISTVIEW {
    platform::NotifyHeader hdr;
    int iItem = -1;
    int iSubItem = 0;
    unsigned uNewState = PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED;
    unsigned uOldState = 0;
    unsigned uChanged = LVIF_STATE;
    QPoint ptAction;
    platform::LPARAM_T lParam = 0;
};
// Draw-text formats of the captions and cells.
constexpr unsigned PJ_DT_CELL = 0x825;
constexpr unsigned PJ_DT_CAPTION = 0x48034;
constexpr unsigned PJ_DT_CENTER_ELLIPSIS = 0x48835;

// The private drag format beside the file list: one zero byte nobody reads.
extern const char* const kMultiFilerMimeType;

using PJFreeCallback = void (*)(void* data);

// -1, 0 or 1: the texts compared without case in the user's word order.
int CompareTextNoCase(const QString& a, const QString& b);

struct PJLISTCTRL_DATA_COL {
    QString text;
    int width = 0;
    int minWidth = 0;
    int id = -1;
    int right = 0;     // right edge at the last header layout
    int onScreen = 0;
    int initialWidth = 0;
    int fitWidth = 0;
    unsigned format = PJ_DT_CAPTION;
    int visible = 1;
};

struct PJLISTCTRL_DATA_SUBITEM {
    QString text;
    void* data = nullptr;
    PJFreeCallback freeData = nullptr;
};

// Copies share data pointers and callbacks; only FreeData releases them.
struct PJLISTCTRL_DATA_ITEM {
    unsigned state = 0;
    int height = 0;
    void* data = nullptr;
    PJFreeCallback freeData = nullptr;
    RECT rect;
    int onScreen = 0;
    std::map<long, PJLISTCTRL_DATA_SUBITEM> cells;

    void FreeData();
};

class CPJListCtrl : public platform::WindowMessageTarget<QAbstractScrollArea> {
public:
    explicit CPJListCtrl(QWidget* parent = nullptr);
    ~CPJListCtrl() override;

    // Sets up the window under parent: control id, drag and drop, view mode, colours.
    bool Create(QWidget* parent, const RECT& rect, unsigned id, bool dropTarget, bool allowDrag, int viewMode);
    void SetViewMode(int mode);
    int GetViewMode() const { return m_viewMode; }
    virtual void SetSortColumn(int column, bool ascending);
    int GetSortColumn() const { return m_sortColumn; }
    bool IsSortAscending() const { return m_ascending; }

    // Columns.
    int InsertColumn(int index, const QString& text, int width, int minWidth, unsigned format = PJ_DT_CAPTION);
    int GetColumnCount() const { return int(m_cols.size()); }
    const PJLISTCTRL_DATA_COL* GetColumn(int column) const;
    virtual int GetColumnFitWidth(int column);
    virtual void UpdateColumnFitWidth(int column, int width);

    // Rows and cells.
    int InsertItem(int index, const QString& text, int height = 0);
    int AppendItemRecord(const PJLISTCTRL_DATA_ITEM& row);
    int InsertItemSorted(PJLISTCTRL_DATA_ITEM& row);
    int MoveItem(int from, int to);
    bool DeleteItem(int row, bool resetSelection);
    void DeleteSelectedItems();
    bool DeleteAllItems();
    int GetItemCount() const { return int(m_rows.size()); }
    const PJLISTCTRL_DATA_ITEM* GetItem(int row) const;
    void* GetItemData(int row) const;
    bool SetItemData(int row, void* data, PJFreeCallback freeData);
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    PJLISTCTRL_DATA_SUBITEM GetCell(int row, int column) const;
    bool SetCellData(int row, int ignored, void* data, PJFreeCallback freeData);
    virtual int GetItemHeight(int row);

    // Selection and state.
    unsigned GetItemState(int row) const;
    bool SetItemState(int row, unsigned state);
    bool AddItemState(int row, unsigned bits);
    bool ClearStateExcept(unsigned bits, int exceptRow);
    void SelectOnly(int row);
    void RebuildSelectionCache();
    void ResetSelectionState();
    int GetFocusedRow() const { return m_focusRow; }
    const std::vector<int>& GetSelectedRows() const { return m_selRows; }
    void SetUpdateLock(bool locked) { m_updateLock = locked; }

    // Sorting.
    virtual void SortByColumn(int column);
    virtual void Resort();
    virtual int CompareItems(const PJLISTCTRL_DATA_ITEM* a, const PJLISTCTRL_DATA_ITEM* b, int column, bool ascending);
    int FindSortedPosition(const PJLISTCTRL_DATA_ITEM& row);

    // Layout, hit tests and measures. The row geometry comes from the last layout pass, which
    // every paint runs and which hit tests run first when something changed since.
    void RecalcLayout();
    void RecalcReportLayout();
    virtual void RecalcIconLayout();
    void RecalcIconGrid();
    int HitTest(int ignored, int* row, int* column, int x, int y);
    int HitTestReport(int* row, int* column, int x, int y);
    int HitTestIcon(int* row, int* column, int x, int y);
    int GetRowsHeight(int ignored, int lastRow);
    int GetColumnsWidth(int ignored, int lastColumn) const;
    int GetFirstFullyVisibleRow();
    int GetLastFullyVisibleRow();
    int GetFirstOnScreenColumn() const;
    int GetLastOnScreenColumn() const;
    bool IsItemOnScreen(int row) const;
    const RECT& GetInnerRect() const { return m_inner; }
    int GetIconColumns() const { return m_iconCols; }

    // Scrolling.
    // Lists that place their rows themselves scroll by those places.
    virtual void EnsureVisible(int row);
    void EnsureColumnVisible(int column);
    void EnsureCellVisible(int row, int column);
    int GetScrollPos(Qt::Orientation o) const;
    void SetScrollPos(Qt::Orientation o, int pos);
    int GetScrollRange(Qt::Orientation o) const;  // the content extent
    int GetScrollPage(Qt::Orientation o) const;

    // Metrics and look.
    void SetHeaderHeight(int h) { m_headerHeight = h; }
    int GetHeaderHeight() const { return m_headerHeight; }
    void SetDefaultRowHeight(int h) { m_defaultRowHeight = h; }
    int GetDefaultRowHeight() const { return m_defaultRowHeight; }
    void SetGridLines(bool vertical, bool horizontal, bool belowRows);
    void SetTileMetrics(int width, int height, int hgap, int vgap);
    int GetTileWidth() const { return m_tileWidth; }
    void SetMultiSelect(bool on) { m_multiSelect = on; }
    bool IsMultiSelect() const { return m_multiSelect; }
    void SetAllowDrag(bool on) { m_allowDrag = on; }
    void SetPostPaintNotify() { m_postPaint = true; }

    COLORREF m_clrBack = 0xFFFFFF;
    COLORREF m_clrBorder = 0xFFFFFF;
    COLORREF m_clrHeader = 0xFFFFFF;
    COLORREF m_clrSelect = 0xDDF5FF;
    COLORREF m_clrFrame = 0x53CFFF;
    COLORREF m_clrHover = 0xF1FCFF;
    COLORREF m_clrBandFill = 0xC8B464;
    COLORREF m_clrBandFrame = 0xFF9933;

    // Input state, for subclasses and tests.
    int GetMouseMode() const { return m_mouseMode; }
    int GetClickedRow() const { return m_clickRow; }
    int GetClickedColumn() const { return m_clickCol; }
    int GetHoverRow() const { return m_hoverRow; }
    const RECT& GetBandRect() const { return m_band; }
    bool SetMouseMode(int mode);
    bool ResizeColumnTo(int column, int x);
    // Tool id of a point: row * 100 + column + 1, -1 off the cells.
    int ToolHitTest(int x, int y);

    // The files of the selected rows, as a drag or a copy offers them.
    QMimeData* MakeDragMimeData();
    static QMimeData* MakeFileListMimeData(const QStringList& paths);

    // Drawing steps (any FALSE ends the paint of the view).
    virtual bool DrawReportView(QPainter* dc);
    virtual bool DrawHeader(QPainter* dc);
    virtual bool DrawRows(QPainter* dc);
    virtual bool DrawEmptyList(QPainter* dc);
    virtual bool DrawRow(QPainter* dc, int row, int top, int bottom);
    virtual bool DrawRowBackground(QPainter* dc, int row, const RECT& rc);
    virtual bool DrawCell(QPainter* dc, int row, int column, const RECT& rc, const QString& text, void* rowData);
    virtual bool DrawHeaderCell(QPainter* dc, int column, const RECT& rc, PJLISTCTRL_DATA_COL* col);
    virtual bool DrawSortArrow(QPainter* dc, int column, const RECT& rc);
    virtual bool DrawBackground(QPainter* dc);
    virtual bool DrawBandRect(QPainter* dc);
    virtual bool DrawIconView(QPainter* dc);
    virtual bool DrawIconBackground(QPainter* dc);
    // The background with border lines along the left, bottom and right edges, none at the top
    // (the tab band above the tile lists is their top edge).
    bool DrawOpenTopBackground(QPainter* dc);
    virtual bool DrawIcons(QPainter* dc);
    virtual bool DrawIconItem(QPainter* dc, int row);
    virtual bool DrawIconFrame(QPainter* dc, int row);
    // The frame of the file and choice tiles: selected 0xE49E00, else hover or focus in the frame
    // colour, over the background.
    bool DrawTileFrame(QPainter* dc, int row);
    virtual void DrawRoundFrame(QPainter* dc, const RECT& rc, COLORREF colour, int penWidth, int cornerInset);
    // Where a tile's upper (duration) or lower (name) line is drawn: centred on its half of the
    // 24-pixel band above the tile's bottom, as tall as the font's line so that nothing of it (an
    // underscore) is cut off.
    static RECT TileTextRect(const RECT& tile, bool upper, int lineHeight);
    // Text in a rectangle with one of the draw-text formats above.
    void DrawTextFormat(QPainter* dc, const QString& text, const RECT& rc, unsigned format, COLORREF colour);
    const QFont& NormalFont() const { return m_font; }

protected:
    // Hooks and replaceable steps.
    virtual bool PreTranslateKey(int key, Qt::KeyboardModifiers mods);
    virtual bool OnCtrlKey(int key, Qt::KeyboardModifiers mods);
    virtual bool OnSelectAll();
    virtual bool OnCopy();
    virtual bool OnCut() { return false; }
    virtual bool OnPaste() { return false; }
    virtual QString GetToolTipText(int row, int column, QPoint pt);
    virtual void OnDropFiles(const QStringList& files, int x, int y);
    virtual void OnLButtonDownItem(Qt::KeyboardModifiers flags, int x, int y);
    virtual void OnLButtonUpItem(Qt::KeyboardModifiers flags, int x, int y);
    virtual int OnItemDblClk(Qt::KeyboardModifiers flags, int x, int y);
    virtual void OnRButtonDownItem(Qt::KeyboardModifiers, int, int) {}
    // Shows a context menu at a screen point; the chosen command, 0 for none.
    virtual int TrackMenu(QMenu& menu, QPoint global);
    virtual void OnRButtonUpItem(Qt::KeyboardModifiers, int, int) {}
    virtual void OnMouseMoveItem(Qt::MouseButtons buttons, int x, int y);
    virtual bool UpdateBandSelect(int x, int y);
    virtual bool BandSelectRows(int x, int y);
    virtual bool BandSelectIcons(int x, int y);
    virtual int BeginDragFiles(int x, int y);
    virtual void GetDragFileList(QStringList* paths, int* totalChars);
    virtual void OnVScrollList(int action);
    virtual bool OnMouseWheelList(int delta);
    virtual void NotifySelChange();
    virtual void OnFocusItemChanged() {}
    virtual void OnPostPaint() {}
    virtual void OnScrollStart() {}

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

    bool event(QEvent* e) override;
    bool viewportEvent(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void hideEvent(QHideEvent* e) override;

    void HoverTrack(int x, int y);
    void SelectFirstRow();
    void ReportFocusChange();
    void MarkDirty() { m_selDirty = true; }
    // Sorts by column in that direction and keeps the focused row in view.
    void SortRows(int column, bool ascending);
    void RowInserted(int index);
    void Repaint();
    // Repaints one row's place only, and nothing when it is off the screen.
    void RepaintRow(int row);
    // The row geometry of the current scroll position and size (no drawing).
    virtual void LayoutRows();
    void LayoutHeader();
    void SetScrollRange(Qt::Orientation o, int range, int page);
    int ClientWidth() const;
    int ClientHeight() const;
    // The top of a row's tile in the icon grid, in content coordinates (scroll position 0).
    int IconRowTop(int row) const;

    std::vector<PJLISTCTRL_DATA_COL> m_cols;
    std::vector<PJLISTCTRL_DATA_ITEM> m_rows;
    int m_colCounter = 0;

    int m_headerHeight = 32;
    int m_defaultRowHeight = 50;
    bool m_vGrid = true;
    bool m_hGrid = true;
    bool m_gridBelow = true;
    bool m_allowDrag = true;
    bool m_multiSelect = true;
    int m_viewMode = PJLISTCTRL_VIEW_REPORT;
    int m_tileWidth = 0;
    int m_tileHeight = 0;
    int m_hGap = 0;
    int m_vGap = 0;
    int m_sortColumn = -1;
    bool m_ascending = true;
    QFont m_font;

    int m_firstOnScreen = -1;
    int m_lastOnScreen = -1;
    int m_focusRow = -1;
    std::vector<int> m_selRows;
    bool m_selDirty = true;
    bool m_layoutDirty = true;

    int m_mouseMode = PJLISTCTRL_MOUSE_NONE;
    int m_pendingMode = PJLISTCTRL_MOUSE_NONE;
    QPoint m_pressPt;
    bool m_ctrlAtPress = false;
    bool m_shiftAtPress = false;
    int m_clickRow = -2;
    int m_clickCol = -1;
    int m_lastClickRow = -1;
    int m_lastClickCol = -1;
    bool m_buttonDown = false;
    int m_hoverRow = -3;
    int m_hoverCol = -3;
    RECT m_band;
    RECT m_inner;
    bool m_deferredNotify = false;
    bool m_postPaint = false;
    bool m_updateLock = false;
    int m_iconCols = 1;
    int m_iconRows = 0;
    int m_hRange = 0;
    int m_vRange = 0;
    bool m_dropTarget = false;
};
