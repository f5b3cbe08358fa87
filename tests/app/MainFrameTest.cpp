// The main frame and its workspace: pane layout, the keyboard table on a recording camera
// picture, the recording hot keys, page switching and the caption's hot button.
#include <QKeyEvent>
#include <QPainter>
#include <QtTest/QTest>

#include <QPointer>

#include <functional>
#include <vector>

#include "LeftWnd.h"
#include "MainFrame.h"
#include "VideoEditWnd.h"
#include "ProgramTestUtil.h"
#include "Settings.h"
#include "ZBParseBase.h"
#include "platform/qt/WindowNotify.h"

using apptest::TestApp;

namespace {

// A camera picture that records what the keys asked of it.
class FakePicture : public ICameraPictureControl {
public:
    // Pan offsets and degrees are running sums, while pans and rotations count calls, so a test
    // can tell one large step from several small ones.
    int dx = 0, dy = 0, pans = 0, degrees = 0, rotations = 0;
    float zoom = 1.0f;
    // These count only the calls that arrive while the matching keyboard flag below is on, which
    // shows whether the frame raised the flag around the call.
    int zoomsFromKeys = 0, rotationsFromKeys = 0;
    bool keyboardZoom = false, keyboardRotation = false;

    void Pan(int x, int y) override {
        dx += x;
        dy += y;
        ++pans;
    }
    float GetZoom() const override { return zoom; }
    void SetZoom(float z) override {
        zoom = z;
        if (keyboardZoom) ++zoomsFromKeys;
    }
    void Rotate(int d) override {
        degrees += d;
        ++rotations;
        if (keyboardRotation) ++rotationsFromKeys;
    }
    void SetKeyboardZoom(bool on) override { keyboardZoom = on; }
    void SetKeyboardRotation(bool on) override { keyboardRotation = on; }
};

class MainFrameTest : public apptest::ProgramTest {
protected:
    // The base fixture goes first, and the frame can be fetched only after InitInstance has
    // succeeded. The app receives the address of picture_, so that object must stay in place for
    // the whole test.
    void SetUp() override {
        ProgramTest::SetUp();
        app_ = std::make_unique<TestApp>();
        ASSERT_TRUE(app_->InitInstance());
        app_->SetCameraPicture(&picture_, nullptr);
        frame_ = app_->MainFrame();
    }
    // Takes down in the reverse order of SetUp: the app exits and is destroyed before the base
    // fixture cleans up. frame_ is not used after that.
    void TearDown() override {
        app_->ExitInstance(0);
        app_.reset();
        ProgramTest::TearDown();
    }
    // Calls the timer handler directly, so exactly n steps run without waiting, and they run even
    // when the timer itself is stopped.
    void Ticks(unsigned id, int n) {
        for (int i = 0; i < n; ++i) frame_->OnTimer(id);
    }

    // Declared before app_ so that it is destroyed after it; the app holds a pointer to this
    // object.
    FakePicture picture_;
    std::unique_ptr<TestApp> app_;
    CMainFrame* frame_ = nullptr;
};

}  // namespace

TEST(CenterPaneLayout, Table) {
    struct Case {
        QString qingxi;
        RECT client;
        RECT center;
    };
    // Client 1920 x 1040: the picture area is (168, 6) - (1752, 918), 1584 x 912.
    const RECT full{0, 0, 1920, 1040};
    const RECT area{168, 6, 1752, 918};
    // The center is the nominal picture plus 2 pixels each way, centered in the area, whose middle
    // is (168 + 1752) / 2 = 960 and (6 + 918) / 2 = 462. For "0", 720 x 480 becomes 722 x 482, so
    // the left edge is 960 - 361 = 599 and the top edge 462 - 241 = 221. In the last row the area
    // is only 664 x 572, less than 1282 x 722, so the center takes all of it.
    const Case cases[] = {
        {"", full, area},                                    // 1922 x 1282 does not fit: the whole area
        {"2", full, area},
        {"1", full, RECT::FromXYWH(960 - 641, 462 - 361, 1282, 722)},
        {"0", full, RECT::FromXYWH(960 - 361, 462 - 241, 722, 482)},
        {"7", full, RECT::FromXYWH(960 - 361, 462 - 241, 722, 482)},
        {"1", RECT{0, 0, 1000, 700}, RECT{168, 6, 832, 578}},  // smaller than nominal: fills the area
    };
    for (const Case& c : cases) {
        const CenterPaneLayout l = CalcCenterPaneLayout(c.client, NominalPictureSize(c.qingxi));
        EXPECT_EQ(l.center, c.center) << c.qingxi.toStdString() << " " << c.client.right;
    }
    const CenterPaneLayout l = CalcCenterPaneLayout(full, NominalPictureSize(""));
    // The side panes are 162 wide and the bottom strip is 66 high (1040 - 974). Gaps of 6 pixels
    // separate the panes: 162 to 168 at the left, 918 to 924 above the tips row, and 968 to 974
    // above the bottom strip.
    EXPECT_EQ(l.left, (RECT{0, 6, 162, 968}));
    EXPECT_EQ(l.right, (RECT{1758, 6, 1920, 968}));
    EXPECT_EQ(l.bottom, (RECT{0, 974, 1920, 1040}));
    EXPECT_EQ(l.paraTips, (RECT{168, 924, 1752, 968}));
    EXPECT_EQ(l.pictureArea, area);
    // Nothing below the 6-pixel top band: nothing to lay out.
    EXPECT_TRUE(CalcCenterPaneLayout(RECT{0, 0, 800, 6}, NominalPictureSize("")).left.IsEmpty());
}

TEST_F(MainFrameTest, PaneHoldsItsChildrenWhereTheLayoutSays) {
    // Written before the resize below, so that the layout it causes works with the 720 x 480
    // picture.
    ASSERT_TRUE(GetSettings().Write(setting::PictureSize, QStringLiteral("0")));
    CCenterPane* pane = frame_->CenterPane();
    ASSERT_TRUE(pane);
    EXPECT_EQ(platform::ControlId(pane), unsigned(IDC_CENTER_PANE));
    // Bare widgets take the four places, so the geometry read back is what the pane gave them. The
    // pane is their parent and deletes them.
    pane->m_wndLeft = new QWidget(pane);
    pane->m_wndRight = new QWidget(pane);
    pane->m_wndBottom = new QWidget(pane);
    pane->m_wndCenter = new QWidget(pane);
    // A maximized or full-screen state is dropped first, as the explicit size is meant for a
    // normal window.
    frame_->setWindowState(Qt::WindowNoState);
    frame_->resize(1200, 900);
    QCoreApplication::processEvents();
    // The expected layout is computed from the pane's own size, so the pane must first be known to
    // fill the central widget.
    ASSERT_EQ(pane->size(), frame_->centralWidget()->size());
    const RECT client{0, 0, pane->width(), pane->height()};
    const CenterPaneLayout want = CalcCenterPaneLayout(client, QSize(720, 480));
    EXPECT_EQ(pane->m_wndLeft->geometry(), want.left.ToQRect());
    EXPECT_EQ(pane->m_wndRight->geometry(), want.right.ToQRect());
    EXPECT_EQ(pane->m_wndBottom->geometry(), want.bottom.ToQRect());
    EXPECT_EQ(pane->m_wndCenter->geometry(), want.center.ToQRect());
    // 720 + 2: the picture keeps its nominal width here, which shows that the setting was used and
    // the area was not simply filled.
    EXPECT_EQ(pane->m_wndCenter->width(), 722);
    // The pane sits below the caption and paints the skin's background.
    EXPECT_GE(frame_->centralWidget()->geometry().top(), 41);
    // Pixel (2, 2) lies in the 6-pixel band above the children, so it shows the pane's own
    // painting.
    const QImage shot = pane->grab().toImage();
    EXPECT_EQ(shot.pixelColor(2, 2), QColor(40, 40, 40));
}

// Each row presses one key, runs one tick of the timer it should have started, and compares what
// reached the picture. Timer 3 serves pan and zoom, timer 4 rotation. The picture moves against
// the arrow: Left gives dx = +10.
TEST_F(MainFrameTest, KeyboardTable) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        unsigned timer;
        int dx, dy, degrees;
        float zoom;
    };
    const Case cases[] = {
        {Qt::Key_Left, Qt::NoModifier, 3, 10, 0, 0, 1.0f},     {Qt::Key_Right, Qt::NoModifier, 3, -10, 0, 0, 1.0f},
        {Qt::Key_Up, Qt::NoModifier, 3, 0, 10, 0, 1.0f},       {Qt::Key_Down, Qt::NoModifier, 3, 0, -10, 0, 1.0f},
        {Qt::Key_L, Qt::NoModifier, 4, 0, 0, 1, 1.0f},         {Qt::Key_R, Qt::NoModifier, 4, 0, 0, -1, 1.0f},
        {Qt::Key_Plus, Qt::KeypadModifier, 3, 0, 0, 0, 1.01f}, {Qt::Key_Equal, Qt::NoModifier, 3, 0, 0, 0, 1.01f},
        {Qt::Key_Plus, Qt::ShiftModifier, 3, 0, 0, 0, 1.01f},  {Qt::Key_Minus, Qt::KeypadModifier, 3, 0, 0, 0, 0.99f},
        {Qt::Key_Minus, Qt::NoModifier, 3, 0, 0, 0, 0.99f},
    };
    for (const Case& c : cases) {
        // Assigned in place, so the pointer held by the app stays good while sums, counters and
        // zoom return to their starting values.
        picture_ = FakePicture{};
        QTest::keyPress(frame_, Qt::Key(c.key), c.mods);
        EXPECT_TRUE(frame_->IsTimerRunning(c.timer)) << c.key;
        frame_->OnTimer(c.timer);
        EXPECT_EQ(picture_.dx, c.dx) << c.key;
        EXPECT_EQ(picture_.dy, c.dy) << c.key;
        EXPECT_EQ(picture_.degrees, c.degrees) << c.key;
        EXPECT_FLOAT_EQ(picture_.zoom, c.zoom) << c.key;
        // A zoom key must reach SetZoom exactly once with the keyboard flag on; for the other keys
        // the count stays 0. The next check sees that the flag is off again after the tick.
        EXPECT_EQ(picture_.zoomsFromKeys, c.zoom != 1.0f ? 1 : 0) << c.key;
        EXPECT_FALSE(picture_.keyboardZoom);
        EXPECT_EQ(picture_.rotationsFromKeys, c.degrees != 0 ? 1 : 0) << c.key;
        QTest::keyRelease(frame_, Qt::Key(c.key), c.mods);
        // Both timers are checked, whichever one the row used, because a release stops them
        // together.
        EXPECT_FALSE(frame_->IsTimerRunning(3));
        EXPECT_FALSE(frame_->IsTimerRunning(4));
        // The counters remember the pan: bring them back for the next row.
        while (frame_->PanStepsX() != 0 || frame_->PanStepsY() != 0) {
            // A positive X count comes from Left and a positive Y count from Up, so the opposite
            // key undoes it. After the Left row X is 1, and one Right tick makes it 0. The key-up
            // in each round clears the held key, or the next press would act together with it. The
            // pans made here do not disturb the next row, which starts with a fresh picture.
            const int x = frame_->PanStepsX(), y = frame_->PanStepsY();
            frame_->OnKeyDown(x > 0 ? VK_RIGHT : x < 0 ? VK_LEFT : y > 0 ? VK_DOWN : VK_UP);
            frame_->OnTimer(3);
            frame_->OnKeyUp();
        }
    }
}

TEST_F(MainFrameTest, PanStopsAtItsLimitsAndAnyKeyUpStopsEverything) {
    QTest::keyPress(frame_, Qt::Key_Left);
    // The horizontal limit is 200 steps: the last 50 of the 250 ticks neither call Pan nor change
    // the counter.
    Ticks(3, 250);
    EXPECT_EQ(picture_.pans, 200);
    EXPECT_EQ(frame_->PanStepsX(), 200);
    // X repeats a held key as release and press: the key stays down.
    QKeyEvent repeatUp(QEvent::KeyRelease, Qt::Key_Left, Qt::NoModifier, QString(), true);
    QCoreApplication::sendEvent(frame_, &repeatUp);
    EXPECT_TRUE(frame_->IsTimerRunning(3));
    // Releasing an unrelated key stops the pan; the counter survives.
    QTest::keyPress(frame_, Qt::Key_Up);
    QTest::keyRelease(frame_, Qt::Key_A);
    EXPECT_FALSE(frame_->IsTimerRunning(3));
    // The handler is called although the timer is stopped. With no key held any more, not even Up,
    // the ticks must not move the picture.
    Ticks(3, 5);
    EXPECT_EQ(picture_.dy, 0);
    EXPECT_EQ(frame_->PanStepsX(), 200);
    // A new press does not reset the count: the pan is still at 200, so three more ticks add
    // nothing.
    QTest::keyPress(frame_, Qt::Key_Left);
    Ticks(3, 3);
    EXPECT_EQ(picture_.pans, 200);
    QTest::keyPress(frame_, Qt::Key_Right);
    Ticks(3, 1);  // left and right both held: left is at its limit, right moves back
    EXPECT_EQ(frame_->PanStepsX(), 199);
    // This release clears Left as well, so only Down acts in the ticks that follow.
    QTest::keyRelease(frame_, Qt::Key_Right);
    QTest::keyPress(frame_, Qt::Key_Down);
    // The vertical limit is smaller, 120 steps, and Down counts negative: 130 ticks end at -120.
    Ticks(3, 130);
    EXPECT_EQ(frame_->PanStepsY(), -120);
    QTest::keyRelease(frame_, Qt::Key_Down);

    // While the picture-edit dialog runs, keys are not the frame's.
    app_->SetModalDialogOpen(true);
    QTest::keyPress(frame_, Qt::Key_L);
    EXPECT_FALSE(frame_->IsTimerRunning(4));
}

TEST_F(MainFrameTest, RecordingHotKeys) {
    std::vector<std::string> calls;
    app_->RecordingCommands().start = [&] { calls.push_back("start"); };
    app_->RecordingCommands().stop = [&](bool keep) { calls.push_back(keep ? "stop keep" : "stop"); };
    app_->RecordingCommands().togglePause = [&] { calls.push_back("pause"); };
    // The exit-desktop key and id 8 are posted too and must add no entry: the first has no effect
    // outside desktop mode, and the second is no recording key. The stop key must pass keep as
    // true.
    for (int id : {int(HOTKEY_START_RECORD), int(HOTKEY_PAUSE_RECORD), int(HOTKEY_STOP_RECORD), int(HOTKEY_EXIT_DESKTOP), 8})
        platform::PostWindowMessage(frame_, WM_HOTKEY, platform::WPARAM_T(id));
    // The messages are only queued until here; this call delivers them in the order they were
    // posted.
    QCoreApplication::processEvents();
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "pause", "stop keep"}));
}

TEST_F(MainFrameTest, VideoEditPageSwitch) {
    // Sets a known mode to return to: showing the page saves this 2 and switches to 5, and hiding
    // it brings the 2 back.
    app_->SetViewMode(2, false);
    frame_->ShowVideoEditPage(true);
    ASSERT_TRUE(frame_->VideoEditPage());
    EXPECT_EQ(platform::ControlId(frame_->VideoEditPage()), unsigned(IDC_VIDEO_EDIT_WND));
    EXPECT_TRUE(frame_->VideoEditPage()->isVisible());
    EXPECT_FALSE(frame_->CenterPane()->isVisible());
    EXPECT_EQ(frame_->VideoEditPage()->geometry(), frame_->CenterPane()->geometry());
    EXPECT_EQ(app_->ViewMode(), 5);
    EXPECT_EQ(app_->SavedViewMode(), 2);
    // Remembered before hiding, so that the check below can tell the same page from a newly made
    // one.
    QWidget* page = frame_->VideoEditPage();
    frame_->ShowVideoEditPage(false);
    EXPECT_EQ(frame_->VideoEditPage(), page);  // kept for the next time
    EXPECT_FALSE(page->isVisible());
    EXPECT_TRUE(frame_->CenterPane()->isVisible());
    EXPECT_EQ(app_->ViewMode(), 2);
}

// The library button shows the library, also when the advanced editor was the page's last
// screen (library, advanced editor, main page, library).
TEST_F(MainFrameTest, TheLibraryButtonShowsTheLibraryAfterTheEditor) {
    // A guarded pointer: it becomes null if the widget is deleted. The factory fills it through
    // its reference capture.
    QPointer<QWidget> advanced;
    CVideoEditWnd::SetAdvancedEditFactory([&advanced](CVideoEditWnd*, ZBSkinLoader*) {
        advanced = new QWidget;
        return AdvancedEditPage{advanced, [](const std::vector<QString>&) {}};
    });
    auto* left = dynamic_cast<CLeftWnd*>(frame_->CenterPane()->m_wndLeft);
    ASSERT_NE(left, nullptr);
    // Notification 8 from the title bar stands for a click on the library button, so the test
    // needs no mouse position.
    const auto pressLibrary = [left] { platform::SendNotify(left, left->TitleBar(), 8); };
    pressLibrary();
    auto* page = dynamic_cast<CVideoEditWnd*>(frame_->VideoEditPage());
    // The factory is static and refers to a local of this test, so it is removed before the next
    // asserts can end the test early.
    CVideoEditWnd::SetAdvancedEditFactory(nullptr);
    ASSERT_NE(page, nullptr);
    ASSERT_NE(advanced, nullptr);
    EXPECT_TRUE(page->Library()->isVisible());
    // The two lambdas have different types; wrapping both in std::function gives the list a single
    // element type. The second round leaves from the upload screen instead of the editor.
    for (const auto& leave : {std::function<void()>([page] { page->ShowAdvancedEdit(); }),
                              std::function<void()>([page] { page->ShowUpload(); })}) {
        leave();
        // Goes back to the main page while the editor or upload screen is still the page's last
        // one, so the next press has to change the screen as well as show the page.
        frame_->ShowVideoEditPage(false);
        ASSERT_TRUE(frame_->CenterPane()->isVisible());
        pressLibrary();
        EXPECT_TRUE(page->isVisible());
        EXPECT_TRUE(page->Library()->isVisible());
        EXPECT_FALSE(advanced->isVisible());
        EXPECT_FALSE(page->Upload()->isVisible());
    }
}

TEST_F(MainFrameTest, CaptionDrawsTheHotButtonOnItsPlate) {
    frame_->setWindowState(Qt::WindowNoState);
    frame_->resize(1000, 700);
    QCoreApplication::processEvents();
    _ZB_ANCHOR* close = frame_->Anchor(ZB_ANCHOR_CLOSE);
    ASSERT_TRUE(close);
    RECT owner{0, 0, frame_->width(), frame_->height()};
    // Works on a copy, because OffsetAnchorRect changes the rectangle in place to frame
    // coordinates and the anchor's own one must stay as it is.
    RECT r = close->rect;
    OffsetAnchorRect(&owner, &r);
    // Each call renders the frame anew, so a changed hot anchor shows without a repaint request.
    // The button's top left pixel is sampled to read the plate.
    const auto cornerOf = [&] {
        const QImage shot = frame_->grab().toImage();
        return shot.pixelColor(r.left, r.top);
    };
    // Taken before the button is made hot, to prove that the plate color is not there all the
    // time.
    const QColor cold = cornerOf();
    frame_->hotAnchor = ZB_ANCHOR_CLOSE;
    EXPECT_EQ(cornerOf(), QColor(0x50, 0x50, 0x50));
    EXPECT_NE(cold, QColor(0x50, 0x50, 0x50));
    // Rounded top corners from the skin's corner pictures; the bottom corners stay square.
    const QRegion shape = frame_->mask();
    EXPECT_FALSE(shape.contains(QPoint(0, 0)));
    // Coordinates start at 0, so width - 1 is the last pixel column.
    EXPECT_FALSE(shape.contains(QPoint(frame_->width() - 1, 0)));
    EXPECT_TRUE(shape.contains(QPoint(20, 20)));
    EXPECT_TRUE(shape.contains(QPoint(0, frame_->height() - 1)));
    EXPECT_EQ(frame_->minimumSize(), QSize(800, 600));
    // The title lies to the right of the icon.
    const QImage shot = frame_->grab().toImage();
    bool titlePixel = false;
    // One bright pixel in x 32 to 299 and y 10 to 30 is enough, so the check does not depend on
    // the font or the exact wording. The scan starts at 32 to stay clear of the icon.
    for (int x = 32; x < 300 && !titlePixel; ++x)
        for (int y = 10; y < 31; ++y)
            if (shot.pixelColor(x, y).lightness() > 150) titlePixel = true;
    EXPECT_TRUE(titlePixel);
}

namespace {

class FakePalette : public IDesktopPalette {
public:
    QWidget* Window() override { return &window; }
    bool HasWindow() const override { return created; }
    bool CreatePalette() override {
        ++creates;
        // A failed creation leaves HasWindow false, so a later switch can try again on the same
        // palette.
        created = canCreate;
        return created;
    }
    void ShowPalette(bool show) override { shows.push_back(show); }
    // Held by value, so its address stays the same for the palette's whole life and can be
    // compared with MainWnd.
    QWidget window;
    bool canCreate = true, created = false;
    int creates = 0;
    std::vector<bool> shows;
};

}  // namespace

TEST_F(MainFrameTest, DesktopModeSwitchAndItsHotKey) {
    // A plain view of the palette whose ownership passes to the app in the maker; the test uses it
    // to steer and inspect that object.
    FakePalette* palette = nullptr;
    bool canCreate = false;
    app_->SetDesktopPaletteMaker([&]() -> std::unique_ptr<IDesktopPalette> {
        auto p = std::make_unique<FakePalette>();
        p->canCreate = canCreate;
        palette = p.get();
        return p;
    });
    app_->SetViewMode(2, false);
    frame_->show();
    // A palette that cannot be made: the error box, and nothing changes.
    app_->ToggleDesktopMode();
    ASSERT_EQ(app_->boxes.size(), 1u);
    EXPECT_EQ(app_->boxes[0].first, QString::fromUtf8(kTextInitFailed));
    EXPECT_EQ(app_->MainWnd(), frame_);
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_FALSE(app_->InDesktopMode());

    // Ctrl+F10 means nothing outside desktop mode.
    platform::PostWindowMessage(frame_, WM_HOTKEY, platform::WPARAM_T(HOTKEY_EXIT_DESKTOP));
    QCoreApplication::processEvents();
    EXPECT_EQ(app_->MainWnd(), frame_);

    // Changed on the palette itself, not on the local canCreate, because the app keeps the object
    // after the failed attempt. That is why creates reaches 2: one failure and one success on the
    // same palette.
    palette->canCreate = true;
    app_->ToggleDesktopMode();
    EXPECT_EQ(palette->creates, 2);
    EXPECT_TRUE(app_->InDesktopMode());
    // The main window role moves to the palette's window while the frame is hidden, and returns to
    // the frame on leaving.
    EXPECT_EQ(app_->MainWnd(), &palette->window);
    EXPECT_FALSE(frame_->isVisible());
    EXPECT_EQ(palette->shows, std::vector<bool>{true});
    EXPECT_EQ(app_->ViewMode(), 4);

    // Ctrl+F10 leaves: the frame is back with the source shown before.
    platform::PostWindowMessage(frame_, WM_HOTKEY, platform::WPARAM_T(HOTKEY_EXIT_DESKTOP));
    QCoreApplication::processEvents();
    EXPECT_FALSE(app_->InDesktopMode());
    EXPECT_EQ(app_->MainWnd(), frame_);
    EXPECT_TRUE(frame_->isVisible());
    EXPECT_EQ(palette->shows, (std::vector<bool>{true, false}));
    EXPECT_EQ(app_->ViewMode(), 2);
    // The palette is kept for the next time.
    app_->ToggleDesktopMode();
    // Still 2: the window already exists, so entering again only shows it.
    EXPECT_EQ(palette->creates, 2);
    EXPECT_TRUE(app_->InDesktopMode());
}
