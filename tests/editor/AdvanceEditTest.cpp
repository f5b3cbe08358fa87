// The editor page end to end: a teacher imports a recording, a picture and music, drops them on
// the layers, adds a subtitle, undoes and redoes, previews and generates; the written file is
// read back with ffprobe and its decoded pixels.
#include <QComboBox>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QTest>

#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "AdvanceEditWnd.h"
#include "AnchorGeometry.h"
#include "DialogTestSupport.h"
#include "DlgShengCheng.h"
#include "QuendaWnd.h"
#include "TimelineRender.h"
#include "ZBToolBar.h"
#include "platform/qt/WindowNotify.h"

using namespace dialogtest;
using editortest::Q;

namespace {

class TestEditor : public CAdvanceEditWnd {
public:
    TestEditor() : CAdvanceEditWnd(editortest::Skin()) {}
    QStringList errors;
    QString folder;
    QString written;
    int firstWidth = 0, firstHeight = 0;

protected:
    void ShowError(const QString& text) override { errors << text; }
    void RunGenerateDialog(int width, int height) override
    {
        firstWidth = width;
        firstHeight = height;
        Quiet<CDlgShengCheng> dlg(width, height);
        dlg.OnInitDialog();
        dlg.FolderEdit()->setText(folder);
        dlg.FormatList()->setCurrentIndex(1);
        dlg.SetSourceAdder(MakeTimelineSourceAdder(Layers()));
        dlg.OnOK();
        if (dlg.result() == 1) written = dlg.OutputPath();
    }
};

void Make(const std::string& args, const std::filesystem::path& out)
{
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel error -y " + args + " '" + out.string() + "'").c_str()), 0);
}

int BlockCount(CLayerWnd& layers)
{
    int n = 0;
    for (const auto& t : layers.Tracks()) n += int(t->Materials().size());
    return n;
}

TEST(AdvanceEditTest, LayoutOfThePanels)
{
    TestEditor editor;
    ASSERT_TRUE(editor.Create(QRect(0, 0, 1200, 800), nullptr, 11003));
    EXPECT_EQ(editor.PlayPanel().geometry(), QRect(0, 6, 1200 - 269, 800 - 264));
    EXPECT_EQ(editor.ListPanel().geometry(), QRect(1200 - 265, 6, 265, 800 - 264));
    EXPECT_EQ(editor.LayerPanel().geometry(), QRect(0, 800 - 254, 1200, 254));
    // Generate with an empty video layer explains what is missing.
    editor.Generate();
    EXPECT_EQ(editor.errors, QStringList{GetSkinStringForTest("str_msg_video_pic_add")});
    EXPECT_EQ(editor.firstWidth, 0);
    // Play with nothing to show opens nothing.
    editor.PlayPanel().OnPlay();
    EXPECT_FALSE(editor.PlayPanel().Picture().IsStreamOpen());
}

// The list panel's bar at its width in the editor: every command's text whole and clear of the
// pictures, each picture inside its own command.
TEST(AdvanceEditTest, ListBarTextsStandWholeInTheirCommands)
{
    TestEditor editor;
    ASSERT_TRUE(editor.Create(QRect(0, 0, 1200, 800), nullptr, 11003));
    ZBToolBar* bar = nullptr;
    for (ZBToolBar* b : editor.ListPanel().findChildren<ZBToolBar*>())
        if (platform::ControlId(b) == CListPanel::IDC_TOOLBAR) bar = b;
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(editortest::AnchorTextFaults(*bar), std::vector<std::string>{});
    const char* keys[] = {"<Back", "MainPage", "Import", "Generate"};
    for (int id = CListPanel::CMD_BACK; id <= CListPanel::CMD_GENERATE; ++id) {
        const editortest::AnchorLayout l = editortest::PlacedAnchor(*bar, id);
        EXPECT_EQ(l.caption, QString::fromLatin1(keys[id - CListPanel::CMD_BACK]));
        EXPECT_LE(l.anchor.right(), bar->width()) << keys[id - CListPanel::CMD_BACK];
    }
}

TEST(AdvanceEditTest, DefaultMaterialsComeFromBesideTheProgram)
{
    // The build puts them beside the program (and these tests).
    const QString folder = QCoreApplication::applicationDirPath();
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/KorvanMorla")));
    const QStringList names{QStringLiteral("black.mp4"), QStringLiteral("mute.m4a"), QStringLiteral("black.png")};
    const char* const kinds[] = {"video", "audio", "png"};
    for (int i = 0; i < 3; ++i) {
        const std::string path = (folder + QLatin1Char('/') + names[i]).toStdString();
        EXPECT_NE(enginetest::MediaFixtures::Probe(path, "stream=codec_type,codec_name", "").find(kinds[i]),
                  std::string::npos)
            << path;
    }
    TestEditor editor;
    ASSERT_TRUE(editor.Create(QRect(0, 0, 1200, 800), nullptr, 11003));
    CListCtrlMaterial& list = editor.ListPanel().MaterialList();
    QStringList listed, selected;
    for (int i = 0; i < list.GetItemCount(); ++i) {
        const MATERIAL_ITEM* m = list.GetMaterial(i);
        if (!m || m->header) continue;
        listed << m->name;
        if (list.GetItemState(i) & PJLISTCTRL_STATE_SELECTED) selected << m->name;
    }
    // Grouped by kind on screen; added in their order, so the last one ends selected.
    EXPECT_EQ(listed, (QStringList{names[0], names[2], names[1]}));
    EXPECT_EQ(selected, QStringList{names[2]});
    // Adding them again changes nothing.
    const int rows = list.GetItemCount();
    editor.ListPanel().AddDefaultMaterials(folder);
    EXPECT_EQ(list.GetItemCount(), rows);
}

TEST(AdvanceEditTest, TransitionTabAndDropOnTheTransitionLayer)
{
    TestEditor editor;
    ASSERT_TRUE(editor.Create(QRect(0, 0, 1200, 800), nullptr, 11003));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    CListPanel& panel = editor.ListPanel();
    CListCtrlSpecialEffect& effects = panel.EffectList();
    EXPECT_FALSE(effects.isVisible());

    // A click on the third tab shows the transition list in place of the materials.
    ZBToolBar* tabs = nullptr;
    for (ZBToolBar* bar : panel.findChildren<ZBToolBar*>())
        if (platform::ControlId(bar) == CListPanel::IDC_TABBAR) tabs = bar;
    ASSERT_NE(tabs, nullptr);
    RECT r{};
    tabs->GetAnchorRect(9, &r);  // anchors count from 7
    ASSERT_LT(r.left, r.right);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return effects.isVisible(); }, 2000));
    EXPECT_FALSE(panel.MaterialList().isVisible());
    EXPECT_EQ(effects.geometry(), panel.MaterialList().geometry());
    ASSERT_EQ(effects.GetItemCount(), 2);

    // The fade clip dragged onto the transition layer at 1 s: one fade block there; undo takes it back.
    CLayerWnd& layers = editor.Layers();
    int row = -1;
    for (int i = 0; i < int(layers.Tracks().size()); ++i)
        if (layers.Tracks()[std::size_t(i)]->m_nLayerType == LAYER_TRANSITION) row = i;
    ASSERT_GE(row, 0);
    effects.SelectOnly(1);
    effects.RebuildSelectionCache();
    std::unique_ptr<QMimeData> mime(effects.MakeDragMimeData());
    ASSERT_NE(mime, nullptr);
    const QPoint at(layers.Ruler().XAtTime(1000), layers.RowRect(row).center().y());
    QDragEnterEvent enter(at, Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&layers, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, mime.get(), Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&layers, &drop);
    const auto& blocks = layers.Track(LAYER_TRANSITION)->Materials();
    ASSERT_EQ(blocks.size(), 1u);
    const auto* fade = dynamic_cast<const CZhuanChangMaterial*>(blocks.begin()->second.get());
    ASSERT_NE(fade, nullptr);
    EXPECT_EQ(fade->m_nType, MATERIAL_FADE);
    EXPECT_EQ(fade->m_nStart, 1000);
    EXPECT_EQ(fade->m_strName, effects.FindEffectByPath(fade->m_strName)->path);
    EXPECT_TRUE(fade->m_strName.endsWith(QStringLiteral("drdc.mp4")));
    EXPECT_EQ(BlockCount(layers), 1);
    EXPECT_TRUE(layers.History().Undo());
    EXPECT_EQ(BlockCount(layers), 0);
}

TEST(AdvanceEditTest, VolumeAnchorOpensTheSystemVolumeAboveIt)
{
    TestEditor editor;
    ASSERT_TRUE(editor.Create(QRect(0, 0, 1200, 800), nullptr, 11003));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ZBToolBar& bar = editor.LayerPanel().ToolBar();
    RECT r{};
    bar.GetAnchorRect(CLayerPanel::CMD_VOLUME, &r);
    ASSERT_LT(r.left, r.right);
    EXPECT_FALSE(editor.VolumeTip().isVisible());
    QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2));
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.VolumeTip().isVisible(); }, 2000));
    // Centred on the anchor, its bottom just above the tool bar.
    const QRect popup = editor.VolumeTip().frameGeometry();
    const QPoint anchor = bar.mapToGlobal(QPoint((r.left + r.right) / 2, 0));
    EXPECT_LE(std::abs(popup.center().x() - anchor.x()), 1);
    EXPECT_LE(std::abs(popup.bottom() + 1 - anchor.y()), 2);
}

TEST(AdvanceEditTest, TeachersPathFromMaterialsToAGeneratedFile)
{
    const auto dir = editortest::TestDir();
    Make("-f lavfi -i testsrc2=size=320x240:rate=25:duration=3,noise=alls=40:allf=t -f lavfi -i "
         "sine=frequency=300:duration=3 -c:v mpeg4 -q:v 2 -c:a aac -shortest",
         dir / "lesson.avi");
    Make("-f lavfi -i color=c=green:size=320x240 -frames:v 1", dir / "board.png");
    Make("-f lavfi -i sine=frequency=600:duration=4 -c:a aac", dir / "music.m4a");
    const QString lesson = Q(dir / "lesson.avi"), board = Q(dir / "board.png"), music = Q(dir / "music.m4a");

    TestEditor editor;
    editor.folder = Q(dir);
    ASSERT_TRUE(editor.Create(QRect(0, 0, 1200, 800), nullptr, 11003));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    editor.OpenFiles({lesson, board, music});
    CListCtrlMaterial& list = editor.ListPanel().MaterialList();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return list.FindMaterialByPath(lesson)->duration > 0 && list.FindMaterialByPath(board)->width > 0 &&
                   list.FindMaterialByPath(music)->duration > 0;
        },
        30000));
    // Sending a listed video again finds its row without a message and leaves it alone selected.
    const int rows = list.GetItemCount();
    editor.OpenFiles({board, lesson});
    EXPECT_TRUE(editor.errors.isEmpty());
    EXPECT_EQ(list.GetItemCount(), rows);
    std::vector<QString> selected;
    for (int i = 0; i < list.GetItemCount(); ++i)
        if (list.GetItemState(i) & PJLISTCTRL_STATE_SELECTED) selected.push_back(list.GetMaterial(i)->path);
    EXPECT_EQ(selected, std::vector<QString>{lesson});
    // Import of a listed name is refused with the import error.
    editor.ListPanel().ImportFiles({lesson});
    EXPECT_EQ(editor.errors, QStringList{GetSkinStringForTest("str_msg_video_import_error")});

    CLayerWnd& layers = editor.Layers();
    const auto rowY = [&](int type) {
        for (int i = 0; i < int(layers.Tracks().size()); ++i)
            if (layers.Tracks()[std::size_t(i)]->m_nLayerType == type) return layers.RowRect(i).center().y();
        return 0;
    };
    ASSERT_TRUE(layers.DropFile(lesson, QPoint(layers.Ruler().XAtTime(0), rowY(LAYER_VIDEO))));
    ASSERT_TRUE(layers.DropFile(board, QPoint(layers.Ruler().XAtTime(3000), rowY(LAYER_VIDEO))));
    ASSERT_TRUE(layers.DropFile(music, QPoint(layers.Ruler().XAtTime(0), rowY(LAYER_AUDIO))));
    SUBTITLE_VALUES text;
    text.text = QStringLiteral("WWWW");
    text.font = CFontDesc(GetSkinStringForTest("font_default"), 60, 700);
    text.color = 0x0000FF;  // red
    text.relX = 0.5f;
    text.relY = 0.5f;
    text.textWidth = 200;
    text.textHeight = 70;
    ASSERT_TRUE(layers.Track(LAYER_SUBTITLE)->AddText(text));
    EXPECT_EQ(BlockCount(layers), 4);
    // The picture went behind the recording, which it was dropped on.
    const int end = list.FindMaterialByPath(lesson)->duration + CPicMaterial::kDefaultDuration;
    EXPECT_EQ(layers.GetDuration(), end);

    // Undo everything and redo it: the same timeline.
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(layers.History().Undo());
    EXPECT_EQ(BlockCount(layers), 0);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(layers.History().Redo());
    EXPECT_EQ(BlockCount(layers), 4);
    EXPECT_EQ(layers.GetDuration(), end);

    // Preview: the timeline plays in the preview view and moves the ruler's cursor.
    CPlayPanel& play = editor.PlayPanel();
    play.OnPlay();
    ASSERT_TRUE(play.ShowsTimeline());
    EXPECT_FALSE(play.PlayShown());
    ASSERT_TRUE(QTest::qWaitFor([&] { return layers.Ruler().CursorTime() > 500; }, 10000));
    // An edit closes the timeline preview; the next Play loads the changed timeline.
    layers.SetDropTime(0);
    ASSERT_TRUE(layers.Track(LAYER_TRANSITION)->Place(std::make_unique<CZhuanChangMaterial>(MATERIAL_FADE, QStringLiteral("drdc.mp4"))));
    EXPECT_FALSE(play.Picture().IsStreamOpen());
    EXPECT_TRUE(GetPreviewTimelineRender().IsChanged());
    layers.History().Undo();

    // A previewed list file stays open through an edit.
    play.PlayFile(lesson);
    ASSERT_TRUE(play.Picture().IsStreamOpen());
    layers.History().Redo();
    EXPECT_TRUE(play.Picture().IsStreamOpen());
    layers.History().Undo();
    play.OnStop();

    // Generate: the first video's size, an MP4 of 8 s with sound, the subtitle's red over the
    // picture at 4 s and the video's own picture at 1 s.
    editor.Generate();
    EXPECT_EQ(editor.firstWidth, 320);
    EXPECT_EQ(editor.firstHeight, 240);
    ASSERT_EQ(editor.written, Q(dir / "Generate.mp4"));
    const std::string out = editor.written.toStdString();
    EXPECT_NEAR(std::stod(enginetest::MediaFixtures::Probe(out, "format=duration", "")), end / 1000.0, 0.5);
    EXPECT_EQ(enginetest::MediaFixtures::Probe(out, "stream=codec_type", "a:0"), "audio");
    const Frames at4 = Decode(out, "eq(n,100)");
    ASSERT_EQ(at4.pictures.size(), 1u);
    int red = 0;
    for (int y = 60; y < 180; ++y)
        for (int x = 60; x < 260; ++x) red += IsRed(at4.Pixel(0, x, y)) ? 1 : 0;
    EXPECT_GT(red, 100);
    // Green picture around the text.
    const unsigned char* corner = at4.Pixel(0, 10, 230);
    EXPECT_GT(corner[1], 100);
    EXPECT_LT(corner[0], 80);
}

// The library hands its lessons to the editor page before the page shows. They become tiles of
// the video group in view, with their pictures and lengths, preview on a double click and go onto
// the video layer.
TEST(AdvanceEditTest, LessonsFromTheLibraryBecomeVideoTiles)
{
    const auto dir = editortest::TestDir();
    const char* const colours[] = {"red", "green", "blue"};
    QStringList lessons;
    for (const char* c : colours) {
        const auto out = dir / (std::string(c) + ".mp4");
        Make(std::string("-f lavfi -i color=c=") + c +
                 ":size=640x360:rate=25:d=4 -f lavfi -i sine=frequency=440:d=4 -c:v libx264 -pix_fmt yuv420p "
                 "-b:v 300k -minrate 300k -maxrate 300k -bufsize 300k -x264-params nal-hrd=cbr "
                 "-c:a aac -shortest",
             out);
        // A still page compresses to almost nothing; the filler makes it a lesson the list takes.
        ASSERT_GT(std::filesystem::file_size(out), 65536u);
        lessons << Q(out);
    }
    TestEditor editor;
    ASSERT_TRUE(editor.Create(QRect(0, 0, 1200, 800), nullptr, 11003));
    editor.hide();
    editor.OpenFiles(lessons);
    EXPECT_TRUE(editor.errors.isEmpty());
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));

    CListCtrlMaterial& list = editor.ListPanel().MaterialList();
    QStringList videos, selected;
    for (int i = 0; i < list.GetItemCount(); ++i) {
        const MATERIAL_ITEM* m = list.GetMaterial(i);
        if (m->header || m->kind != MATERIAL_KIND_VIDEO) continue;
        videos << m->name;
        if (list.GetItemState(i) & PJLISTCTRL_STATE_SELECTED) selected << m->name;
    }
    ASSERT_EQ(videos.join(QLatin1Char(' ')), QStringLiteral("black.mp4 red.mp4 green.mp4 blue.mp4"));
    EXPECT_EQ(selected.join(QLatin1Char(' ')), QStringLiteral("blue.mp4"));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            for (const QString& l : lessons)
                if (!list.FindMaterialByPath(l) || list.FindMaterialByPath(l)->duration <= 0) return false;
            return true;
        },
        30000));
    for (const QString& l : lessons) {
        const MATERIAL_ITEM* m = list.FindMaterialByPath(l);
        EXPECT_NEAR(m->duration, 4000, 100) << m->name.toStdString();
        // The engine's picture has whole blocks of 16 lines.
        EXPECT_EQ(m->width, 640) << m->name.toStdString();
        EXPECT_TRUE(m->height >= 360 && m->height <= 368) << m->name.toStdString() << " " << m->height;
    }
    // Each tile shows its lesson's colour in its picture, on screen in the video group.
    const QImage shot = list.viewport()->grab().toImage();
    const QRgb want[] = {qRgb(255, 0, 0), qRgb(0, 128, 0), qRgb(0, 0, 255)};
    for (int k = 0; k < 3; ++k) {
        int row = -1;
        for (int i = 0; i < list.GetItemCount(); ++i)
            if (list.GetMaterial(i)->path == lessons[k]) row = i;
        ASSERT_GE(row, 0);
        const RECT rc = list.GetItem(row)->rect;
        ASSERT_TRUE(shot.rect().contains(QRect(rc.left, rc.top, rc.Width(), rc.Height())))
            << colours[k] << " at " << rc.left << "," << rc.top << " in " << shot.width() << "x" << shot.height()
            << " scrolled " << list.GetScrollPos(Qt::Vertical);
        const QColor got = shot.pixelColor(rc.left + rc.Width() / 2, rc.top + 20);
        EXPECT_LE(std::abs(got.red() - qRed(want[k])) + std::abs(got.green() - qGreen(want[k])) +
                      std::abs(got.blue() - qBlue(want[k])),
                  60)
            << colours[k] << " " << got.name().toStdString();
        // A double click previews the lesson.
        if (k == 0) {
            QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, QPoint(rc.left + 30, rc.top + 30));
            EXPECT_TRUE(editor.PlayPanel().Picture().IsStreamOpen());
            EXPECT_EQ(editor.PlayPanel().Picture().Source(), lessons[0]);
            editor.PlayPanel().OnStop();
        }
    }

    // Dropped one behind the other: red, green, blue on the video layer, 12 s.
    CLayerWnd& layers = editor.Layers();
    int videoRow = -1;
    for (int i = 0; i < int(layers.Tracks().size()); ++i)
        if (layers.Tracks()[std::size_t(i)]->m_nLayerType == LAYER_VIDEO) videoRow = i;
    ASSERT_GE(videoRow, 0);
    for (const QString& l : lessons)
        ASSERT_TRUE(layers.DropFile(l, QPoint(layers.Ruler().XAtTime(layers.GetDuration()) + 2,
                                              layers.RowRect(videoRow).center().y())));
    QStringList order;
    for (const auto& [at, m] : layers.Track(LAYER_VIDEO)->Materials())
        if (const auto* av = dynamic_cast<const CAVMaterial*>(m.get())) order << QFileInfo(av->m_strPath).fileName();
    EXPECT_EQ(order.join(QLatin1Char(' ')), QStringLiteral("red.mp4 green.mp4 blue.mp4"));
    EXPECT_NEAR(layers.GetDuration(), 12000, 300);
}

// A file moved away after it went on the timeline is only missing from the preview: the other
// one plays and Pause is shown.
TEST(AdvanceEditTest, PreviewPlaysTheSourcesThatOpen)
{
    const auto dir = editortest::TestDir();
    for (const char* name : {"gone.mp4", "kept.mp4"})
        Make("-f lavfi -i testsrc2=size=320x240:rate=25:duration=2 -c:v libx264 -preset ultrafast -pix_fmt yuv420p",
             dir / name);
    TestEditor editor;
    ASSERT_TRUE(editor.Create(QRect(0, 0, 1200, 800), nullptr, 11003));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    CLayerWnd& layers = editor.Layers();
    layers.SetDropTime(0);
    ASSERT_TRUE(layers.Track(LAYER_VIDEO)->AddVideo(Q(dir / "gone.mp4"), 2000, 320, 240));
    layers.SetDropTime(2000);
    ASSERT_TRUE(layers.Track(LAYER_VIDEO)->AddVideo(Q(dir / "kept.mp4"), 2000, 320, 240));
    std::filesystem::rename(dir / "gone.mp4", dir / "moved.mp4");

    CPlayPanel& play = editor.PlayPanel();
    play.OnPlay();
    ASSERT_TRUE(play.ShowsTimeline());
    EXPECT_FALSE(play.PlayShown());
    // The kept file's part of the timeline is reached.
    EXPECT_TRUE(QTest::qWaitFor([&] { return layers.Ruler().CursorTime() > 2500; }, 20000))
        << layers.Ruler().CursorTime();
    play.OnStop();
}

// Play, Pause, Play: the timeline goes on from the place of the pause, wherever the ruler's
// cursor was last drawn (it follows the player a tick late and to its pixel, and a busy machine
// draws it later still); only a move of the cursor by the teacher takes the player elsewhere.
// Also in a play that follows one played to its end. Every picture the player takes tells its
// place on the timeline; the places after the resume are bounded by the place of the pause.
struct TakenPlaces {
    std::mutex mutex;
    std::vector<int> places;
    static void OnPicture(TarquoInstance, int, std::uint8_t*, int, int, int, int ptsMs, void* user)
    {
        auto* self = static_cast<TakenPlaces*>(user);
        std::lock_guard lock(self->mutex);
        self->places.push_back(ptsMs);
    }
    std::vector<int> Since(std::size_t from)
    {
        std::lock_guard lock(mutex);
        return {places.begin() + std::ptrdiff_t(std::min(from, places.size())), places.end()};
    }
    std::size_t Count()
    {
        std::lock_guard lock(mutex);
        return places.size();
    }
};

TEST(AdvanceEditTest, ResumeGoesOnFromThePlaceOfThePause)
{
    const auto dir = editortest::TestDir();
    Make("-f lavfi -i testsrc2=size=320x240:rate=25:duration=4 -c:v libx264 -preset ultrafast -pix_fmt yuv420p",
         dir / "lesson.mp4");
    TestEditor editor;
    ASSERT_TRUE(editor.Create(QRect(0, 0, 1200, 800), nullptr, 11003));
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    CLayerWnd& layers = editor.Layers();
    layers.SetDropTime(0);
    ASSERT_TRUE(layers.Track(LAYER_VIDEO)->AddVideo(Q(dir / "lesson.mp4"), 4000, 320, 240));

    CPlayPanel& play = editor.PlayPanel();
    play.OnPlay();
    ASSERT_TRUE(QTest::qWaitFor([&] { return play.TimelineEnded(); }, 30000)) << "the first play never ended";
    play.OnPlay();
    ASSERT_TRUE(play.ShowsTimeline());
    const TarquoInstance player = play.Picture().Instance();
    TakenPlaces taken;
    ASSERT_EQ(Tarquo_RegisterMarkingCallBack(player, &TakenPlaces::OnPicture, &taken), 0);
    ASSERT_EQ(Tarquo_EnableMarking(player, true), 0);
    // The second play starts again from the start: its first pictures lie before a second in.
    ASSERT_TRUE(QTest::qWaitFor([&] { return taken.Count() > 0; }, 20000));
    EXPECT_LT(taken.Since(0).front(), 1000) << "the play after the end did not start again";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !taken.Since(0).empty() && taken.Since(0).back() > 1000; }, 20000));
    play.OnPause();
    // The pause has taken hold when it returns: the picture last taken is the place of the pause.
    const int paused = taken.Since(0).back();
    const std::size_t atResume = taken.Count();
    // The cursor drawn elsewhere than the player stands, not moved by the teacher.
    layers.Ruler().SetCursorTime(paused + 2000, false);
    play.OnPlay();
    EXPECT_FALSE(play.PlayShown());
    // A second of play after the resume, or the end: every picture lies within half a second of
    // the one before, from the place of the pause on (a seek to the cursor jumps two seconds).
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<int> after = taken.Since(atResume);
            return (!after.empty() && after.back() >= paused + 1000) || !play.Picture().IsStreamOpen();
        },
        20000));
    std::vector<int> after = taken.Since(atResume);
    ASSERT_FALSE(after.empty());
    int before = paused;
    std::string places;
    for (int p : after) places += std::to_string(p) + " ";
    for (int p : after) {
        if (before >= paused + 1000) break;
        EXPECT_GE(p, before - 40) << "went back at the resume: " << paused << " then " << places;
        EXPECT_LE(p, before + 500) << "jumped at the resume: " << paused << " then " << places;
        before = std::max(before, p);
    }
    play.OnStop();
}

}  // namespace
