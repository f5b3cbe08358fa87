// The text tool in the whole main window on the test run's X server: keys typed on the real
// keyboard reach the text box over the live camera, the frame's picture keys stay out of it, and
// a tool change keeps what was typed.
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ScreenTest.h"
#include "../RecordingSkin.h"
#include "CameraPicture.h"
#include "CenterWnd.h"
#include "DrawObj.h"
#include "EditExEx.h"
#include "KorvanMorlaApp.h"
#include "MainFrame.h"
#include "PlayCtrlWnd.h"
#include "QuendaWnd.h"
#include "SkinString.h"

namespace {

using screentest::Settle;
using screentest::SettleUntil;

// Types on the X keyboard of the test's server; xdotool waits until the server has every key.
void Xdo(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }
void Type(const std::string& text) { Xdo("type --delay 15 -- '" + text + "'"); }
void Keys(const std::string& keys) { Xdo("key --delay 15 " + keys); }

TEST(TextToolScreen, TypedKeysGoToTheTextBoxNotToThePicture) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X server";
    if (std::system("command -v xdotool >/dev/null") != 0) GTEST_SKIP() << "needs xdotool";
    setenv("TARQUO_SIMULATED_CAMERAS", "Lesson Cam=color=c=blue:size=320x240:rate=25", 1);
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    SetSkinStringLoader(&RecordingSkin());
    CKorvanMorlaApp app(QString(), QStringLiteral("KMTEXT%1").arg(::getpid()));
    app.SetSkinLoader(std::unique_ptr<ZBSkinLoader>(&RecordingSkin()));
    app.SetMainFrame(std::make_unique<CMainFrame>(&app));
    CMainFrame* frame = app.MainFrame();
    ASSERT_TRUE(frame->LoadFrame(QRect(0, 0, 1000, 740)));
    frame->show();
    CQuendaWnd::ResetCameraListsPending();
    ASSERT_TRUE(InstallCenterWnd(app));
    auto* centre = dynamic_cast<CCenterWnd*>(frame->CenterPane()->m_wndCenter);
    ASSERT_NE(centre, nullptr);
    CCameraPicture* pic = centre->MainPicture();
    ASSERT_TRUE(SettleUntil(x, [&] { return pic->IsPlayingIn(centre->DeviceView()); }));
    ASSERT_TRUE(SettleUntil(x, [&] { return pic->RenderWnd()->FramesPresented() >= 5; }));
    frame->activateWindow();
    ASSERT_TRUE(SettleUntil(x, [&] { return QApplication::activeWindow() == frame; }));

    const float zoom = pic->GetZoom();
    const int rotation = pic->Rotation();
    centre->SetToolKind(DRAW_TEXT);
    const QPoint at = centre->DeviceView()->mapToGlobal(QPoint(60, 60));
    x.MovePointer(at.x(), at.y());
    Settle(x, 2);
    x.Button(1, true);
    x.Button(1, false);
    ASSERT_TRUE(SettleUntil(x, [&] { return CEditExEx::Current() && CEditExEx::Current()->Edit()->hasFocus(); }));
    CEditExEx* editor = CEditExEx::Current();
    ASSERT_NE(editor, nullptr);

    // Letters the picture keys use, digits, the zoom keys of both keyboards and the arrows.
    Type("Area = 12 cm2 Lily, l r L R +-=_ 0123456789");
    Keys("KP_Add KP_Subtract Left Left Left");
    Type("x");
    Keys("Right");
    Type("y");
    const QString want = QStringLiteral("Area = 12 cm2 Lily, l r L R +-=_ 012345678x9y+-");
    ASSERT_TRUE(SettleUntil(x, [&] { return editor->Edit()->toPlainText() == want; }));
    Settle(x, 5);
    EXPECT_EQ(editor->Edit()->toPlainText().toStdString(), want.toStdString());
    EXPECT_FALSE(frame->IsTimerRunning(CMainFrame::TIMER_PAN_ZOOM));
    EXPECT_FALSE(frame->IsTimerRunning(CMainFrame::TIMER_ROTATE));
    EXPECT_FLOAT_EQ(pic->GetZoom(), zoom);
    EXPECT_EQ(pic->Rotation(), rotation);
    EXPECT_EQ(frame->PanStepsX(), 0);
    EXPECT_EQ(frame->PanStepsY(), 0);

    // Another tool keeps the text as an object.
    centre->SetToolKind(DRAW_FREEHAND);
    EXPECT_EQ(CEditExEx::Current(), nullptr);
    CDrawWnd* overlay = centre->DeviceView()->DrawWnd();
    ASSERT_EQ(overlay->Objects().size(), 1u);
    EXPECT_EQ(overlay->Objects().front()->Text().toStdString(), want.toStdString());

    // With no text box the keys are the picture's again.
    centre->DeviceView()->setFocus();
    Settle(x, 2);
    Xdo("keydown l");
    ASSERT_TRUE(SettleUntil(x, [&] { return pic->Rotation() != rotation; }));
    Xdo("keyup l");
    EXPECT_NE(pic->Rotation(), rotation);

    (void)app.TakeSkinLoader().release();
    unsetenv("TARQUO_SIMULATED_CAMERAS");
}

}  // namespace
