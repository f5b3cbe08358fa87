// The video popup: camera lists from simulated cameras, the picture size, the head camera and
// the colour popups.
#include <QComboBox>
#include <QCoreApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../../support/ConfigDbFile.h"
#include "CameraPicture.h"
#include "CenterWnd.h"
#include "DialogBackground.h"
#include "HeadWnd.h"
#include "PanelsTestUtil.h"
#include "PopupsTestUtil.h"
#include "ScreenRecorder.h"
#include "Settings.h"
#include "VideoParaTip.h"
#include "ZBToolBar.h"
#include "platform/Camera.h"
#include "platform/qt/WindowNotify.h"

namespace {

// The stored text as the file holds it.
QString Stored(const char* key) { return testsupport::ConfigDbFile().Value(key); }
// A text stored as it is, an empty or odd one too.
void Store(const char* key, const QString& v) { ASSERT_TRUE(testsupport::ConfigDbFile().SetValue(key, v)); }

// SplitCameras and CameraDeviceKey work on names and paths alone, so this test needs no window, no
// engine and no simulated camera.
TEST(VideoParaTip, CameraSplitTable) {
    using Cams = std::vector<std::pair<QString, QString>>;
    // The second text of a camera is its device path, and the product id is looked for anywhere in
    // it without regard to case. So "pid_c4980#" still holds "pid_c498" and puts Z in the main
    // list, while "pid_c49" is too short and W goes to the head list. A, B, C gives main C, A and
    // head B, since each camera with the id goes in front of those before it. Without such a
    // camera the others fill both lists.
    const struct {
        const char* what;
        Cams cams;
        QStringList main, head;
    } cases[] = {
        {"two device cameras come out reversed",
         {{"A", "usb#vid_1234&pid_c498#/dev/video0"}, {"B", "/dev/video2"}, {"C", "USB#VID_1234&PID_C498#/dev/video4"}},
         {"C", "A"}, {"B"}},
        {"only other cameras serve as main cameras too", {{"X", "/dev/video0"}, {"Y", "lavfi:testsrc2"}}, {"X", "Y"}, {"X", "Y"}},
        {"a near miss is another camera", {{"Z", "usb#vid_1234&pid_c4980#"}, {"W", "pid_c49"}}, {"Z"}, {"W"}},
        {"none", {}, {}, {}},
    };
    for (const auto& c : cases) {
        // The lists start with an entry of their own, so a split that only appended would fail.
        // The "none" row shows that they are emptied even when there is no camera.
        QStringList main = {QStringLiteral("stale")}, head = {QStringLiteral("stale")};
        SplitCameras(c.cams, &main, &head);
        EXPECT_EQ(main, c.main) << c.what;
        EXPECT_EQ(head, c.head) << c.what;
    }
    // A source that is no device node, and a device path with no product id to be found for it,
    // are their own key.
    EXPECT_EQ(CameraDeviceKey(QStringLiteral("lavfi:testsrc2")), QStringLiteral("lavfi:testsrc2"));
    EXPECT_EQ(CameraDeviceKey(QStringLiteral("/dev/video-none")), QStringLiteral("/dev/video-none"));
}

// A video popup over a centre window, with simulated cameras.
struct VideoFixture : ::testing::Test {
    // The order matters: members are destroyed last to first, so centre goes before top, its
    // parent. A Qt parent deletes the children it still has, and centre is a member, not a heap
    // object.
    QWidget top;
    CCenterWnd centre;
    std::unique_ptr<CVideoParaTip> tip;

    void SetUp() override {
        // A skip in SetUp leaves out the test body, but TearDown still runs, with tip still null.
        if (!platform::ListCameras().empty()) GTEST_SKIP() << "real cameras would join the lists";
        top.setGeometry(0, 0, 1000, 700);
        ASSERT_TRUE(centre.Create(QRect(0, 0, 900, 560), &top, 11002));
        top.show();
    }
    void TearDown() override {
        // The popup was given a pointer to centre, so it goes first, while that window still
        // exists. The variable is removed so that the next test does not begin with this one's
        // cameras.
        tip.reset();
        unsetenv("TARQUO_SIMULATED_CAMERAS");
    }
    // Makes a new popup, replacing any earlier one. Tests write the settings first and then call
    // this, because the popup takes its starting effect and picture size from the store when it is
    // made.
    void Make() {
        tip = std::make_unique<CVideoParaTip>(g_panelsSkin);
        tip->SetCentre(&centre);
        ASSERT_TRUE(tip->CreateTip(QRect(0, 600, 890, 40), &top, 10218));
    }
    static QStringList Items(QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    }
};

// The recording device's cameras carry its product id in their device path.
const char* const kLesson = "Lesson Cam=testsrc2=size=160x120:rate=25,metadata=mode=add:key=PID_C498:value=1";
// The name is the text before the first "=", the rest is the picture source, and ";" separates
// cameras. The metadata filter does not change the picture; it is there to put the product id into
// the text, in capitals for one camera and in small letters for the other.
const char* const kLesson2 = "Board Cam=color=c=blue:size=160x120:rate=25,metadata=mode=add:key=pid_c498:value=1";
// These two carry no product id, so they count as other cameras.
const char* const kHead = "Head Cam=color=c=green:size=160x120:rate=25";
const char* const kSide = "Side Cam=color=c=red:size=160x120:rate=25";

TEST_F(VideoFixture, CameraListsAndWhatTheDeviceViewShows) {
    const struct {
        std::string cameras;
        QStringList main, head;
        // Rows in the two combo boxes, where 0 is "None". With Head Cam and Side Cam both lists
        // hold both: the main list takes row 1, Head Cam, and the head list skips that one and
        // takes row 2, Side Cam.
        int mainSel, headSel;
        QString opened;
    } cases[] = {
        {std::string(kLesson) + ";" + kHead + ";" + kLesson2, {"None", "Board Cam", "Lesson Cam"}, {"None", "Head Cam"}, 1, 1,
         QStringLiteral("Camera:Board Cam:1600x1200")},
        {kLesson, {"None", "Lesson Cam"}, {"None"}, 1, 0, QStringLiteral("Camera:Lesson Cam:1600x1200")},
        // Without the recording device the other cameras fill the main list; the head list
        // then offers the first one that is not the main picture.
        {kHead, {"None", "Head Cam"}, {"None", "Head Cam"}, 1, 0, QStringLiteral("Camera:Head Cam:1600x1200")},
        {std::string(kHead) + ";" + kSide, {"None", "Head Cam", "Side Cam"}, {"None", "Head Cam", "Side Cam"}, 1, 2,
         QStringLiteral("Camera:Head Cam:1600x1200")},
        {"", {"None"}, {"None"}, 0, 0, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cameras);
        setenv("TARQUO_SIMULATED_CAMERAS", c.cameras.c_str(), 1);
        // The picture belongs to centre, which lives through the whole loop. Left open, the source
        // of the previous case would still be there in the last one, which expects no stream.
        centre.MainPicture()->CloseSource(true);
        Make();
        // Before the first refresh a list is empty, without even "None".
        EXPECT_EQ(tip->MainCombo()->count(), 0);
        tip->RefreshCameraLists();
        EXPECT_EQ(Items(tip->MainCombo()), c.main);
        EXPECT_EQ(Items(tip->HeadCombo()), c.head);
        EXPECT_EQ(tip->MainCombo()->currentIndex(), c.mainSel);
        EXPECT_EQ(tip->HeadCombo()->currentIndex(), c.headSel);
        // Row 0 gives an empty name, not the text "None".
        EXPECT_EQ(tip->GetMainCameraName(), c.mainSel ? c.main[c.mainSel] : QString());
        EXPECT_EQ(tip->GetHeadCameraName(), c.headSel ? c.head[c.headSel] : QString());
        EXPECT_EQ(centre.MainPicture()->Host(), centre.DeviceView());
        EXPECT_EQ(centre.MainPicture()->IsStreamOpen(), !c.opened.isEmpty());
        if (!c.opened.isEmpty()) {
            EXPECT_EQ(centre.MainPicture()->Source(), c.opened);
        }
        // The head camera waits for the user.
        EXPECT_EQ(centre.HeadWnd(), nullptr);
    }
    // Choosing "None" in the main list closes the picture; choosing a camera opens it.
    setenv("TARQUO_SIMULATED_CAMERAS", kLesson, 1);
    tip->RefreshCameraLists();
    ASSERT_TRUE(centre.MainPicture()->IsStreamOpen());
    tip->MainCombo()->setCurrentIndex(0);
    // Qt emits activated only for a choice by the user, not for setCurrentIndex, so the tests emit
    // it themselves.
    emit tip->MainCombo()->activated(0);
    EXPECT_FALSE(centre.MainPicture()->IsStreamOpen());
    tip->MainCombo()->setCurrentIndex(1);
    emit tip->MainCombo()->activated(1);
    EXPECT_TRUE(centre.MainPicture()->IsStreamOpen());

    tip->ClearCameraLists();
    EXPECT_EQ(Items(tip->MainCombo()), QStringList{"None"});
    EXPECT_EQ(Items(tip->HeadCombo()), QStringList{"None"});
    EXPECT_EQ(tip->GetMainCameraName(), QString());
}

TEST_F(VideoFixture, PictureSizeRefusedWhileRecording) {
    const struct {
        const char* stored;
        // Button 9 + n stands for size n: "0" pushes 9 and "1" pushes 10. An empty text counts as
        // 2, button 11. "5" is kept as the mode but has no button, and pushed = 0 matches none of
        // 9 to 11.
        int pushed, mode;
    } starts[] = {{"", 11, 2}, {"0", 9, 0}, {"1", 10, 1}, {"5", 0, 5}};
    for (const auto& s : starts) {
        Store("QINGXI_INDEX", QString::fromLatin1(s.stored));
        Make();
        EXPECT_EQ(tip->DisplayMode(), s.mode) << s.stored;
        for (int a = 9; a <= 11; ++a)
            EXPECT_EQ(bool(tip->ToolBar()->Anchor(a)->state & ZB_ANCHOR_STATE_PUSHED), a == s.pushed) << s.stored;
    }
    ASSERT_TRUE(GetSettings().Write(setting::PictureSize, QStringLiteral("1")));
    Make();
    Boxes boxes;
    GetScreenRecorder().m_watcherPath.clear();
    GetScreenRecorder().SetSessionActive(true);
    // Choosing the current size again is no change, so it is not refused even during a recording.
    platform::SendNotify(tip.get(), tip->ToolBar(), 10);  // the size already chosen
    EXPECT_TRUE(boxes.shown.empty());
    platform::SendNotify(tip.get(), tip->ToolBar(), 9);
    EXPECT_EQ(boxes.shown, std::vector<QString>{QStringLiteral("str_msg_recordint_videomsg")});
    EXPECT_EQ(Stored("QINGXI_INDEX"), QStringLiteral("1"));
    EXPECT_EQ(tip->DisplayMode(), 1);
    EXPECT_TRUE(tip->ToolBar()->Anchor(10)->state & ZB_ANCHOR_STATE_PUSHED);
    // The recorder is shared by the whole program, so the flag must not stay set for later tests.
    // The click refused above now goes through.
    GetScreenRecorder().SetSessionActive(false);
    platform::SendNotify(tip.get(), tip->ToolBar(), 9);
    EXPECT_EQ(Stored("QINGXI_INDEX"), QStringLiteral("0"));
    EXPECT_EQ(tip->DisplayMode(), 0);
    EXPECT_TRUE(tip->ToolBar()->Anchor(9)->state & ZB_ANCHOR_STATE_PUSHED);
    EXPECT_FALSE(tip->ToolBar()->Anchor(10)->state & ZB_ANCHOR_STATE_PUSHED);
    EXPECT_EQ(boxes.shown.size(), 1u);
}

TEST_F(VideoFixture, HeadCameraOnOffAndEffect) {
    // A preset holds brightness, saturation and contrast around 100, and the head window gets each
    // minus 100: {100, 70, 130} becomes brightness 0, saturation -30, contrast 30.
    ASSERT_TRUE(GetSettings().WriteEffectPreset(2, EffectPreset{100, 70, 130}));
    ASSERT_TRUE(GetSettings().WriteEffectPreset(3, EffectPreset{100, 20, 120}));
    ASSERT_TRUE(GetSettings().Write(setting::EffectIndex, 2));
    Make();
    EXPECT_EQ(tip->EffectCombo()->currentIndex(), 2);
    EXPECT_EQ(tip->EffectCombo()->itemText(1), QStringLiteral("Beauty"));

    // Only "None" in the list (the "-a" command before any camera): the window alone.
    tip->ClearCameraLists();
    tip->OnHeadCameraOn();
    EXPECT_TRUE(centre.HeadCameraShown());
    ASSERT_NE(centre.HeadWnd(), nullptr);
    // Used to the end of the test: switching the camera off and on must keep this same window.
    CHeadWnd* head = centre.HeadWnd();
    EXPECT_EQ(head->State(), CHeadWnd::CLOSED);
    // HeadCameraOn tells of a chosen camera, while the two buttons follow the window: once it is
    // shown, kHeadOff is offered even with no camera in it.
    EXPECT_FALSE(tip->HeadCameraOn());
    EXPECT_TRUE(tip->AnchorVisible(CVideoParaTip::kHeadOff));
    EXPECT_FALSE(tip->AnchorVisible(CVideoParaTip::kHeadOn));

    // The only camera becomes the main picture; as head camera it waits for the user's choice.
    setenv("TARQUO_SIMULATED_CAMERAS", kHead, 1);
    tip->RefreshCameraLists();
    platform::SendNotify(tip.get(), tip->ToolBar(), CVideoParaTip::kHeadOff);
    platform::SendNotify(tip.get(), tip->ToolBar(), CVideoParaTip::kHeadOn);
    EXPECT_EQ(head->State(), CHeadWnd::CLOSED);
    EXPECT_FALSE(tip->HeadCameraOn());
    tip->HeadCombo()->setCurrentIndex(1);
    emit tip->HeadCombo()->activated(1);
    EXPECT_TRUE(tip->HeadCameraOn());
    EXPECT_EQ(head->SourceText(), QStringLiteral("Camera:Head Cam:640x480"));
    EXPECT_EQ(std::vector<int>({head->Brightness(), head->Contrast(), head->Saturation()}), std::vector<int>({0, 30, -30}));
    // The choice counts as on at once, but the camera opens later, so the wait keeps events
    // running for up to ten seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return head->State() == CHeadWnd::OPEN; }, 10000));

    // The effect list tunes the head camera and is remembered.
    tip->EffectCombo()->setCurrentIndex(3);
    emit tip->EffectCombo()->activated(3);
    // Preset 3 is {100, 20, 120}: contrast 120 - 100 = 20 and saturation 20 - 100 = -80.
    EXPECT_EQ(std::vector<int>({head->Brightness(), head->Contrast(), head->Saturation()}), std::vector<int>({0, 20, -80}));
    EXPECT_EQ(Stored("TEXIAO_INDEX"), QStringLiteral("3"));

    platform::SendNotify(tip.get(), tip->ToolBar(), CVideoParaTip::kFullView);
    EXPECT_TRUE(head->FullView());
    EXPECT_TRUE(tip->AnchorVisible(CVideoParaTip::kWindowView));
    EXPECT_EQ(head->geometry().size(), centre.size());
    platform::SendNotify(tip.get(), tip->ToolBar(), CVideoParaTip::kWindowView);
    EXPECT_FALSE(head->FullView());
    EXPECT_TRUE(tip->AnchorVisible(CVideoParaTip::kFullView));
    EXPECT_FALSE(tip->AnchorVisible(CVideoParaTip::kWindowView));
    platform::SendNotify(tip.get(), tip->ToolBar(), CVideoParaTip::kRotate);
    EXPECT_EQ(head->Rotation(), 90);

    // Choosing "None" hides the window as well, unlike OnHeadCameraOn above, which showed it
    // empty.
    tip->HeadCombo()->setCurrentIndex(0);
    emit tip->HeadCombo()->activated(0);
    EXPECT_EQ(head->State(), CHeadWnd::CLOSED);
    EXPECT_FALSE(centre.HeadCameraShown());
    EXPECT_FALSE(head->isVisible());
    EXPECT_FALSE(tip->HeadCameraOn());
    EXPECT_TRUE(tip->AnchorVisible(CVideoParaTip::kHeadOn));
}

TEST_F(VideoFixture, ColourPopupsSteerTheirPictureAndKeepTheHostOpen) {
    setenv("TARQUO_SIMULATED_CAMERAS", kLesson, 1);
    ASSERT_TRUE(GetSettings().WriteEffectPreset(1, EffectPreset{120, 140, 140}));
    ASSERT_TRUE(GetSettings().Write(setting::EffectIndex, 1));
    Make();
    tip->RefreshCameraLists();
    EXPECT_TRUE(tip->CanHide());

    platform::SendNotify(tip.get(), tip->ToolBar(), CVideoParaTip::kMainLight);
    ASSERT_TRUE(tip->MainColorTip().isVisible());
    EXPECT_FALSE(tip->CanHide());
    // The message carries only which value and how much, not which picture: it goes to the one
    // whose colour popup is open. The amount is signed, so -40 has to arrive as -40.
    platform::SendWindowMessage(tip.get(), WM_COLOR_ADJUST, COLOR_ADJUST_BRIGHTNESS, -40);
    platform::SendWindowMessage(tip.get(), WM_COLOR_ADJUST, COLOR_ADJUST_CONTRAST, 25);
    EXPECT_EQ(centre.MainPicture()->Brightness(), -40);
    EXPECT_EQ(centre.MainPicture()->Contrast(), 25);

    // The head popup takes the effect preset's values and reports them to the head camera.
    tip->OnHeadCameraOn();
    ASSERT_NE(centre.HeadWnd(), nullptr);
    platform::SendNotify(tip.get(), tip->ToolBar(), CVideoParaTip::kHeadLight);
    EXPECT_FALSE(tip->MainColorTip().isVisible());
    ASSERT_TRUE(tip->HeadColorTip().isVisible());
    EXPECT_EQ(tip->HeadColorTip().Preset(), 1);
    // The popup's values reach the head window through the event queue, so they can be checked
    // only after it has run.
    QCoreApplication::processEvents();
    CHeadWnd* head = centre.HeadWnd();
    // Listed here as brightness, saturation, contrast: {120, 140, 140} gives 20, 40, 40. The main
    // picture keeps its -40, so nothing of the head preset went there.
    EXPECT_EQ(std::vector<int>({head->Brightness(), head->Saturation(), head->Contrast()}), std::vector<int>({20, 40, 40}));
    EXPECT_EQ(centre.MainPicture()->Brightness(), -40);
    tip->HeadColorTip().hide();
    EXPECT_TRUE(tip->CanHide());
}

}  // namespace
