// The list control: model operations, sorting, selection by mouse and keys, geometry, scrolling,
// header input, tooltips, painting and the data a drag carries.
#include <QFontMetrics>
#include <QMimeData>
#include <QScrollBar>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <random>
#include <set>

#include "ListTestUtil.h"
#include "PJListCtrl.h"

using namespace lists_test;

namespace {

// Counts the notifications and keeps drags from running a real drag loop.
class TestList : public CPJListCtrl {
public:
    // notified counts reports of a changed selection and focusHooks counts changes of the focused
    // row. They are kept apart because a mouse press triggers one and only the release the other.
    int notified = 0;
    int focusHooks = 0;
    int drags = 0;
    QStringList dropped;
    using CPJListCtrl::PreTranslateKey;
    using CPJListCtrl::dragEnterEvent;
    using CPJListCtrl::dragMoveEvent;
    using CPJListCtrl::dropEvent;

protected:
    void NotifySelChange() override { ++notified; }
    void OnFocusItemChanged() override { ++focusHooks; }
    // Returns at once, since a real drag would start a loop of its own and hold the test. Only the
    // fact that a drag began is recorded.
    int BeginDragFiles(int, int) override
    {
        ++drags;
        return 0;
    }
    // Keeps the paths of the last drop; an empty list means that no file drop reached the hook.
    void OnDropFiles(const QStringList& files, int, int) override { dropped = files; }
};

// A shown report list 400 x 300 without scroll bars: header 32, rows 50 + 2 px apart from y 33;
// column 0 spans x 1..101, column 1 x 102..202.
std::unique_ptr<TestList> MakeReport(int rows, bool dropTarget = false)
{
    auto list = std::make_unique<TestList>();
    // Scroll bars would take space from the viewport, and the fixed pixel positions used by the
    // tests would no longer hold.
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->Create(nullptr, RECT{0, 0, 400, 300}, 7, dropTarget, true, PJLISTCTRL_VIEW_REPORT);
    // The last two numbers are the width and the minimum width, so column 0 cannot be made
    // narrower than 40.
    list->InsertColumn(0, QStringLiteral("Name"), 100, 40);
    list->InsertColumn(1, QStringLiteral("Size"), 100, 60);
    // The numbers are padded to two digits, so text order and row order agree.
    for (int i = 0; i < rows; ++i) list->InsertItem(-1, QStringLiteral("row %1").arg(i, 2, 10, QLatin1Char('0')));
    // Painting sets the rectangles that hit tests and mouse events depend on, so it must follow
    // the last inserted row.
    list->viewport()->grab();
    return list;
}

// A shown icon list whose inner rectangle is 300 x (height - 2): two tiles of 128 per line.
std::unique_ptr<TestList> MakeIcons(int rows, int height)
{
    auto list = std::make_unique<TestList>();
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The frame takes one pixel on each side, leaving 300. Two tiles with their gaps need 10 + 2 *
    // 138 = 286, while three would need 424.
    list->Create(nullptr, RECT{0, 0, 302, height}, 8, false, true, PJLISTCTRL_VIEW_ICON);
    list->InsertColumn(0, QStringLiteral("Name"), 100, 40);
    for (int i = 0; i < rows; ++i) list->InsertItem(-1, QString::number(i));
    list->viewport()->grab();
    return list;
}

// Gives the middle of a row inside column 0, valid only while the list is not scrolled: row 1
// gives y = 33 + 52 + 25 = 110.
QPoint RowPoint(int row) { return QPoint(50, 33 + row * 52 + 25); }
// Gives the middle of a tile in the two-column grid, again without scrolling: tile 3 is in the
// second column of the second line, at 1 + 10 + 138 + 64 = 213 both ways.
QPoint TilePoint(int i) { return QPoint(1 + 10 + (i % 2) * 138 + 64, 1 + 10 + (i / 2) * 138 + 64); }

// Reads the state of each row instead of any cached selection, so it can be used in the middle of
// a mouse action.
std::set<int> Selected(const CPJListCtrl& list)
{
    std::set<int> out;
    for (int i = 0; i < list.GetItemCount(); ++i)
        if (list.GetItemState(i) & PJLISTCTRL_STATE_SELECTED) out.insert(i);
    return out;
}

// Returns the first row with the focus, or -1 when no row has it.
int Focused(const CPJListCtrl& list)
{
    for (int i = 0; i < list.GetItemCount(); ++i)
        if (list.GetItemState(i) & PJLISTCTRL_STATE_FOCUSED) return i;
    return -1;
}

QStringList Column0(const CPJListCtrl& list)
{
    QStringList out;
    for (int i = 0; i < list.GetItemCount(); ++i) out << list.GetItemText(i, 0);
    return out;
}

}  // namespace

TEST(PJListCtrlModel, RefusalsWithoutColumnsAndOutOfRange)
{
    CPJListCtrl list;
    PJLISTCTRL_DATA_ITEM row;
    // Rows cannot exist before the first column, so all three ways of inserting one refuse with
    // -1.
    EXPECT_EQ(list.InsertItem(-1, QStringLiteral("a")), -1);
    EXPECT_EQ(list.AppendItemRecord(row), -1);
    EXPECT_EQ(list.InsertItemSorted(row), -1);
    // Columns must be added without gaps: index 1 is refused while there is no column 0.
    EXPECT_EQ(list.InsertColumn(1, QStringLiteral("x"), 10, 0), -1);
    // A negative minimum width does not fail the call but is stored as 0.
    EXPECT_EQ(list.InsertColumn(0, QStringLiteral("x"), 10, -5), 0);
    EXPECT_EQ(list.GetColumn(0)->minWidth, 0);
    EXPECT_EQ(list.InsertItem(1, QStringLiteral("a")), -1);  // beyond the row count
    // Index -1 means append, and the result is the new row's index.
    EXPECT_EQ(list.InsertItem(-1, QStringLiteral("a")), 0);
    EXPECT_EQ(list.GetItemHeight(0), 50);
    // Row -1 stands for the header, which has a height of its own.
    EXPECT_EQ(list.GetItemHeight(-1), 32);
    // Neither column 1 nor row 1 exists. Both calls fail and leave the existing cell as it was.
    EXPECT_FALSE(list.SetItemText(0, 1, QStringLiteral("b")));
    EXPECT_FALSE(list.SetItemText(1, 0, QStringLiteral("b")));
    EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("a"));
    // No row is selected, so there is nothing to clear and the result says that nothing changed.
    EXPECT_FALSE(list.ClearStateExcept(PJLISTCTRL_STATE_SELECTED, -1));
}

TEST(PJListCtrlModel, MoveItemTable)
{
    struct Case {
        int from, to, result;
        QStringList order;
    };
    // A target of -1 means the end, and the result is the row's new index: moving row 0 of three
    // gives 2. A source beyond the last row gives -1 and leaves the order alone.
    const Case cases[] = {
        {0, -1, 2, {"b", "c", "a"}},
        {2, 0, 0, {"c", "a", "b"}},
        {3, 0, -1, {"a", "b", "c"}},
    };
    for (const Case& c : cases) {
        CPJListCtrl list;
        list.InsertColumn(0, QString(), 10, 0);
        for (const char* t : {"a", "b", "c"}) list.InsertItem(-1, QString::fromLatin1(t));
        EXPECT_EQ(list.MoveItem(c.from, c.to), c.result) << c.from << "->" << c.to;
        EXPECT_EQ(Column0(list), c.order) << c.from << "->" << c.to;
    }
}

namespace {
// The log is shared by both callbacks and marks cells and rows differently, so it shows the order
// in which they ran.
std::vector<std::string> g_freed;
void FreeCell(void* p) { g_freed.push_back("cell:" + std::string(static_cast<const char*>(p))); }
void FreeRow(void* p) { g_freed.push_back("row:" + std::string(static_cast<const char*>(p))); }
}  // namespace

TEST(PJListCtrlModel, FreeCallbacksRunOnceCellsBeforeRow)
{
    CPJListCtrl list;
    list.InsertColumn(0, QString(), 10, 0);
    list.InsertItem(-1, QStringLiteral("a"));
    // The data are static arrays, so the callbacks must only record and never free them.
    static char oldCell[] = "old", newCell[] = "new", rowData[] = "r";
    list.SetItemData(0, rowData, FreeRow);
    list.SetCellData(0, 0, oldCell, FreeCell);
    g_freed.clear();
    // Replacing cell data releases the old value through its callback, unlike the row data
    // replaced below.
    list.SetCellData(0, 0, newCell, FreeCell);
    EXPECT_EQ(g_freed, (std::vector<std::string>{"cell:old"}));
    g_freed.clear();
    list.SetItemData(0, rowData, FreeRow);  // replacing row data releases nothing
    EXPECT_TRUE(g_freed.empty());
    EXPECT_TRUE(list.DeleteItem(0, true));
    // The replaced cell does not appear a second time, and the row's own data comes last, after
    // its cells.
    EXPECT_EQ(g_freed, (std::vector<std::string>{"cell:new", "row:r"}));
    // The only row is gone, so a second delete is refused and runs no callback.
    EXPECT_FALSE(list.DeleteItem(0, true));
}

TEST(PJListCtrlModel, SortingKeepsEqualRowsInTheirOrder)
{
    CPJListCtrl list;
    list.InsertColumn(0, QString(), 10, 0);
    list.InsertColumn(1, QString(), 10, 0);
    for (const char* row : {"x1", "y1", "x2", "y2", "x3"}) {
        const int r = list.InsertItem(-1, QString::fromLatin1(row));
        // Takes only the first character, so x1, x2 and x3 have equal keys in column 1 while
        // column 0 still tells them apart.
        list.SetItemText(r, 1, QString::fromLatin1(row, 1));
    }
    list.SortByColumn(1);
    EXPECT_EQ(Column0(list), (QStringList{"x1", "x2", "x3", "y1", "y2"}));
    list.SortByColumn(1);
    // The groups change places but the rows inside each keep their order. Simply reversing the
    // ascending result would have given y2, y1, x3, x2, x1.
    EXPECT_EQ(Column0(list), (QStringList{"y1", "y2", "x1", "x2", "x3"}));

    // A long column of one text, as a library's format column: the order stays as it was.
    CPJListCtrl same;
    same.InsertColumn(0, QString(), 10, 0);
    same.InsertColumn(1, QString(), 10, 0);
    QStringList before;
    // The length matters: an unstable sort may leave a few equal rows in order by chance, but
    // hardly three thousand.
    for (int i = 0; i < 3000; ++i) {
        const int r = same.InsertItem(-1, QString::number(i));
        same.SetItemText(r, 1, QStringLiteral("mp4"));
        before << QString::number(i);
    }
    same.SortByColumn(1);
    EXPECT_EQ(Column0(same), before);
}

TEST(PJListCtrlModel, SortByColumnTogglesAndSortedInsertKeepsOrder)
{
    CPJListCtrl list;
    list.InsertColumn(0, QString(), 10, 0);
    list.InsertColumn(1, QString(), 10, 0);
    const QStringList names = {"b", "C", "a", "d"};
    for (const QString& n : names) {
        const int r = list.InsertItem(-1, n);
        list.SetItemText(r, 1, n);
    }
    list.SortByColumn(1);
    EXPECT_TRUE(list.IsSortAscending());
    // Letter case is ignored when sorting: by character code the capital C would have come first.
    EXPECT_EQ(Column0(list), (QStringList{"a", "b", "C", "d"}));
    list.SortByColumn(1);
    EXPECT_FALSE(list.IsSortAscending());
    EXPECT_EQ(Column0(list), (QStringList{"d", "C", "b", "a"}));
    // Choosing another column starts ascending again, even though the last sort was descending.
    list.SortByColumn(0);
    EXPECT_TRUE(list.IsSortAscending());

    // Random sorted inserts stay sorted; an equal row goes right before its twin.
    CPJListCtrl sorted;
    sorted.InsertColumn(0, QString(), 10, 0);
    PJLISTCTRL_DATA_ITEM probe;
    probe.cells[0].text = QStringLiteral("m");
    // In an empty list the only possible position is 0.
    EXPECT_EQ(sorted.FindSortedPosition(probe), 0);
    // A fixed seed gives the same rows in each run. Sixty rows drawn from forty possible texts are
    // certain to contain duplicates.
    std::mt19937 rng(7);
    for (int i = 0; i < 60; ++i) {
        PJLISTCTRL_DATA_ITEM row;
        row.cells[0].text = QStringLiteral("k%1").arg(rng() % 40, 2, 10, QLatin1Char('0'));
        // Padding to two digits makes k05 sort before k12, so the check below can compare plain
        // strings.
        row.height = -1;
        sorted.InsertItemSorted(row);
    }
    QStringList texts = Column0(sorted), expect = texts;
    // The standard sort serves as an independent reference. All texts are lower case, so the
    // list's disregard for case makes no difference here.
    std::sort(expect.begin(), expect.end());
    EXPECT_EQ(texts, expect);
    PJLISTCTRL_DATA_ITEM twin;
    twin.cells[0].text = sorted.GetItemText(30, 0);
    const int pos = sorted.FindSortedPosition(twin);
    // The position found is that of a row with the same text, so a new row inserted there pushes
    // its twin down by one.
    EXPECT_EQ(sorted.GetItemText(pos, 0), twin.cells[0].text);
    EXPECT_EQ(sorted.GetItemHeight(0), 50);
}

TEST(PJListCtrlSelection, MouseFocusIsReportedAtReleaseKeyFocusAtOnce)
{
    auto list = MakeReport(5);
    Press(list->viewport(), RowPoint(1));
    // The press already moves the focus and runs the hook, but the parent is told only once the
    // button is up, since a band or a drag may still follow.
    EXPECT_GE(list->focusHooks, 1);
    EXPECT_EQ(list->notified, 0);
    Release(list->viewport(), RowPoint(1));
    EXPECT_EQ(list->notified, 1);
    EXPECT_EQ(Focused(*list), 1);

    list->viewport()->grab();
    // Both counters restart here, so the key press is measured alone.
    list->focusHooks = list->notified = 0;
    Key(list.get(), Qt::Key_Down);
    EXPECT_EQ(list->focusHooks, 1);
    // A key has no later release to wait for, so the change is reported immediately and exactly
    // once.
    EXPECT_EQ(list->notified, 1);
    EXPECT_EQ(Focused(*list), 2);
}

// Keeps the list-view record of the last change notification.
class NotifiedParent : public platform::WindowMessageTarget<QWidget> {
public:
    int count = 0;
    platform::WPARAM_T wParam = 0;
    PJLISTCTRL_NMLISTVIEW record;

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T w, platform::LPARAM_T l) override
    {
        // Other messages are ignored, so the count covers notification records only.
        if (message != platform::WM_NOTIFY) return 0;
        ++count;
        wParam = w;
        // The record is copied while the message is being delivered, because the sender's own need
        // not outlive the call.
        record = platform::NotifyRecordOf<PJLISTCTRL_NMLISTVIEW>(l);
        return 0;
    }
};

TEST(PJListCtrlSelection, ParentHearsTheListViewRecord)
{
    // The parent is declared before the list, so the list is destroyed first and is never deleted
    // a second time as a child.
    NotifiedParent parent;
    parent.resize(400, 300);
    // A plain list is needed here, as TestList replaces the notification with a counter and
    // nothing would reach the parent.
    CPJListCtrl list;
    list.Create(&parent, RECT{0, 0, 400, 300}, 4242, false, true, PJLISTCTRL_VIEW_REPORT);
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.InsertColumn(0, QStringLiteral("Name"), 100, 40);
    for (int i = 0; i < 3; ++i) list.InsertItem(-1, QString::number(i));
    list.viewport()->grab();
    Press(list.viewport(), RowPoint(1));
    Release(list.viewport(), RowPoint(1));
    // The press and the release together give a single message.
    ASSERT_EQ(parent.count, 1);
    EXPECT_EQ(parent.wParam, 4242u);
    const PJLISTCTRL_NMLISTVIEW& r = parent.record;
    EXPECT_EQ(r.hdr.hwndFrom, &list);
    EXPECT_EQ(r.hdr.idFrom, 4242u);
    EXPECT_EQ(r.hdr.code, LVN_ITEMCHANGED);
    // The record does not name the row that changed, so a receiver has to ask the list for its
    // selection.
    EXPECT_EQ(r.iItem, -1);
    EXPECT_EQ(r.iSubItem, 0);
    EXPECT_EQ(r.uNewState, 3u);
    EXPECT_EQ(r.uOldState, 0u);
    EXPECT_EQ(r.uChanged, 8u);
    EXPECT_EQ(r.ptAction, QPoint(0, 0));
    EXPECT_EQ(r.lParam, 0);
}

TEST(PJListCtrlSelection, MouseScenarioTable)
{
    struct Case {
        const char* name;
        // Rows selected before the press; the focus that follows is set separately, with -1 for
        // none.
        std::set<int> preselected;
        int focus;
        int press;
        Qt::KeyboardModifiers mods;
        int moveTo;  // -1: release without moving
        // Checked between the press and any move, because several cases only take their final form
        // at the release.
        std::set<int> afterPress;
        std::set<int> selected;
        int focused;
        int drags;
    };
    // A press on an unselected row that moves opens a band, while one on a selected row starts a
    // drag. With Shift the range runs from the focused row, which keeps the focus as the anchor:
    // focus 4 and a press on 2 select 2 to 4. With Ctrl the clicked row changes at the release, so
    // adding row 3 to row 1 still shows only row 1 after the press.
    const Case cases[] = {
        {"unselected row, move: band", {}, -1, 1, Qt::NoModifier, 3, {1}, {1, 2, 3}, 1, 0},
        {"selected row, move: drag", {2, 3}, 3, 2, Qt::NoModifier, 4, {2}, {2}, 2, 1},
        {"shift from focus 1 to 4", {1}, 1, 4, Qt::ShiftModifier, -1, {1, 2, 3, 4}, {1, 2, 3, 4}, 1, 0},
        {"shift from focus 4 to 2", {4}, 4, 2, Qt::ShiftModifier, -1, {2, 3, 4}, {2, 3, 4}, 4, 0},
        {"shift without focus: plain click", {}, -1, 4, Qt::ShiftModifier, -1, {4}, {4}, 4, 0},
        // A press on a selected row readies a drag of that row alone; Ctrl then toggles it off.
        {"ctrl on selected row: off at release", {1, 3}, 3, 1, Qt::ControlModifier, -1, {1}, {}, 1, 0},
        {"ctrl adds an unselected row", {1}, 1, 3, Qt::ControlModifier, -1, {1}, {1, 3}, 3, 0},
    };
    for (const Case& c : cases) {
        auto list = MakeReport(6);
        // The states are set directly, without mouse input, so the list starts each case with no
        // press remembered.
        for (int r : c.preselected) list->AddItemState(r, PJLISTCTRL_STATE_SELECTED);
        if (c.focus >= 0) list->AddItemState(c.focus, PJLISTCTRL_STATE_FOCUSED);
        list->viewport()->grab();
        Press(list->viewport(), RowPoint(c.press), c.mods);
        EXPECT_EQ(Selected(*list), c.afterPress) << c.name;
        if (c.moveTo >= 0) {
            // Moves two rows, 104 pixels, which is clearly a drag and not a shaky click.
            DragTo(list->viewport(), RowPoint(c.moveTo));
            Release(list->viewport(), RowPoint(c.moveTo), c.mods);
        } else {
            Release(list->viewport(), RowPoint(c.press), c.mods);
        }
        EXPECT_EQ(Selected(*list), c.selected) << c.name;
        EXPECT_EQ(Focused(*list), c.focused) << c.name;
        // Only the case that starts on a selected row and moves counts a drag; the others must
        // leave this at 0.
        EXPECT_EQ(list->drags, c.drags) << c.name;
    }
}

TEST(PJListCtrlSelection, BandSelectsRowsAndTiles)
{
    // Report: from empty space right of the columns the band takes rows by vertical overlap.
    auto report = MakeReport(3);
    report->SelectOnly(0);
    Press(report->viewport(), QPoint(300, 250));  // below the rows: the selection goes
    EXPECT_TRUE(Selected(*report).empty());
    // The band covers y 100 to 250. Row 1 spans 85 to 135 and row 2 spans 137 to 187, so both are
    // touched, while row 0 ends at 83.
    DragTo(report->viewport(), QPoint(150, 100));
    EXPECT_EQ(report->GetMouseMode(), PJLISTCTRL_MOUSE_BAND);
    EXPECT_EQ(Selected(*report), (std::set<int>{1, 2}));
    // From y 160 down only row 2 still overlaps, so the selection is worked out again from the
    // band at each move and not just added to.
    DragTo(report->viewport(), QPoint(150, 160));  // shrinking drops rows again
    Release(report->viewport(), QPoint(150, 160));
    EXPECT_EQ(Selected(*report), (std::set<int>{2}));
    EXPECT_EQ(report->GetMouseMode(), PJLISTCTRL_MOUSE_NONE);

    // Icons, multi-selection off: a band from a gap selects the tiles it touches.
    auto icons = MakeIcons(6, 450);
    // Turning multiple selection off limits clicks and Ctrl+A, but a band may still take several
    // tiles.
    icons->SetMultiSelect(false);
    // The first tile starts at 11, so this point lies in the gap before it and begins a band
    // instead of pressing a tile.
    Press(icons->viewport(), QPoint(5, 5));
    // The second column and the second line both start at 149, so the band reaches into four
    // tiles. The third line starts at 287 and is not touched.
    DragTo(icons->viewport(), QPoint(200, 200));  // touches tiles 0, 1, 2, 3
    Release(icons->viewport(), QPoint(200, 200));
    EXPECT_EQ(Selected(*icons), (std::set<int>{0, 1, 2, 3}));
}

TEST(PJListCtrlKeys, NavigationTable)
{
    struct Case {
        int focus;
        int key;
        int rows;
        int focused;
    };
    // Up and Down wrap around at the ends, and Tab moves like Down. Without a focused row, Up goes
    // to row 0 and not to the last row.
    const Case cases[] = {
        {0, Qt::Key_Up, 4, 3},   {3, Qt::Key_Down, 4, 0}, {3, Qt::Key_Tab, 4, 0}, {-1, Qt::Key_Up, 4, 0},
        {1, Qt::Key_Down, 4, 2}, {2, Qt::Key_Home, 4, 0}, {-1, Qt::Key_End, 1, 0}, {0, Qt::Key_End, 4, 3},
    };
    for (const Case& c : cases) {
        auto list = MakeReport(c.rows);
        if (c.focus >= 0) list->SelectOnly(c.focus);
        list->viewport()->grab();
        Key(list.get(), c.key);
        EXPECT_EQ(Focused(*list), c.focused) << c.key << " from " << c.focus;
        // The selection follows the focus, so exactly the focused row is selected after each key.
        EXPECT_EQ(Selected(*list), (std::set<int>{c.focused})) << c.key << " from " << c.focus;
    }
    auto list = MakeReport(3);
    // The result tells whether the list used the key.
    EXPECT_TRUE(list->PreTranslateKey(Qt::Key_A, Qt::ControlModifier));
    EXPECT_EQ(Selected(*list), (std::set<int>{0, 1, 2}));
    auto single = MakeReport(3);
    single->SetMultiSelect(false);
    // With a single selection Ctrl+A is left unused, so the caller may pass it on, and no row is
    // selected.
    EXPECT_FALSE(single->PreTranslateKey(Qt::Key_A, Qt::ControlModifier));
    EXPECT_TRUE(Selected(*single).empty());
    EXPECT_FALSE(single->PreTranslateKey(Qt::Key_F, Qt::NoModifier));
}

TEST(PJListCtrlGeometry, HitTestTable)
{
    auto list = MakeReport(3);
    struct Case {
        int x, y, row, column, result;
    };
    // Row -1 is the header, -2 means no row at that point and -3 lies outside the list; the result
    // is 1 only on a divider. The divider reaches to both sides of the right edge at 101, so x =
    // 104 still counts for column 0 although column 1 starts at 102.
    const Case cases[] = {
        {50, 1, -2, -1, 0},   // y = 1 belongs to the rows search
        {50, 2, -1, 0, 0},    // the header
        {98, 10, -1, 0, 0},   // 3 px left of the right edge: the column
        {99, 10, -1, 0, 1},   // 2 px left: the divider
        {104, 10, -1, 0, 1},  // 3 px right: still the divider
        {250, 10, -1, -1, 0}, // right of all columns
        {150, RowPoint(1).y(), 1, 1, 0},
        {300, RowPoint(2).y(), 2, -1, 0},
        {-1, 10, -3, -1, 0},  // outside
    };
    for (const Case& c : cases) {
        // Start values that no case expects, so an output that HitTest leaves unset makes the
        // check fail.
        int row = 99, col = 99;
        EXPECT_EQ(list->HitTest(0, &row, &col, c.x, c.y), c.result) << c.x << "," << c.y;
        EXPECT_EQ(row, c.row) << c.x << "," << c.y;
        EXPECT_EQ(col, c.column) << c.x << "," << c.y;
    }
    // There are only rows 0 to 2, so the point below them has no tooltip.
    EXPECT_EQ(list->ToolHitTest(150, RowPoint(3).y()), -1);
    auto tall = MakeReport(5);
    tall->InsertColumn(2, QStringLiteral("Date"), 100, 40);
    tall->viewport()->grab();
    // A cell gets a positive number, here 303 for row 3 and column 2, so moving to another cell
    // can be told from staying in the same one.
    EXPECT_EQ(tall->ToolHitTest(250, RowPoint(3).y()), 303);
    EXPECT_EQ(tall->GetColumnsWidth(0, 1), 200);
    // Three rows of 50 with the two gaps of 2 between them; no gap is counted after the last row.
    EXPECT_EQ(tall->GetRowsHeight(0, 2), 154);
}

TEST(PJListCtrlGeometry, IconGridAndRange)
{
    auto list = MakeIcons(5, 300);
    EXPECT_EQ(list->GetIconColumns(), 2);
    // Five tiles need three lines: 3 * 138 plus the first gap of 10 make 424.
    EXPECT_EQ(list->GetScrollRange(Qt::Vertical), 424);
    int row, col;
    list->HitTest(0, &row, &col, TilePoint(3).x(), TilePoint(3).y());
    EXPECT_EQ(row, 3);
    // The second tile ends at 149 + 128 = 277, so x = 290 is empty space, although it is still on
    // the first line of tiles.
    list->HitTest(0, &row, &col, 290, 20);  // right of the second tile
    EXPECT_EQ(row, -2);
}

TEST(PJListCtrlScroll, EnsureVisibleInBothViews)
{
    // Icon view: the tile of row 9 lies on grid line 4, far below where report rows would put it.
    auto icons = MakeIcons(10, 200);
    icons->EnsureVisible(9);
    // The tile's rectangle is only current after a paint at the new scroll position.
    icons->viewport()->grab();
    EXPECT_TRUE(icons->IsItemOnScreen(9));
    const RECT tile = icons->GetItem(9)->rect;
    EXPECT_GE(tile.top, icons->GetInnerRect().top);
    EXPECT_LE(tile.bottom, icons->GetInnerRect().bottom);
    const int pos = icons->GetScrollPos(Qt::Vertical);
    // Tiles 8 and 9 share the last line, so 8 is already in view.
    icons->EnsureVisible(8);  // same grid line: no move
    EXPECT_EQ(icons->GetScrollPos(Qt::Vertical), pos);
    icons->EnsureVisible(0);
    EXPECT_EQ(icons->GetScrollPos(Qt::Vertical), 0);
    // Keys move through the grid with it.
    icons->SelectOnly(0);
    icons->viewport()->grab();
    // Up from the first tile wraps to the last, the longest jump there is, and the view must
    // follow it.
    Key(icons.get(), Qt::Key_Up);
    icons->viewport()->grab();
    EXPECT_EQ(Focused(*icons), 9);
    EXPECT_TRUE(icons->IsItemOnScreen(9));

    // Report view: the row's bottom comes to the inner bottom; a row on screen does not move.
    auto report = MakeReport(20);
    report->EnsureVisible(15);
    report->viewport()->grab();
    // Row 15 was below the view, so the list scrolled only as far as needed and it became the last
    // full row.
    EXPECT_EQ(report->GetLastFullyVisibleRow(), 15);
    const int rpos = report->GetScrollPos(Qt::Vertical);
    // Row 13 is above row 15 but still completely in view, so the position must not change.
    report->EnsureVisible(13);
    EXPECT_EQ(report->GetScrollPos(Qt::Vertical), rpos);
    report->EnsureVisible(2);
    report->viewport()->grab();
    // Row 2 was above the view, so this time it is aligned with the top and not with the bottom.
    EXPECT_EQ(report->GetFirstFullyVisibleRow(), 2);
}

TEST(PJListCtrlScroll, WheelStepsAreOneHundredPixels)
{
    auto list = MakeReport(20);
    // Sends a wheel event with an angle only and no pixel distance; a negative value scrolls down.
    auto wheel = [&](int delta) {
        QWheelEvent ev(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(list->viewport(), &ev);
    };
    // Only the direction counts: an angle of -1 moves a full 100 pixels, and -720 below moves no
    // further than that.
    wheel(-1);
    EXPECT_EQ(list->GetScrollPos(Qt::Vertical), 100);
    wheel(-720);
    EXPECT_EQ(list->GetScrollPos(Qt::Vertical), 200);
    wheel(120);
    EXPECT_EQ(list->GetScrollPos(Qt::Vertical), 100);
    // Two rows fit into the view, so the wheel must leave the position at 0.
    auto small = MakeReport(2);
    QWheelEvent ev(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
    QApplication::sendEvent(small->viewport(), &ev);
    EXPECT_EQ(small->GetScrollPos(Qt::Vertical), 0);
}

// Wheel notches down to the end in both views: a list that fits does not move; a longer one stops
// with its last row at the bottom (tiles keep their gap below), never past it.
TEST(PJListCtrlScroll, WheelStopsAtTheLastRowInBothViews)
{
    // The counts lie on both sides of the limit: five report rows fit and six do not, while five
    // tiles already need a third line and overflow.
    for (const int rows : {1, 5, 6, 7, 13}) {
        for (const bool icons : {false, true}) {
            SCOPED_TRACE(testing::Message() << rows << (icons ? " tiles" : " rows"));
            auto list = icons ? MakeIcons(rows, 300) : MakeReport(rows);
            const int innerBottom = list->GetInnerRect().bottom;
            // For tiles the height is the number of lines, rounded up, times 138 plus the first
            // gap. One tile needs 148 and fits into 298; five need 424 and do not.
            const bool fits = icons ? (rows + 1) / 2 * 138 + 10 <= 298 : rows * 51 - 1 <= innerBottom - 33;
            // Twenty steps of 100 pixels go far beyond the longest list here, 13 tiles with 7 *
            // 138 + 10 = 976, so the end is certainly reached.
            for (int i = 0; i < 20; ++i) {
                QWheelEvent ev(QPointF(50, 50), QPointF(50, 50), QPoint(), QPoint(0, -120), Qt::NoButton,
                               Qt::NoModifier, Qt::NoScrollPhase, false);
                QApplication::sendEvent(list->viewport(), &ev);
            }
            list->viewport()->grab();
            EXPECT_TRUE(list->IsItemOnScreen(rows - 1));
            if (fits) {
                EXPECT_EQ(list->GetScrollPos(Qt::Vertical), 0);
            } else {
                // At the end the last row touches the inner bottom, whereas a tile stays 10 above
                // it because its gap belongs to the range.
                EXPECT_EQ(list->GetItem(rows - 1)->rect.bottom, innerBottom - (icons ? 10 : 0));
            }
        }
    }
}

TEST(PJListCtrlHeader, ClickSortsDividerResizesAndFits)
{
    auto list = MakeReport(3);
    list->SetItemText(0, 1, QStringLiteral("b"));
    list->SetItemText(1, 1, QStringLiteral("c"));
    list->SetItemText(2, 1, QStringLiteral("a"));
    // x = 150 is in the middle of column 1, away from both dividers.
    Click(list->viewport(), QPoint(150, 10));
    EXPECT_EQ(list->GetSortColumn(), 1);
    EXPECT_TRUE(list->IsSortAscending());
    EXPECT_EQ(list->GetItemText(0, 1), QStringLiteral("a"));
    // A second click on the same header turns the direction around.
    Click(list->viewport(), QPoint(150, 10));
    EXPECT_FALSE(list->IsSortAscending());
    EXPECT_EQ(list->GetItemText(0, 1), QStringLiteral("c"));

    list->viewport()->grab();
    // The click is on the divider's zone, so it neither sorts nor, without movement, changes the
    // width.
    Click(list->viewport(), QPoint(100, 10));  // on the divider of column 0: no sort
    EXPECT_EQ(list->GetSortColumn(), 1);
    EXPECT_EQ(list->GetColumn(0)->width, 100);

    Press(list->viewport(), QPoint(100, 10));
    DragTo(list->viewport(), QPoint(60, 10));
    // The drag itself leaves the column alone; the new width is applied when the button comes up.
    EXPECT_EQ(list->GetColumn(0)->width, 100);  // only at the release
    Release(list->viewport(), QPoint(60, 10));
    EXPECT_EQ(list->GetColumn(0)->width, 60);
    // Painted again so that the divider's position matches the new width before the next press at
    // 60.
    list->viewport()->grab();
    Press(list->viewport(), QPoint(60, 10));
    // This would leave a width of about 5, which is held at the minimum of 40 given to
    // InsertColumn.
    DragTo(list->viewport(), QPoint(5, 10));
    Release(list->viewport(), QPoint(5, 10));
    EXPECT_EQ(list->GetColumn(0)->width, 40);  // the minimum width

    list->viewport()->grab();
    // The expected width is measured with the list's own font, as text widths differ between
    // systems. The 14 is the room added around the header text.
    const int fit = QFontMetrics(list->NormalFont()).horizontalAdvance(QStringLiteral("Name")) + 14;
    // The divider is taken from the column's current right edge, because the resizes above have
    // moved it.
    Mouse(list->viewport(), QEvent::MouseButtonDblClick, QPoint(list->GetColumn(0)->right, 10), Qt::LeftButton,
          Qt::LeftButton);
    EXPECT_EQ(list->GetColumn(0)->width, fit);
}

TEST(PJListCtrlPaint, SortArrowPixels)
{
    const QColor orange(0x50, 0xA5, 0xFF);
    auto list = MakeReport(1);
    // Column 0's header cell: right 101, top 1, bottom 33; m = 14.
    list->SortByColumn(0);
    QImage img = list->viewport()->grab().toImage();
    EXPECT_EQ(img.pixelColor(87, 18), orange);  // inside the upward triangle, near its base
    EXPECT_EQ(img.pixelColor(83, 19), orange);  // left base corner row
    // Just below the base of the upward arrow nothing may be coloured.
    EXPECT_NE(img.pixelColor(87, 21), orange);
    // Sorting the same column again turns the arrow over, so the points to check change as well.
    list->SortByColumn(0);
    img = list->viewport()->grab().toImage();
    EXPECT_EQ(img.pixelColor(87, 17), orange);  // inside the downward triangle
    EXPECT_NE(img.pixelColor(87, 13), orange);
    // The arrow belongs to the sorted column only; 150 is in column 1.
    EXPECT_NE(img.pixelColor(150, 18), orange);  // not in another column
}

TEST(PJListCtrlDrag, FileListCarriesUriListAndPrivateFormat)
{
    // A space and characters outside Latin-1 have to survive the conversion to URLs and back.
    const QStringList paths = {QStringLiteral("/tmp/Lesson 1.mp4"), QStringLiteral("/tmp/\u8bfe\u7a0b.mp4")};
    // The function returns a plain pointer that the caller must delete, hence the unique_ptr.
    std::unique_ptr<QMimeData> mime(CPJListCtrl::MakeFileListMimeData(paths));
    ASSERT_TRUE(mime->hasUrls());
    ASSERT_EQ(mime->urls().size(), 2);
    EXPECT_EQ(mime->urls()[0].toLocalFile(), paths[0]);
    EXPECT_EQ(mime->urls()[1].toLocalFile(), paths[1]);
    EXPECT_TRUE(mime->hasFormat(QStringLiteral("text/uri-list")));
    // The private format holds a single zero byte, so its presence matters and the paths travel in
    // the URL list alone.
    EXPECT_EQ(mime->data(QString::fromLatin1(kMultiFilerMimeType)), QByteArray(1, '\0'));

    // Drops (Qt hands a drop only to the widget that took the drag's entry, so the handlers are
    // called directly): a file list reaches the hook, other data does nothing.
    auto list = MakeReport(1, true);
    QMimeData text;
    text.setText(QStringLiteral("hello"));
    QDropEvent plain(QPointF(50, 50), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    list->dropEvent(&plain);
    // A drop without files is not accepted and does not reach the hook.
    EXPECT_FALSE(plain.isAccepted());
    EXPECT_TRUE(list->dropped.isEmpty());
    QDropEvent files(QPointF(50, 50), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    list->dropEvent(&files);
    // The hook gets local paths in their original order, not URLs.
    EXPECT_EQ(list->dropped, paths);
}

TEST(PJListCtrlDrag, EveryDragOverADropTargetGetsTheCopyEffect)
{
    std::unique_ptr<QMimeData> files(CPJListCtrl::MakeFileListMimeData({QStringLiteral("/tmp/a.mp4")}));
    QMimeData text, empty;
    text.setText(QStringLiteral("hello"));
    struct Case { const char* name; const QMimeData* data; bool dropTarget; bool copy; };
    // The kind of data does not matter while the drag is over the list: text and even empty data
    // are accepted, and only the drop itself sorts out what is not a file list. A list that is not
    // a drop target refuses files too.
    const Case cases[] = {
        {"file list", files.get(), true, true},
        {"text", &text, true, true},
        {"nothing", &empty, true, true},
        {"file list, not a target", files.get(), false, false},
    };
    for (const Case& c : cases) {
        auto list = MakeReport(2, c.dropTarget);
        // The proposed action is a move: the answer must still be a copy.
        QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction | Qt::MoveAction, c.data, Qt::LeftButton,
                              Qt::NoModifier);
        // Setting a move first means that a copy afterwards can only come from the handler.
        enter.setDropAction(Qt::MoveAction);
        list->dragEnterEvent(&enter);
        EXPECT_EQ(enter.isAccepted(), c.copy) << c.name;
        // The move event is checked as well as the entry, since each carries an answer of its own.
        QDragMoveEvent move(RowPoint(1), Qt::CopyAction | Qt::MoveAction, c.data, Qt::LeftButton, Qt::NoModifier);
        move.setDropAction(Qt::MoveAction);
        list->dragMoveEvent(&move);
        EXPECT_EQ(move.isAccepted(), c.copy) << c.name;
        // A refused event has no meaningful action, so the action is compared only where the drag
        // is accepted.
        if (c.copy) {
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << c.name;
            EXPECT_EQ(move.dropAction(), Qt::CopyAction) << c.name;
        }
    }
}
