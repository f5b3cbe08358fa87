// The editor's material list: group order, file order, duplicate names, the scroll range of its
// two-per-line layout, drags that wait for the worker's measures, the menu and the drawn tiles.
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "FileListFixture.h"
#include "platform/qt/ColorRect.h"
#include "ListCtrlMaterial.h"
#include "ListTestUtil.h"
#include "SkinString.h"
#include "PjMenu.h"
#include "ZBSkinLoader.h"

using namespace lists_test;

namespace {

// Records the menu instead of showing it and answers with a chosen command.
class MenuProbe : public CListCtrlMaterial {
public:
    // Counts the calls of TrackMenu, so a test can show that a click opened no menu at all. The
    // answer is what TrackMenu hands back, as if the user had picked that command, so it has to be
    // set before the click that opens the menu.
    int menus = 0;
    int answer = 0;
    QStringList lastItems;
    // The menu is the program's owner-drawn one: its command ids, empty for any other menu.
    std::vector<unsigned> lastIds;
    using CListCtrlMaterial::GetDragFileList;

protected:
    // Overriding the hook lets a right click run to its end inside one event, where a real popup
    // would wait for input. The texts and ids are copied here because the menu is only borrowed
    // for the call.
    int TrackMenu(QMenu& menu, QPoint) override
    {
        ++menus;
        lastItems.clear();
        for (QAction* a : menu.actions()) lastItems << a->text();
        lastIds.clear();
        // Both the class and the selection colour must match before an id is kept, so a test that
        // compares lastIds also proves which menu was built. Actions without an item of the menu's
        // own are skipped, and lastIds can then be shorter than lastItems.
        if (const auto* own = dynamic_cast<const CPjMenu*>(&menu); own && own->m_clrSelect == kPjMenuSelect)
            for (QAction* a : menu.actions())
                if (own->Item(a)) lastIds.push_back(own->CommandId(a));
        return answer;
    }
};

// Renders one frame of plain red with the ffmpeg program, which must be on the PATH. The result is
// false when ffmpeg does not start, runs longer than 30 seconds or ends with an error, so callers
// assert on it before they use the file.
bool MakePicture(const QString& path, const QString& size = QStringLiteral("64x48"))
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       QStringLiteral("color=c=red:size=%1").arg(size), "-frames:v", "1", path});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

// Writes a two second tone, which is why the test below expects a duration near 2000. It fails in
// the same ways as MakePicture.
bool MakeAudio(const QString& path)
{
    QProcess p;
    p.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                       "sine=frequency=440:duration=2", "-c:a", "aac", path});
    return p.waitForFinished(30000) && p.exitCode() == 0;
}

struct MaterialListTest : ::testing::Test {
    // Members are destroyed in reverse order, so the list goes before the parent widget it was
    // created on, and the skin, which the list was given by pointer, goes last. Keep that order
    // when adding members.
    ZBSkinLoader skin;
    QTemporaryDir dir;
    FakeShell shell;
    QWidget parent;
    std::unique_ptr<MenuProbe> list;

    // The skin and the shell are registered before the list is created, so both are in place for
    // whatever the list asks of them. A failed assertion here skips the test body, but TearDown
    // still runs, possibly with no list.
    void SetUp() override
    {
        ASSERT_TRUE(skin.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin));
        SetSkinStringLoader(&skin);
        SetFileListShell(&shell);
        parent.resize(265, 500);
        list = std::make_unique<MenuProbe>();
        ASSERT_TRUE(list->Create(&parent, &skin));
        // At 264 pixels two tiles with a step of 120 fit on a line and a third does not, which the
        // layout test relies on.
        list->setGeometry(0, 0, 264, 426);
        parent.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    }
    // The list goes first, while the shell and the skin are still registered. The two global
    // pointers are then cleared because they point at members of this fixture, which die with the
    // test.
    void TearDown() override
    {
        list.reset();
        SetFileListShell(nullptr);
        SetSkinStringLoader(nullptr);
    }
    // Each test has a temporary folder of its own, so the same file name can be used in several
    // tests.
    QString P(const QString& name) const { return dir.filePath(name); }
    // Group rows are included, and each row is read through GetMaterial without a null check, so a
    // group row must have a material too.
    QStringList Names() const
    {
        QStringList out;
        for (int i = 0; i < list->GetItemCount(); ++i) out << list->GetMaterial(i)->name;
        return out;
    }
    // Waits up to 20 seconds for the worker's result while the event loop keeps running. A
    // duration or a width is enough, since a sound has no width. The row is looked up again at
    // each poll, so no pointer is held while events may change the list.
    bool WaitMeasured(const QString& path)
    {
        return QTest::qWaitFor(
            [&] {
                const MATERIAL_ITEM* m = list->FindMaterialByPath(path);
                return m && (m->duration > 0 || m->width > 0);
            },
            20000);
    }
};

TEST_F(MaterialListTest, GroupsThenFilesInArrivalOrderAndDuplicateNamesRefused)
{
    EXPECT_EQ(Names(), QStringList({"Video", "Image", "Audio"}));
    // A new list already has its first group row focused and selected, before any file is added.
    EXPECT_EQ(list->GetItemState(0), unsigned(PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED));

    ASSERT_TRUE(MakePicture(P("b.png")) && MakeVideo(P("v.avi")) && MakePicture(P("a.png")));
    QDir().mkdir(P("other"));
    ASSERT_TRUE(MakePicture(P("other/a.png")));
    EXPECT_GE(list->AddFile(P("b.png")), 0);
    EXPECT_GE(list->AddFile(P("v.avi")), 0);
    EXPECT_GE(list->AddFile(P("a.png")), 0);
    // A file goes to the end of its own group and is not sorted: b.png was added before a.png and
    // stays ahead of it, while v.avi moves up under Video although it came second.
    EXPECT_EQ(Names(), QStringList({"Video", "v.avi", "Image", "b.png", "a.png", "Audio"}));

    // The same name from another folder is refused; a name differing in case is a new row.
    EXPECT_EQ(list->AddFile(P("other/a.png")), -1);
    // This needs a file system that tells A.png from a.png. On one that does not, the copy finds
    // an existing file and fails, and the test stops here.
    ASSERT_TRUE(QFile::copy(P("a.png"), P("other/A.png")));
    EXPECT_GE(list->AddFile(P("other/A.png")), 0);
    // Neither a small "video" nor an unknown kind is taken.
    WriteBytes(P("tiny.mp4"), 1000);
    // The text file is made large on purpose, so that its size cannot be the reason for the
    // refusal, only its kind.
    WriteBytes(P("notes.txt"), 100000);
    EXPECT_EQ(list->AddFile(P("tiny.mp4")), -1);
    EXPECT_EQ(list->AddFile(P("notes.txt")), -1);
    // Three group rows and four files: v.avi, b.png, a.png and A.png. None of the refused files
    // left a row behind.
    EXPECT_EQ(list->GetItemCount(), 7);
    // The path lookup ignores case.
    ASSERT_NE(list->FindMaterialByPath(P("V.AVI")), nullptr);
    EXPECT_EQ(list->FindMaterialByPath(P("V.AVI"))->kind, MATERIAL_KIND_VIDEO);
}

TEST_F(MaterialListTest, ThreeVideosTakeTwoLinesAndTheRangeCountsHalfLines)
{
    for (const char* n : {"1.avi", "2.avi", "3.avi"}) {
        ASSERT_TRUE(MakeVideo(P(n), 0.5));
        ASSERT_GE(list->AddFile(P(n)), 0);
    }
    list->RecalcLayout();
    // Three tiles need two lines, as an odd count rounds up: 2 * 110 for the lines and 3 * 50 for
    // the group rows make 370.
    EXPECT_EQ(list->GetScrollRange(Qt::Vertical), 2 * 110 + 3 * 50);
    // Painting the viewport brings the item rectangles up to date before they are read below.
    list->viewport()->grab();
    // Tiles: two on the first line, the third below; the picture group starts after a full line.
    const RECT v1 = list->GetItem(1)->rect, v2 = list->GetItem(2)->rect, v3 = list->GetItem(3)->rect;
    // Row 0 is the video group and rows 1 to 3 are its files, so row 4 is the picture group.
    const RECT pictures = list->GetItem(4)->rect;
    EXPECT_EQ(v1.top, v2.top);
    EXPECT_EQ(v2.left - v1.left, 120);
    EXPECT_EQ(v3.top - v1.top, 110);
    EXPECT_EQ(v3.left, v1.left);
    EXPECT_EQ(pictures.top, v3.top + 110);
    // The group row itself is 40 high although the range counts 50 for it; the other 10 are space
    // between rows.
    EXPECT_EQ(pictures.bottom - pictures.top, 40);
}

TEST_F(MaterialListTest, DragWaitsForMeasuresAndOffersOnlyReadyFiles)
{
    ASSERT_TRUE(MakeVideo(P("clip.avi"), 1));
    ASSERT_TRUE(MakeAudio(P("tone.m4a")));
    // Measured later: before the worker reports, a selected video is not offered.
    list->hide();
    const int row = list->AddFile(P("clip.avi"));
    list->SelectOnly(row);
    // The cache is rebuilt after every change of selection in this test, before the drag list is
    // asked for. Without that step the answer could still describe the previous selection.
    list->RebuildSelectionCache();
    QStringList paths;
    int total = 0;
    list->GetDragFileList(&paths, &total);
    EXPECT_TRUE(paths.isEmpty());

    list->show();
    ASSERT_TRUE(WaitMeasured(P("clip.avi")));
    const MATERIAL_ITEM* m = list->FindMaterialByPath(P("clip.avi"));
    EXPECT_EQ(m->width, 320);
    EXPECT_EQ(m->height, 240);
    // Durations are in milliseconds: the clip was made one second long, and the tolerance leaves
    // room for rounding to whole frames.
    EXPECT_NEAR(m->duration, 1000, 100);
    // Row 0 is the video group, so the only clip sits in row 1.
    list->SelectOnly(list->GetItemCount() > 0 ? 1 : -1);
    list->RebuildSelectionCache();
    paths.clear();
    total = 0;
    list->GetDragFileList(&paths, &total);
    EXPECT_EQ(paths, QStringList{P("clip.avi")});
    // For a single file the total is the length of its path in characters plus one.
    EXPECT_EQ(total, P("clip.avi").size() + 1);

    const int audio = list->AddFile(P("tone.m4a"));
    ASSERT_TRUE(WaitMeasured(P("tone.m4a")));
    EXPECT_NEAR(list->FindMaterialByPath(P("tone.m4a"))->duration, 2000, 150);
    list->SelectOnly(audio);
    list->RebuildSelectionCache();
    // The output list is emptied before each call, so a path left from an earlier call cannot
    // satisfy the check.
    paths.clear();
    list->GetDragFileList(&paths, &total);
    EXPECT_EQ(paths, QStringList{P("tone.m4a")});

    // A group row is never offered.
    list->SelectOnly(0);
    list->RebuildSelectionCache();
    paths.clear();
    list->GetDragFileList(&paths, &total);
    EXPECT_TRUE(paths.isEmpty());
}

TEST_F(MaterialListTest, ThumbnailForAnUnlistedPathIsDropped)
{
    auto thumb = std::make_unique<MATERIAL_THUMB>();
    thumb->info.path = P("gone.avi");
    thumb->width = 10;
    // A measure can arrive after its row was deleted. The result is matched by path, and with no
    // such row the list reports -1 instead of a row number. The thumbnail is moved in, so the
    // caller no longer owns it either way.
    EXPECT_EQ(list->OnThumbnailReady(std::move(thumb)), -1);
}

TEST_F(MaterialListTest, MenuSkipsGroupsAndTheBlankClipAndDeleteKeepsTheFile)
{
    ASSERT_TRUE(MakePicture(P("p.png")));
    ASSERT_TRUE(MakeVideo(P("defaultblank.mp4"), 0.5));
    list->AddFile(P("p.png"));
    list->AddFile(P("defaultblank.mp4"));
    // The rows need their painted positions before rightClick can aim at them.
    list->viewport()->grab();

    // Looks the row up by name at each use, because adding or deleting a file shifts the rows
    // after it. An unknown name gives -1, which rightClick must not be given.
    auto rowOf = [&](const QString& name) {
        for (int i = 0; i < list->GetItemCount(); ++i)
            if (list->GetMaterial(i)->name == name) return i;
        return -1;
    };
    // Presses and releases in the middle of the row. The release carries no held buttons, since Qt
    // reports the state after the event.
    auto rightClick = [&](int row) {
        const RECT rc = list->GetItem(row)->rect;
        const QPoint pt((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
        Mouse(list->viewport(), QEvent::MouseButtonPress, pt, Qt::RightButton, Qt::RightButton);
        Mouse(list->viewport(), QEvent::MouseButtonRelease, pt, Qt::RightButton, Qt::NoButton);
    };
    rightClick(0);  // the video group row
    rightClick(rowOf("defaultblank.mp4"));
    // Checked once after both clicks: neither the group row nor the blank clip opened a menu.
    EXPECT_EQ(list->menus, 0);

    list->answer = CListCtrlMaterial::ID_LOCATE;
    rightClick(rowOf("p.png"));
    EXPECT_EQ(list->menus, 1);
    EXPECT_EQ(list->lastItems, QStringList({"Open", "Delete", "Locate"}));
    EXPECT_EQ(list->lastIds, (std::vector<unsigned>{12001, 12002, 12003})) << "the skinned menu";
    // The command reached the shell with the full path of the clicked file, not just its name.
    EXPECT_EQ(shell.located, QStringList{P("p.png")});

    // Declined: nothing goes; accepted: the row goes, the file stays.
    shell.answer = [] { return IDNO; };
    list->answer = CListCtrlMaterial::ID_DELETE;
    rightClick(rowOf("p.png"));
    EXPECT_NE(list->FindMaterialByPath(P("p.png")), nullptr);
    shell.answer = [] { return IDYES; };
    // Counted after the declined delete, so the difference of one belongs to the accepted delete
    // alone.
    const int count = list->GetItemCount();
    rightClick(rowOf("p.png"));
    EXPECT_EQ(list->FindMaterialByPath(P("p.png")), nullptr);
    EXPECT_EQ(list->GetItemCount(), count - 1);
    EXPECT_TRUE(QFileInfo::exists(P("p.png")));
}

TEST_F(MaterialListTest, DoubleClickPreviewsAFileAndTilesShowTheThumbnail)
{
    QStringList previewed;
    // The handler writes into a local of this test, so it must not be called once the body has
    // ended; TearDown removes the list before that can matter.
    list->SetPreviewHandler([&](const QString& p) { previewed << p; });
    ASSERT_TRUE(MakePicture(P("big.png"), QStringLiteral("200x100")));
    const int row = list->AddFile(P("big.png"));
    ASSERT_TRUE(WaitMeasured(P("big.png")));
    list->viewport()->grab();
    const RECT rc = list->GetItem(row)->rect;
    // Twenty pixels in from the tile's corner lies well inside the picture area.
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(rc.left + 20, rc.top + 20));
    EXPECT_EQ(previewed, QStringList{P("big.png")});
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, QPoint(list->GetItem(0)->rect.left + 5, list->GetItem(0)->rect.top + 5));
    EXPECT_EQ(previewed.size(), 1);  // a group row has no file

    // The red picture fills the thumbnail area's top (102 wide, 51 high for 2:1).
    const QImage shot = list->viewport()->grab().toImage();
    // The picture starts 4 pixels inside the tile. Scaled from 200 x 100 to a width of 102 it is
    // 51 high, so the offset 50, 25 is close to its middle.
    const QColor inside = shot.pixelColor(rc.left + 4 + 50, rc.top + 4 + 25);
    // Limits are used instead of an exact red, because colour conversion and scaling may shift the
    // values a little.
    EXPECT_GT(inside.red(), 200);
    EXPECT_LT(inside.green(), 60);
    // At 60 pixels down the picture, 51 high, has ended, so the list's background must show
    // through: the thumbnail is neither stretched nor centred in its area.
    EXPECT_EQ(shot.pixelColor(rc.left + 4 + 50, rc.top + 4 + 60), platform::ColorRefToQColor(list->BackColour()));
}

}  // namespace
