// The head camera's window: its sizes and drags, the opening worker on simulated cameras and
// its snapshots.
#include <QApplication>
#include <QFileInfo>
#include <QImage>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "CenterWnd.h"
#include "HeadWnd.h"
#include "PlayCtrlWnd.h"
#include "RecordingSkin.h"
#include "RecordingTestUtil.h"
#include "SkinString.h"

namespace {

// Polls done every 20 ms. QTest::qWait keeps the event loop running between checks, so timers and
// queued calls can bring the condition about. The limit counts requested waits only: 20000 ms is
// 1000 rounds, and a slow done() makes it longer.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    for (int waited = 0; waited < ms; waited += 20) {
        if (done()) return true;
        QTest::qWait(20);
    }
    // One last check, so a condition met during the final wait still counts; with ms of 0 it is
    // the only check.
    return done();
}

class HeadCameraEnv : public ::testing::Test {
protected:
    // An ASSERT that fails here makes gtest skip the test body, though TearDown still runs.
    void SetUp() override {
        // Entries are separated by semicolons, each a camera name, an equals sign and a source.
        // The final 1 replaces a value already in the environment.
        setenv("TARQUO_SIMULATED_CAMERAS", "Head Cam=testsrc=size=640x480:rate=25;Other=testsrc2=size=320x240:rate=25", 1);
        SetSkinStringLoader(&RecordingSkin());
        owner.setGeometry(100, 50, 800, 600);
        owner.show();
        ASSERT_TRUE(head.Create(&owner));
        head.SetScreenSize(QSize(1280, 1024));
        head.SetErrorSink([this](const QString& key) { errors << key; });
        // Snapshots here run without the result dialog, which would otherwise wait for someone to
        // close it.
        head.SetShowResultDialog(false);
    }
    void TearDown() override {
        SetSkinStringLoader(nullptr);
        unsetenv("TARQUO_SIMULATED_CAMERAS");
    }
    // Waits only for the opening to end, well or badly, so callers check State() afterwards. It is
    // also true at once when no opening was started.
    bool Opened() { return WaitFor([this] { return head.State() != CHeadWnd::OPENING; }); }

    QWidget owner;
    // Declared after owner, so it is destroyed before the window it was created on.
    CHeadWnd head;
    QStringList errors;
};

TEST(HeadWindowGeometry, SizesAndPlaces) {
    // 640 x 480 at 200 wide is 150 high, and 2 more each way give 202 x 152. A quarter turn swaps
    // the sides, a half turn does not, and an unknown source size gives a square. A given
    // rectangle overrides source and rotation, but only its size counts.
    EXPECT_EQ(HeadWindowSize(640, 480, 0, {}), QSize(202, 152));
    EXPECT_EQ(HeadWindowSize(640, 480, 90, {}), QSize(152, 202));
    EXPECT_EQ(HeadWindowSize(640, 480, 180, {}), QSize(202, 152));
    EXPECT_EQ(HeadWindowSize(0, 0, 0, {}), QSize(202, 202));
    EXPECT_EQ(HeadWindowSize(640, 480, 90, QRect(5, 5, 300, 120)), QSize(300, 120));

    const QSize screen(1280, 1024);
    // The place is the origin plus the offset, held on the screen: 1200 + 2 would run over the
    // right edge, so x becomes 1280 - 202 = 1078, and y becomes 1024 - 152 = 872.
    EXPECT_EQ(HeadWindowRect({100, 50}, {2, 2}, {202, 152}, screen), QRect(102, 52, 202, 152));
    EXPECT_EQ(HeadWindowRect({0, 0}, {-40, -2}, {202, 152}, screen), QRect(0, 0, 202, 152));
    EXPECT_EQ(HeadWindowRect({1200, 1000}, {2, 2}, {202, 152}, screen), QRect(1078, 872, 202, 152));
}

TEST(HeadWindowGeometry, ZonesAndDrags) {
    struct Zone { QPoint at; int zone; };
    // 0 to 3 are the right, left, top and bottom edges, 4 to 7 the corners, and -1 is the inside,
    // which moves the window. Corners reach further in than edges: (190,10) is 11 pixels from the
    // last column and still a corner, while (20,20) is not.
    for (const Zone& z : {Zone{{201, 76}, 0}, Zone{{0, 76}, 1}, Zone{{100, 0}, 2}, Zone{{100, 151}, 3}, Zone{{5, 5}, 4},
                          Zone{{5, 140}, 5}, Zone{{190, 10}, 6}, Zone{{195, 145}, 7}, Zone{{100, 76}, -1}, Zone{{20, 20}, -1}}) {
        EXPECT_EQ(HeadDragZone({202, 152}, z.at), z.zone) << z.at.x() << "," << z.at.y();
    }
    const QSize screen(1280, 1024);
    const QRect start(300, 200, 202, 152);
    struct Drag { int zone, dx, dy; QRect result; };
    // The side opposite the dragged one stays put. Dragging the top down by 500 keeps the bottom
    // at 200 + 152 = 352, so the minimum height of 100 puts the top at 252.
    for (const Drag& d : {
             Drag{0, -500, 0, {300, 200, 100, 152}},    // no narrower than 100
             Drag{0, 2000, 0, {300, 200, 980, 152}},    // right edge at the screen's
             Drag{1, -1000, 0, {0, 200, 502, 152}},     // left edge at 0
             Drag{2, 0, 500, {300, 252, 202, 100}},     // no lower than 100
             Drag{3, 40, 30, {300, 200, 202, 182}},     // the bottom edge only
             Drag{7, -400, -400, {300, 200, 100, 100}}, // both minimums
             Drag{-1, 2000, 0, {1078, 200, 202, 152}},  // a move stops at the right edge
             Drag{-1, -999, -999, {0, 0, 202, 152}},
         }) {
        EXPECT_EQ(HeadDragRect(start, d.zone, d.dx, d.dy, screen), d.result) << d.zone << " " << d.dx << " " << d.dy;
    }
}

TEST_F(HeadCameraEnv, OpensOnAWorkerAndFollowsRotation) {
    head.show();
    ASSERT_TRUE(head.OpenCamera(QStringLiteral("Head Cam")));
    // No event loop has run since the call, so this is the state OpenCamera itself leaves behind.
    EXPECT_EQ(head.State(), CHeadWnd::OPENING);
    EXPECT_TRUE(head.ShownText().startsWith(QStringLiteral("Starting... ("))) << head.ShownText().toStdString();
    ASSERT_TRUE(Opened());
    ASSERT_EQ(head.State(), CHeadWnd::OPEN);
    EXPECT_TRUE(head.ShownText().isEmpty());
    EXPECT_EQ(head.SourceText(), QStringLiteral("Camera:Head Cam:640x480"));
    EXPECT_EQ(head.geometry(), QRect(owner.mapToGlobal(QPoint(2, 2)), QSize(202, 152)));
    // The picture fills the window inside its 2-pixel border, and the camera's pictures reach it.
    EXPECT_EQ(head.Picture()->geometry(), QRect(2, 2, 198, 148));
    ASSERT_TRUE(WaitFor([&] { return head.Picture()->FramesPresented() > 2; }));
    // Frames arrive scaled to the picture window, not at the camera's 640 x 480.
    EXPECT_EQ(head.Picture()->LastFrame().size(), QSize(198, 148));

    head.Rotate90();
    EXPECT_EQ(head.Rotation(), 90);
    EXPECT_EQ(head.size(), QSize(152, 202));
    // Counted after the turn, so that the frame measured below is a later one and not a leftover
    // in the old shape.
    const int before = head.Picture()->FramesPresented();
    ASSERT_TRUE(WaitFor([&] { return head.Picture()->FramesPresented() > before + 2; }));
    EXPECT_EQ(head.Picture()->LastFrame().size(), QSize(148, 198));

    head.Reposition(true);
    EXPECT_EQ(head.geometry(), QRect(owner.mapToGlobal(QPoint()), owner.size()));
    // Full view fits the turned 480 x 640 picture and centres it.
    EXPECT_EQ(head.Picture()->geometry(), QRect(175, 0, 450, 600));

    head.SetBrightness(250);
    EXPECT_EQ(head.Brightness(), 100);
    head.CloseCamera();
    EXPECT_EQ(head.State(), CHeadWnd::CLOSED);
    EXPECT_FALSE(head.IsStreamOpen());
    EXPECT_EQ(head.Picture()->size(), QSize(0, 0));
}

TEST_F(HeadCameraEnv, ASecondOpenDuringAnOpeningWins) {
    head.show();
    head.OpenCamera(QStringLiteral("Head Cam"));
    head.OpenCamera(QStringLiteral("Other"));
    // Waits for OPEN itself, as Opened() would also accept an opening that ended in CLOSED.
    ASSERT_TRUE(WaitFor([&] { return head.State() == CHeadWnd::OPEN; }));
    // The simulated source is 320 x 240, so the size in this text is not taken from the source's
    // definition.
    EXPECT_EQ(head.SourceText(), QStringLiteral("Camera:Other:640x480"));
    EXPECT_TRUE(head.IsStreamOpen());
}

TEST_F(HeadCameraEnv, FailureAndHiddenOpens) {
    head.show();
    head.OpenCamera(QStringLiteral("No Such Camera"));
    ASSERT_TRUE(Opened());
    EXPECT_EQ(head.State(), CHeadWnd::CLOSED);
    EXPECT_EQ(head.ShownText(), GetSkinString(QStringLiteral("str_msg_play_failed")));
    // The comparison above would also hold if both strings were empty; a word of the real message
    // rules that out.
    EXPECT_TRUE(head.ShownText().contains(QStringLiteral("Preview")));

    // An open that succeeds while the window is hidden closes the camera again.
    head.hide();
    head.OpenCamera(QStringLiteral("Head Cam"));
    ASSERT_TRUE(Opened());
    EXPECT_EQ(head.State(), CHeadWnd::CLOSED);
    EXPECT_FALSE(head.IsStreamOpen());
    // An empty text tells this close from a failed opening, which leaves its message.
    EXPECT_TRUE(head.ShownText().isEmpty());
}

TEST_F(HeadCameraEnv, Snapshots) {
    QTemporaryDir dir;
    head.SetSnapshotFolder(dir.path() + QStringLiteral("/Image/"));
    // A fixed clock makes the file name predictable; single digits are padded, so hour 8 becomes
    // 08.
    head.SetClock([] { return QDateTime(QDate(2026, 3, 9), QTime(8, 7, 6)); });
    QString saved;
    EXPECT_FALSE(head.Capture(QString(), saved));
    EXPECT_EQ(errors, QStringList{QStringLiteral("str_msg_camera_closed")});

    // With the camera closed a named camera is opened for the snapshot.
    errors.clear();
    ASSERT_TRUE(head.Capture(QStringLiteral("Camera:Head Cam:640x480"), saved)) << errors.join(' ').toStdString();
    EXPECT_EQ(saved, dir.path() + QStringLiteral("/Image/Cap_20260309080706.jpg"));
    QByteArray probed;
    // Reads the file back to prove it is a JPEG at the camera's full size, not at that of the
    // small window.
    RunTool(QStringLiteral("ffprobe"),
            {"-v", "error", "-show_entries", "stream=codec_name,width,height", "-of", "csv=p=0", saved}, &probed);
    EXPECT_EQ(QString::fromUtf8(probed).trimmed(), QStringLiteral("mjpeg,640,480"));
}

// A head window never shown takes a snapshot all the same; its result dialog stands on the main
// window, not at the hidden window's place.
TEST_F(HeadCameraEnv, ASnapshotOfANeverShownHeadWindowSaysSoOverTheMainWindow) {
    QTemporaryDir dir;
    CCenterWnd centre;
    ASSERT_TRUE(centre.Create(QRect(0, 0, 640, 480), &owner, 11002));
    CHeadWnd* hidden = centre.EnsureHeadWnd();
    ASSERT_NE(hidden, nullptr);
    EXPECT_EQ(centre.EnsureHeadWnd(), hidden);
    EXPECT_FALSE(hidden->isVisible());
    EXPECT_FALSE(centre.HeadCameraShown());
    // This is the centre window's own head window, not the fixture's, so folder and error sink are
    // set again and the result dialog stays on.
    hidden->SetSnapshotFolder(dir.path() + QStringLiteral("/Image/"));
    hidden->SetErrorSink([this](const QString& key) { errors << key; });
    QRect dialog;
    // Queued before Capture, because the modal dialog holds that call until it is closed. A failed
    // ASSERT leaves only this lambda; the rectangle then stays empty and is caught below.
    QTimer::singleShot(0, [&dialog] {
        ASSERT_TRUE(QTest::qWaitFor([] { return QApplication::activeModalWidget() != nullptr; }, 20000));
        dialog = QApplication::activeModalWidget()->frameGeometry();
        QApplication::activeModalWidget()->close();
    });
    QString saved;
    ASSERT_TRUE(hidden->Capture(QStringLiteral("Camera:Head Cam:640x480"), saved)) << errors.join(' ').toStdString();
    EXPECT_TRUE(QFileInfo::exists(saved));
    ASSERT_FALSE(dialog.isEmpty());
    EXPECT_LE((dialog.center() - owner.frameGeometry().center()).manhattanLength(), 4)
        << dialog.x() << "," << dialog.y();
}

TEST_F(HeadCameraEnv, CentreWindowShowsAndRestsTheHeadCamera) {
    CCenterWnd centre;
    ASSERT_TRUE(centre.Create(QRect(0, 0, 640, 480), &owner, 11002));
    centre.ShowHeadCamera(true);
    ASSERT_NE(centre.HeadWnd(), nullptr);
    EXPECT_TRUE(centre.HeadWnd()->isVisible());
    // No camera has been opened, so the size is the square used for an unknown source, 2 pixels
    // inside the centre window.
    EXPECT_EQ(centre.HeadWnd()->geometry(), QRect(centre.mapToGlobal(QPoint(2, 2)), QSize(202, 202)));
    centre.OnViewMode(5, true);
    EXPECT_FALSE(centre.HeadWnd()->isVisible());
    // Returning to mode 1 brings the window back without another ShowHeadCamera(true).
    centre.OnViewMode(1, true);
    EXPECT_TRUE(centre.HeadWnd()->isVisible());
    centre.ShowHeadCamera(false);
    EXPECT_FALSE(centre.HeadWnd()->isVisible());
}

}  // namespace

// The status stands on one centred line, cut with an ellipsis; the hand cursor opens at rest
// and closes while the window is moved.
TEST_F(HeadCameraEnv, StatusOnOneLineAndTheHandCursors) {
    head.show();
    head.OpenCamera(QStringLiteral("No Such Camera"));
    ASSERT_TRUE(Opened());
    ASSERT_FALSE(head.ShownText().isEmpty());
    // Narrow enough that a long message must be cut or wrapped.
    head.resize(90, 120);
    const QImage shot = head.grab().toImage();
    // Start values that cross: if no text pixel is found, bottom stays below top and the first
    // check fails.
    int top = shot.height(), bottom = -1;
    // Inside the 1-pixel frame (of a colour near the text's).
    for (int y = 2; y < shot.height() - 2; ++y)
        for (int x = 2; x < shot.width() - 2; ++x)
            if (qBlue(shot.pixel(x, y)) > 180 && qRed(shot.pixel(x, y)) < 60) {
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    ASSERT_GE(bottom, top) << "the text is drawn";
    EXPECT_LE(bottom - top, 20) << "one line, not wrapped";
    // At a height of 120 the text's middle row must lie between 54 and 66.
    EXPECT_NEAR((top + bottom) / 2, shot.height() / 2, 6) << "centred";

    // Sends the event straight to the window, without the real pointer. button is the one that
    // changed, buttons those still held afterwards, hence none on release.
    const auto mouse = [&](QEvent::Type type, QPoint p, Qt::MouseButton button, Qt::MouseButtons buttons) {
        QMouseEvent e(type, p, head.mapToGlobal(p), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(&head, &e);
    };
    // The centre of the 90 x 120 window, away from the resize zones, so the drag is a move.
    const QPoint middle(45, 60);
    mouse(QEvent::MouseMove, middle, Qt::NoButton, Qt::NoButton);
    EXPECT_EQ(head.cursor().shape(), Qt::OpenHandCursor);
    mouse(QEvent::MouseButtonPress, middle, Qt::LeftButton, Qt::LeftButton);
    mouse(QEvent::MouseMove, middle + QPoint(5, 5), Qt::NoButton, Qt::LeftButton);
    EXPECT_EQ(head.cursor().shape(), Qt::ClosedHandCursor);
    mouse(QEvent::MouseButtonRelease, middle + QPoint(5, 5), Qt::LeftButton, Qt::NoButton);
    EXPECT_EQ(head.cursor().shape(), Qt::OpenHandCursor);
}
