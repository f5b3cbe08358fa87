// The layer window: painted blocks, hit zones, drags with undo, the context menu, cutting, the
// scroll range, zoom bounds, and files dragged from the material list onto a layer.
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include "DialogTestSupport.h"
#include "LayerPanel.h"
#include "ListCtrlMaterial.h"
#include "PjMenu.h"
#include "SkinMessageBox.h"
#include "ZBSkinLoader.h"

using namespace dialogtest;
using editortest::Q;

namespace {

// The yes/no box, the subtitle dialog and the menu answer from the test.
class TestLayerWnd : public CLayerWnd {
public:
    TestLayerWnd() : CLayerWnd(editortest::Skin()) {}
    int answer = IDYES;
    // The command id that the menu returns as the user's choice; 0 stands for a menu closed
    // without one.
    int menuAnswer = 0;
    QStringList menuItems;
    std::vector<unsigned> menuIds;  // the skinned menu's command ids
    // What the subtitle dialog hands back. An empty text makes the dialog count as cancelled.
    SUBTITLE_VALUES subtitle;
    // Counts the yes/no boxes, so a test can tell a declined deletion from one that was never
    // asked about.
    int questions = 0;

    bool AskDeleteMaterial() override
    {
        ++questions;
        return answer == IDYES;
    }
    // The values are copied in either case; only the returned flag says whether they count, so the
    // caller has to go by it.
    bool RunSubtitleDialog(SUBTITLE_VALUES* values, bool) override
    {
        *values = subtitle;
        return !subtitle.text.isEmpty();
    }

protected:
    // Records what the menu offers and returns the prepared answer at once, since a real menu
    // would wait for a click.
    int TrackMenu(QMenu& menu, QPoint) override
    {
        menuItems.clear();
        for (QAction* a : menu.actions()) menuItems << a->text();
        menuIds.clear();
        // The ids are taken only from a skinned menu with the expected selection colour. With
        // another menu the list stays empty, and the comparison of ids in the menu test fails.
        if (const auto* own = dynamic_cast<const CPjMenu*>(&menu); own && own->m_clrSelect == kPjMenuSelect)
            for (QAction* a : menu.actions()) menuIds.push_back(own->CommandId(a));
        return menuAnswer;
    }
};

struct LayerWndTest : ::testing::Test {
    // Must stay before the layer window: members are destroyed in reverse order, so the child goes
    // first and the parent does not try to delete an object that was never allocated on its own.
    QWidget parent;
    TestLayerWnd layers;
    void SetUp() override
    {
        // The fixed sizes matter, since the tests work with pixel positions and with times derived
        // from them.
        parent.resize(900, 254);
        layers.Create(&parent);
        layers.setGeometry(0, 0, 900, 212);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
        // AddSubtitle gets its text from the subtitle dialog, so a text is prepared here; an empty
        // one would cancel it.
        layers.subtitle.text = QStringLiteral("Hello");
    }
    // The centre of a row at a time.
    QPoint At(int layerType, int ms)
    {
        // Takes the first row of the type. Without one the caller gets the point (0, 0), so a test
        // should ask only for layers that exist.
        for (int i = 0; i < int(layers.Tracks().size()); ++i)
            if (layers.Tracks()[std::size_t(i)]->m_nLayerType == layerType)
                return QPoint(layers.Ruler().XAtTime(ms), layers.RowRect(i).center().y());
        return {};
    }
    // The track keeps ownership of the block, and the result is null on an empty track. Deletion
    // and undo can replace the object, so the tests ask again after each change instead of holding
    // on to the pointer.
    CMaterial* First(int layerType)
    {
        const auto& m = layers.Track(layerType)->Materials();
        return m.empty() ? nullptr : m.begin()->second.get();
    }
    // Paints the whole window into a picture. Some tests call it only for the painting and drop
    // the result.
    QImage Shot() { return layers.grab().toImage(); }
};

TEST_F(LayerWndTest, PaintsBlocksWhereTheRulerPutsTheirTimes)
{
    // The pixel numbers below hold only at this zoom, so a different default stops the test here
    // with a clear reason.
    ASSERT_EQ(layers.Ruler().m_nZoom, 3);
    layers.SetDropTime(1000);
    ASSERT_TRUE(layers.Track(LAYER_VIDEO)->AddVideo(QStringLiteral("/v.mp4"), 5000, 320, 240));
    const QImage shot = Shot();
    const int y = At(LAYER_VIDEO, 0).y();
    // The block runs from 1000 to 1000 + 5000 = 6000 ms, which at 50 ms per pixel is 100 px.
    const int left = layers.Ruler().XAtTime(1000), right = layers.Ruler().XAtTime(6000);
    EXPECT_EQ(right - left, 100);  // 500 ms per 10 px
    // The colour is read in the middle of the block and 5 px before its start, 8 px below the
    // centre of the row, so both its presence and its left limit are checked.
    const QColor inside = shot.pixelColor((left + right) / 2, y + 8);
    EXPECT_EQ(inside, QColor(100, 100, 100));
    const QColor before = shot.pixelColor(left - 5, y + 8);
    EXPECT_NE(before, QColor(100, 100, 100));
    // The audio row stays empty.
    EXPECT_NE(shot.pixelColor((left + right) / 2, At(LAYER_AUDIO, 0).y() + 8), QColor(100, 100, 100));
}

TEST_F(LayerWndTest, HitZonesAndDragsWithUndo)
{
    layers.SetDropTime(0);
    ASSERT_TRUE(layers.Track(LAYER_VIDEO)->AddPicture(QStringLiteral("/p.png"), 64, 48));
    // The second picture starts at 20 s and leaves the first one room to be moved and stretched
    // without touching it.
    layers.SetDropTime(20000);
    ASSERT_TRUE(layers.Track(LAYER_VIDEO)->AddPicture(QStringLiteral("/q.png"), 64, 48));
    // The window is painted before the block's rectangle is read, so that m_rcTimeline belongs to
    // the current layout.
    Shot();
    CLayerTrack& video = *layers.Track(LAYER_VIDEO);
    // A copy, so later painting does not change the positions the mouse events are aimed at.
    const RECT r = First(LAYER_VIDEO)->m_rcTimeline;
    const int y = (r.top + r.bottom) / 2;
    // A point 3 px inside either end belongs to the edge, the middle to the body, and 40 px past
    // the end to nothing.
    EXPECT_EQ(layers.HitTest(video, QPoint(r.left + 3, y)), HIT_LEFT_EDGE);
    EXPECT_EQ(layers.HitTest(video, QPoint(r.right - 3, y)), HIT_RIGHT_EDGE);
    EXPECT_EQ(layers.HitTest(video, QPoint((r.left + r.right) / 2, y)), HIT_BODY);
    EXPECT_EQ(layers.HitTest(video, QPoint(r.right + 40, y)), HIT_NONE);

    // Moving the body 50 px right moves the block 2.5 s; one undo brings it back.
    const int records = layers.History().Count();
    const QPoint from((r.left + r.right) / 2, y);
    // The drag takes two moves but must leave a single record in the history, so that one undo
    // reverts all of it. 50 px at 50 ms each are the 2500 ms expected below.
    QTest::mousePress(&layers, Qt::LeftButton, {}, from);
    QTest::mouseMove(&layers, from + QPoint(25, 0));
    QTest::mouseMove(&layers, from + QPoint(50, 0));
    QTest::mouseRelease(&layers, Qt::LeftButton, {}, from + QPoint(50, 0));
    EXPECT_EQ(First(LAYER_VIDEO)->m_nStart, 2500);
    EXPECT_EQ(layers.History().Count(), records + 1);
    EXPECT_TRUE(layers.History().Undo());
    EXPECT_EQ(First(LAYER_VIDEO)->m_nStart, 0);
    EXPECT_TRUE(layers.History().Redo());
    EXPECT_EQ(First(LAYER_VIDEO)->m_nStart, 2500);

    // The right edge dragged 20 px right makes the picture 1 s longer.
    Shot();
    // Read again after the repaint, since the redo has put the block at its new place.
    const RECT moved = First(LAYER_VIDEO)->m_rcTimeline;
    const QPoint edge(moved.right - 3, y);
    QTest::mousePress(&layers, Qt::LeftButton, {}, edge);
    QTest::mouseMove(&layers, edge + QPoint(20, 0));
    QTest::mouseRelease(&layers, Qt::LeftButton, {}, edge + QPoint(20, 0));
    // The end follows the pointer: 50 ms per pixel at this zoom.
    EXPECT_EQ(First(LAYER_VIDEO)->End(), layers.Ruler().TimeAtX(edge.x() + 20));
    // The edge was gripped 3 px inside the block, so the pointer ends 17 px past the old edge and
    // the 5000 ms grow by about 850.
    EXPECT_GT(First(LAYER_VIDEO)->m_nDuration, 5000);
    // 10 px past the old edge is inside the 17 px gained, so the longer block must also be visible
    // there.
    EXPECT_EQ(Shot().pixelColor(moved.right + 10, y), QColor(100, 100, 100));
}

TEST_F(LayerWndTest, NarrowBlockOffersOnlyEdgeZones)
{
    layers.SetDropTime(0);
    ASSERT_TRUE(layers.Track(LAYER_VIDEO)->AddPicture(QStringLiteral("/p.png"), 64, 48));
    layers.SetZoom(1);  // 30 s per 30 px: 5 s is 5 px
    Shot();
    const RECT r = First(LAYER_VIDEO)->m_rcTimeline;
    // Guards the test's own premise: on a wide block a body zone would be right and the loop below
    // would mean nothing.
    ASSERT_LT(r.right - r.left, 30);
    const int y = (r.top + r.bottom) / 2;
    // Tries each pixel column of the block, but none left of the track's start, where the block's
    // rectangle may reach without being on the track. The template argument is needed because the
    // two values may differ in type.
    for (int x = std::max<int>(r.left, CLayerWnd::kTrackLeft); x < r.right; ++x)
        EXPECT_NE(layers.HitTest(*layers.Track(LAYER_VIDEO), QPoint(x, y)), HIT_BODY) << x;
}

TEST_F(LayerWndTest, ContextMenuAndDeleteAskFirst)
{
    layers.SetDropTime(0);
    ASSERT_TRUE(layers.Track(LAYER_VIDEO)->AddPicture(QStringLiteral("/p.png"), 64, 48));
    ASSERT_TRUE(layers.Track(LAYER_SUBTITLE)->AddSubtitle());
    Shot();
    // Sends only the release of the right button, which is the event that opens the menu.
    const auto rightClick = [&](QPoint p) { QTest::mouseRelease(&layers, Qt::RightButton, {}, p); };
    // A text block offers "Modify Subtitle" and "Delete"; a picture only "Delete".
    rightClick(At(LAYER_SUBTITLE, 1000));
    EXPECT_EQ(layers.menuItems, QStringList({"Modify Subtitle", "Delete"}));
    EXPECT_EQ(layers.menuIds, (std::vector<unsigned>{10030, 10001}));
    // Cleared by hand so that the texts of an earlier menu cannot pass for those of the next one.
    layers.menuItems.clear();
    rightClick(At(LAYER_VIDEO, 1000));
    EXPECT_EQ(layers.menuItems, QStringList({"Delete"}));
    layers.menuItems.clear();
    rightClick(At(LAYER_AUDIO, 1000));  // outside every block: no menu
    EXPECT_TRUE(layers.menuItems.isEmpty());

    // Modify: the dialog's values replace the text in one undoable step.
    layers.subtitle.text = QStringLiteral("Changed");
    layers.menuAnswer = CLayerWnd::ID_EDIT_SUBTITLE;
    rightClick(At(LAYER_SUBTITLE, 1000));
    EXPECT_EQ(First(LAYER_SUBTITLE)->GetName(), QStringLiteral("Changed"));
    layers.History().Undo();
    EXPECT_EQ(First(LAYER_SUBTITLE)->GetName(), QStringLiteral("Hello"));

    // Delete key without a selection asks nothing; declined keeps the block; yes removes it.
    layers.ClearSelection();
    // The count is still 0 after this, which also shows that changing the subtitle asked no
    // question.
    QTest::keyClick(&layers, Qt::Key_Delete);
    EXPECT_EQ(layers.questions, 0);
    layers.answer = IDNO;
    layers.menuAnswer = CLayerWnd::ID_DELETE;
    // The menu answers with the delete command but the box says no, so the question is counted and
    // the block stays.
    rightClick(At(LAYER_VIDEO, 1000));
    EXPECT_EQ(layers.questions, 1);
    EXPECT_NE(First(LAYER_VIDEO), nullptr);
    layers.answer = IDYES;
    rightClick(At(LAYER_VIDEO, 1000));
    EXPECT_EQ(First(LAYER_VIDEO), nullptr);
    // The deletion has to be a step in the history as well, so a single undo brings the block
    // back.
    layers.History().Undo();
    EXPECT_NE(First(LAYER_VIDEO), nullptr);
}

TEST_F(LayerWndTest, CutNeedsAHandleAndScrollRangeFollowsTheLength)
{
    layers.SetDropTime(0);
    ASSERT_TRUE(layers.Track(LAYER_VIDEO)->AddVideo(QStringLiteral("/v.mp4"), 600000, 320, 240));
    EXPECT_EQ(layers.HScrollBar()->si.nMax, 620);
    // The cut works on the selected block, so the selection comes first and the two calls below
    // differ only in the handle.
    layers.Track(LAYER_VIDEO)->Select(First(LAYER_VIDEO));
    const int records = layers.History().Count();
    layers.Ruler().SetCursorTime(5000, false);
    layers.CutSelection();  // no handle: nothing
    EXPECT_EQ(First(LAYER_VIDEO)->m_nDuration, 600000);
    // A cut that does nothing must not leave an empty step in the history.
    EXPECT_EQ(layers.History().Count(), records);
    // Only the end handle: the cut starts 12 px (600 ms) left of the cursor.
    layers.Ruler().m_nSelEndX = layers.Ruler().XAtTime(8000);
    // The cut runs from 5000 - 600 = 4400 ms to the handle at 8000 ms and takes out 3600 ms. What
    // is left is a block of 4400 ms and the rest moved up against it, so it starts at 4400 and no
    // gap remains.
    layers.CutSelection();
    const auto& blocks = layers.Track(LAYER_VIDEO)->Materials();
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks.begin()->second->m_nDuration, 4400);
    EXPECT_EQ(std::prev(blocks.end())->second->m_nStart, 4400);
    EXPECT_EQ(layers.GetDuration(), 600000 - 3600);
    // The handle is used up by the cut, -1 meaning none, and the cursor goes to the place where
    // the two parts meet.
    EXPECT_EQ(layers.Ruler().m_nSelEndX, -1);
    EXPECT_EQ(layers.Ruler().CursorTime(), 4400);
    EXPECT_TRUE(layers.History().Undo());
    EXPECT_EQ(layers.GetDuration(), 600000);
}

TEST_F(LayerWndTest, ZoomStopsAtBothEnds)
{
    CLayerPanel panel(editortest::Skin());
    panel.Create(&parent);
    EXPECT_EQ(panel.ZoomIndex(), 3);
    // Six steps are more than the range holds in either direction: only the first goes from 3 to
    // 4, and on the way back four go from 4 to 0. The rest must change nothing.
    for (int i = 0; i < 6; ++i) panel.OnCommand(CLayerPanel::CMD_ZOOM_IN);
    EXPECT_EQ(panel.ZoomIndex(), 4);
    for (int i = 0; i < 6; ++i) panel.OnCommand(CLayerPanel::CMD_ZOOM_OUT);
    EXPECT_EQ(panel.ZoomIndex(), 0);
    panel.OnCommand(CLayerPanel::CMD_SOUND_OFF);
    EXPECT_EQ(panel.m_bRemoveSourceSound, 1);
    panel.OnCommand(CLayerPanel::CMD_SOUND_ON);
    EXPECT_EQ(panel.m_bRemoveSourceSound, 0);
}

// Files dragged from the material list: the list's drag data dropped on the layer window.
TEST_F(LayerWndTest, DropsFromTheMaterialList)
{
    const auto dir = editortest::TestDir();
    // Noise keeps the file above the list's smallest video.
    const std::string clip = (dir / "drop.avi").string();
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i "
                           "testsrc2=size=320x240:rate=25:duration=2,noise=alls=60:allf=t -c:v mpeg4 -q:v 2 '" +
                           clip + "'").c_str()),
              0);
    CListCtrlMaterial list;
    list.Create(&parent, editortest::Skin());
    list.setGeometry(640, 0, 260, 212);
    layers.SetMaterialList(&list);
    // Set before the file is added, so that no measured length is missed. It passes each length on
    // to the layer window, where a waiting drop can then be placed.
    list.SetMeasuredHandler([&](const QString& path, int ms) { layers.OnMaterialDuration(path, ms); });
    const QString path = QString::fromStdString(clip);
    const int row = list.AddFile(path);
    ASSERT_GE(row, 0);
    // The length is measured in the background. qWaitFor keeps handling events meanwhile, without
    // which the result might never arrive, and gives up after 20 s.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.FindMaterialByPath(path)->duration > 0; }, 20000));
    list.SelectOnly(list.GetItemCount() > 1 ? 1 : row);
    // The drag data is made from the cached selection, so the cache must follow the change just
    // made. The probe below confirms that it names this file.
    list.RebuildSelectionCache();

    // Plays the two events of a drag from outside, the entry and then the drop. sendEvent returns
    // only after the window has handled the event, so the events can live on the stack and the
    // data, which this function owns, can be deleted afterwards.
    const auto drop = [&](QMimeData* mime, QPoint at) {
        QDragEnterEvent enter(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&layers, &enter);
        QDropEvent ev(QPointF(at), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&layers, &ev);
        delete mime;
    };
    {
        std::unique_ptr<QMimeData> probe(list.MakeDragMimeData());
        ASSERT_EQ(probe->urls().size(), 1);
        EXPECT_EQ(probe->urls().first().toLocalFile(), path);
    }
    drop(list.MakeDragMimeData(), At(LAYER_VIDEO, 3000));
    ASSERT_NE(First(LAYER_VIDEO), nullptr);
    EXPECT_EQ(First(LAYER_VIDEO)->m_nStart, 3000);
    EXPECT_NEAR(First(LAYER_VIDEO)->m_nDuration, 2000, 100);
    // The drag data holds only the path, so length and size must come from the material list.
    EXPECT_EQ(First(LAYER_VIDEO)->m_nWidth, 320);
    // Dropped inside that block: placed behind it.
    drop(list.MakeDragMimeData(), At(LAYER_VIDEO, 3500));
    // 3500 ms lies inside the block from 3000 to about 5000 ms. Blocks of a track do not overlap,
    // so the new one starts where the first ends.
    EXPECT_EQ(layers.Track(LAYER_VIDEO)->Materials().size(), 2u);
    EXPECT_EQ(std::prev(layers.Track(LAYER_VIDEO)->Materials().end())->second->m_nStart, First(LAYER_VIDEO)->End());

    // A file the lists do not know is ignored.
    drop(CPJListCtrl::MakeFileListMimeData({Q(dir / "unknown.mp4")}), At(LAYER_VIDEO, 0));
    EXPECT_EQ(layers.Track(LAYER_VIDEO)->Materials().size(), 2u);

    // A sound file dropped before its duration is known waits for it, then lands at the drop time.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y -f lavfi -i sine=duration=3 -c:a aac '" +
                           (dir / "tone.m4a").string() + "'").c_str()),
              0);
    // While the list is hidden the length stays unknown, which lets the test drop the file before
    // it is measured. Showing the list again lets the measuring go on.
    list.hide();
    list.AddFile(Q(dir / "tone.m4a"));
    // The drop is accepted though no block appears yet: it is counted as pending together with its
    // layer and time.
    EXPECT_TRUE(layers.DropFile(Q(dir / "tone.m4a"), At(LAYER_AUDIO, 1000)));
    EXPECT_EQ(layers.PendingDrops(), 1);
    EXPECT_TRUE(layers.Track(LAYER_AUDIO)->Materials().empty());
    list.show();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !layers.Track(LAYER_AUDIO)->Materials().empty(); }, 20000));
    // The block lands at the time of the drop, not at wherever the ruler stands when the length
    // arrives.
    EXPECT_EQ(First(LAYER_AUDIO)->m_nStart, 1000);
    EXPECT_NEAR(First(LAYER_AUDIO)->m_nDuration, 3000, 150);
}

}  // namespace
