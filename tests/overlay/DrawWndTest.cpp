#include <QApplication>
#include <QPainter>
#include <QTest>

#include <gtest/gtest.h>

#include "../support/ClipboardStates.h"
#include "DrawObj.h"
#include "DrawStyle.h"
#include "DrawWnd.h"
#include "EditExEx.h"
#include "PasteGuard.h"
#include "PenTabletReader.h"
#include "TeachingAid.h"
#include "platform/qt/WindowMessage.h"

namespace {

// A lesson view of one colour with its overlay, as the views of the program hold one.
class View : public QWidget, public CDrawWndHost {
public:
    View()
    {
        resize(400, 300);
        overlay.CreateOverlay(this, false, false, false);
        overlay.SetHost(this);
        style.penColor = 0x0000FF;  // red
        style.width = 6;
        settings.owner = &paneOwner;
        settings.style = &style;
        overlay.SetToolSettings(&settings, true);
        show();
    }
    void Tool(int kind, int penMode = PEN_MODE_NORMAL)
    {
        settings.toolKind = kind;
        settings.penMode = penMode;
        overlay.SetToolSettings(&settings, true);
    }
    void Drag(QPoint from, QPoint to, int steps = 8)
    {
        QTest::mousePress(&overlay, Qt::LeftButton, {}, from);
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(&overlay, from + (to - from) * i / steps);
        QTest::mouseRelease(&overlay, Qt::LeftButton, {}, to);
    }
    QColor At(QPoint p)
    {
        QApplication::processEvents();
        return grab().toImage().pixelColor(p);
    }

    void OnOverlayPress() override { ++presses; }
    bool CloseShownPicture() override { return ++closes, showsPicture; }

    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(0, 200, 0)); }

    struct PaneOwner : platform::WindowMessageTarget<QObject> {
        platform::LRESULT_T OnWindowMessage(std::uint32_t m, platform::WPARAM_T, platform::LPARAM_T) override
        {
            if (m == WM_DRAW_PANE_ACTIVE) ++activations;
            return 0;
        }
        int activations = 0;
    } paneOwner;
    DrawStyle style;
    DrawToolSettings settings;
    CDrawWnd overlay{nullptr};
    int presses = 0, closes = 0;
    bool showsPicture = false;
};

bool Reddish(const QColor& c) { return c.red() > 180 && c.green() < 80; }

TEST(DrawWnd, MouseStrokeAppearsOverTheView)
{
    View v;
    v.Tool(DRAW_FREEHAND);
    EXPECT_FALSE(Reddish(v.At({200, 150})));
    v.Drag({100, 150}, {300, 150});
    ASSERT_EQ(v.overlay.Objects().size(), 1u);
    EXPECT_TRUE(Reddish(v.At({200, 150})));
    EXPECT_EQ(v.At({200, 100}), QColor(0, 200, 0));  // the view shows elsewhere
    // The press made the overlay its surface's active window and told the owner once.
    EXPECT_EQ(v.settings.activeDrawWnd, &v.overlay);
    v.Drag({100, 200}, {300, 200});
    QApplication::processEvents();
    EXPECT_EQ(v.paneOwner.activations, 1);
    // Every press reaches the view's freeze hook, whatever the tool.
    EXPECT_EQ(v.presses, 2);
    v.Tool(DRAW_NONE);
    EXPECT_TRUE(v.overlay.testAttribute(Qt::WA_TransparentForMouseEvents));
    v.overlay.OnLButtonDown(0, {10, 10});
    EXPECT_EQ(v.presses, 3);
    v.overlay.OnLButtonUp(0, {10, 10});
}

TEST(DrawWnd, EraserShowsTheViewThroughEarlierStrokes)
{
    View v;
    v.Tool(DRAW_LINE);
    v.Drag({50, 150}, {350, 150});
    v.Tool(DRAW_ERASER);
    v.Drag({200, 100}, {200, 200});
    EXPECT_EQ(v.At({200, 150}), QColor(0, 200, 0));
    EXPECT_TRUE(Reddish(v.At({100, 150})));
    // A line drawn after the eraser lies over it again.
    v.Tool(DRAW_LINE);
    v.Drag({150, 150}, {250, 150});
    EXPECT_TRUE(Reddish(v.At({200, 150})));
}

TEST(DrawWnd, AnEmptiedLayerLeavesNothingUnderALiveEraser)
{
    View v;
    v.Tool(DRAW_LINE);
    v.Drag({50, 150}, {350, 150});
    // An eraser dragged over the line, painted while it is still held.
    v.Tool(DRAW_ERASER);
    QTest::mousePress(&v.overlay, Qt::LeftButton, {}, {100, 100});
    QTest::mouseMove(&v.overlay, {100, 120});
    EXPECT_TRUE(Reddish(v.At({200, 150})));
    QTest::mouseRelease(&v.overlay, Qt::LeftButton, {}, {100, 120});
    // Emptied, the layer shows the view under the next eraser too, not the line painted before.
    v.overlay.ClearAll();
    QTest::mousePress(&v.overlay, Qt::LeftButton, {}, {300, 100});
    QTest::mouseMove(&v.overlay, {300, 120});
    EXPECT_EQ(v.At({200, 150}), QColor(0, 200, 0));
    QTest::mouseRelease(&v.overlay, Qt::LeftButton, {}, {300, 120});
    EXPECT_EQ(v.At({200, 150}), QColor(0, 200, 0));
}

TEST(DrawWnd, ShapesGrowFromThePressPointAndKeepTheirDirection)
{
    View v;
    v.Tool(DRAW_ARROW);
    v.Drag({100, 100}, {200, 180});
    CDrawObj* arrow = v.overlay.Objects().back().get();
    // The first corner follows the mouse: the head is at the release point.
    EXPECT_EQ(arrow->GetPixelRect(false), (RECT{200, 180, 100, 100}));
    EXPECT_TRUE(v.overlay.IsSelected(arrow));

    // A click without a drag leaves a 0 x 0 object that goes with the selection.
    v.Tool(DRAW_RECTANGLE);
    QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {50, 50});
    EXPECT_EQ(v.overlay.Objects().size(), 2u);
    v.Tool(DRAW_ELLIPSE);
    EXPECT_EQ(v.overlay.Objects().size(), 1u);
}

TEST(DrawWnd, WavyLineLiesAlongTheDrag)
{
    View v;
    v.Tool(DRAW_WAVY_LINE);
    v.Drag({100, 200}, {200, 100});
    CDrawObj* w = v.overlay.Objects().back().get();
    EXPECT_EQ(w->Angle(), -45);
    EXPECT_NEAR(w->GetPixelRect(true).Width(), 141, 1);
    EXPECT_EQ(w->GetCenter(), QPoint(150, 150));
    // Hit testing turns the same way as painting: the drag's midpoint region is on the line's box.
    EXPECT_EQ(w->HitTest(120, 180, false), 1);
}

TEST(DrawWnd, SelectMovesRotatesAndKeepsSelectionOnEmptyClicks)
{
    View v;
    v.Tool(DRAW_RECTANGLE);
    v.Drag({100, 100}, {200, 160});
    CDrawObj* r = v.overlay.Objects().back().get();
    v.Tool(DRAW_SELECT);
    EXPECT_TRUE(v.overlay.IsSelected(r));  // the select tool keeps the selection
    QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {350, 280});
    EXPECT_TRUE(v.overlay.IsSelected(r));

    // Move by the body.
    v.Drag({150, 130}, {170, 140});
    EXPECT_EQ(r->GetPixelRect(true), (RECT{120, 110, 220, 170}));
    // The knob dragged level with the centre on the left gives 270 degrees.
    const QPoint knob = r->GetHandle(9, true);
    v.Drag(knob, {40, 140});
    EXPECT_EQ(r->Angle(), 270);
    // Dragging a side handle of the turned rectangle grows it across that side only.
    const int w0 = r->GetPixelRect(true).Width(), h0 = r->GetPixelRect(true).Height();
    // Stored right-to-left and turned by 270 degrees, handle 4 lies below the centre.
    const QPoint side = r->GetHandle(4, true), opposite = r->GetHandle(8, true);
    v.Drag(side, side + QPoint(0, 20));
    EXPECT_EQ(r->Angle(), 270);
    EXPECT_NEAR(r->GetPixelRect(true).Width(), w0 + 20, 1);
    EXPECT_NEAR(r->GetPixelRect(true).Height(), h0, 1);
    EXPECT_NEAR(r->GetHandle(8, true).x(), opposite.x(), 1);  // the opposite side stays on screen
    EXPECT_NEAR(r->GetHandle(8, true).y(), opposite.y(), 1);
    EXPECT_GT(r->GetPixelRect(false).left, r->GetPixelRect(false).right);  // still stored right-to-left
}

TEST(DrawWnd, AnAidTakesThePressBeforeTheStrokeUnderIt)
{
    View v;
    // Where the ruler will lie: it comes back to the same place.
    v.overlay.ToggleTeachingAid(AID_RULER);
    const QRectF frame = v.overlay.Aid(AID_RULER)->Frame();
    v.overlay.ToggleTeachingAid(AID_RULER);
    const QPoint body = frame.center().toPoint() - QPoint(30, 0);
    v.Tool(DRAW_FREEHAND);
    v.Drag(body - QPoint(60, 0), body + QPoint(60, 0));
    v.Drag({20, 20}, {60, 20});  // a stroke elsewhere, so the first is no longer selected
    v.overlay.ToggleTeachingAid(AID_RULER);
    TeachingAid* ruler = v.overlay.Aid(AID_RULER);
    ASSERT_EQ(ruler->Frame(), frame);
    v.At({0, 0});  // painted once, so its knob and close button have their places
    ASSERT_EQ(v.overlay.Objects().size(), 2u);
    CDrawObj* under = v.overlay.Objects().front().get();
    const RECT before = under->GetPixelRect(false);
    v.Tool(DRAW_SELECT);
    v.overlay.ClearSelection();
    v.Drag(body, body + QPoint(40, 30));
    EXPECT_FALSE(v.overlay.IsSelected(under));
    EXPECT_TRUE(v.overlay.Selection().empty());
    EXPECT_EQ(under->GetPixelRect(false), before);
    EXPECT_EQ(ruler->Frame(), frame.translated(40, 30));
}

TEST(DrawWnd, OnlyTheActiveWindowOfASurfaceKeepsASelection)
{
    // Two panes of one board share their tool settings.
    View a, b;
    b.overlay.SetToolSettings(&a.settings, true);
    a.Tool(DRAW_RECTANGLE);
    b.overlay.SetToolSettings(&a.settings, true);
    a.Drag({50, 50}, {150, 120});
    b.Drag({50, 50}, {150, 120});
    a.Tool(DRAW_SELECT);
    b.overlay.SetToolSettings(&a.settings, true);
    QTest::mouseClick(&a.overlay, Qt::LeftButton, {}, {100, 85});
    EXPECT_EQ(a.settings.activeDrawWnd, &a.overlay);
    EXPECT_EQ(a.overlay.Selection().size(), 1u);
    EXPECT_TRUE(b.overlay.Selection().empty());
    EXPECT_EQ(b.overlay.Objects().size(), 1u);  // deselected, not deleted
}

TEST(DrawWnd, DeleteRemovesTheSelectionOrClosesTheShownPicture)
{
    View v;
    v.Tool(DRAW_LINE);
    v.Drag({10, 10}, {100, 100});
    v.overlay.setFocus();
    QTest::keyClick(&v.overlay, Qt::Key_Delete);
    EXPECT_TRUE(v.overlay.Objects().empty());
    EXPECT_EQ(v.closes, 0);
    QTest::keyClick(&v.overlay, Qt::Key_Delete);
    EXPECT_EQ(v.closes, 1);
}

TEST(DrawWnd, FadingStrokesGoAfterFiveSeconds)
{
    View v;
    v.Tool(DRAW_FREEHAND, PEN_MODE_FADING);
    v.Drag({10, 10}, {100, 100});
    v.Drag({10, 200}, {100, 200});
    CDrawObj* early = v.overlay.Objects().front().get();
    v.overlay.RemoveObject(early);  // deleted by the user before its timer fires
    v.Tool(DRAW_RECTANGLE, PEN_MODE_NORMAL);
    v.Drag({200, 50}, {300, 120});
    // A new object may take the freed object's address; the old timer must not find it.
    v.Tool(DRAW_LINE, PEN_MODE_FADING);
    v.Drag({200, 150}, {300, 220});
    // Shapes are not among the fading kinds, whatever the pen mode.
    v.Tool(DRAW_ELLIPSE, PEN_MODE_FADING);
    v.Drag({20, 150}, {120, 220});
    ASSERT_EQ(v.overlay.Objects().size(), 4u);
    QTest::qWait(kFadingMs + 300);
    ASSERT_EQ(v.overlay.Objects().size(), 2u);
    EXPECT_EQ(v.overlay.Objects()[0]->Kind(), DRAW_RECTANGLE);
    EXPECT_EQ(v.overlay.Objects()[1]->Kind(), DRAW_ELLIPSE);
}

TEST(DrawWnd, TextEditorCommitsOrDiscards)
{
    View v;
    v.Tool(DRAW_TEXT);
    QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {60, 40});
    CEditExEx* editor = CEditExEx::Current();
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(editor->pos(), QPoint(63, 40));
    QTest::keyClicks(editor->Edit(), "Board");
    // A press elsewhere with the text tool keeps the text as an object.
    QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {200, 200});
    ASSERT_EQ(v.overlay.Objects().size(), 1u);
    CDrawObj* text = v.overlay.Objects().front().get();
    EXPECT_EQ(text->Text(), "Board");
    EXPECT_GE(text->GetPixelRect(true).left, 63);  // inside the editor's box
    EXPECT_GE(text->GetPixelRect(true).top, 40);
    EXPECT_EQ(text->PenColor(), v.style.penColor);
    const QImage shown = (QApplication::processEvents(), v.grab().toImage());
    int red = 0;
    const RECT box = text->GetPixelRect(true);
    for (int y = box.top; y < box.bottom; ++y)
        for (int x = box.left; x < box.right; ++x) red += Reddish(shown.pixelColor(x, y));
    EXPECT_GT(red, 20);

    // Esc throws the second editor's text away.
    editor = CEditExEx::Current();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->Edit(), "gone");
    QTest::keyClick(editor->Edit(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_EQ(CEditExEx::Current(), nullptr);
    EXPECT_EQ(v.overlay.Objects().size(), 1u);

    // An empty editor leaves nothing behind when the tool changes.
    QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {100, 250});
    v.Tool(DRAW_LINE);
    EXPECT_EQ(v.overlay.Objects().size(), 1u);
    EXPECT_EQ(CEditExEx::Current(), nullptr);
}

TEST(DrawWnd, TextEditorTakesWhatTheClipboardHoldsAndNothingFromAnEmptyOne)
{
    using namespace testsupport;
    for (const int kind : {DRAW_TEXT, DRAW_VERTICAL_TEXT}) {
        for (const Clip clip : kAllClips) {
            SCOPED_TRACE(std::string(ClipName(clip)) + (kind == DRAW_TEXT ? ", across" : ", upright"));
            View v;
            v.Tool(kind);
            QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {60, 40});
            ASSERT_NE(CEditExEx::Current(), nullptr);
            CRichEdit* edit = CEditExEx::Current()->Edit();
            QTest::keyClicks(edit, "Board");
            ASSERT_TRUE(PutClip(clip));
            QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
            const QString held = (QStringLiteral("Board") + ClipText(clip)).left(kPasteTextLimit);
            EXPECT_EQ(edit->toPlainText(), held);
            // What the box holds becomes the lesson's text object.
            v.Tool(DRAW_LINE);
            ASSERT_EQ(v.overlay.Objects().size(), 1u);
            EXPECT_EQ(v.overlay.Objects().front()->Text(), held);
        }
    }
}

// The box of the painted pixels in `r` of `img` that `match` accepts.
template <class Match>
QRect PaintedBox(const QImage& img, const QRect& r, Match match)
{
    QRect box;
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            if (match(img.pixelColor(x, y))) box |= QRect(x, y, 1, 1);
    return box;
}

TEST(DrawWnd, TextBoxShowsTheViewBehindItOrTheBoardColour)
{
    View v;
    v.Tool(DRAW_TEXT);
    QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {40, 40});
    CEditExEx* editor = CEditExEx::Current();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->Edit(), "WWW");
    const QRect box = editor->geometry();
    ASSERT_GT(box.width(), 60);
    ASSERT_GT(box.height(), 60);
    QImage shown = (QApplication::processEvents(), v.grab().toImage());
    // White is the overlay's see-through colour: inside the box the view shows, under the text.
    const QRect inner = box.adjusted(3, 3, -3, -3) & v.rect().adjusted(0, 0, -4, -4);
    EXPECT_EQ(shown.pixelColor(inner.bottomRight() - QPoint(4, 4)), QColor(0, 200, 0));
    EXPECT_EQ(shown.pixelColor(inner.center().x(), inner.bottom() - 4), QColor(0, 200, 0));
    EXPECT_GT(PaintedBox(shown, inner, Reddish).width(), 20);  // the typed text shows
    // A board of its own colour gives the box that colour.
    v.overlay.SetBackColor(0x00FFFF);
    shown = (QApplication::processEvents(), v.grab().toImage());
    EXPECT_EQ(shown.pixelColor(inner.bottomRight() - QPoint(4, 4)), QColor(255, 255, 0));
    EXPECT_GT(PaintedBox(shown, inner, Reddish).width(), 20);
    QTest::keyClick(editor->Edit(), Qt::Key_Escape);
}

TEST(DrawWnd, ToolChangeAnywhereCommitsTheTextToItsOwnOverlay)
{
    // Tools change over every view of the window, other overlays' first.
    View board, camera;
    camera.Tool(DRAW_TEXT);
    QTest::mouseClick(&camera.overlay, Qt::LeftButton, {}, {30, 30});
    ASSERT_NE(CEditExEx::Current(), nullptr);
    QTest::keyClicks(CEditExEx::Current()->Edit(), "kept");
    board.Tool(DRAW_LINE);
    camera.Tool(DRAW_LINE);
    EXPECT_EQ(CEditExEx::Current(), nullptr);
    EXPECT_TRUE(board.overlay.Objects().empty());
    ASSERT_EQ(camera.overlay.Objects().size(), 1u);
    EXPECT_EQ(camera.overlay.Objects().front()->Text(), "kept");

    // A press with the text tool on another view keeps it there too.
    camera.Tool(DRAW_TEXT);
    board.Tool(DRAW_TEXT);
    QTest::mouseClick(&camera.overlay, Qt::LeftButton, {}, {30, 150});
    QTest::keyClicks(CEditExEx::Current()->Edit(), "also");
    QTest::mouseClick(&board.overlay, Qt::LeftButton, {}, {30, 30});
    ASSERT_EQ(camera.overlay.Objects().size(), 2u);
    EXPECT_EQ(camera.overlay.Objects().back()->Text(), "also");
    EXPECT_TRUE(board.overlay.Objects().empty());
    QTest::keyClick(CEditExEx::Current()->Edit(), Qt::Key_Escape);
}

TEST(DrawWnd, VerticalTextStandsInColumnsWhileTyped)
{
    View v;
    v.Tool(DRAW_VERTICAL_TEXT);
    QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {40, 10});
    CEditExEx* editor = CEditExEx::Current();
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor->Edit(), "ABCDEF");
    // Only the glyphs are measured: the caret, drawn while the editor has the focus, spans the
    // whole column's width under the last character.
    v.setFocus();
    const QImage shown = (QApplication::processEvents(), v.grab().toImage());
    const QRect typed = PaintedBox(shown, editor->geometry().adjusted(2, 2, -2, -2) & shown.rect(), Reddish);
    EXPECT_GT(typed.height(), 3 * typed.width()) << typed.width() << "x" << typed.height();
    // The committed object stands where the typed column stood.
    v.Tool(DRAW_SELECT);
    ASSERT_EQ(v.overlay.Objects().size(), 1u);
    const QImage after = (QApplication::processEvents(), v.grab().toImage());
    const QRect committed = PaintedBox(after, after.rect(), Reddish);
    EXPECT_NEAR(committed.left(), typed.left(), 4);
    EXPECT_NEAR(committed.top(), typed.top(), 4);
    EXPECT_NEAR(committed.height(), typed.height(), 4);
}

// Typed text and the object it becomes stand in the same place, both ways of writing: the
// painted glyphs are compared, not the boxes around them.
TEST(DrawWnd, CommittedTextStandsWhereItWasTyped)
{
    const struct {
        int tool;
        const char* text;
    } cases[] = {{DRAW_TEXT, "HELLO"}, {DRAW_VERTICAL_TEXT, "HELLO"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tool);
        View v;
        v.Tool(c.tool);
        QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {60, 40});
        CEditExEx* editor = CEditExEx::Current();
        ASSERT_NE(editor, nullptr);
        QTest::keyClicks(editor->Edit(), c.text);
        // Only the glyphs are measured, without the caret.
        editor->Edit()->setCursorWidth(0);
        v.setFocus();
        const QImage shown = (QApplication::processEvents(), v.grab().toImage());
        const QRect typed = PaintedBox(shown, editor->geometry().adjusted(2, 2, -2, -2) & shown.rect(), Reddish);
        ASSERT_GT(typed.width(), 10);
        v.Tool(DRAW_SELECT);
        ASSERT_EQ(v.overlay.Objects().size(), 1u);
        const QImage after = (QApplication::processEvents(), v.grab().toImage());
        const QRect committed = PaintedBox(after, after.rect(), Reddish);
        EXPECT_NEAR(committed.left(), typed.left(), 1);
        EXPECT_NEAR(committed.top(), typed.top(), 1);
        EXPECT_NEAR(committed.width(), typed.width(), 2);
        EXPECT_NEAR(committed.height(), typed.height(), 2);
    }
}

TEST(DrawWnd, PensStartAtThePressTheEraserAtItsFirstMove)
{
    for (int tool : {DRAW_FREEHAND, DRAW_PRESSURE_PEN, DRAW_ERASER}) {
        View v;
        v.Tool(tool);
        v.overlay.PenTablet()->Block()->pressure = 800;
        // The first move lands 40 px from the press.
        v.overlay.OnLButtonDown(0, {50, 50});
        v.overlay.OnMouseMove(0, {90, 52});
        v.overlay.OnMouseMove(0, {100, 54});
        v.overlay.OnLButtonUp(0, {100, 54});
        const CDrawObj* stroke = v.overlay.Objects().back().get();
        std::vector<QPoint> points = stroke->PixelPoints();
        for (const PressurePoint& p : stroke->PixelPressurePoints()) {
            points.emplace_back(int(p.x), int(p.y));
            EXPECT_EQ(p.pressure, 800);
        }
        if (tool == DRAW_ERASER) {
            EXPECT_EQ(points, (std::vector<QPoint>{{90, 52}, {100, 54}}));
        } else {
            EXPECT_EQ(points, (std::vector<QPoint>{{50, 50}, {90, 52}, {100, 54}})) << tool;
            EXPECT_TRUE(Reddish(v.At({60, 50}))) << tool;
        }
        // A click alone leaves its point.
        v.overlay.OnLButtonDown(0, {200, 100});
        v.overlay.OnLButtonUp(0, {200, 100});
        const CDrawObj* dot = v.overlay.Objects().back().get();
        EXPECT_EQ(dot->PixelPoints().size() + dot->PixelPressurePoints().size(), 1u) << tool;
        EXPECT_EQ(dot->GetPixelRect(false), (RECT{200, 100, 200, 100})) << tool;
    }
}

TEST(DrawWnd, APensDotStaysAfterTheNextStrokeAsWideAsThePenOrItsPressure)
{
    const struct {
        const char* name;
        int tool;
        int alpha;
        int pressure;
        int width;  // on the screen
    } pens[] = {
        {"pen", DRAW_FREEHAND, 255, 0, 6},
        {"highlighter", DRAW_FREEHAND, 128, 0, 6},
        {"pressure pen", DRAW_PRESSURE_PEN, 255, 3200, 9},
        {"pressure pen, no pressure", DRAW_PRESSURE_PEN, 255, 0, 3},
    };
    for (const auto& pen : pens) {
        SCOPED_TRACE(pen.name);
        View v;
        v.style.alpha = pen.alpha;
        v.Tool(pen.tool);
        v.overlay.PenTablet()->Block()->pressure = pen.pressure;
        QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {100, 100});
        v.Drag({200, 200}, {300, 200});  // the next stroke drops the dot's selection
        v.Tool(DRAW_LINE);               // and so does a tool change
        ASSERT_EQ(v.overlay.Objects().size(), 2u);
        // The ink across the dot, in pixels: the view's green is covered, fully by an opaque pen.
        const QImage screen = v.grab().toImage();
        const double inkGreen = 200.0 * (255 - pen.alpha) / 255;
        double across = 0, down = 0;
        for (int i = 85; i <= 115; ++i) {
            across += (200 - screen.pixelColor(i, 100).green()) / (200 - inkGreen);
            down += (200 - screen.pixelColor(100, i).green()) / (200 - inkGreen);
        }
        EXPECT_NEAR(across, pen.width, 1);
        EXPECT_NEAR(down, pen.width, 1);
    }
    // An eraser's tap wipes a spot that stays wiped after the next stroke.
    {
        View v;
        v.Tool(DRAW_FREEHAND);
        v.Drag({60, 100}, {140, 100});
        ASSERT_TRUE(Reddish(v.At({100, 100})));
        v.Tool(DRAW_ERASER);
        QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {100, 100});
        v.Tool(DRAW_FREEHAND);
        v.Drag({200, 200}, {300, 200});
        EXPECT_EQ(v.overlay.Objects().size(), 3u);
        EXPECT_EQ(v.At({100, 100}), QColor(0, 200, 0));
        EXPECT_TRUE(Reddish(v.At({60, 100})));
    }
    // A click with a shape tool still leaves nothing once the selection goes.
    View v;
    v.Tool(DRAW_LINE);
    QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {100, 100});
    v.Drag({200, 200}, {300, 200});
    EXPECT_EQ(v.overlay.Objects().size(), 1u);
}

TEST(DrawWnd, LaterObjectsLieOverTheTrackersBeneathThem)
{
    View v;
    v.Tool(DRAW_RECTANGLE);
    v.Drag({200, 200}, {100, 100});
    v.style.penColor = 0x00FFFF;  // yellow
    v.style.width = 16;
    v.Tool(DRAW_LINE);
    v.Drag({170, 200}, {230, 200});
    v.Tool(DRAW_SELECT);
    v.overlay.ClearSelection();
    QTest::mouseClick(&v.overlay, Qt::LeftButton, {}, {130, 130});
    ASSERT_EQ(v.overlay.Selection().size(), 1u);
    ASSERT_EQ(v.overlay.Selection().front()->Kind(), DRAW_RECTANGLE);
    // The rectangle's corner handle at (200, 200) lies under the later line; its top-left one shows.
    EXPECT_EQ(v.At({200, 200}), QColor(255, 255, 0));
    EXPECT_EQ(v.At({100, 100}), QColor(0, 0xA2, 0xE8));
    // Over the tracker where nothing lies on it, and the same after the selection goes.
    v.overlay.ClearSelection();
    EXPECT_EQ(v.At({200, 200}), QColor(255, 255, 0));
    EXPECT_NE(v.At({100, 100}), QColor(0, 0xA2, 0xE8));
}

TEST(DrawWnd, RemovedStrokeLeavesWhatLayBeneathAndAroundIt)
{
    View v;
    v.Tool(DRAW_LINE);
    v.Drag({50, 150}, {350, 150});
    v.style.penColor = 0x00FFFF;  // yellow
    v.Tool(DRAW_LINE);
    v.Drag({200, 50}, {200, 250});
    v.Drag({300, 50}, {300, 250});
    EXPECT_EQ(v.At({200, 150}), QColor(255, 255, 0));
    v.overlay.RemoveObject(v.overlay.Objects()[1].get());
    EXPECT_TRUE(Reddish(v.At({200, 150})));             // the line beneath shows again
    EXPECT_EQ(v.At({200, 100}), QColor(0, 200, 0));      // the view where only it lay
    EXPECT_EQ(v.At({300, 150}), QColor(255, 255, 0));    // the others stay on top
    EXPECT_EQ(v.At({300, 100}), QColor(255, 255, 0));
}

TEST(DrawWnd, BackgroundNeedsToolSettings)
{
    CDrawWnd bare;
    bare.resize(100, 100);
    QImage img(100, 100, QImage::Format_ARGB32);
    img.fill(Qt::black);
    QPainter p(&img);
    const RECT r{0, 0, 100, 100};
    bare.DrawBackground(p, &r);
    EXPECT_EQ(img.pixelColor(50, 50), QColor(Qt::black));
    DrawToolSettings settings;
    bare.SetToolSettings(&settings, false);
    bare.SetBackColor(0x00FFFF);
    bare.SetBackPattern(1);
    bare.DrawBackground(p, &r);
    p.end();
    EXPECT_EQ(img.pixelColor(50, 50), QColor(255, 255, 0));
    EXPECT_EQ(img.pixelColor(50, 20), QColor(255, 0, 0));  // the first ruled line
}

TEST(DrawWnd, PenPacketAnswersThePressure)
{
    View v;
    ASSERT_NE(v.overlay.PenTablet(), nullptr);
    v.overlay.PenTablet()->Block()->pressure = 1200;
    const PenTabletBlock* block = v.overlay.PenTablet()->Block();
    EXPECT_EQ(platform::SendObjectMessage(&v.overlay, WM_PEN_PACKET, 0, block), 1200);
    const PenTabletBlock other;
    EXPECT_EQ(platform::SendObjectMessage(&v.overlay, WM_PEN_PACKET, 0, &other), 0);
    // The move handler gives the pressure to pressure-pen strokes.
    v.Tool(DRAW_PRESSURE_PEN);
    v.Drag({10, 10}, {100, 10});
    const auto pts = v.overlay.Objects().back()->PixelPressurePoints();
    ASSERT_FALSE(pts.empty());
    EXPECT_EQ(pts.back().pressure, 1200);
}

TEST(DrawWnd, LevelAndUprightLinesAreSelectedAndMovedFromAnyPointOfThem)
{
    // Pressed between the handles, 3 px beside the path of a 6 px pen, and dragged 40 px.
    const struct {
        int kind;
        QPoint from, to, press;
    } cases[] = {
        {DRAW_LINE, {100, 150}, {300, 150}, {150, 153}},      {DRAW_LINE, {200, 60}, {200, 260}, {197, 120}},
        {DRAW_FREEHAND, {100, 150}, {300, 150}, {250, 147}},  {DRAW_ARROW, {300, 150}, {100, 150}, {160, 150}},
        {DRAW_DASHED_LINE, {200, 260}, {200, 60}, {203, 220}}, {DRAW_PRESSURE_PEN, {100, 150}, {300, 150}, {160, 151}},
    };
    for (const auto& c : cases) {
        View v;
        v.Tool(c.kind);
        v.Drag(c.from, c.to);
        ASSERT_EQ(v.overlay.Objects().size(), 1u) << c.kind;
        CDrawObj* line = v.overlay.Objects().front().get();
        const RECT before = line->GetPixelRect(true);
        v.Tool(DRAW_SELECT);
        v.overlay.ClearSelection();
        v.Drag(c.press, c.press + QPoint(40, 40));
        ASSERT_EQ(v.overlay.Objects().size(), 1u) << c.kind;
        EXPECT_TRUE(v.overlay.IsSelected(line)) << c.kind;
        RECT after = before;
        after.Offset(40, 40);
        EXPECT_EQ(line->GetPixelRect(true), after) << c.kind;
    }
    // Farther from the path than half the pen and 4 px, the press finds nothing.
    View v;
    v.Tool(DRAW_LINE);
    v.Drag({100, 150}, {300, 150});
    v.Tool(DRAW_SELECT);
    v.overlay.ClearSelection();
    v.Drag({200, 159}, {240, 199});
    EXPECT_TRUE(v.overlay.Selection().empty());
    EXPECT_EQ(v.overlay.Objects().front()->GetPixelRect(true), (RECT{100, 150, 300, 150}));
}

TEST(DrawWnd, AnEndOfALevelLineDragsOnlyThatEnd)
{
    View v;
    v.Tool(DRAW_LINE);
    v.Drag({100, 150}, {300, 150});
    CDrawObj* line = v.overlay.Objects().front().get();
    v.Tool(DRAW_SELECT);
    // Either end, pulled down, moves alone; the other stays where it was.
    v.Drag({100, 150}, {100, 200});
    EXPECT_EQ(line->GetPixelRect(false), (RECT{300, 150, 100, 200}));
    v.Drag({300, 150}, {320, 100});
    EXPECT_EQ(line->GetPixelRect(false), (RECT{320, 100, 100, 200}));
    // An upright line likewise.
    v.Tool(DRAW_LINE);
    v.Drag({50, 50}, {50, 250});
    CDrawObj* upright = v.overlay.Objects().back().get();
    v.Tool(DRAW_SELECT);
    v.Drag({50, 50}, {80, 50});
    EXPECT_EQ(upright->GetPixelRect(false), (RECT{50, 250, 80, 50}));
}

TEST(DrawWnd, ALevelOrUprightLineGrabbedAtItsMiddleWhileSelectedMoves)
{
    // Just drawn, so still selected; pressed on its middle handle (or between handles) and dragged.
    const struct {
        int kind;
        QPoint from, to, press, by;
    } cases[] = {
        {DRAW_LINE, {600, 560}, {1100, 560}, {850, 560}, {0, 60}},
        {DRAW_LINE, {1100, 560}, {600, 560}, {850, 561}, {-30, 40}},
        {DRAW_LINE, {300, 100}, {300, 500}, {300, 300}, {50, 0}},
        {DRAW_ARROW, {600, 200}, {1000, 200}, {800, 200}, {0, -50}},
        {DRAW_DASHED_LINE, {400, 650}, {400, 150}, {401, 400}, {70, 10}},
        {DRAW_WAVY_LINE, {600, 300}, {1000, 300}, {800, 300}, {0, 50}},
        // Upright: a level wave turned by 90 degrees about its middle.
        {DRAW_WAVY_LINE, {200, 150}, {200, 550}, {200, 350}, {40, 0}},
    };
    for (const auto& c : cases) {
        View v;
        v.resize(1280, 800);
        v.Tool(c.kind);
        v.Drag(c.from, c.to);
        ASSERT_EQ(v.overlay.Objects().size(), 1u);
        CDrawObj* line = v.overlay.Objects().front().get();
        const RECT before = line->GetPixelRect(false);
        v.Tool(DRAW_SELECT);
        ASSERT_TRUE(v.overlay.IsSelected(line)) << c.kind;
        v.Drag(c.press, c.press + c.by);
        RECT after = before;
        after.Offset(c.by.x(), c.by.y());
        EXPECT_EQ(line->GetPixelRect(false), after) << c.kind << " " << c.press.x() << "," << c.press.y();
        EXPECT_EQ(v.overlay.DragMode(), 2) << c.kind;
    }
}

TEST(DrawWnd, APressOnALinesPathFindsItUnderTheBoxOfAnother)
{
    View v;
    v.resize(1280, 800);
    v.Tool(DRAW_LINE);
    v.Drag({600, 560}, {1100, 560});
    CDrawObj* level = v.overlay.Objects().front().get();
    // Drawn after it, so over it: a slanted line whose box holds (850, 560), 118 px from its path.
    v.Drag({657, 200}, {1057, 600});
    CDrawObj* slanted = v.overlay.Objects().back().get();
    v.Tool(DRAW_SELECT);
    v.overlay.ClearSelection();
    EXPECT_EQ(v.overlay.ObjectAt({850, 560}), level);
    v.Drag({850, 560}, {850, 600});
    EXPECT_TRUE(v.overlay.IsSelected(level));
    EXPECT_EQ(level->GetPixelRect(true), (RECT{600, 600, 1100, 600}));
    // Inside the slanted line's box and near no path, the box still takes the press.
    EXPECT_EQ(v.overlay.ObjectAt({700, 500}), slanted);
}

}  // namespace
