// The folder file lists: the text helpers, the scan (names, hidden and broken files, order,
// stale requests, keyword search, turns that leave the event loop its own), files added at the top, thumbnails only while shown, delete,
// copy and drag, and the selection notice to the parent.
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <thread>

#include "FileListFixture.h"
#include "FilesInUse.h"
#include "ListCtrlFileTip.h"
#include "ListTestUtil.h"
#include "SkinString.h"
#include "VideoAttriWnd.h"
#include "ZBImage.h"
#include "platform/qt/WindowMessage.h"

using namespace lists_test;

TEST(FileListText, MatchKeywordsAndFileSizeTables)
{
    struct Match {
        const char* text;
        const char* keywords;
        bool ignoreCase, all, result;
    };
    const Match matches[] = {
        {"Lesson One", "two one", true, false, true}, {"Lesson One", "two one", true, true, false},
        {"Lesson One", "one", false, false, false},   {"", "", true, false, false},
        {"Lesson One", "   ", true, true, true},      {"Lesson One", "LES  ONE", true, true, true},
    };
    for (const Match& m : matches)
        EXPECT_EQ(MatchKeywords(QString::fromUtf8(m.text), QString::fromUtf8(m.keywords), m.ignoreCase, m.all), m.result)
            << m.text << " / " << m.keywords;
    const std::pair<qint64, const char*> sizes[] = {
        {100, "100 B"}, {1023, "1023 B"}, {1536, "1.5 KB"}, {2048, "2 KB"}, {1048576, "1 MB"},
        {1310720, "1.25 MB"}, {1073741824, "1 GB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(FormatFileSize(bytes), QString::fromLatin1(text)) << bytes;
}

TEST(FileListText, EqualTimesOrderByNameWhateverTheDirection)
{
    CListCtrlLocalFile list;
    LOCAL_FILE_INFO a{"/x/b.mp4", "b.mp4", 1, "2026-01-01 10:00:00.000", 2};
    LOCAL_FILE_INFO b{"/x/A.mp4", "A.mp4", 1, "2026-01-01 10:00:00.000", 2};
    LOCAL_FILE_INFO newer{"/x/c.mp4", "c.mp4", 1, "2026-01-02 10:00:00.000", 2};
    for (int asc : {0, 1}) {
        LOCAL_FILE_QUERY q;
        q.AddSortKey(QStringLiteral("CREATETIME"), asc);
        EXPECT_GT(list.CompareByQuery(&a, &b, &q), 0) << asc;
        EXPECT_EQ(list.CompareByQuery(&newer, &a, &q) < 0, asc == 0) << asc;
    }
}

TEST(FileListScan, ListsVideosNewestFirstWithNonLatinBrokenAndHiddenFiles)
{
    FileListFixture fx;
    ASSERT_TRUE(MakeVideo(fx.Path("Lesson A.mp4")));
    FileListFixture::Tick();
    ASSERT_TRUE(MakeVideo(fx.Path(QStringLiteral("\u8bfe\u7a0b \u4e8c.mp4"))));
    FileListFixture::Tick();
    WriteBytes(fx.Path("broken.mp4"), 100000);  // a video by name and size, no picture inside
    WriteBytes(fx.Path(".hidden.mp4"), 100000);
    WriteBytes(fx.Path("notes.txt"), 10);
    QDir(fx.dir.path()).mkdir(QStringLiteral("sub"));
    auto list = fx.MakeList();
    list->SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    EXPECT_EQ(FileListFixture::Names(*list),
              (QStringList{"broken.mp4", QStringLiteral("\u8bfe\u7a0b \u4e8c.mp4"), "Lesson A.mp4"}));
    EXPECT_EQ(list->GetFocusedRow(), 0);
    EXPECT_EQ(list->GetRecord(1)->size, QFileInfo(fx.Path(QStringLiteral("\u8bfe\u7a0b \u4e8c.mp4"))).size());

    // Thumbnails arrive for the real videos; the broken file gets none or an icon, never a crash.
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetThumbnailByPath(fx.Path("Lesson A.mp4")) != nullptr; }, 20000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return list->GetThumbnailByPath(fx.Path(QStringLiteral("\u8bfe\u7a0b \u4e8c.mp4"))) != nullptr; }, 20000));
    const auto thumb = list->GetThumbnailByPath(fx.Path("Lesson A.mp4"));
    EXPECT_EQ(std::max(thumb->source.Width(), thumb->source.Height()), 128);
    EXPECT_EQ(list->GetThumbnailByPath(fx.Path("broken.mp4")), nullptr);
    // The thumbnail outlives the rows that showed it: a borrower keeps it after a rescan.
    list->Reload({}, QString());
    EXPECT_EQ(list->GetItemCount(), 0);
    EXPECT_FALSE(thumb->picture->IsEmpty());
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
}

TEST(FileListScan, OlderScanNeverShowsAndFileAddedDuringScanIsListedOnce)
{
    FileListFixture fx;
    QDir(fx.dir.path()).mkdir(QStringLiteral("a"));
    QDir(fx.dir.path()).mkdir(QStringLiteral("b"));
    for (int i = 0; i < 20; ++i) WriteBytes(fx.Path(QStringLiteral("a/old%1.txt").arg(i)), 10);
    WriteBytes(fx.Path("b/new.txt"), 10);
    auto list = fx.MakeList(LOCAL_FILE_OTHER);
    list->SetFolder(fx.Path("a"));
    list->SetFolder(fx.Path("b"));
    // Before the scan of b has delivered anything, the same file is added at the top.
    EXPECT_EQ(list->AddFileByPath(fx.Path("b/new.txt")), 0);
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    QTest::qWait(300);  // whatever the scan of a still sends is dropped on arrival
    EXPECT_EQ(FileListFixture::Names(*list), (QStringList{"new.txt"}));

    // Adding a listed file again keeps one row and brings it to the top.
    WriteBytes(fx.Path("b/second.txt"), 10);
    list->AddFileByPath(fx.Path("b/second.txt"));
    EXPECT_EQ(list->AddFileByPath(fx.Path("b/new.txt")), 0);
    EXPECT_EQ(FileListFixture::Names(*list), (QStringList{"new.txt", "second.txt"}));
    EXPECT_EQ(list->GetItemState(0), unsigned(PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED));
    EXPECT_EQ(list->GetItemState(1), 0u);
    EXPECT_EQ(list->AddFileByPath(fx.Path("b/missing.txt")), -1);
}

TEST(FileListScan, FinishedRecordingGoesOnTopEvenWhenTooShortForTheFilter)
{
    FileListFixture fx;
    ASSERT_TRUE(MakeVideo(fx.Path("Video_0001.mp4")));
    auto list = fx.MakeList();
    list->SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    ASSERT_EQ(list->GetItemCount(), 1);
    WriteBytes(fx.Path("Video_0002.mp4"), 65536);  // 65,536 bytes: not a video by the filter
    EXPECT_EQ(list->AddFileByPath(fx.Path("Video_0002.mp4")), 0);
    EXPECT_EQ(FileListFixture::Names(*list), (QStringList{"Video_0002.mp4", "Video_0001.mp4"}));
    EXPECT_EQ(list->GetRecord(0)->type, LOCAL_FILE_OTHER);
    list->viewport()->grab();
    EXPECT_TRUE(list->IsItemOnScreen(0));
    list->Refresh();  // the next scan applies the filter again
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    EXPECT_EQ(FileListFixture::Names(*list), (QStringList{"Video_0001.mp4"}));
}

TEST(FileListScan, KeywordSearchRecursesKeepsTheTypeAndFollowsNoLinks)
{
    FileListFixture fx;
    QDir(fx.dir.path()).mkpath(QStringLiteral("one/two"));
    WriteBytes(fx.Path("one/two/lesson math.png"), 10);
    WriteBytes(fx.Path("one/lesson art.png"), 10);
    WriteBytes(fx.Path("one/lesson art.txt"), 10);
    WriteBytes(fx.Path("other.png"), 10);
    // A link back up would loop forever, a link out would leave the folder.
    ASSERT_EQ(::symlink(fx.dir.path().toUtf8().constData(), fx.Path("one/two/loop").toUtf8().constData()), 0);
    auto list = fx.MakeList(LOCAL_FILE_PICTURE);
    LOCAL_FILE_QUERY q;
    q.typeFilter = LOCAL_FILE_PICTURE;
    q.keywords = QStringLiteral("LESSON");
    q.AddSortKey(QStringLiteral("NAME"), 1);
    list->SetQuery(q);
    list->SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    QStringList names = FileListFixture::Names(*list);
    names.sort();
    EXPECT_EQ(names, (QStringList{"lesson art.png", "lesson math.png"}));
}

// A scan that finds a file a millisecond and rows that cost the UI thread 3 ms each: batches
// wait in the queue faster than the list takes them in.
class SlowRowList : public CListCtrlLocalFile {
public:
    static constexpr std::chrono::milliseconds kRowCost{3};
    // Whole rows of one insertion turn, the last one begun before the turn's time ran out.
    static int MaxRowsPerTurn() { return int(kScanBatch / kRowCost) + 1; }
    int ticks = 0;
    std::vector<int> ticksAtRow;
    // The workers call the overrides below: they end before this class does.
    ~SlowRowList() override { StopWorkers(); }

protected:
    int OnFileScanned(const LOCAL_FILE_INFO& record, int requestId, const LOCAL_FILE_QUERY& query) override
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return CListCtrlLocalFile::OnFileScanned(record, requestId, query);
    }
    int AddScannedItem(std::unique_ptr<LOCAL_FILE_INFO> record, int requestId) override
    {
        std::this_thread::sleep_for(kRowCost);
        ticksAtRow.push_back(ticks);
        return CListCtrlLocalFile::AddScannedItem(std::move(record), requestId);
    }
};

TEST(FileListScan, TimersRunBetweenInsertionTurnsHoweverManyBatchesWait)
{
    FileListFixture fx;
    for (int i = 0; i < 60; ++i) WriteBytes(fx.Path(QStringLiteral("n%1.txt").arg(i, 2, 10, QLatin1Char('0'))), 10);
    auto reference = fx.MakeList(LOCAL_FILE_OTHER);
    reference->SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(reference.get()));

    SlowRowList list;
    list.Create(&fx.parent, 10003, &fx.skin);
    list.setGeometry(0, 0, 300, 560);
    list.SetViewMode(PJLISTCTRL_VIEW_ICON);
    LOCAL_FILE_QUERY q;
    q.typeFilter = LOCAL_FILE_OTHER;
    q.AddSortKey(QStringLiteral("CREATETIME"), 0);
    list.SetQuery(q);
    // A timer due all the time stands for input and paints: it must get its turn between two
    // insertion turns, however many batches the scan has queued.
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++list.ticks; });
    tick.start(1);
    list.SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(&list));
    tick.stop();
    ASSERT_EQ(list.GetItemCount(), 60);
    int run = 1, longest = 1;
    for (std::size_t i = 1; i < list.ticksAtRow.size(); ++i) {
        run = list.ticksAtRow[i] == list.ticksAtRow[i - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, SlowRowList::MaxRowsPerTurn());
    // The same rows in the same order as a list that takes them in at once.
    EXPECT_EQ(FileListFixture::Names(list), FileListFixture::Names(*reference));
    EXPECT_EQ(list.GetFocusedRow(), 0);
}

TEST(FileListThumbnails, HiddenListMakesNoneUntilShown)
{
    FileListFixture fx;
    ASSERT_TRUE(MakeVideo(fx.Path("a.mp4")));
    auto list = fx.MakeList(LOCAL_FILE_VIDEO, false);
    list->SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    ASSERT_EQ(list->GetItemCount(), 1);
    QTest::qWait(1500);
    EXPECT_EQ(list->GetThumbnailByPath(fx.Path("a.mp4")), nullptr);
    fx.parent.show();
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->GetThumbnailByPath(fx.Path("a.mp4")) != nullptr; }, 15000));
}

TEST(FileListCommands, DeleteTakesTheChosenFilesAndKeepsWhatSurvives)
{
    FileListFixture fx;
    for (const char* n : {"a.txt", "b.txt", "c.txt"}) {
        WriteBytes(fx.Path(QString::fromLatin1(n)), 10);
        FileListFixture::Tick();
    }
    QDir(fx.dir.path()).mkdir(QStringLiteral("keep"));
    WriteBytes(fx.Path("keep/inside.txt"), 10);  // a folder with files cannot be deleted as a file
    auto list = fx.MakeList(-1);
    list->SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    ASSERT_EQ(list->GetItemCount(), 4);
    for (const QString& n : {QStringLiteral("a.txt"), QStringLiteral("c.txt"), QStringLiteral("keep")})
        list->AddItemState(list->FindItemByPath(fx.Path(n)), PJLISTCTRL_STATE_SELECTED);
    // While the question is open a new file arrives at the top and moves every index.
    WriteBytes(fx.Path("late.txt"), 10);
    fx.shell.answer = [&] {
        list->AddFileByPath(fx.Path("late.txt"));
        return IDYES;
    };
    list->OnDelete();
    EXPECT_FALSE(QFileInfo::exists(fx.Path("a.txt")));
    EXPECT_FALSE(QFileInfo::exists(fx.Path("c.txt")));
    EXPECT_TRUE(QFileInfo::exists(fx.Path("b.txt")));
    EXPECT_TRUE(QFileInfo::exists(fx.Path("late.txt")));
    QStringList names = FileListFixture::Names(*list);
    names.sort();
    EXPECT_EQ(names, (QStringList{"b.txt", "keep", "late.txt"}));

    // "No" deletes nothing.
    fx.shell.answer = [] { return IDNO; };
    list->SelectOnly(0);
    list->OnDelete();
    EXPECT_EQ(list->GetItemCount(), 3);
}

// A file the program is writing stays, with its row, whatever else is deleted with it; the
// teacher is told which and why, once, after the others went.
TEST(FileListCommands, DeleteKeepsAFileInUseAndTellsWhy)
{
    FileListFixture fx;
    SetSkinStringLoader(&fx.skin);
    for (const char* n : {"a.mp4", "QX_0001.mp4", "c.mp4"}) {
        WriteBytes(fx.Path(QString::fromLatin1(n)), 10);
        FileListFixture::Tick();
    }
    auto list = fx.MakeList(-1);
    list->SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    const FileInUse recording(fx.Path("QX_0001.mp4"), FileUse::Recording);
    for (int row = 0; row < list->GetItemCount(); ++row) list->AddItemState(row, PJLISTCTRL_STATE_SELECTED);
    fx.shell.messages.clear();
    list->OnDelete();
    EXPECT_FALSE(QFileInfo::exists(fx.Path("a.mp4")));
    EXPECT_FALSE(QFileInfo::exists(fx.Path("c.mp4")));
    EXPECT_TRUE(QFileInfo::exists(fx.Path("QX_0001.mp4")));
    EXPECT_EQ(FileListFixture::Names(*list), QStringList{"QX_0001.mp4"});
    const QString told = GetSkinString(QStringLiteral("str_msg_in_use_recording"));
    ASSERT_FALSE(told.isEmpty());
    EXPECT_EQ(fx.shell.messages, (QStringList{GetSkinString(QStringLiteral("str_msg_whether_del")),
                                              QString(told).replace("%s", "QX_0001.mp4")}));
    // Nor is it renamed (the attribute pane and the library's dialog rename through here).
    EXPECT_EQ(RenameMediaWithAttributes(fx.Path("QX_0001.mp4"), fx.Path("lesson.mp4")),
              QString(told).replace("%s", "QX_0001.mp4"));
    EXPECT_TRUE(QFileInfo::exists(fx.Path("QX_0001.mp4")));
    EXPECT_FALSE(QFileInfo::exists(fx.Path("lesson.mp4")));
    SetSkinStringLoader(nullptr);
}

TEST(FileListCommands, CopyDragAndF5KeepTheSelectedFiles)
{
    FileListFixture fx;
    for (const char* n : {"one.txt", "\u4e09.txt", "two.txt"}) {
        WriteBytes(fx.Path(QString::fromUtf8(n)), 10);
        FileListFixture::Tick();
    }
    auto list = fx.MakeList(LOCAL_FILE_OTHER);
    list->SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    const QString a = fx.Path("one.txt"), b = fx.Path(QStringLiteral("\u4e09.txt"));
    list->SelectOnly(list->FindItemByPath(b));
    list->AddItemState(list->FindItemByPath(a), PJLISTCTRL_STATE_SELECTED);
    Key(list.get(), Qt::Key_C, Qt::ControlModifier);
    QStringList copied;
    for (const QUrl& u : QGuiApplication::clipboard()->mimeData()->urls()) copied << u.toLocalFile();
    copied.sort();
    QStringList expect{a, b};
    expect.sort();
    EXPECT_EQ(copied, expect);
    std::unique_ptr<QMimeData> drag(list->MakeDragMimeData());
    EXPECT_EQ(drag->urls().size(), 2);

    Key(list.get(), Qt::Key_F5);
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    EXPECT_EQ(list->GetItemCount(), 3);
    EXPECT_TRUE(list->GetItemState(list->FindItemByPath(a)) & PJLISTCTRL_STATE_SELECTED);
    EXPECT_EQ(list->GetItemState(list->FindItemByPath(b)),
              unsigned(PJLISTCTRL_STATE_FOCUSED | PJLISTCTRL_STATE_SELECTED));
    EXPECT_EQ(list->GetItemState(list->FindItemByPath(fx.Path("two.txt"))), 0u);

    // Open and locate go to the shell with the focused file.
    list->OnOpen();
    list->OnLocate();
    EXPECT_EQ(fx.shell.opened, QStringList{b});
    EXPECT_EQ(fx.shell.located, QStringList{b});
}

TEST(FileListCommands, SelectionNoticeReachesAHiddenParent)
{
    class Parent : public platform::WindowMessageTarget<QWidget> {
    public:
        int notices = 0;
        platform::LRESULT_T OnWindowMessage(std::uint32_t m, platform::WPARAM_T, platform::LPARAM_T) override
        {
            if (m == WM_LIST_SELCHANGE) ++notices;
            return 0;
        }
    };
    FileListFixture fx;
    WriteBytes(fx.Path("a.txt"), 10);
    Parent parent;
    auto list = std::make_unique<CListCtrlLocalFile>();
    list->Create(&parent, 10002, &fx.skin);
    list->setGeometry(0, 0, 300, 500);
    list->AddFileByPath(fx.Path("a.txt"));
    QCoreApplication::processEvents();
    EXPECT_EQ(parent.notices, 1);
}

TEST(FileListPreview, PlaceAndSizeAndHideWithTheList)
{
    struct Case {
        int w, h;
        QRect rect;
    };
    // Tile picture (10, 20)-(110, 95): left at 110 + 4, top at (20 + 95 - height) / 2, grown by 2.
    const Case cases[] = {
        {640, 480, QRect(112, -64, 324, 244)},
        {480, 640, QRect(112, -104, 244, 324)},
        {500, 500, QRect(112, -104, 324, 324)},
    };
    const RECT tile{10, 20, 110, 95};
    for (const Case& c : cases) EXPECT_EQ(PreviewRect(tile, c.w, c.h), c.rect) << c.w << "x" << c.h;

    // Within a screen: a picture that would leave it on the right stands at the tile's left, its
    // grown frame 2 px before the tile, mirroring the right; it moves up or down to stay inside.
    struct OnScreen {
        RECT tile;
        int w, h;
        QRect screen, rect;
    };
    const QRect hd(0, 0, 1920, 1080), second(1920, 0, 1280, 1024);
    const OnScreen onScreen[] = {
        {RECT{600, 400, 728, 496}, 640, 480, hd, QRect(730, 326, 324, 244)},      // room on the right
        {RECT{1790, 100, 1918, 196}, 640, 480, hd, QRect(1464, 26, 324, 244)},    // at the right edge
        {RECT{10, 1000, 138, 1076}, 640, 480, hd, QRect(140, 836, 324, 244)},     // at the bottom
        {RECT{1790, 1000, 1918, 1076}, 640, 480, hd, QRect(1464, 836, 324, 244)}, // bottom right
        {RECT{10, 0, 138, 40}, 480, 640, hd, QRect(140, 0, 244, 324)},            // at the top
        {RECT{3070, 500, 3198, 596}, 640, 480, second, QRect(2744, 426, 324, 244)},
    };
    for (const OnScreen& c : onScreen) {
        const QRect r = PreviewRect(c.tile, c.w, c.h, c.screen);
        EXPECT_EQ(r, c.rect) << c.tile.left << "," << c.tile.top;
        EXPECT_TRUE(c.screen.contains(r)) << c.tile.left << "," << c.tile.top;
        EXPECT_FALSE(r.intersects(c.tile.ToQRect())) << c.tile.left << "," << c.tile.top;
    }

    FileListFixture fx;
    auto list = fx.MakeList();
    auto picture = std::make_shared<_ZB_IMAGEEX>();
    picture->picture = std::make_shared<ZBImage>();
    QImage img(64, 48, QImage::Format_ARGB32);
    img.fill(Qt::red);
    picture->picture->LoadFromHBitmap(img);
    picture->source = RECT{0, 0, 64, 48};
    list->FileTip()->ShowPreview(QRect(0, 0, 100, 80), picture);
    EXPECT_TRUE(list->FileTip()->isVisible());
    fx.parent.hide();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !list->FileTip()->isVisible(); }, 250));
    EXPECT_FALSE(list->FileTip()->HasPicture());
}

// A picture list at the screen's right edge (the right panel's place): the hover picture of its
// tile stands inside the screen, at the tile's left, also with the tile at the screen's bottom.
TEST(FileListPreview, ATileAtTheScreenEdgeShowsItsPictureInsideTheScreen)
{
    FileListFixture fx;
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"), {"-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                            "color=c=blue:size=640x480", "-frames:v", "1", fx.Path("board.png")});
    ASSERT_TRUE(ffmpeg.waitForFinished(60000) && ffmpeg.exitCode() == 0);
    auto list = fx.MakeList(LOCAL_FILE_PICTURE);
    list->SetFolder(fx.dir.path());
    ASSERT_TRUE(FileListFixture::WaitScan(list.get()));
    ASSERT_EQ(list->GetItemCount(), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetThumbnailByPath(fx.Path("board.png")) != nullptr; }, 20000));
    const QRect screen = list->screen()->availableGeometry();
    QWidget* view = list->viewport();
    for (const bool bottom : {false, true}) {
        SCOPED_TRACE(bottom ? "bottom right" : "right edge");
        list->FileTip()->HidePreview();
        fx.parent.move(screen.right() + 1 - fx.parent.width(), bottom ? screen.bottom() - 120 : screen.top());
        QCoreApplication::processEvents();
        view->grab();
        const RECT tile = static_cast<const LIST_THUMB_INFO*>(list->GetCell(0, 0).data)->rect;
        ASSERT_FALSE(tile.IsEmpty());
        QTest::mouseMove(view, QPoint((tile.left + tile.right) / 2, tile.top + 10));
        ASSERT_TRUE(QTest::qWaitFor([&] { return list->FileTip()->isVisible(); }, 5000));
        const QRect tip = list->FileTip()->geometry();
        EXPECT_TRUE(screen.contains(tip)) << tip.x() << "," << tip.y() << " " << tip.width() << "x" << tip.height();
        EXPECT_LT(tip.right(), view->mapToGlobal(QPoint(tile.left, 0)).x()) << "at the tile's left";
    }
}

TEST(FileListText, TileLinesAreTallEnoughForTheirFont)
{
    // The lists' 12-pixel text: the name's underscore lies in the descent, which a band of half
    // the text area's height would cut.
    QFont font(QStringLiteral("Noto Sans CJK SC"));
    font.setPixelSize(12);
    const QFontMetrics fm(font);
    const RECT tile{10, 20, 138, 148};
    for (bool upper : {true, false}) {
        const RECT r = CPJListCtrl::TileTextRect(tile, upper, fm.height());
        EXPECT_GE(r.Height(), fm.ascent() + fm.descent()) << upper;
        EXPECT_GE(r.top, tile.top);
        EXPECT_LE(r.bottom, tile.bottom);
        EXPECT_EQ(r.left, tile.left + 4);
        EXPECT_EQ(r.right, tile.right - 4);
    }
    // The duration stays above the name.
    const RECT upper = CPJListCtrl::TileTextRect(tile, true, fm.height());
    const RECT lower = CPJListCtrl::TileTextRect(tile, false, fm.height());
    EXPECT_LT(upper.top + upper.Height() / 2, lower.top + lower.Height() / 2);
}

// A tile whose thumbnail holds only a file-type icon (a folder, a document) draws no icon: the
// picture area stays the list's own.
TEST(FileListThumbnails, ATileWithoutAPictureDrawsNoIcon)
{
    FileListFixture fx;
    WriteBytes(fx.Path("unit 1.txt"), 10);
    auto list = fx.MakeList(-1);
    list->AddFileByPath(fx.Path("unit 1.txt"));
    ASSERT_EQ(list->GetItemCount(), 1);
    QPixmap red(64, 64);
    red.fill(Qt::red);
    auto* info = new LIST_THUMB_INFO;
    info->path = fx.Path("unit 1.txt");
    info->icon = QIcon(red);
    list->SetCellData(0, 0, info, LIST_THUMB_INFO::Free);
    const QImage shot = list->viewport()->grab().toImage();
    const RECT tile = list->GetItem(0)->rect;
    int reds = 0;
    for (int y = tile.top + 4; y < tile.bottom - 32; ++y)
        for (int x = tile.left + 4; x < tile.right - 4; ++x)
            reds += shot.pixelColor(x, y) == QColor(Qt::red);
    EXPECT_EQ(reds, 0);
}

// A list of a subclass, destroyed while its scan still walks the folder: the workers end before
// the subclass's overrides go, and nothing the scan posted reaches the list afterwards.
TEST(FileListScan, AListDestroyedDuringItsScanEndsTheScanFirst)
{
    FileListFixture fx;
    constexpr int kFiles = 400;
    for (int i = 0; i < kFiles; ++i) WriteBytes(fx.Path(QStringLiteral("n%1.txt").arg(i, 3, 10, QLatin1Char('0'))), 10);
    auto list = std::make_unique<SlowRowList>();
    list->Create(&fx.parent, 10004, &fx.skin);
    LOCAL_FILE_QUERY q;
    q.typeFilter = LOCAL_FILE_OTHER;
    list->SetQuery(q);
    fx.parent.show();
    list->SetFolder(fx.dir.path());
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->GetItemCount() > 0; }, 20000));
    ASSERT_LT(list->GetItemCount(), kFiles);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);  // the scan goes on
    list.reset();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    QTest::qWait(100);
}
