// The right tool panel: its layout, tool and style choices reaching the centre window's views,
// the popups it opens and the picture and video imports.
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include "CenterWnd.h"
#include "DrawKind.h"
#include "ListCtrlFileTip.h"
#include "RecordingSkin.h"
#include "RecordingTestUtil.h"
#include "RightWnd.h"
#include "Settings.h"
#include "SettingsBusyHolder.h"
#include "SkinMessageBox.h"
#include "SkinString.h"

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class RightPanel : public ::testing::Test {
protected:
    void SetUp() override {
        SetSkinStringLoader(&RecordingSkin());
        // Inside the offscreen screen, so that no popup has to be moved onto it.
        owner.resize(800, 600);
        ASSERT_TRUE(centre.Create(QRect(0, 0, 400, 300), &owner, 11002));
        right = new CRightWnd(&RecordingSkin(), &centre);
        ASSERT_TRUE(right->Create(QRect(420, 0, 162, 590), &owner, 11003, save.path()));
        owner.show();
        right->PopupHost().SetClock([this] { return now; });
        right->messageBox = [this](const QString& text, unsigned) {
            asked << text;
            return answer;
        };
        realAskSides = right->askSides;
        // 0 stands for Esc: the dialog closes holding the number it was offered.
        right->askSides = [this](int offered) {
            ++sidesAsked;
            sidesOffered = offered;
            return sidesAnswer ? sidesAnswer : offered;
        };
    }
    void TearDown() override { SetSkinStringLoader(nullptr); }

    void Click(int anchor) {
        now += 1000;
        platform::SendNotify(right, right->ToolBox(), anchor);
    }
    void Choose(int anchor) {
        auto* popup = dynamic_cast<ZBToolBar*>(right->OpenPopup());
        ASSERT_NE(popup, nullptr);
        RECT r{};
        popup->GetAnchorRect(anchor, &r);
        QTest::mouseClick(popup, Qt::LeftButton, {}, r.ToQRect().center());
    }
    int ToolKind() { return centre.DeviceView()->ToolSettings().toolKind; }
    bool Pushed(int anchor) { return right->ToolBox()->Anchor(anchor)->state & ZB_ANCHOR_STATE_PUSHED; }

    QTemporaryDir save;
    QWidget owner;
    CCenterWnd centre;
    CRightWnd* right = nullptr;
    std::int64_t now = 100000;
    QStringList asked;
    int answer = IDNO;
    int sidesAsked = 0;
    int sidesAnswer = 0;
    int sidesOffered = 0;
    std::function<int(int)> realAskSides;
};

TEST(RightPanelLayout, FixedRows) {
    const RightWndLayout l = CalcRightWndLayout(162, 700);
    EXPECT_EQ(l.toolBox, QRect(0, 0, 162, 260));
    EXPECT_EQ(l.tabs, QRect(0, 260, 162, 30));
    EXPECT_EQ(l.frameList, QRect(1, 290, 160, 409));
    EXPECT_EQ(l.pictureBar, QRect(1, 290, 160, 40));
    EXPECT_EQ(l.videoList, QRect(1, 330, 160, 369));
    EXPECT_EQ(l.iconSide, 125);
    EXPECT_TRUE(CalcRightWndLayout(0, 700).toolBox.isEmpty());
    EXPECT_EQ(CalcRightWndLayout(162, 300).pictureList.height(), 0);  // never negative
}

TEST_F(RightPanel, ToolsReachTheViewAndFamiliesRememberTheirTool) {
    EXPECT_TRUE(Pushed(TOOL_ANCHOR_MOUSE));
    EXPECT_EQ(right->PictureList()->geometry(), QRect(1, 330, 160, 259));

    Click(TOOL_ANCHOR_LINE);
    ASSERT_EQ(right->OpenPopupAnchor(), TOOL_ANCHOR_LINE);
    QWidget* popup = right->OpenPopup();
    EXPECT_EQ(popup->size(), QSize(140, 192));
    // Placed under the Line button's bottom-left corner.
    RECT line{};
    right->ToolBox()->GetAnchorRect(TOOL_ANCHOR_LINE, &line);
    EXPECT_EQ(popup->pos(), right->ToolBox()->mapToGlobal(QPoint(line.left, line.bottom)));
    Choose(10);  // Dotted
    EXPECT_EQ(ToolKind(), DRAW_DASHED_LINE);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_EQ(right->OpenPopupAnchor(), -1);
    EXPECT_TRUE(Pushed(TOOL_ANCHOR_LINE));
    EXPECT_FALSE(Pushed(TOOL_ANCHOR_MOUSE));
    EXPECT_EQ(right->ToolBox()->Anchor(TOOL_ANCHOR_LINE)->normal, (RECT{134, 1475, 204, 1545}));

    Click(TOOL_ANCHOR_ERASE);
    EXPECT_EQ(ToolKind(), DRAW_ERASER);
    // The Line button sets the dotted line again before its popup opens.
    Click(TOOL_ANCHOR_LINE);
    EXPECT_EQ(ToolKind(), DRAW_DASHED_LINE);
    EXPECT_TRUE(Pushed(TOOL_ANCHOR_LINE));
    EXPECT_EQ(right->OpenPopupAnchor(), TOOL_ANCHOR_LINE);

    // The pen's choices keep the pen button up and set the pen mode.
    Click(TOOL_ANCHOR_PEN);
    Choose(8);
    EXPECT_EQ(centre.DeviceView()->ToolSettings().penMode, int(PEN_MODE_FADING));
    EXPECT_FALSE(Pushed(TOOL_ANCHOR_PEN));
    EXPECT_EQ(right->ToolBox()->Anchor(TOOL_ANCHOR_PEN)->hover, (RECT{44, 1199, 114, 1269}));
    // From the select tool the pen draws freehand, and its button shows it in place of Select.
    Click(TOOL_ANCHOR_SELECT);
    Click(TOOL_ANCHOR_PEN);
    Choose(7);
    EXPECT_EQ(ToolKind(), DRAW_FREEHAND);
    EXPECT_TRUE(Pushed(TOOL_ANCHOR_PEN));
    EXPECT_FALSE(Pushed(TOOL_ANCHOR_SELECT));
}

TEST_F(RightPanel, PopupsReplaceEachOtherAndAChoiceIsNotReopenedAtOnce) {
    Click(TOOL_ANCHOR_LINE);
    QWidget* line = right->OpenPopup();
    Click(TOOL_ANCHOR_LINE);
    EXPECT_EQ(right->OpenPopup(), line);
    EXPECT_TRUE(line->isVisible());
    Click(TOOL_ANCHOR_COLOR);
    EXPECT_FALSE(line->isVisible());
    EXPECT_EQ(right->OpenPopupAnchor(), TOOL_ANCHOR_COLOR);

    // A cell sets the pen colour and the Color button's swatch; the click that chose it does
    // not open the popup again.
    Choose(7 + 5);
    EXPECT_EQ(centre.Style().penColor, 0x3131FFu);
    EXPECT_EQ(right->ToolBox()->Anchor(TOOL_ANCHOR_COLOR)->markColor, 0x3131FFu);
    platform::SendNotify(right, right->ToolBox(), TOOL_ANCHOR_COLOR);
    EXPECT_EQ(right->OpenPopupAnchor(), -1);
    Click(TOOL_ANCHOR_COLOR);
    EXPECT_EQ(right->OpenPopupAnchor(), TOOL_ANCHOR_COLOR);
    Choose(7 + 11);
    EXPECT_EQ(centre.Style().penColor, 0xFCA200u);
}

TEST_F(RightPanel, StyleChoices) {
    Click(TOOL_ANCHOR_WIDTH);
    Choose(11);
    EXPECT_EQ(centre.Style().width, 20);

    Click(TOOL_ANCHOR_ALPHA);
    auto* slider = dynamic_cast<CWBMenuBar2*>(right->OpenPopup());
    ASSERT_NE(slider, nullptr);
    EXPECT_EQ(slider->ValueText(), QStringLiteral("100%"));
    ZB_PROGRESS_NOTIFY n;
    n.hwndFrom = slider;
    n.code = ZBPN_CLICK;
    n.value = 50;
    platform::SendNotifyRecord(right, &n);
    EXPECT_EQ(centre.Style().alpha, 127);
    // The slider stays open while the user drags.
    EXPECT_TRUE(slider->isVisible());

    Click(TOOL_ANCHOR_TEXT);
    auto* text = dynamic_cast<CWBMenuBar*>(right->OpenPopup());
    ASSERT_NE(text, nullptr);
    Choose(CWBMenuBar::ANCHOR_BOLD);
    EXPECT_EQ(centre.Style().font.weight, 700);
    Choose(CWBMenuBar::ANCHOR_BOLD);
    EXPECT_EQ(centre.Style().font.weight, 400);
    Choose(CWBMenuBar::ANCHOR_ITALIC);
    EXPECT_TRUE(centre.Style().font.italic);
    text->SizeList()->activated(text->SizeList()->findText(QStringLiteral("72")));
    EXPECT_EQ(centre.Style().fontPointSize, 72);
    Choose(8);
    EXPECT_EQ(ToolKind(), DRAW_VERTICAL_TEXT);
}

TEST_F(RightPanel, PolygonAsksForItsSidesAndIsChosenWhateverTheAnswer) {
    // A polygon of 7, then the question left with Esc: a triangle, not the 7 of the last one.
    for (const auto& [answerSides, stored] : {std::pair{7, 7}, std::pair{0, 3}}) {
        Click(TOOL_ANCHOR_SHAPE);
        const RECT icon = right->ToolBox()->Anchor(TOOL_ANCHOR_SHAPE)->normal;
        sidesAnswer = answerSides;
        Choose(12);
        EXPECT_EQ(sidesOffered, 3);
        EXPECT_EQ(ToolKind(), DRAW_POLYGON);
        EXPECT_EQ(centre.Style().polygonSides, stored);
        EXPECT_EQ(right->ToolBox()->Anchor(TOOL_ANCHOR_SHAPE)->normal, icon);
        centre.SetToolKind(DRAW_NONE);
    }
    EXPECT_EQ(sidesAsked, 2);
    EXPECT_EQ(right->RememberedTool(TOOL_ANCHOR_SHAPE), int(DRAW_POLYGON));
}

// The real sides dialog: a number typed and then Esc leaves the style at a triangle.
TEST_F(RightPanel, PolygonQuestionLeftWithEscapeStoresATriangle) {
    right->askSides = realAskSides;
    centre.Style().polygonSides = 9;  // the polygon drawn before
    QTimer::singleShot(0, [] {
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 5000));
        QWidget* dlg = QApplication::activeModalWidget();
        QWidget* edit = dlg->focusWidget() ? dlg->focusWidget() : dlg;
        QTest::keyClicks(edit, QStringLiteral("12"));
        QTest::keyClick(edit, Qt::Key_Escape);
    });
    Click(TOOL_ANCHOR_SHAPE);
    Choose(12);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_EQ(ToolKind(), DRAW_POLYGON);
    EXPECT_EQ(centre.Style().polygonSides, 3);
}

// A snapshot's tile shows its picture large while the pointer rests on it; the pointer moved on to
// the centre takes the picture away.
TEST_F(RightPanel, TheHoverPictureHidesWhenThePointerLeavesTheList) {
    QTemporaryDir src;
    const QString shot = Ffmpeg(src.path(), "shot.png", {"-f", "lavfi", "-i", "color=c=blue:size=64x48", "-frames:v", "1"});
    ASSERT_FALSE(shot.isEmpty());
    right->chooseFiles = [&](bool) { return QStringList{shot}; };
    right->ImportPictures();
    CListCtrlLocalFile* list = right->PictureList();
    ASSERT_EQ(list->GetItemCount(), 1);
    QWidget* view = list->viewport();
    ASSERT_NE(list->FileTip(), nullptr);
    // Over the tile until its picture shows.
    const auto rest = [&] {
        for (int y = 4; y < 200; y += 8)
            for (int x = 4; x < view->width(); x += 8) {
                QTest::mouseMove(view, QPoint(x, y));
                if (list->FileTip()->isVisible()) return true;
            }
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor(rest, 15000));
    QTest::mouseMove(centre.DeviceView(), centre.DeviceView()->rect().center());
    EXPECT_TRUE(QTest::qWaitFor([list] { return !list->FileTip()->isVisible(); }, 2000));
    EXPECT_FALSE(list->FileTip()->HasPicture());
}

TEST_F(RightPanel, PictureImport) {
    QTemporaryDir src;
    const QString blue = Ffmpeg(src.path(), "board.png", {"-f", "lavfi", "-i", "color=c=blue:size=64x48", "-frames:v", "1"});
    const QString red = Ffmpeg(src.path(), "red.png", {"-f", "lavfi", "-i", "color=c=red:size=64x48", "-frames:v", "1"});
    ASSERT_FALSE(blue.isEmpty());
    ASSERT_FALSE(red.isEmpty());
    const QString target = right->ImageFolder() + QStringLiteral("board.png");
    QStringList chosen{blue};
    right->chooseFiles = [&](bool videos) { return videos ? QStringList() : chosen; };

    right->ImportPictures();
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(ReadAll(target), ReadAll(blue));
    EXPECT_EQ(right->PictureList()->GetItemPath(0), target);
    const int rows = right->PictureList()->GetItemCount();

    // The same name again from elsewhere: No keeps the file, Yes overwrites it.
    ASSERT_TRUE(QFile::remove(blue));
    ASSERT_TRUE(QFile::copy(red, blue));
    answer = IDNO;
    right->ImportPictures();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked[0].contains(QStringLiteral("board.png")));
    EXPECT_NE(ReadAll(target), ReadAll(blue));
    EXPECT_EQ(right->PictureList()->GetItemCount(), rows);
    answer = IDYES;
    right->ImportPictures();
    EXPECT_EQ(ReadAll(target), ReadAll(red));
    EXPECT_EQ(right->PictureList()->GetItemCount(), rows);  // the row moves to the top

    // The file chosen is the one in the folder: it survives, whatever the path says.
    const QByteArray before = ReadAll(target);
    chosen = {right->ImageFolder() + QStringLiteral("../Image/board.png")};
    right->ImportPictures();
    EXPECT_EQ(ReadAll(target), before);
    EXPECT_FALSE(before.isEmpty());

    // A copy that fails leaves the file and says so.
    asked.clear();
    chosen = {src.path() + QStringLiteral("/missing/board.png")};
    right->ImportPictures();
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked[1], GetSkinString(QStringLiteral("str_msg_copyfailed")));
    EXPECT_EQ(ReadAll(target), before);
    EXPECT_EQ(QDir(right->ImageFolder()).entryList(QDir::Files), QStringList{QStringLiteral("board.png")});
}

TEST_F(RightPanel, VideoImportListsWithoutCopyingAndTabsSwitchLists) {
    QTemporaryDir src;
    const QString clip = Ffmpeg(src.path(), "clip.mp4", {"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25", "-t", "2", "-c:v", "mpeg4", "-q:v", "1"});
    ASSERT_FALSE(clip.isEmpty());
    right->chooseFiles = [&](bool videos) {
        return videos ? QStringList{clip, src.path() + QStringLiteral("/gone.mp4")} : QStringList();
    };
    platform::SendNotify(right, right->Tabs(), CRightWnd::TAB_VIDEOS);
    EXPECT_TRUE(right->VideoList()->isVisible());
    EXPECT_FALSE(right->PictureList()->isVisible());
    right->ImportVideos();
    ASSERT_EQ(right->VideoList()->GetItemCount(), 1);
    EXPECT_EQ(right->VideoList()->GetItemPath(0), clip);
    EXPECT_EQ(right->VideoList()->GetRecord(0)->type, int(LOCAL_FILE_VIDEO));
    EXPECT_TRUE(QDir(right->VideoFolder()).entryList(QDir::Files).isEmpty());

    // The frames tab fills its list on first show: the "none" tile comes first.
    platform::SendNotify(right, right->Tabs(), CRightWnd::TAB_FRAMES);
    EXPECT_FALSE(right->VideoList()->isVisible());
    ASSERT_TRUE(right->FrameList()->isVisible());
    EXPECT_EQ(right->FrameList()->geometry(), QRect(1, 290, 160, 299));
    EXPECT_GE(right->FrameList()->GetItemCount(), 1);
    EXPECT_TRUE(right->ToolBox()->isVisible());
}

}  // namespace

// The capture button with the main camera chosen takes the camera the video popup names, opened
// for the shot when no view shows it, and lists the picture.
TEST_F(RightPanel, AMainCameraSnapshotOpensTheChosenCameraForTheShot) {
    setenv("TARQUO_SIMULATED_CAMERAS", "Desk=color=c=red:size=320x240:rate=25", 1);
    CCameraPicture* main = centre.MainPicture();
    ASSERT_NE(main, nullptr);
    // The teacher chose "none" for the main camera after it had played: the camera is closed.
    ASSERT_TRUE(main->OpenCamera(QStringLiteral("Desk"), centre.DeviceView()));
    main->CloseSource(true);
    ASSERT_FALSE(main->IsStreamOpen());
    main->SetSnapshotFolder(save.path());
    QStringList saved;
    main->SetSavedSink([&saved](const QString& path) { saved << path; });
    QStringList errors;
    main->SetErrorSink([&errors](const QString& key) { errors << key; });
    right->askCaptureSource = [] { return 1; };
    right->mainCameraName = [] { return QStringLiteral("Desk"); };
    right->Capture();
    unsetenv("TARQUO_SIMULATED_CAMERAS");
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    ASSERT_EQ(saved.size(), 1) << "no \"camera closed\": the chosen camera took the shot";
    QImage shot(saved[0]);
    ASSERT_FALSE(shot.isNull());
    const QColor mid = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(mid.red(), 200);
    EXPECT_LT(mid.green(), 60);
    EXPECT_FALSE(main->IsStreamOpen()) << "the camera opened for the shot only";
}

// The capture button with the head camera chosen takes the camera the video popup names: with the
// head window never shown, and with the head window still showing another camera.
TEST_F(RightPanel, AHeadCameraSnapshotTakesTheCameraChosenInThePopup) {
    setenv("TARQUO_SIMULATED_CAMERAS", "Desk=color=c=red:size=320x240:rate=25;Face=color=c=blue:size=320x240:rate=25", 1);
    CHeadWnd* head = centre.EnsureHeadWnd();
    ASSERT_NE(head, nullptr);
    head->SetSnapshotFolder(save.path() + QStringLiteral("/shots/"));
    head->SetShowResultDialog(false);
    int second = 0;
    head->SetClock([&second] { return QDateTime(QDate(2026, 3, 9), QTime(8, 0, second++)); });
    QStringList errors;
    head->SetErrorSink([&errors](const QString& key) { errors << key; });
    right->askCaptureSource = [] { return 0; };
    QString chosen = QStringLiteral("Face");
    right->headCameraName = [&chosen] { return chosen; };
    // The colour of the picture the last capture put on top of the list.
    const auto lastShot = [this]() -> QColor {
        if (right->PictureList()->GetItemCount() == 0) return {};
        const QImage shot(right->PictureList()->GetItemPath(0));
        return shot.isNull() ? QColor() : shot.pixelColor(shot.width() / 2, shot.height() / 2);
    };
    const auto isBlue = [](const QColor& c) { return c.isValid() && c.blue() > 200 && c.red() < 60; };
    const auto isRed = [](const QColor& c) { return c.isValid() && c.red() > 200 && c.blue() < 60; };

    right->Capture();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    EXPECT_TRUE(isBlue(lastShot())) << "the window was never shown: the chosen camera took the shot";
    EXPECT_FALSE(head->isVisible());

    // The head window last showed "Desk"; "Face" is the one chosen now.
    centre.ShowHeadCamera(true);
    ASSERT_TRUE(head->OpenCamera(QStringLiteral("Desk")));
    ASSERT_TRUE(QTest::qWaitFor([head] { return head->State() != CHeadWnd::OPENING; }, 20000));
    ASSERT_TRUE(head->IsStreamOpen());
    right->Capture();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(' ').toStdString();
    EXPECT_TRUE(isBlue(lastShot()));
    EXPECT_EQ(head->SourceText(), HeadCameraSource(QStringLiteral("Desk"))) << "the window's stream stays";
    EXPECT_TRUE(head->IsStreamOpen());
    // The camera it shows chosen: its stream takes the shot.
    chosen = QStringLiteral("Desk");
    right->Capture();
    EXPECT_TRUE(isRed(lastShot()));
    // "None" chosen and the head camera off: no camera to take.
    head->CloseCamera();
    centre.ShowHeadCamera(false);
    chosen.clear();
    const int rows = right->PictureList()->GetItemCount();
    right->Capture();
    EXPECT_EQ(errors, QStringList{QStringLiteral("str_msg_camera_closed")});
    EXPECT_EQ(right->PictureList()->GetItemCount(), rows);
    unsetenv("TARQUO_SIMULATED_CAMERAS");
}

// The save folder cannot be read while another connection keeps the database busy: read as unset
// it would put "/VideoImport" and "/Image/" at the root of the disk. The panel lists nothing,
// makes nothing, refuses an import with the cause, and lists the folder once it can be read.
TEST(RightPanelSettings, AnUnreadSaveFolderMakesNothingAndIsListedOnceReadable) {
    SetSkinStringLoader(&RecordingSkin());
    QTemporaryDir save;
    ASSERT_TRUE(GetSettings().Write(setting::SavePath, save.path()).Stored());
    const bool rootBefore = QFileInfo::exists(QStringLiteral("/VideoImport")) || QFileInfo::exists(QStringLiteral("/Image"));
    QWidget owner;
    owner.resize(800, 600);
    CCenterWnd centre;
    ASSERT_TRUE(centre.Create(QRect(0, 0, 400, 300), &owner, 11002));
    auto* right = new CRightWnd(&RecordingSkin(), &centre);
    QStringList asked;
    right->messageBox = [&](const QString& text, unsigned) {
        asked << text;
        return IDNO;
    };
    QTemporaryDir src;
    const QString picture = Ffmpeg(src.path(), "p.png", {"-f", "lavfi", "-i", "color=c=blue:size=16x16", "-frames:v", "1"});
    right->chooseFiles = [&](bool) { return QStringList{picture}; };
    {
        testsupport::SettingsBusyHolder holder(GetConfigDbPath().toStdString());
        ASSERT_TRUE(holder.Held());
        ASSERT_TRUE(right->Create(QRect(420, 0, 162, 590), &owner, 11003, QString()));
        EXPECT_TRUE(right->ImageFolder().isEmpty());
        EXPECT_TRUE(right->PictureList()->GetFolder().isEmpty());
        EXPECT_TRUE(right->VideoList()->GetFolder().isEmpty());
        right->ImportPictures();
        EXPECT_EQ(asked, QStringList{testsupport::SettingsBusyText()});
    }
    const bool made = !rootBefore && (QFileInfo::exists(QStringLiteral("/VideoImport")) || QFileInfo::exists(QStringLiteral("/Image")));
    EXPECT_FALSE(made) << "a folder was made at the root";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !right->PictureList()->GetFolder().isEmpty(); }, 10000));
    EXPECT_EQ(right->PictureList()->GetFolder(), save.path() + QStringLiteral("/Image"));
    EXPECT_EQ(right->VideoList()->GetFolder(), save.path() + QStringLiteral("/VideoImport"));
    EXPECT_TRUE(QFileInfo(save.path() + QStringLiteral("/VideoImport")).isDir());
    SetSkinStringLoader(nullptr);
}

// The save folder changed after the panel was made (as the system menu changes it): the next
// imported picture goes to the new folder's "Image", the old one gets nothing more.
TEST(RightPanelSettings, ImportedPicturesGoToTheSaveFolderOfTheMoment) {
    SetSkinStringLoader(&RecordingSkin());
    QTemporaryDir first, second, src;
    ASSERT_TRUE(GetSettings().Write(setting::SavePath, first.path()).Stored());
    QWidget owner;
    owner.resize(800, 600);
    CCenterWnd centre;
    ASSERT_TRUE(centre.Create(QRect(0, 0, 400, 300), &owner, 11002));
    auto* right = new CRightWnd(&RecordingSkin(), &centre);
    ASSERT_TRUE(right->Create(QRect(420, 0, 162, 590), &owner, 11003, QString()));
    QStringList asked;
    right->messageBox = [&](const QString& text, unsigned) {
        asked << text;
        return IDNO;
    };
    const QString a = Ffmpeg(src.path(), "a.png", {"-f", "lavfi", "-i", "color=c=blue:size=16x16", "-frames:v", "1"});
    const QString b = Ffmpeg(src.path(), "b.png", {"-f", "lavfi", "-i", "color=c=red:size=16x16", "-frames:v", "1"});
    ASSERT_FALSE(a.isEmpty());
    ASSERT_FALSE(b.isEmpty());
    QString chosen = a;
    right->chooseFiles = [&](bool) { return QStringList{chosen}; };

    right->ImportPictures();
    EXPECT_EQ(ReadAll(first.path() + QStringLiteral("/Image/a.png")), ReadAll(a));

    ASSERT_TRUE(GetSettings().Write(setting::SavePath, second.path()).Stored());
    chosen = b;
    right->ImportPictures();
    EXPECT_TRUE(asked.isEmpty()) << asked.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(ReadAll(second.path() + QStringLiteral("/Image/b.png")), ReadAll(b));
    EXPECT_FALSE(QFileInfo::exists(first.path() + QStringLiteral("/Image/b.png")));
    EXPECT_EQ(right->PictureList()->GetItemPath(0), second.path() + QStringLiteral("/Image/b.png"));
    SetSkinStringLoader(nullptr);
}
