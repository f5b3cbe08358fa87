// The merge list under pointer events: checks change on a click on a box only, dividers drag,
// and the rows draw as their own dark table.
#include <QFontMetrics>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "ListCtrlCombineVideo.h"
#include "ListTestUtil.h"
#include "SkinString.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"

using namespace lists_test;

namespace {

// Drives a merge list of three checked rows with synthetic pointer events, then checks its state,
// its cursor and the pixels it paints. The fixture builds a fresh list for each test and works out
// click positions from the row layout and the size of the skin's check image. Tests send press,
// move and release to the viewport, then read the result through the list's getters or from a
// grabbed image. Positions are viewport coordinates, so a change to the header height, row pitch
// or box offset must be carried into RowBox and HeaderBox. Probe re-exports GetToolTipText so that
// a test can call it directly.
struct Probe : CListCtrlCombineVideo {
    using CListCtrlCombineVideo::GetToolTipText;
};

struct MergeListTest : ::testing::Test {
    ZBSkinLoader skin;
    QTemporaryDir dir;
    QWidget parent;
    std::unique_ptr<Probe> list;
    QSize box;  // the check image

    void SetUp() override
    {
        // A failed ASSERT here leaves SetUp at once, and the test body is then skipped; TearDown
        // still runs, and resetting a null list is harmless.
        ASSERT_TRUE(skin.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin));
        // Installed before the list is created; the divider test later reads its captions through
        // the same global loader.
        SetSkinStringLoader(&skin);
        std::shared_ptr<_ZB_IMAGEEX> image;
        ASSERT_TRUE(skin.GetImage(QStringLiteral("img_check"), &image));
        box = QSize(image->source.Width(), image->source.Height());
        parent.resize(700, 300);
        list = std::make_unique<Probe>();
        ASSERT_TRUE(list->Create(&parent, &skin));
        list->setGeometry(0, 0, 700, 300);
        // Only paths are built: no file is written under these names. The rows start checked,
        // which is the state the tests count from.
        for (const char* name : {"first lesson.mp4", "second.mp4", "third.mp4"}) {
            const int row = list->AddVideo(dir.filePath(QString::fromLatin1(name)), true);
            // A new row goes to the end, so row numbers follow the order of the names above.
            ASSERT_EQ(row, list->GetItemCount() - 1);
        }
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        Paint();
    }
    void TearDown() override
    {
        // The list goes first, while the parent and skin it was created with still exist; the
        // global loader is then cleared because it points to this fixture's skin member.
        list.reset();
        SetSkinStringLoader(nullptr);
    }
    QWidget* View() { return list->viewport(); }
    // grab() renders the widget at once, so callers get the current state without waiting for a
    // paint event.
    QImage Paint() { return View()->grab().toImage(); }
    // Rows are 40 high under the 22-pixel header, two pixels apart; a checked row's cells lose a
    // pixel at the top and at the bottom; the box stands 14 pixels into the check column.
    QPoint RowBox(int row) const
    {
        // Row 1 spans 65 to 105. With a 16-pixel box, y is (65 + 105 - 16) / 2 + 8 = 85 and x is
        // 15 + 8 = 23.
        const int top = 23 + row * 42, bottom = top + 40;
        return QPoint(1 + 14 + box.width() / 2, (top + bottom - box.height()) / 2 + box.height() / 2);
    }
    // The same centring between 1 and 23: a 16-pixel box gives y = 4 + 8 = 12.
    QPoint HeaderBox() const { return QPoint(1 + 14 + box.width() / 2, (1 + 23 - box.height()) / 2 + box.height() / 2); }
    std::vector<int> Checked() const
    {
        std::vector<int> rows;
        list->GetCheckedItems(rows);
        return rows;
    }
};

TEST_F(MergeListTest, AClickOnABoxTogglesItAndNothingElseDoes)
{
    // The cases run in order on one list, each starting from the checks the previous one left, so
    // adding or moving a case changes what the later ones must expect. The right-edge case lands
    // on x = 15 + box width, the first pixel past the box.
    struct Case {
        const char* what;
        QPoint press, release;
        std::vector<int> checked;
    } cases[] = {
        {"a click on row 1's box", RowBox(1), RowBox(1), {0, 2}},
        {"the same click again", RowBox(1), RowBox(1), {0, 1, 2}},
        {"a press on the box dragged 200 px away", RowBox(1), RowBox(1) + QPoint(200, 0), {0, 1, 2}},
        {"a press on one box, the release on another", RowBox(0), RowBox(2), {0, 1, 2}},
        {"a click beside the box, still in the check column",
         RowBox(0) + QPoint(box.width(), 0), RowBox(0) + QPoint(box.width(), 0), {0, 1, 2}},
        {"a click at the box's right edge", RowBox(0) + QPoint(box.width() - box.width() / 2, 0),
         RowBox(0) + QPoint(box.width() - box.width() / 2, 0), {0, 1, 2}},
        {"a click on the name", RowBox(2) + QPoint(200, 0), RowBox(2) + QPoint(200, 0), {0, 1, 2}},
        {"a click on the header box: every row was checked, all clear", HeaderBox(), HeaderBox(), {}},
        {"again: none was checked, all check", HeaderBox(), HeaderBox(), {0, 1, 2}},
        {"row 0 off", RowBox(0), RowBox(0), {1, 2}},
        {"the header box with some checked clears all", HeaderBox(), HeaderBox(), {}},
    };
    for (const Case& c : cases) {
        Press(View(), c.press);
        // A plain click sends no move between press and release; only the drag cases do.
        if (c.release != c.press)
            DragTo(View(), c.release);
        Release(View(), c.release);
        Paint();
        EXPECT_EQ(Checked(), c.checked) << c.what;
        // The count is compared as well as the row list, so the two ways of asking must agree.
        EXPECT_EQ(list->CheckedCount(), int(c.checked.size())) << c.what;
    }
}

TEST_F(MergeListTest, TheHeaderBoxShowsCheckedWhileAnyRowIs)
{
    const QImage all = Paint();
    list->SetAllChecked(false);
    const QImage none = Paint();
    list->SetChecked(1, true);
    const QImage one = Paint();
    // The same box position as in HeaderBox, as a rectangle; cropping to it keeps the rows' own
    // changes out of the comparison.
    const QRect header(1 + 14, (24 - box.height()) / 2, box.width(), box.height());
    EXPECT_NE(all.copy(header), none.copy(header));
    EXPECT_EQ(one.copy(header), all.copy(header)) << "one checked row: the header box is checked";
}

TEST_F(MergeListTest, DividersDragLiveAndChooseTheCursor)
{
    const PJLISTCTRL_DATA_COL* name = list->GetColumn(1);
    // Copied before the drag, because the column's right edge moves with it; the drag positions
    // below stay relative to the starting edge.
    const int divider = name->right;
    const int rowY = RowBox(0).y();
    // The cursor: resizing over a divider, the hand over a box, else the arrow.
    const struct {
        QPoint at;
        Qt::CursorShape shape;
    } hovers[] = {{QPoint(divider, 11), Qt::SplitHCursor}, {RowBox(0), Qt::PointingHandCursor},
                  {HeaderBox(), Qt::PointingHandCursor}, {QPoint(200, rowY), Qt::ArrowCursor},
                  {QPoint(divider - 40, 11), Qt::ArrowCursor}};
    for (const auto& h : hovers) {
        Mouse(View(), QEvent::MouseMove, h.at, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(View()->cursor().shape(), h.shape) << h.at.x() << "," << h.at.y();
    }
    // Pressed on the column's last pixel column, the edge follows the pointer.
    Press(View(), QPoint(divider - 1, 11));
    // The pointer moves 60 pixels from the press, so 360 means that the column began at 300.
    DragTo(View(), QPoint(divider - 1 + 60, 11));
    EXPECT_EQ(list->GetMouseMode(), PJLISTCTRL_MOUSE_RESIZE);
    EXPECT_EQ(list->GetColumn(1)->width, 360) << "the column follows the mouse before the release";
    EXPECT_EQ(View()->cursor().shape(), Qt::SplitHCursor);
    // This is 249 pixels left of the press: 300 - 249 would leave 51, so the width stops at 200.
    DragTo(View(), QPoint(divider - 250, 11));
    EXPECT_EQ(list->GetColumn(1)->width, 200) << "never below the minimum";
    Release(View(), QPoint(divider - 250, 11));
    EXPECT_EQ(list->GetColumn(1)->width, 200);
    EXPECT_EQ(Checked(), (std::vector<int>{0, 1, 2})) << "a divider drag checks nothing";

    // A divider's double click fits its column to the widest text it drew (caption or cell).
    list->SetAllChecked(true);
    // The fit uses text widths recorded while drawing, so the list must be painted before the
    // double click.
    Paint();
    const QFontMetrics fm(list->NormalFont());
    const struct {
        int column;
        QString caption, widest;
    } fits[] = {{1, GetSkinString("str_videoname"), QStringLiteral("first lesson.mp4")},
                {2, GetSkinString("str_size"), list->Item(0)->sizeText}};
    for (const auto& f : fits) {
        // The right edge is read anew for each column, since fitting column 1 shifts column 2.
        QTest::mouseDClick(View(), Qt::LeftButton, Qt::NoModifier, QPoint(list->GetColumn(f.column)->right, 11));
        Paint();
        // The caption gets 14 pixels of padding and a cell 12, so the wider sum wins, not simply
        // the longer text.
        EXPECT_EQ(list->GetColumn(f.column)->width,
                  std::max(fm.horizontalAdvance(f.caption) + 14, fm.horizontalAdvance(f.widest) + 12))
            << f.column;
    }
}

TEST_F(MergeListTest, ACheckedRowsFillEndsAtTheLastColumn)
{
    list->SetChecked(1, false);
    const QImage shot = Paint();
    const int last = list->GetColumn(4)->right;
    // Guarantees background to the right of the last column, so the sample at last + 6 lies inside
    // the image.
    ASSERT_LT(last + 10, shot.width());
    // Twelve pixels below the box's middle is still inside the 40-pixel row, clear of its bottom
    // edge.
    const int y0 = RowBox(0).y() + 12, y1 = RowBox(1).y() + 12;
    // Masks off the alpha byte, leaving plain RGB to compare.
    const auto rgb = [&](int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; };
    EXPECT_EQ(rgb(last - 4, y0), 0x00A1E9u) << "checked fill inside the last column";
    EXPECT_EQ(rgb(last + 6, y0), 0x222222u) << "the fill ends with the last column";
    EXPECT_EQ(rgb(last - 4, y1), 0x222222u) << "an unchecked row";
    // Cell lines in 0x727272: under each row and at each column's edge.
    EXPECT_EQ(rgb(list->GetColumn(2)->right, y1), 0x727272u);
    // y = 64 falls in the gap between row 0, which ends at 63, and row 1, which starts at 65.
    EXPECT_EQ(rgb(300, 23 + 40 + 1), 0x727272u);
    // The tooltip over the check column names the whole path, elsewhere the cell.
    EXPECT_EQ(list->GetToolTipText(0, 0, QPoint()), dir.filePath("first lesson.mp4"));
    EXPECT_EQ(list->GetToolTipText(0, 1, QPoint()), QStringLiteral("first lesson.mp4"));
}

}  // namespace
