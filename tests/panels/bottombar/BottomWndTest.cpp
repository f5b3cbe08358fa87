// The bottom bar: record buttons per recording state, source and desktop buttons on a real
// centre window, the layout, the popup band above a button, and starting outside programs.
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QDirIterator>
#include <QImage>
#include <QTemporaryDir>
#include <QPointer>
#include <QScreen>
#include <QThread>
#include <QTimer>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>

#include <algorithm>
#include <functional>
#include <vector>

#include "../../support/SettingsBusyHolder.h"
#include "BottomWnd.h"
#include "CameraPicture.h"
#include "DlgAttri.h"
#include "DlgExportEnd.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "SystemMenu.h"
#include "CenterWnd.h"
#include "HeadWnd.h"
#include "KorvanMorlaApp.h"
#include "MainFrame.h"
#include "PjWndTip.h"
#include "QuendaWnd.h"
#include "RecordParaTip.h"
#include "RightWnd.h"
#include "VideoParaTip.h"
#include "VirtualTip.h"
#include "VoiceParaTip.h"
#include "ZBToolBar.h"
#include "PanelsTestUtil.h"
#include "popups/PopupsTestUtil.h"
#include "platform/Camera.h"
#include "platform/qt/WindowNotify.h"

// Stands in for the desktop's viewer of documents.
class FileCatcher : public QObject {
    Q_OBJECT
public:
    std::vector<QUrl> urls;
public slots:
    void open(const QUrl& u) { urls.push_back(u); }
};

namespace {

struct BarFixture {
    QWidget top;
    CCenterWnd centre;
    CBottomWnd bar{g_panelsSkin};
    explicit BarFixture(int width = 1001) {
        top.setGeometry(0, 0, width, 566);
        centre.Create(QRect(0, 0, width, 500), &top, 11002);
        bar.Create(QRect(0, 500, width, 66), &top, 11004);
        bar.SetCenterWnd(&centre);
        top.show();
    }
};

bool Visible(ZBToolBar& bar, int anchor) {
    const _ZB_ANCHOR* a = bar.Anchor(anchor);
    return a && (a->state & ZB_ANCHOR_STATE_VISIBLE);
}

// True when some pixel of the bar's area differs from its background.
bool Drawn(ZBToolBar& bar, const QRect& area) {
    const QImage img = bar.grab().toImage();
    const QRgb back = img.pixel(0, 0);
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (img.pixel(x, y) != back) return true;
    return false;
}

// Waits for a file a started program writes.
QString WaitForFile(const QString& path, int ms = 5000) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly)) {
            const QByteArray data = f.readAll();
            if (data.endsWith('\n')) return QString::fromUtf8(data);
        }
        QThread::msleep(20);
    }
    return QString();
}

// A program that writes its arguments, one a line, to `out`.
QString WriteArgsScript(const QString& path, const QString& out) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return QString();
    f.write(QStringLiteral("#!/bin/sh\nfor a in \"$@\"; do echo \"$a\"; done > '%1.tmp'\necho end >> '%1.tmp'\nmv '%1.tmp' '%1'\n")
                .arg(out)
                .toUtf8());
    f.close();
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

}  // namespace

TEST(BottomWnd, RecordButtonsFollowTheRecordingState) {
    BarFixture f;
    ZBToolBar& mid = f.bar.MidBar();
    // A fresh bar offers the start button only.
    EXPECT_TRUE(Visible(mid, BOTTOM_START));
    for (int a : {BOTTOM_PAUSE, BOTTOM_RESUME, BOTTOM_STOP}) EXPECT_FALSE(Visible(mid, a)) << a;
    const struct { int state; bool start, pause, resume, stop; } table[] = {
        {1, false, true, false, true},  {2, true, false, false, false}, {3, false, false, true, true},
        {4, false, true, false, true},  {0, false, false, false, true}, {5, false, false, false, true},
        {2, true, false, false, false},
    };
    for (const auto& t : table) {
        f.bar.SetRecordState(t.state);
        EXPECT_EQ(Visible(mid, BOTTOM_START), t.start) << t.state;
        EXPECT_EQ(Visible(mid, BOTTOM_PAUSE), t.pause) << t.state;
        EXPECT_EQ(Visible(mid, BOTTOM_RESUME), t.resume) << t.state;
        EXPECT_EQ(Visible(mid, BOTTOM_STOP), t.stop) << t.state;
    }
    // What is drawn follows: right of the start button, the stop button's place is empty while
    // stopped.
    RECT start, stop;
    mid.GetAnchorRect(BOTTOM_START, &start);
    mid.GetAnchorRect(BOTTOM_STOP, &stop);
    ASSERT_LT(start.right, stop.right);
    const QRect stopOnly(start.right, stop.top, stop.right - start.right, stop.bottom - stop.top);
    EXPECT_FALSE(Drawn(mid, stopOnly));
    f.bar.SetRecordState(1);
    EXPECT_TRUE(Drawn(mid, stopOnly));
}

TEST(BottomWnd, LaysOutThreeBarsAroundTheMiddle) {
    BarFixture f;
    EXPECT_EQ(f.bar.LeftBar().geometry(), QRect(0, 0, 420, 66));
    EXPECT_EQ(f.bar.MidBar().geometry(), QRect(420, 3, 160, 60));
    EXPECT_EQ(f.bar.RightBar().geometry(), QRect(580, 0, 421, 66));
    // The popup buttons sit at the left bar's right end.
    RECT voice;
    f.bar.LeftBar().GetAnchorRect(BOTTOM_VOICE, &voice);
    EXPECT_LE(voice.right, 420);
    EXPECT_GT(voice.left, 210);
}

TEST(BottomWnd, SourceButtonsSwitchTheCentreWindowAndOtherModesChangeNothing) {
    BarFixture f;
    EXPECT_EQ(f.bar.SourceMode(), 1);
    platform::SendNotify(&f.bar, &f.bar.RightBar(), BOTTOM_WHITEBOARD);
    EXPECT_EQ(f.bar.SourceMode(), 2);
    EXPECT_TRUE(f.centre.Whiteboard()->isVisible());
    EXPECT_FALSE(f.centre.DeviceView()->isVisible());
    for (int bad : {0, 4, -1}) {
        f.bar.SelectSourceMode(bad);
        EXPECT_EQ(f.bar.SourceMode(), 2) << bad;
        EXPECT_TRUE(f.centre.Whiteboard()->isVisible()) << bad;
        EXPECT_TRUE(f.bar.RightBar().Anchor(BOTTOM_WHITEBOARD)->state & ZB_ANCHOR_STATE_PUSHED) << bad;
    }
    f.bar.SelectSourceMode(3);
    EXPECT_TRUE(f.centre.OfficeContainer()->isVisible());
    EXPECT_FALSE(f.bar.RightBar().Anchor(BOTTOM_WHITEBOARD)->state & ZB_ANCHOR_STATE_PUSHED);
    EXPECT_TRUE(f.bar.RightBar().Anchor(BOTTOM_OFFICE)->state & ZB_ANCHOR_STATE_PUSHED);

    // Desktop mode hides the courseware and keeps the source, which comes back when the main
    // window does.
    platform::SendNotify(&f.bar, &f.bar.RightBar(), BOTTOM_DESKTOP);
    EXPECT_EQ(f.bar.SourceMode(), 3);
    EXPECT_FALSE(f.centre.OfficeContainer()->isVisible());
    f.top.hide();
    f.top.show();
    EXPECT_TRUE(f.centre.OfficeContainer()->isVisible());
    EXPECT_TRUE(f.bar.RightBar().Anchor(BOTTOM_OFFICE)->state & ZB_ANCHOR_STATE_PUSHED);
}

TEST(BottomWnd, PopupButtonsOpenTheirPopupAboveTheButton) {
    // The voice popup's level check sets the default microphone's level: on a server of its own.
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.Ok());
    BarFixture f;
    CPjWndTip* host = f.bar.TipHost();
    ASSERT_NE(host, nullptr);
    const QRect bar(f.bar.mapToGlobal(QPoint(0, 0)), f.bar.size());
    const struct { int anchor, width; } buttons[] = {{BOTTOM_VIDEO, 890}, {BOTTOM_RECORD, 470}, {BOTTOM_VOICE, 900}, {BOTTOM_RECORD, 470}};
    for (const auto& b : buttons) {
        platform::SendNotify(&f.bar, &f.bar.LeftBar(), b.anchor);
        RECT a;
        f.bar.LeftBar().GetAnchorRect(b.anchor, &a);
        const QRect button(f.bar.LeftBar().mapToGlobal(QPoint(a.left, a.top)), QSize(a.right - a.left, a.bottom - a.top));
        ASSERT_TRUE(host->isVisible()) << b.anchor;
        for (int id : {IDC_VIDEO_TIP, IDC_RECORD_TIP, IDC_VOICE_TIP})
            EXPECT_EQ(host->FindTip(id)->isVisible(), id == int(IDC_BOTTOM_LEFT_BAR) + b.anchor) << b.anchor;
        // The 44-pixel band above the button, the popup and its 2-pixel frame centred on the
        // button, never left of the bar's inner edge.
        const QRect g = host->geometry();
        EXPECT_EQ(g.top(), button.top() - 50) << b.anchor;
        EXPECT_EQ(g.height(), 44) << b.anchor;
        // The popup keeps at least its own width; it grows where its texts need more.
        const int tipWidth = host->FindTip(int(IDC_BOTTOM_LEFT_BAR) + b.anchor)->width();
        EXPECT_GE(tipWidth, b.width) << b.anchor;
        EXPECT_EQ(g.width(), tipWidth + 4) << b.anchor;
        const int centred = button.left() + button.width() / 2 - g.width() / 2;
        EXPECT_EQ(g.left(), std::max(centred, bar.left() + 2)) << b.anchor;
    }
    // An anchor without a popup opens the band empty.
    host->HideTip();
    EXPECT_TRUE(f.bar.ShowTipAbove(BOTTOM_MENU));
    EXPECT_TRUE(host->isVisible());
    for (int id : {IDC_VIDEO_TIP, IDC_RECORD_TIP, IDC_VOICE_TIP}) EXPECT_FALSE(host->FindTip(id)->isVisible()) << id;
}

TEST(BottomWnd, LaunchesProgramsWithArgumentsAndRefusesCutPaths) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("with blanks; $(x)"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString out = dir.filePath(QStringLiteral("args.txt"));
    const QString program = WriteArgsScript(folder + QStringLiteral("/prog"), out);

    // Quotes around the path are dropped; blanks and shell characters stay in the one argument.
    ASSERT_TRUE(LaunchProgram(QLatin1Char('"') + program + QLatin1Char('"'), {QStringLiteral("on")}));
    EXPECT_EQ(WaitForFile(out), QStringLiteral("on\nend\n"));
    QFile::remove(out);
    ASSERT_TRUE(LaunchProgram(program, {QStringLiteral("a b"), QStringLiteral("*")}));
    EXPECT_EQ(WaitForFile(out), QStringLiteral("a b\n*\nend\n"));
    QFile::remove(out);

    // A real program whose path is longer than 259 characters is not started, and neither is
    // the program its first 259 characters name.
    QString deep = dir.path();
    while (deep.size() + 27 <= 250) deep += QStringLiteral("/abcdefghijklmnopqrstuvwxyz");
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString longProgram = WriteArgsScript(deep + QStringLiteral("/") + QString(300 - deep.size() - 1, QLatin1Char('p')), out);
    ASSERT_EQ(longProgram.size(), 300);
    WriteArgsScript(longProgram.left(259), out);
    EXPECT_FALSE(LaunchProgram(longProgram, {QStringLiteral("on")}));
    EXPECT_TRUE(WaitForFile(out, 500).isEmpty());
    EXPECT_FALSE(LaunchProgram(QString()));

    // A document goes to the desktop's viewer; a missing one nowhere.
    const QString help = folder + QStringLiteral("/help.chm");
    QFile doc(help);
    ASSERT_TRUE(doc.open(QIODevice::WriteOnly));
    doc.close();
    FileCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &catcher, "open");
    EXPECT_TRUE(LaunchProgram(help));
    EXPECT_FALSE(LaunchProgram(folder + QStringLiteral("/missing.chm")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    EXPECT_EQ(catcher.urls, std::vector<QUrl>{QUrl::fromLocalFile(help)});
}

// The installed bar on a real main frame: the device view's first fill goes through the video
// popup, and the device button's command toggles the head camera the way the popup's buttons do.
TEST(BottomWnd, InstalledBarFillsTheListsAndTogglesTheHeadCamera) {
    if (!platform::ListCameras().empty()) GTEST_SKIP() << "real cameras would join the lists";
    setenv("TARQUO_SIMULATED_CAMERAS", "Head Cam=color=c=green:size=160x120:rate=25", 1);
    CKorvanMorlaApp app(QString(), QStringLiteral("KMHEAD%1").arg(::getpid()));
    app.SetSkinLoader(std::unique_ptr<ZBSkinLoader>(g_panelsSkin));
    app.SetMainFrame(std::make_unique<CMainFrame>(&app));
    CMainFrame* frame = app.MainFrame();
    ASSERT_TRUE(frame->LoadFrame(QRect(0, 0, 1200, 800)));
    frame->show();
    CQuendaWnd::ResetCameraListsPending();
    ASSERT_TRUE(InstallCenterWnd(app));
    ASSERT_TRUE(InstallBottomWnd(app));
    auto* centre = dynamic_cast<CCenterWnd*>(frame->CenterPane()->m_wndCenter);
    auto* bar = dynamic_cast<CBottomWnd*>(frame->CenterPane()->m_wndBottom);
    ASSERT_NE(centre, nullptr);
    ASSERT_NE(bar, nullptr);
    auto* tip = dynamic_cast<CVideoParaTip*>(bar->TipHost()->FindTip(IDC_VIDEO_TIP));
    ASSERT_NE(tip, nullptr);

    // The popup fills the lists: without the recording device the only camera is the main
    // picture and is offered as head camera too, not chosen there.
    QElapsedTimer t;
    t.start();
    while (CQuendaWnd::CameraListsPending() && t.elapsed() < 3000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_FALSE(CQuendaWnd::CameraListsPending());
    ASSERT_EQ(tip->HeadCombo()->count(), 2);
    EXPECT_EQ(tip->HeadCombo()->itemText(1), QStringLiteral("Head Cam"));
    EXPECT_EQ(tip->HeadCombo()->currentIndex(), 0);
    ASSERT_EQ(tip->MainCombo()->count(), 2);
    EXPECT_EQ(tip->MainCombo()->currentIndex(), 1);
    EXPECT_EQ(centre->MainPicture()->Source(), QStringLiteral("Camera:Head Cam:1600x1200"));
    EXPECT_TRUE(centre->MainPicture()->IsStreamOpen());

    // With the user's head camera chosen, only the popup's way opens it. A toggle that comes while
    // the camera is still opening is ignored; once it is open, the next one closes it.
    tip->HeadCombo()->setCurrentIndex(1);
    platform::PostWindowMessage(frame, WM_TOGGLE_HEAD_CAMERA);
    platform::PostWindowMessage(frame, WM_TOGGLE_HEAD_CAMERA);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    for (bool shown : {true, false}) {
        EXPECT_EQ(centre->HeadCameraShown(), shown);
        EXPECT_EQ(tip->HeadCameraOn(), shown);
        ASSERT_NE(centre->HeadWnd(), nullptr);
        EXPECT_EQ(centre->HeadWnd()->isVisible(), shown);
        if (!shown) break;
        CHeadWnd* head = centre->HeadWnd();
        ASSERT_TRUE(QTest::qWaitFor([head] { return head->State() != CHeadWnd::OPENING; }, 10000));
        EXPECT_EQ(head->State(), CHeadWnd::OPEN);
        platform::PostWindowMessage(frame, WM_TOGGLE_HEAD_CAMERA);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    (void)app.TakeSkinLoader().release();
    unsetenv("TARQUO_SIMULATED_CAMERAS");
}

// Desktop mode takes a head camera in full view out of it without moving it; coming back puts it
// back. One that was not in full view stays as it is.
TEST(BottomWnd, DesktopButtonLeavesTheHeadCameraFullViewUntilTheBarIsBack) {
    BarFixture f;
    f.centre.ShowHeadCamera(true);
    CHeadWnd* head = f.centre.HeadWnd();
    ASSERT_NE(head, nullptr);
    for (bool full : {true, false}) {
        head->Reposition(full);
        const QRect before = head->geometry();
        f.bar.OnDesktopMode();
        EXPECT_FALSE(head->FullView());
        EXPECT_EQ(head->BackToFullView(), full);
        EXPECT_EQ(head->geometry(), before);
        f.bar.hide();
        f.bar.show();
        EXPECT_EQ(head->FullView(), full);
        EXPECT_FALSE(head->BackToFullView());
    }
}

#include "BottomWndTest.moc"

// The workspace is filled left, right, centre, bottom; the right panel, made before the centre
// window, still steers it once the centre is there.
TEST(BottomWnd, WorkspaceMakesItsPanesLeftRightCentreBottom) {
    CKorvanMorlaApp app(QString(), QStringLiteral("KMPANES%1").arg(::getpid()));
    app.SetSkinLoader(std::unique_ptr<ZBSkinLoader>(g_panelsSkin));
    app.SetMainFrame(std::make_unique<CMainFrame>(&app));
    CMainFrame* frame = app.MainFrame();
    ASSERT_TRUE(frame->LoadFrame(QRect(0, 0, 1200, 800)));
    ASSERT_TRUE(InstallWorkspace(app));
    CCenterPane* pane = frame->CenterPane();
    const std::vector<QWidget*> panes{pane->m_wndLeft, pane->m_wndRight, pane->m_wndCenter, pane->m_wndBottom};
    std::vector<QWidget*> made;
    for (QObject* child : pane->children())
        if (std::find(panes.begin(), panes.end(), child) != panes.end()) made.push_back(static_cast<QWidget*>(child));
    EXPECT_EQ(made, panes);

    auto* right = dynamic_cast<CRightWnd*>(pane->m_wndRight);
    auto* centre = dynamic_cast<CCenterWnd*>(pane->m_wndCenter);
    ASSERT_NE(right, nullptr);
    ASSERT_NE(centre, nullptr);
    const int width = centre->Style().width == 6 ? 9 : 6;
    right->SetPenWidth(width);
    EXPECT_EQ(centre->Style().width, width);
    (void)app.TakeSkinLoader().release();
}

// A popup whose tool bar finds no skin stays in the host as a window without controls; the popups
// after it are still made.
TEST(BottomWnd, PopupWithoutItsToolBarSkinStaysEmptyAndTheNextIsMade) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QDir from(ZBSkinLoader::BuiltInResources());
    const QString document = QString::number(ZBSkinLoader::kEnglishSkin) + QStringLiteral(".xml");
    for (QDirIterator it(from.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext();) {
        const QString file = from.relativeFilePath(it.next());
        ASSERT_TRUE(QDir().mkpath(QFileInfo(dir.filePath(file)).path()));
        if (file != document) ASSERT_TRUE(QFile::copy(from.filePath(file), dir.filePath(file))) << file.toStdString();
    }
    QFile in(from.filePath(document));
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    QByteArray xml = in.readAll();
    ASSERT_TRUE(xml.contains("\"toolbar_recordpara\""));
    xml.replace("\"toolbar_recordpara\"", "\"toolbar_recordpara_gone\"");
    QFile out(dir.filePath(document));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(xml);
    out.close();
    ZBSkinLoader loader;
    ASSERT_TRUE(loader.Load(dir.path(), ZBSkinLoader::kEnglishSkin));

    QWidget top;
    CCenterWnd centre;
    CBottomWnd bar(&loader);
    top.setGeometry(0, 0, 1001, 566);
    centre.Create(QRect(0, 0, 1001, 500), &top, 11002);
    bar.Create(QRect(0, 500, 1001, 66), &top, 11004);
    bar.SetCenterWnd(&centre);
    CVirtualTip* record = bar.TipHost()->FindTip(IDC_RECORD_TIP);
    CVirtualTip* voice = bar.TipHost()->FindTip(IDC_VOICE_TIP);
    ASSERT_NE(record, nullptr);
    ASSERT_NE(voice, nullptr);
    EXPECT_TRUE(record->findChildren<QWidget*>().isEmpty());
    EXPECT_NE(voice->findChild<ZBToolBar*>(), nullptr);
    EXPECT_NE(dynamic_cast<CVoiceParaTip*>(voice), nullptr);
    // The empty popup still opens in its band.
    EXPECT_TRUE(bar.ShowTipAbove(BOTTOM_RECORD));
}

// A main frame with the centre window and the bottom bar on simulated cameras, the camera lists
// filled once as at a start.
struct ProgramWithBar {
    CKorvanMorlaApp app;
    CMainFrame* frame = nullptr;
    CCenterWnd* centre = nullptr;
    CBottomWnd* bar = nullptr;
    CVideoParaTip* tip = nullptr;
    ProgramWithBar(const char* instance, const char* cameras)
        : app(QString(), QString::fromLatin1(instance) + QString::number(::getpid())) {
        setenv("TARQUO_SIMULATED_CAMERAS", cameras, 1);
        app.SetSkinLoader(std::unique_ptr<ZBSkinLoader>(g_panelsSkin));
        app.SetMainFrame(std::make_unique<CMainFrame>(&app));
        frame = app.MainFrame();
        if (!frame->LoadFrame(QRect(0, 0, 1200, 800))) return;
        frame->show();
        CQuendaWnd::ResetCameraListsPending();
        if (!InstallCenterWnd(app) || !InstallBottomWnd(app)) return;
        centre = dynamic_cast<CCenterWnd*>(frame->CenterPane()->m_wndCenter);
        bar = dynamic_cast<CBottomWnd*>(frame->CenterPane()->m_wndBottom);
        if (centre && bar) tip = dynamic_cast<CVideoParaTip*>(bar->TipHost()->FindTip(IDC_VIDEO_TIP));
    }
    ~ProgramWithBar() {
        CQuendaWnd::SetPlayEndHook(nullptr);
        (void)app.TakeSkinLoader().release();
        unsetenv("TARQUO_SIMULATED_CAMERAS");
    }
    bool Ready() const {
        return tip && QTest::qWaitFor([] { return !CQuendaWnd::CameraListsPending(); }, 3000);
    }
};

// A view's stream that ends (a dropped clip played out) empties the video popup's camera lists
// and closes the head camera that was shown.
TEST(BottomWnd, AViewsPlayEndEmptiesTheCameraListsAndClosesTheHeadCamera) {
    if (!platform::ListCameras().empty()) GTEST_SKIP() << "real cameras would join the lists";
    ProgramWithBar p("KMEND", "Head Cam=color=c=green:size=160x120:rate=25");
    ASSERT_TRUE(p.Ready());
    CMainFrame* frame = p.frame;
    CCenterWnd* centre = p.centre;
    CVideoParaTip* tip = p.tip;
    ASSERT_EQ(tip->HeadCombo()->count(), 2);
    tip->HeadCombo()->setCurrentIndex(1);
    platform::PostWindowMessage(frame, WM_TOGGLE_HEAD_CAMERA);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(centre->HeadCameraShown());
    CHeadWnd* head = centre->HeadWnd();
    ASSERT_TRUE(QTest::qWaitFor([head] { return head->State() == CHeadWnd::OPEN; }, 10000));

    platform::SendWindowMessage(centre->DeviceView(), WM_PLAY_END);
    EXPECT_EQ(tip->HeadCombo()->count(), 1) << "only the \"none\" entry is left";
    EXPECT_EQ(tip->MainCombo()->count(), 1);
    EXPECT_FALSE(centre->HeadCameraShown());
    EXPECT_FALSE(head->isVisible());
    EXPECT_EQ(head->State(), CHeadWnd::CLOSED);
}

// After a clip played to its end the camera lists come back from the devices the next time the
// video popup or the main page shows, with the cameras chosen before; the head camera then opens
// the chosen camera again.
TEST(BottomWnd, ThePlayEndsEmptiedCameraListsComeBackWhenThePopupOrTheMainPageShows) {
    if (!platform::ListCameras().empty()) GTEST_SKIP() << "real cameras would join the lists";
    ProgramWithBar p("KMREFILL", "Lesson Cam=color=c=green:size=160x120:rate=25;Side Cam=color=c=blue:size=160x120:rate=25");
    ASSERT_TRUE(p.Ready());
    CMainFrame* frame = p.frame;
    CCenterWnd* centre = p.centre;
    CBottomWnd* bar = p.bar;
    CVideoParaTip* tip = p.tip;
    ASSERT_EQ(tip->MainCombo()->count(), 3);
    // The teacher's choices: the side camera on the head.
    tip->HeadCombo()->setCurrentIndex(2);
    const QStringList chosen{tip->GetMainCameraName(), tip->GetHeadCameraName()};
    ASSERT_EQ(chosen, (QStringList{QStringLiteral("Lesson Cam"), QStringLiteral("Side Cam")}));
    const auto lists = [tip] { return QStringList{tip->GetMainCameraName(), tip->GetHeadCameraName()}; };

    // The popup shown again.
    platform::SendWindowMessage(centre->DeviceView(), WM_PLAY_END);
    ASSERT_EQ(tip->HeadCombo()->count(), 1);
    ASSERT_TRUE(bar->ShowTipAbove(BOTTOM_VIDEO));
    EXPECT_EQ(tip->MainCombo()->count(), 3);
    EXPECT_EQ(tip->HeadCombo()->count(), 3);
    EXPECT_EQ(lists(), chosen);
    bar->TipHost()->HideTip();

    // Played out in the editor page, then the main page: filled before the popup is opened.
    frame->ShowVideoEditPage(true);
    platform::SendWindowMessage(centre->DeviceView(), WM_PLAY_END);
    ASSERT_EQ(tip->MainCombo()->count(), 1);
    frame->ShowVideoEditPage(false);
    EXPECT_EQ(tip->MainCombo()->count(), 3);
    EXPECT_EQ(tip->HeadCombo()->count(), 3);
    EXPECT_EQ(lists(), chosen);

    // The head camera opens the chosen camera, not an empty box.
    platform::SendWindowMessage(frame, WM_TOGGLE_HEAD_CAMERA);
    ASSERT_TRUE(centre->HeadCameraShown());
    CHeadWnd* head = centre->HeadWnd();
    ASSERT_TRUE(QTest::qWaitFor([head] { return head->State() != CHeadWnd::OPENING; }, 10000));
    EXPECT_EQ(head->State(), CHeadWnd::OPEN);
    EXPECT_EQ(head->SourceText(), HeadCameraSource(QStringLiteral("Side Cam")));
    tip->OnHeadCameraOff();
}

// The editor page and a minimised window take the open popup away at once; the sources keep it.
TEST(BottomWnd, TheEditorPageAndMinimisingHideThePopupsAtOnce) {
    CKorvanMorlaApp app(QString(), QStringLiteral("KMMODE%1").arg(::getpid()));
    app.SetSkinLoader(std::unique_ptr<ZBSkinLoader>(g_panelsSkin));
    app.SetMainFrame(std::make_unique<CMainFrame>(&app));
    CMainFrame* frame = app.MainFrame();
    ASSERT_TRUE(frame->LoadFrame(QRect(0, 0, 1200, 800)));
    frame->show();
    ASSERT_TRUE(InstallCenterWnd(app));
    ASSERT_TRUE(InstallBottomWnd(app));
    auto* bar = dynamic_cast<CBottomWnd*>(frame->CenterPane()->m_wndBottom);
    ASSERT_NE(bar, nullptr);
    CPjWndTip* host = bar->TipHost();
    for (const int mode : {5, -1, 2, 3}) {
        ASSERT_TRUE(bar->ShowTipAbove(BOTTOM_RECORD));
        ASSERT_TRUE(host->isVisible());
        app.SetViewMode(mode, false);
        EXPECT_EQ(host->isVisible(), mode == 2 || mode == 3) << mode;
        host->HideTip();
    }
    CQuendaWnd::SetPlayEndHook(nullptr);
    (void)app.TakeSkinLoader().release();
}

// A popup opened at once after the bar is made looks like one opened later: the list boxes' own
// size adjustment, which Qt runs on a timer, must not undo their fit to the texts.
TEST(BottomWnd, PopupsOpenedAtOnceLookLikeThoseOpenedLater) {
    struct Look {
        std::vector<QRect> places;  // the popup's, then its list boxes'
        std::vector<QImage> pixels;  // the list boxes' (the voice popup's meter moves)
        QRegion cut;                 // where the bar lets them show through
    };
    const auto look = [](bool atOnce, int anchor, int tipId) {
        BarFixture f;
        if (atOnce) {
            EXPECT_TRUE(f.bar.ShowTipAbove(anchor));
        }
        QTest::qWait(300);  // well past the adjustment's timer
        if (!atOnce) {
            EXPECT_TRUE(f.bar.ShowTipAbove(anchor));
        }
        QTest::qWait(50);
        Look out;
        CVirtualTip* tip = f.bar.TipHost()->FindTip(tipId);
        if (!tip) return out;
        out.places.push_back(tip->geometry());
        for (QComboBox* c : tip->findChildren<QComboBox*>()) {
            out.places.push_back(c->geometry());
            out.pixels.push_back(c->grab().toImage());
        }
        out.cut = tip->ToolBar()->mask();
        return out;
    };
    const struct { int anchor, tip; } popups[] = {
        {BOTTOM_VIDEO, IDC_VIDEO_TIP}, {BOTTOM_RECORD, IDC_RECORD_TIP}, {BOTTOM_VOICE, IDC_VOICE_TIP}};
    for (const auto& p : popups) {
        SCOPED_TRACE(p.tip);
        const Look late = look(false, p.anchor, p.tip);
        ASSERT_GT(late.places.size(), 1u);
        const Look atOnce = look(true, p.anchor, p.tip);
        EXPECT_EQ(atOnce.places, late.places);
        EXPECT_TRUE(atOnce.pixels == late.pixels);
        EXPECT_EQ(atOnce.cut, late.cut);
    }
}

// The voice popup opens where its button places it, the first time after start as every later
// time, although the microphones listed as it first shows widen it.
TEST(BottomWnd, TheVoicePopupOpensInOnePlaceEveryTime) {
    PrivateSoundServer sound;
    ASSERT_TRUE(sound.Ok());
    ASSERT_TRUE(PactlRun({QStringLiteral("load-module"), QStringLiteral("module-remap-source"),
                          QStringLiteral("master=own_sine"), QStringLiteral("source_name=long_named"),
                          QStringLiteral("source_properties=\"device.description='Classroom Microphone Long Name'\"")}));
    BarFixture f(1920);
    CPjWndTip* host = f.bar.TipHost();
    CVirtualTip* voice = host->FindTip(IDC_VOICE_TIP);
    ASSERT_NE(voice, nullptr);
    RECT a;
    f.bar.LeftBar().GetAnchorRect(BOTTOM_VOICE, &a);
    const QRect button(f.bar.LeftBar().mapToGlobal(QPoint(a.left, a.top)), QSize(a.right - a.left, a.bottom - a.top));
    const QRect band = TipBandAbove(QRect(f.bar.mapToGlobal(QPoint(0, 0)), f.bar.size()), button);
    const int listWidth = voice->findChild<QComboBox*>()->width();
    std::vector<QRect> places;
    for (int opening = 0; opening < 3; ++opening) {
        SCOPED_TRACE(opening);
        ASSERT_TRUE(f.bar.ShowTipAbove(BOTTOM_VOICE));
        // The list is filled as the popup shows and fitted to its names.
        ASSERT_TRUE(QTest::qWaitFor([&] { return voice->findChild<QComboBox*>()->width() > listWidth; }, 5000));
        QCoreApplication::processEvents();
        places.push_back(host->geometry());
        EXPECT_EQ(host->geometry(), TipHostRect(band, button.left() + button.width() / 2, voice->width()));
        host->HideTip();
    }
    ASSERT_GT(places[0].left(), band.left()) << "centred on the button, not held at the bar's edge";
    EXPECT_EQ(places[1], places[0]);
    EXPECT_EQ(places[2], places[0]);
}

TEST(BottomWnd, ThePopupsAreMadeAfterTheBarsFirstFrameWithoutAClick) {
    const auto made = [] {
        int video = 0, record = 0, voice = 0;
        for (QWidget* w : QApplication::allWidgets()) {
            video += dynamic_cast<CVideoParaTip*>(w) != nullptr;
            record += dynamic_cast<CRecordParaTip*>(w) != nullptr;
            voice += dynamic_cast<CVoiceParaTip*>(w) != nullptr;
        }
        return std::vector<int>{video, record, voice};
    };
    BarFixture f;
    // Nothing has run since the bar was made: its popups wait for its first frame.
    EXPECT_EQ(made(), (std::vector<int>{0, 0, 0}));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&f.top));
    QElapsedTimer t;
    t.start();
    while (made() != std::vector<int>{1, 1, 1} && t.elapsed() < 10000) QTest::qWait(20);
    EXPECT_EQ(made(), (std::vector<int>{1, 1, 1}));
    // Made once: a popup opened now is the one made then.
    EXPECT_TRUE(f.bar.ShowTipAbove(BOTTOM_VOICE));
    EXPECT_EQ(made(), (std::vector<int>{1, 1, 1}));
}

namespace {

// Answers the modal dialogs as they come up: a message box is noted (its title and place) and
// closed with OK; any other dialog is handed to `other`.
class ModalWatch {
public:
    struct Box {
        QString title;
        QRect place;
    };
    explicit ModalWatch(std::function<void(QWidget*)> other) : other_(std::move(other)) {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Look(); });
        timer_.start(20);
    }
    std::vector<Box> boxes;

private:
    void Look() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_) return;
        last_ = modal;
        // Answered in a turn of its own: the answer may raise the next box, whose modal loop
        // this timer must still look into.
        if (auto* box = dynamic_cast<ZBMessageBox*>(modal)) {
            boxes.push_back({box->windowTitle(), box->geometry()});
            QTimer::singleShot(0, box, [box] { box->done(IDOK); });
        } else if (other_) {
            QTimer::singleShot(0, modal, [this, modal] { other_(modal); });
        }
    }
    QTimer timer_;
    QPointer<QWidget> last_;
    std::function<void(QWidget*)> other_;
};

}  // namespace

// The boxes a teacher meets carry the program's title and stand over the middle of the main
// window, wherever the window that raised them sits: the naming rule's refusal and a refused
// choice in the video popup above the bottom bar. The export's "Saved to:" box has the title too.
TEST(BottomWnd, BoxesCarryTheTitleAndStandOverTheMainWindow) {
    ASSERT_TRUE(GetSettings().Write(setting::PictureSize, QStringLiteral("0")));
    ProgramWithBar p("KMBOX", "Main Cam=color=c=blue:size=160x120:rate=25");
    ASSERT_TRUE(p.Ready());
    // The main window fills the screen, as it does maximised: a wide box then fits over its middle.
    p.frame->setGeometry(p.frame->screen()->availableGeometry());
    QCoreApplication::processEvents();
    const QString title = GetSkinString(QStringLiteral("str_title"));
    ASSERT_FALSE(title.isEmpty());
    const QPoint middle = p.frame->geometry().center();

    struct Case {
        const char* what;
        std::function<void()> raise;
        bool messageBox;  // else the case looks at its own dialog
    } cases[] = {
        {"naming rule",
         [&] { platform::SendWindowMessage(p.bar, platform::WM_COMMAND, platform::WPARAM_T(IDM_NAME_FMT_OTHER)); },
         true},
        {"video popup",
         [&] {
             ASSERT_TRUE(p.bar->ShowTipAbove(BOTTOM_VIDEO));
             ASSERT_TRUE(p.tip->isVisible());
             ASSERT_GT(p.tip->mapToGlobal(QPoint(0, 0)).y(), middle.y());  // the popup sits low
             testsupport::SettingsBusyHolder holder(GetConfigDbPath().toStdString());
             ASSERT_TRUE(holder.Held());
             platform::SendNotify(p.tip, p.tip->ToolBar(), CVideoParaTip::kSizeFirst + 1);
         },
         true},
        {"export saved",
         [&] {
             CDlgExportEnd end(g_panelsSkin, QStringLiteral("/tmp/lesson.mp4"), p.frame);
             end.show();
             QCoreApplication::processEvents();
             EXPECT_EQ(end.windowTitle(), title);
             end.reject();
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The naming rule's dialog gets a rule with a character no file name may hold, then is
        // cancelled once the refusal has been answered.
        ModalWatch watch([](QWidget* dialog) {
            if (auto* rule = dynamic_cast<CDlgAttri*>(dialog)) {
                rule->m_edit.setText(QStringLiteral("语文:1"));
                platform::SendWindowMessage(rule, platform::WM_COMMAND, platform::WPARAM_T(1));
                rule->done(2);
            }
        });
        c.raise();
        if (!c.messageBox) continue;
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.boxes.empty() && !QApplication::activeModalWidget(); }, 10000));
        ASSERT_EQ(watch.boxes.size(), 1u);
        EXPECT_EQ(watch.boxes[0].title, title);
        EXPECT_LE((watch.boxes[0].place.center() - middle).manhattanLength(), 2)
            << watch.boxes[0].place.x() << "," << watch.boxes[0].place.y();
    }
}
