// The drawing window over the desktop, on the test run's X server: the catcher takes the mouse
// only while a tool is chosen, and drawing works through it.
#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QElapsedTimer>
#include <QPointingDevice>
#include <QTabletEvent>
#include <QTest>

#include <xcb/xtest.h>

#include <gtest/gtest.h>

#include <cstdio>

#include <memory>
#include <string>

#include "../../support/XSettle.h"
#include "DrawObj.h"
#include "DrawStyle.h"
#include "DrawWnd.h"
#include "EditExEx.h"
#include "HookMouseTransParentWnd.h"
#include "PenTabletReader.h"

namespace {

// Stands for whatever lies under the desktop overlay.
class Below : public QWidget {
public:
    Below()
    {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        setGeometry(100, 100, 400, 300);
        show();
    }
    void mousePressEvent(QMouseEvent*) override { ++presses; }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 160, 0)); }
    int presses = 0;
};

struct Host : CDrawWndHost {
    void OnOverlayPress() override { ++presses; }
    int presses = 0;
};

void Settle(testsupport::XScreen& x)
{
    for (int i = 0; i < 3; ++i) testsupport::XSettle::Round(x);
}

void Click(testsupport::XScreen& x, QPoint at)
{
    x.MovePointer(at.x(), at.y());
    x.Button(1, true);
    x.Button(1, false);
    Settle(x);
}

// A level stroke by the mouse from (150, 200) to (350, 200), a move at a time.
void DrawLevelStroke(testsupport::XScreen& x)
{
    x.MovePointer(150, 200);
    x.Button(1, true);
    for (int i = 1; i <= 10; ++i) {
        x.MovePointer(150 + i * 20, 200);
        Settle(x);
    }
    x.Button(1, false);
    Settle(x);
}

TEST(DesktopOverlay, CatcherTakesTheMouseOnlyWhileAToolIsChosen)
{
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    Below below;
    DrawStyle style;
    style.penColor = 0x0000FF;
    DrawToolSettings settings;
    settings.style = &style;
    settings.toolKind = DRAW_SELECT;
    Host host;
    CDrawWnd overlay;
    ASSERT_TRUE(overlay.CreateOverlay(nullptr, false, false, true, QRect(100, 100, 400, 300)));
    overlay.SetHost(&host);
    overlay.SetToolSettings(&settings, true);
    overlay.show();
    Settle(x);
    ASSERT_NE(overlay.Catcher(), nullptr);
    EXPECT_TRUE(overlay.Catcher()->Shown());

    // An empty spot of the layer still reaches the drawing window, not the window beneath.
    Click(x, {300, 250});
    EXPECT_EQ(host.presses, 1);
    EXPECT_EQ(below.presses, 0);

    // A stroke drawn through the catcher.
    settings.toolKind = DRAW_FREEHAND;
    overlay.SetToolSettings(&settings, true);
    DrawLevelStroke(x);
    ASSERT_EQ(overlay.Objects().size(), 1u);
    EXPECT_GE(overlay.Objects().front()->PixelPoints().size(), 5u);
    // What the screen shows there is the stroke, over the window beneath.
    const std::uint32_t onStroke = x.Pixel(250, 200);
    EXPECT_GT((onStroke >> 16) & 0xFF, 150u);
    EXPECT_LT((onStroke >> 8) & 0xFF, 100u);
    EXPECT_EQ(x.Pixel(250, 360) & 0xFFFFFF, 0x00A000u);

    // With no tool the catcher goes and the window beneath gets the mouse.
    settings.toolKind = DRAW_NONE;
    overlay.SetToolSettings(&settings, true);
    Settle(x);
    EXPECT_FALSE(overlay.Catcher()->Shown());
    Click(x, {300, 250});
    EXPECT_EQ(below.presses, 1);
    EXPECT_EQ(host.presses, 2);  // the stroke's press, not this one
}

// Presses and releases the key that carries `keysym` on the server's keyboard, with Shift when
// the keysym sits in the shifted column, and with the key of `held` (a modifier's keysym) down.
void Key(testsupport::XScreen& x, std::uint32_t keysym, std::uint32_t held = 0)
{
    const xcb_setup_t* setup = xcb_get_setup(x.conn());
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(x.conn(), xcb_get_keyboard_mapping(x.conn(), std::uint8_t(first), std::uint8_t(count)),
                                       nullptr),
        &std::free);
    ASSERT_TRUE(map);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    auto find = [&](std::uint32_t sym, int* column) -> std::uint8_t {
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < std::min(per, 2); ++c)
                if (syms[k * per + c] == sym) return *column = c, std::uint8_t(first + k);
        return 0;
    };
    int column = 0, unused = 0;
    const std::uint8_t code = find(keysym, &column);
    ASSERT_NE(code, 0) << std::hex << keysym;
    const std::uint8_t shift = column == 1 ? find(0xFFE1, &unused) : 0;
    const std::uint8_t modifier = held ? find(held, &unused) : 0;
    ASSERT_EQ(held != 0, modifier != 0) << std::hex << held;
    auto fake = [&](std::uint8_t type, std::uint8_t key) {
        xcb_test_fake_input(x.conn(), type, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    };
    if (modifier) fake(XCB_KEY_PRESS, modifier);
    if (shift) fake(XCB_KEY_PRESS, shift);
    fake(XCB_KEY_PRESS, code);
    fake(XCB_KEY_RELEASE, code);
    if (shift) fake(XCB_KEY_RELEASE, shift);
    if (modifier) fake(XCB_KEY_RELEASE, modifier);
    x.Sync();
    Settle(x);
}

// Types text (plain ASCII) key by key on the server's keyboard.
void TypeText(testsupport::XScreen& x, const std::string& text)
{
    for (const char c : text) Key(x, std::uint32_t(static_cast<unsigned char>(c)));
}

// The box of the screen's pixels in `r` that show the red pen.
QRect RedBox(testsupport::XScreen& x, const QRect& r)
{
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const std::vector<std::uint32_t> row = x.Row(r.left(), y, r.width());
        for (int i = 0; i < int(row.size()); ++i)
            if (((row[i] >> 16) & 0xFF) > 180 && ((row[i] >> 8) & 0xFF) < 80) box |= QRect(r.left() + i, y, 1, 1);
    }
    return box;
}

struct DesktopFixture {
    DesktopFixture()
    {
        style.penColor = 0x0000FF;  // red
        settings.style = &style;
        settings.toolKind = DRAW_SELECT;
        overlay.CreateOverlay(nullptr, false, false, true, QRect(100, 100, 400, 300));
        overlay.SetToolSettings(&settings, true);
        overlay.show();
    }
    void Tool(int kind)
    {
        settings.toolKind = kind;
        overlay.SetToolSettings(&settings, true);
    }
    // The text tool and a click at (200, 180): the editor opens there.
    void OpenEditor(testsupport::XScreen& x)
    {
        Tool(DRAW_TEXT);
        Click(x, {200, 180});
        Settle(x);
    }
    Below below;
    DrawStyle style;
    DrawToolSettings settings;
    CDrawWnd overlay;
};

TEST(DesktopOverlay, DeleteRemovesTheSelectedStroke)
{
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    DesktopFixture f;
    Settle(x);
    f.Tool(DRAW_FREEHAND);
    DrawLevelStroke(x);
    ASSERT_EQ(f.overlay.Objects().size(), 1u);
    f.Tool(DRAW_SELECT);
    f.overlay.ClearSelection();
    Click(x, {250, 200});
    ASSERT_EQ(f.overlay.Selection().size(), 1u);
    Key(x, 0xFFFF);  // Delete
    EXPECT_TRUE(f.overlay.Objects().empty());
    Settle(x);
    // The screen shows the window beneath where the stroke was.
    EXPECT_EQ(x.Pixel(250, 200) & 0xFFFFFF, 0x00A000u);
}

TEST(DesktopOverlay, TypedTextReachesTheEditorAndCommits)
{
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    DesktopFixture f;
    Settle(x);
    f.OpenEditor(x);
    CEditExEx* editor = CEditExEx::Current();
    ASSERT_NE(editor, nullptr);
    TypeText(x, "x+1 = 2");
    ASSERT_NE(editor->Edit(), nullptr);
    EXPECT_EQ(editor->Edit()->toPlainText(), QStringLiteral("x+1 = 2"));

    // The screen's red glyphs in the editor, then, after a tool change commits them, in the
    // drawing window: the same place.
    const QRect around = editor->geometry().adjusted(-20, -20, 20, 20);
    const QRect typed = RedBox(x, around);
    ASSERT_GT(typed.width(), 20);
    f.Tool(DRAW_SELECT);
    Settle(x);
    ASSERT_EQ(f.overlay.Objects().size(), 1u);
    const CDrawObj* text = f.overlay.Objects().front().get();
    EXPECT_EQ(text->Kind(), DRAW_TEXT);
    EXPECT_EQ(text->Text(), QStringLiteral("x+1 = 2"));
    const QRect committed = RedBox(x, around);
    EXPECT_NEAR(committed.left(), typed.left(), 1);
    EXPECT_NEAR(committed.top(), typed.top(), 1);
    EXPECT_NEAR(committed.width(), typed.width(), 2);
    EXPECT_NEAR(committed.height(), typed.height(), 2);
}

// Nothing was copied on this display since it started: Ctrl+V, Shift+Insert and the middle
// button (the selection) paste nothing, and the text stays.
TEST(DesktopOverlay, APasteWithNothingCopiedKeepsTheEditorsText)
{
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    DesktopFixture f;
    Settle(x);
    f.OpenEditor(x);
    CEditExEx* editor = CEditExEx::Current();
    ASSERT_NE(editor, nullptr);
    TypeText(x, "x+1");
    Key(x, 'v', 0xFFE3);      // Ctrl+V
    Key(x, 0xFF63, 0xFFE1);   // Shift+Insert
    const QPoint inside = editor->Edit()->mapToGlobal(editor->Edit()->rect().center());
    x.MovePointer(inside.x(), inside.y());
    x.Button(2, true);
    x.Button(2, false);
    Settle(x);
    ASSERT_EQ(CEditExEx::Current(), editor);
    EXPECT_EQ(editor->Edit()->toPlainText(), QStringLiteral("x+1"));
    f.Tool(DRAW_SELECT);
    Settle(x);
    ASSERT_EQ(f.overlay.Objects().size(), 1u);
    EXPECT_EQ(f.overlay.Objects().front()->Text(), QStringLiteral("x+1"));
}

// Leaving desktop mode with text still in the editor: the editor goes with the drawing window
// (it is a window of its own there) and the text is kept.
TEST(DesktopOverlay, HidingTheDrawingWindowCommitsAndClosesItsEditor)
{
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    DesktopFixture f;
    Settle(x);
    f.OpenEditor(x);
    QPointer<CEditExEx> editor = CEditExEx::Current();
    ASSERT_FALSE(editor.isNull());
    TypeText(x, "x+1");
    ASSERT_TRUE(editor->isVisible());

    f.overlay.hide();
    Settle(x);
    EXPECT_EQ(CEditExEx::Current(), nullptr);
    EXPECT_TRUE(editor.isNull() || !editor->isVisible());
    ASSERT_EQ(f.overlay.Objects().size(), 1u);
    EXPECT_EQ(f.overlay.Objects().front()->Text(), QStringLiteral("x+1"));
}

TEST(DesktopOverlay, TheScreenFollowsInkAndEraserWhileTheyAreDrawn)
{
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    DesktopFixture f;
    Settle(x);
    auto drag = [&x](QPoint from, QPoint step, int steps) {
        x.MovePointer(from.x(), from.y());
        x.Button(1, true);
        for (int i = 1; i <= steps; ++i) {
            x.MovePointer(from.x() + step.x() * i, from.y() + step.y() * i);
            Settle(x);
        }
    };
    auto red = [](std::uint32_t c) { return ((c >> 16) & 0xFF) > 150 && ((c >> 8) & 0xFF) < 100; };
    f.Tool(DRAW_FREEHAND);
    drag({150, 200}, {20, 0}, 10);
    // Before the release the ink already shows, and nothing around it does.
    EXPECT_TRUE(red(x.Pixel(250, 200)));
    EXPECT_TRUE(red(x.Pixel(330, 200)));
    EXPECT_EQ(x.Pixel(250, 230) & 0xFFFFFF, 0x00A000u);
    x.Button(1, false);
    Settle(x);

    f.Tool(DRAW_ERASER);
    drag({250, 150}, {0, 10}, 10);
    // The erased part of the stroke shows the window beneath at once; the rest stays.
    EXPECT_EQ(x.Pixel(250, 200) & 0xFFFFFF, 0x00A000u);
    EXPECT_TRUE(red(x.Pixel(200, 200)));
    x.Button(1, false);
    Settle(x);
    EXPECT_EQ(x.Pixel(250, 200) & 0xFFFFFF, 0x00A000u);
    EXPECT_TRUE(red(x.Pixel(200, 200)));
    EXPECT_TRUE(red(x.Pixel(300, 200)));
}

TEST(DesktopOverlay, ThePensPressureReachesTheDrawingWindowThroughTheCatcher)
{
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    DesktopFixture f;
    f.Tool(DRAW_PRESSURE_PEN);
    Settle(x);
    ASSERT_NE(f.overlay.Catcher(), nullptr);
    QPointingDevice pen(QStringLiteral("test pen"), 4242, QInputDevice::DeviceType::Stylus, QPointingDevice::PointerType::Pen,
                        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    QTabletEvent press(QEvent::TabletPress, &pen, QPointF(50, 60), QPointF(150, 160), 0.5, 0, 0, 0, 0, 0, {},
                       Qt::LeftButton, Qt::LeftButton);
    QApplication::sendEvent(f.overlay.Catcher(), &press);
    // The reader takes the packet when the tablet is there; without one it waits in the device.
    PenTabletReader* reader = f.overlay.PenTablet();
    QElapsedTimer clock;
    clock.start();
    while (reader->Running() && reader->Pressure() != 1024 && clock.elapsed() < 10000) QTest::qWait(5);
    if (reader->Running()) {
        EXPECT_EQ(reader->Pressure(), 1024);
    } else {
        PenPacket packet;
        ASSERT_EQ(reader->Device()->getPackets(&packet, std::chrono::milliseconds(1000)), 0);
        EXPECT_EQ(packet.pressure, 1024);
        EXPECT_EQ(QPoint(packet.x, packet.y), QPoint(150, 160));
    }
}

TEST(DesktopOverlay, AMouseStrokeThroughTheInputOnlyCatcherDrawsAtTheDefaultPressureWidth)
{
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    DesktopFixture f;
    f.Tool(DRAW_PRESSURE_PEN);
    Settle(x);
    ASSERT_NE(f.overlay.Catcher(), nullptr);
    ASSERT_NE(f.overlay.Catcher()->InputWindow(), nullptr);  // no compositor on the test's server
    ASSERT_TRUE(f.overlay.Catcher()->InputWindow()->UsesXInput2());
    DrawLevelStroke(x);
    ASSERT_EQ(f.overlay.Objects().size(), 1u);
    const CDrawObj* stroke = f.overlay.Objects().front().get();
    EXPECT_EQ(stroke->Kind(), DRAW_PRESSURE_PEN);
    EXPECT_GE(stroke->PixelPressurePoints().size(), 5u);
    for (const PressurePoint& p : stroke->PixelPressurePoints()) EXPECT_EQ(p.pressure, 0.f);
    // The mouse fed the pen's device nothing.
    PenTabletReader* reader = f.overlay.PenTablet();
    if (!reader->Running()) {
        PenPacket packet;
        EXPECT_EQ(reader->Device()->getPackets(&packet, std::chrono::milliseconds(0)), -1);
    }
    // On the screen the stroke is as wide as a stroke without pressure: the red of a column
    // across it adds up to 3 px (edges drawn half).
    for (const int column : {200, 250, 300}) {
        double width = 0;
        for (int y = 190; y <= 210; ++y) {
            const std::uint32_t c = x.Pixel(column, y);
            if (((c >> 8) & 0xFF) < 100) width += ((c >> 16) & 0xFF) / 255.0;
        }
        EXPECT_NEAR(width, 3.0, 0.25) << column;
    }
}

TEST(DesktopOverlay, TypedTextReachesTheEditorAfterAClickOnAnotherWindowOfTheProgram)
{
    testsupport::XScreen x;
    ASSERT_TRUE(x.ok());
    Below palette;  // one of the program's windows beside the drawing, as the palette is
    palette.setGeometry(600, 100, 100, 100);
    DesktopFixture f;
    Settle(x);
    Click(x, {650, 150});
    ASSERT_EQ(palette.presses, 1);
    // The server's clock (milliseconds) moves on before the press on the drawing.
    QTest::qWait(20);
    f.OpenEditor(x);
    CEditExEx* editor = CEditExEx::Current();
    ASSERT_NE(editor, nullptr);
    TypeText(x, "x+1");
    ASSERT_NE(editor->Edit(), nullptr);
    EXPECT_EQ(editor->Edit()->toPlainText(), QStringLiteral("x+1"));
}

}  // namespace

int main(int argc, char** argv)
{
    // The test moves the pointer and presses buttons: on a server of its own.
    // The ink tests draw across 500 px from x = 600: a screen wider than the usual one.
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing |= std::string(argv[i]) == "--gtest_list_tests";
    std::unique_ptr<testsupport::PrivateXvfb> server;
    if (!listing) {
        server = std::make_unique<testsupport::PrivateXvfb>(1280, 800, 24);
        if (!server->ok()) {
            std::fprintf(stderr, "cannot start a private X server (Xvfb)\n");
            return 1;
        }
    }
    qputenv("QT_QPA_PLATFORM", listing ? "offscreen" : "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
