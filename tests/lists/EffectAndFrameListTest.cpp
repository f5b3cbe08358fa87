// The transition clips list and the picture-frame list.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QProcess>

#include <gtest/gtest.h>

#include "ListCtrlRahmen.h"
#include "ListCtrlSpecialEffect.h"
#include "ListTestUtil.h"
#include "RahmenData.h"
#include "ZBImage.h"

using namespace lists_test;

namespace {

// Grabbing the viewport paints it synchronously, so the tiles the list already holds have their
// rectangles when this returns. With the scroll bars off, w and h are not reduced by them.
template <class List>
void Show(List& list, QWidget& parent, int w, int h) {
    list.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ASSERT_TRUE(list.Create(&parent));
    list.setGeometry(0, 0, w, h);
    parent.show();
    list.viewport()->grab();
}

// Needs a painted layout: after filling a list, grab its viewport before asking for a tile's
// centre.
QPoint TileCentre(const CPJListCtrl& list, int row) {
    const RECT& r = list.GetItem(row)->rect;
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST(EffectList, ListsTheMosaicThenTheFadeAndFindsThemWithoutRegardToCase) {
    QWidget parent;
    CListCtrlSpecialEffect list(nullptr);
    Show(list, parent, 300, 300);
    ASSERT_EQ(list.GetItemCount(), 2);
    const QDir folder(QCoreApplication::applicationDirPath());
    const auto* mosaic = static_cast<EFFECT_ITEM*>(list.GetItemData(0));
    const auto* fade = static_cast<EFFECT_ITEM*>(list.GetItemData(1));
    EXPECT_EQ(mosaic->id, 1);
    EXPECT_EQ(mosaic->path, folder.filePath("msk.mp4"));
    EXPECT_EQ(fade->id, 2);
    EXPECT_EQ(fade->path, folder.filePath("drdc.mp4"));
    // The same item comes back, not a copy, although the whole path, folders included, is in
    // capitals.
    EXPECT_EQ(list.FindEffectByPath(fade->path.toUpper()), fade);
    EXPECT_EQ(list.FindEffectByPath(folder.filePath("other.mp4")), nullptr);
    // Filling again must not append: the count stays at two.
    list.FillEffects();
    EXPECT_EQ(list.GetItemCount(), 2);
    // Both clips are delivered beside the program and play for two seconds.
    for (const auto* item : {mosaic, fade}) {
        QProcess probe;
        probe.start("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", item->path});
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_NEAR(probe.readAllStandardOutput().trimmed().toDouble(), 2.0, 0.1) << item->path.toStdString();
    }
    // Two tiles a row, 110 x 100, 10 pixels in and 4 down.
    EXPECT_EQ(list.GetItem(0)->rect.left, 11);
    // One tile's width and a gap further on: 11 + 110 + 10 = 131.
    EXPECT_EQ(list.GetItem(1)->rect.left, 131);
    EXPECT_EQ(list.GetItem(1)->rect.top, list.GetItem(0)->rect.top);
    EXPECT_EQ(list.GetItem(0)->rect.Height(), 100);
}

TEST(EffectList, HitTestsBeforeTheNextPaintSeeThePaintedTiles) {
    QWidget parent;
    CListCtrlSpecialEffect list(nullptr);
    Show(list, parent, 300, 300);
    // A copy, not a reference, so that it still holds the painted position after the layout is
    // recalculated.
    const RECT painted = list.GetItem(0)->rect;
    // A new layout is due but not painted yet: the top strip of the tile still hits it.
    list.RecalcLayout();
    // Starts at -1 so that a miss cannot pass for a hit on row 0.
    int row = -1, column = -1;
    list.HitTest(0, &row, &column, painted.left + 2, painted.top + 2);
    EXPECT_EQ(row, 0);
    EXPECT_EQ(list.GetItem(0)->rect.top, painted.top);
}

TEST(EffectList, DoubleClickPreviewsAndADragOffersTheOneSelectedClip) {
    QWidget parent;
    CListCtrlSpecialEffect list(nullptr);
    QString played;
    // The callback takes the place of a real player and only notes the path; it refers to a local
    // variable of the test.
    list.SetPreviewPlayer([&](const QString& path) { played = path; });
    Show(list, parent, 300, 300);
    const QPoint fade = TileCentre(list, 1);
    Click(list.viewport(), fade);
    Mouse(list.viewport(), QEvent::MouseButtonDblClick, fade, Qt::LeftButton, Qt::LeftButton);
    EXPECT_EQ(played, static_cast<EFFECT_ITEM*>(list.GetItemData(1))->path);
    list.viewport()->grab();
    // Ctrl+A selects nothing more: one clip at a time.
    Key(&list, Qt::Key_A, Qt::ControlModifier);
    list.viewport()->grab();
    QStringList paths;
    int chars = 0;
    list.GetDragFileList(&paths, &chars);
    EXPECT_EQ(paths, QStringList{played});
    // The count is one more than the path's length: a path of 20 characters gives 21.
    EXPECT_EQ(chars, played.size() + 1);
}

// Four frames whose whole pictures are solid colours.
struct Frames {
    // Owns the frames; the source below hands out raw pointers to them. Declare a Frames before
    // the list that uses it, so that the list is destroyed first.
    std::vector<std::unique_ptr<RAHMEN_DATA>> frames;
    std::vector<int> selected;
    Frames() {
        QImage atlas(40, 10, QImage::Format_ARGB32);
        auto picture = std::make_shared<ZBImage>();
        for (int i = 0; i < 4; ++i) {
            // Each frame has its own 10-pixel column of the atlas: frame 2 covers x from 20 to 29
            // in the colour (0, 120, 255). The temporary painter ends with the statement, so none
            // is active on the atlas when it is loaded.
            QPainter(&atlas).fillRect(i * 10, 0, 10, 10, QColor(0, 60 * i, 255));
            auto frame = std::make_unique<RAHMEN_DATA>();
            frame->parts[0] = std::make_shared<_ZB_IMAGEEX>();
            // All four frames share one picture and differ only in their source rectangle.
            frame->parts[0]->picture = picture;
            frame->parts[0]->source = RECT{i * 10, 0, i * 10 + 10, 10};
            frames.push_back(std::move(frame));
        }
        // Loaded only once all four columns are drawn; the frames see it through the pointer they
        // share.
        picture->LoadFromHBitmap(atlas);
        // The source is static, so it serves every frame list, and its callbacks capture this
        // object.
        CListCtrlRahmen::SetFrameSource({[this] {
                                             std::vector<RAHMEN_DATA*> v;
                                             for (auto& f : frames) v.push_back(f.get());
                                             return v;
                                         },
                                         [this](int index) { selected.push_back(index); }});
    }
    // Clears the static source, whose callbacks would otherwise point to a destroyed object in the
    // next test.
    ~Frames() { CListCtrlRahmen::SetFrameSource({}); }
};

TEST(FrameList, FocusingATileAppliesItsFrame) {
    Frames f;
    QWidget parent;
    CListCtrlRahmen list(nullptr);
    Show(list, parent, 302, 600);
    EXPECT_EQ(list.GetItemCount(), 0);
    list.FillFrames();
    list.FillFrames();
    // Four frames and the leading "none" tile, which has no data; the second fill adds nothing. So
    // row r stands for frame r - 1.
    ASSERT_EQ(list.GetItemCount(), 5);
    EXPECT_EQ(list.GetItemData(0), nullptr);
    EXPECT_EQ(list.GetItemData(3), f.frames[2].get());
    list.viewport()->grab();
    Click(list.viewport(), TileCentre(list, 3));
    Click(list.viewport(), TileCentre(list, 0));
    list.viewport()->grab();
    Key(&list, Qt::Key_Down);
    // Row 3 gives frame 2, row 0 gives -1 for no frame, and the Down key moves from row 0 to row
    // 1, which gives frame 0.
    EXPECT_EQ(f.selected, (std::vector<int>{2, -1, 0}));
}

TEST(FrameList, ABandSelectionLeavesTheFrameAlone) {
    Frames f;
    QWidget parent;
    CListCtrlRahmen list(nullptr);
    Show(list, parent, 302, 600);
    list.FillFrames();
    list.viewport()->grab();
    const RECT& last = list.GetItem(4)->rect;
    const QPoint empty(last.right + 10, last.bottom - 5);  // beside the last tile
    // The press must land on empty ground, since pressing a tile would focus it and apply its
    // frame. The drag then runs up and left across the tiles.
    Press(list.viewport(), empty);
    DragTo(list.viewport(), QPoint(5, 5));
    Release(list.viewport(), QPoint(5, 5));
    int selected = 0;
    for (int i = 0; i < list.GetItemCount(); ++i) selected += (list.GetItemState(i) & PJLISTCTRL_STATE_SELECTED) != 0;
    // Shows that the band really selected several tiles; without this, the empty list of applied
    // frames would prove nothing.
    EXPECT_GT(selected, 1);
    EXPECT_TRUE(f.selected.empty());
}

TEST(FrameList, TilesShowTheWholeFramePictureAndNoneAsWhite) {
    Frames f;
    QWidget parent;
    CListCtrlRahmen list(nullptr);
    Show(list, parent, 302, 600);
    list.FillFrames();
    // The grab also lays out the newly filled tiles, so it has to come before the TileCentre calls
    // below.
    const QImage shot = list.viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(TileCentre(list, 0)), QColor(Qt::white));
    // Row 3 is frame 2, whose green is 60 x 2 = 120.
    EXPECT_EQ(shot.pixelColor(TileCentre(list, 3)), QColor(0, 120, 255));
}

}  // namespace

// The effect list's border runs along its left, bottom and right edges: none along its top.
TEST(EffectList, NoLineAlongTheTop) {
    QWidget parent;
    CListCtrlSpecialEffect list(nullptr);
    Show(list, parent, 260, 300);
    const QImage shot = list.viewport()->grab().toImage();
    // The mask drops the alpha byte, so only red, green and blue are compared.
    const auto rgb = [&](int x, int y) { return shot.pixel(x, y) & 0xFFFFFF; };
    // COLORREF 0xE9A100 is RGB(0x00, 0xA1, 0xE9).
    const QRgb frame = qRgb(0x00, 0xA1, 0xE9) & 0xFFFFFF;
    // The samples lie on the outermost pixels of the 260 x 300 list, x = 0, x = 259 and y = 299,
    // each near the middle of its edge and so away from the corners.
    EXPECT_EQ(rgb(0, 150), frame) << "left";
    EXPECT_EQ(rgb(259, 150), frame) << "right";
    EXPECT_EQ(rgb(130, 299), frame) << "bottom";
    EXPECT_NE(rgb(130, 0), frame) << "no top line";
}
