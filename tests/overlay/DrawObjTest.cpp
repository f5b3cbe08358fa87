/*
 * Exercises the drawing objects at three levels: the pure geometry helpers in drawgeom, the
 * handles, hit tests and stored rectangles of CDrawObj, and the pixels painted through a window.
 * Surface supplies the window that objects need for their pixel geometry; tests add objects to it,
 * change them through the returned pointer, then query them or call RenderObjects on a transparent
 * image. Painted results are judged by alpha, with tolerances that leave room for antialiasing.
 */
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include "DrawObj.h"
#include "DrawWnd.h"

namespace {

struct Surface {
    // The size has to be set before objects are added, because their pixel geometry scales with
    // the window when it is resized later.
    Surface(int w = 400, int h = 300) { wnd.resize(w, h); }
    CDrawObj* Add(int kind, RECT r, int angle = 0)
    {
        auto obj = std::make_unique<CDrawObj>(kind, PEN_MODE_NORMAL, r, &wnd);
        obj->SetAngle(angle);
        // Ownership moves to the window on the next line, so the plain pointer is taken first; it
        // stays usable only while the window keeps the object.
        CDrawObj* raw = obj.get();
        wnd.AddObject(std::move(obj));
        return raw;
    }
    CDrawWnd wnd;
};

TEST(DrawGeometry, RotatesClockwiseOnScreen)
{
    // With y growing downwards, a positive angle turns right to down: at 45 degrees the 10 px arm
    // gives 10 * 0.707 = 7.07 on both axes, rounded to 107.
    const struct {
        int angle;
        QPoint out;
    } cases[] = {{0, {110, 100}}, {45, {107, 107}}, {90, {100, 110}}, {180, {90, 100}}, {270, {100, 90}}, {-90, {100, 90}}};
    for (const auto& c : cases)
        EXPECT_EQ(drawgeom::RotatePoint(c.angle, {100, 100}, {110, 100}), c.out) << c.angle;
}

TEST(DrawGeometry, ClockAngleFromStraightUpAndNoneAtTheCentre)
{
    const struct {
        QPointF p;
        double degrees;
    } cases[] = {{{0, -10}, 0}, {{10, 0}, 90}, {{0, 10}, 180}, {{-10, 0}, 270}, {{10, -10}, 45}};
    for (const auto& c : cases) {
        double a = -1;
        ASSERT_TRUE(drawgeom::ClockAngleFromUp({0, 0}, c.p, &a));
        EXPECT_NEAR(a, c.degrees, 1e-9);
    }
    // A point on the centre has no direction, so the call returns false and must leave the
    // caller's value as it was.
    double a = 123;
    EXPECT_FALSE(drawgeom::ClockAngleFromUp({5, 5}, {5, 5}, &a));
    EXPECT_EQ(a, 123);
}

TEST(DrawGeometry, RegularPolygonOrientation)
{
    const RECT box{0, 0, 200, 200};
    const QPointF c(100, 100);
    // Three and five sides point up: a vertex at the top centre.
    for (int n : {3, 5}) {
        const QPolygonF p = drawgeom::RegularPolygon(n, box, c);
        // The outline is closed by repeating its first vertex, hence n + 1 points.
        ASSERT_EQ(p.size(), n + 1);
        EXPECT_EQ(p.front(), p.back());
        bool top = false;
        for (const QPointF& v : p) top |= std::abs(v.x() - 100) < 1e-6 && std::abs(v.y()) < 1e-6;
        EXPECT_TRUE(top) << n;
    }
    // Four sides: edges level and upright.
    const QPolygonF sq = drawgeom::RegularPolygon(4, box, c);
    // Neighbouring vertices of a level or upright edge share y or x, whichever corner the list
    // starts at.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE(std::abs(sq[i].x() - sq[i + 1].x()) < 1e-6 || std::abs(sq[i].y() - sq[i + 1].y()) < 1e-6) << i;
    // Seven sides start at the rightmost vertex.
    EXPECT_NEAR(drawgeom::RegularPolygon(7, box, c).front().x(), 200, 1e-6);
    // Out-of-range side counts are clamped: never fewer than 3 vertices, never more than 100.
    EXPECT_EQ(drawgeom::RegularPolygon(0, box, c).size(), 4);
    // The clamp to 100 sides plus the closing point gives 101.
    EXPECT_EQ(drawgeom::RegularPolygon(100000, box, c).size(), 101);
    // A wide rectangle squeezes the figure to its height.
    for (const QPointF& v : drawgeom::RegularPolygon(6, RECT{0, 40, 200, 160}, c)) {
        EXPECT_GE(v.y(), 40 - 1e-6);
        EXPECT_LE(v.y(), 160 + 1e-6);
    }
}

TEST(DrawGeometry, StarAlternatesOuterAndInnerPoints)
{
    const QPolygonF s = drawgeom::Star(RECT{0, 0, 200, 200}, QPointF(100, 100));
    // Five outer and five inner points plus the closing one; even indices lie on the outer radius
    // of 100 and odd ones at about 38.2.
    ASSERT_EQ(s.size(), 11);
    for (int i = 0; i < 10; ++i) {
        const double r = std::hypot(s[i].x() - 100, s[i].y() - 100);
        if (i % 2 == 0) EXPECT_NEAR(r, 100, 1e-6) << i;
        else EXPECT_NEAR(r, 100 * 0.381966, 0.01) << i;  // where the chords of a regular star cross
    }
}

TEST(DrawGeometry, PressureRunsFollowThePressure)
{
    using drawgeom::PressureRuns;
    // Zero pressure, as a mouse gives, falls back to a width of 3, and equal widths stay together
    // in one run.
    const auto mouse = PressureRuns({0, 0, 0, 0});
    ASSERT_EQ(mouse.size(), 1u);
    EXPECT_EQ(mouse[0].width, 3);
    EXPECT_EQ(mouse[0].points.size(), 4u);

    // A segment takes the width of its end point: 400 to 1200 is already 4 wide, and 1200 to 0 is
    // 3. The non-zero widths fit 1 + pressure / 400, so 400 gives 2 and 1200 gives 4.
    const auto pen = PressureRuns({400, 400, 1200, 1200, 0});
    ASSERT_EQ(pen.size(), 3u);
    EXPECT_EQ(pen[0].width, 2);
    EXPECT_EQ(pen[0].points, (std::vector<int>{0, 1}));
    EXPECT_EQ(pen[1].width, 4);  // a new run joins at the last point of the one before
    EXPECT_EQ(pen[1].points, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(pen[2].width, 3);
    EXPECT_EQ(pen[2].points, (std::vector<int>{3, 4}));
    EXPECT_TRUE(PressureRuns({}).empty());
}

TEST(DrawGeometry, ZeroLengthArrowHasNoHead)
{
    // Equal end points give no direction to lay the head along, so the list is empty.
    EXPECT_TRUE(drawgeom::ArrowHeadPoints({10, 10}, {10, 10}, 9).empty());
    const auto head = drawgeom::ArrowHeadPoints({0, 0}, {100, 0}, 10);
    ASSERT_EQ(head.size(), 2u);
    // Each barb is 10 long and 30 degrees off the shaft, which puts the two points at x = 8.66 and
    // y = 5 on either side.
    EXPECT_NEAR(head[0].x(), 10 * std::cos(M_PI / 6), 1e-9);
    EXPECT_NEAR(head[0].y(), -head[1].y(), 1e-9);
}

TEST(DrawObj, HandlesSitOnTheStoredCornersOfReversedRectangles)
{
    Surface s(300, 300);
    // Drawn from bottom-right to top-left: stored right-to-left and bottom-to-top.
    CDrawObj* r = s.Add(DRAW_RECTANGLE, RECT{200, 150, 100, 50});
    // Passing true sorts the sides, while false returns them as stored; handles follow the stored
    // order, so handle 1 is at the bottom right here.
    EXPECT_EQ(r->GetPixelRect(true), (RECT{100, 50, 200, 150}));
    EXPECT_EQ(r->GetHandle(1, false), QPoint(200, 150));
    EXPECT_EQ(r->GetHandle(5, false), QPoint(100, 50));
    // Centred over the box and 30 px above its upper edge at y = 50.
    EXPECT_EQ(r->GetHandle(9, false), QPoint(150, 20));  // the knob is always above
    // Hit squares are at least 10 px even where the painted handles are 3 px.
    EXPECT_EQ(r->GetHandleRect(1, false).Width(), 3);
    EXPECT_EQ(r->GetHandleRect(1, true).Width(), 10);
    // The point is 4 px off the corner on both axes, inside the 10 px hit square but outside the 3
    // px painted one.
    EXPECT_EQ(r->HitTest(204, 154, true), 1);
    // With true only the handles count, so the middle of the box gives 0; with false the body
    // itself answers 1.
    EXPECT_EQ(r->HitTest(150, 100, true), 0);
    EXPECT_EQ(r->HitTest(150, 100, false), 1);
    // Handle 1 moves exactly the corner where it is drawn.
    r->MoveHandleTo(1, 250, 170);
    // Left and top take the new position and the opposite corner stays, with the reversed order
    // kept.
    EXPECT_EQ(r->GetPixelRect(false), (RECT{250, 170, 100, 50}));
    EXPECT_EQ(r->GetHandleCursor(4), Qt::SizeHorCursor);
}

TEST(DrawObj, RotatedBoundsAndHandles)
{
    Surface s(400, 400);
    // The 200 by 100 box turns about its centre (200, 200), so it covers 150 to 250 across and 100
    // to 300 down.
    CDrawObj* r = s.Add(DRAW_RECTANGLE, RECT{100, 150, 300, 250}, 90);
    const RECT b = r->GetRotatedBounds();
    EXPECT_NEAR(b.left, 150, 1);
    EXPECT_NEAR(b.right, 250, 1);
    EXPECT_NEAR(b.top, 100, 1);
    EXPECT_NEAR(b.bottom, 300, 1);
    // A point inside the turned box but outside the unturned rectangle hits.
    EXPECT_EQ(r->HitTest(200, 120, false), 1);
    EXPECT_EQ(r->HitTest(120, 200, false), 0);
    // The knob turns with the object: at 90 degrees it sits right of the centre.
    const QPoint knob = r->GetHandle(9, true);
    // Half the unturned height, 50, plus the 30 px gap gives 80.
    EXPECT_NEAR(knob.x(), 200 + 80, 1);
    EXPECT_NEAR(knob.y(), 200, 1);
    EXPECT_EQ(r->HitTest(knob.x(), knob.y(), true), 9);
    // A turned object gets the neutral cursor, since a fixed resize arrow would no longer match
    // the direction of the handle.
    EXPECT_EQ(r->GetHandleCursor(3), Qt::SizeAllCursor);
}

TEST(DrawObj, PaintedKnobIsWhereTheHitTestFindsIt)
{
    for (int angle : {0, 45, 90, 180, 270}) {
        Surface s(400, 400);
        CDrawObj* r = s.Add(DRAW_RECTANGLE, RECT{140, 170, 260, 230}, angle);
        QImage img(400, 400, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        if (angle) {
            // DrawTracker paints in the object's unturned frame around its centre, so the caller
            // must set up the turn; HitTest below takes plain window coordinates.
            p.translate(r->GetCenter());
            p.rotate(angle);
        }
        r->DrawTracker(p, 1);
        p.end();
        // The knob is the only green the tracker paints.
        long sx = 0, sy = 0, n = 0;
        for (int y = 0; y < 400; ++y)
            for (int x = 0; x < 400; ++x) {
                const QColor c = img.pixelColor(x, y);
                // The limits admit strong green and drop blended edge pixels; the sums then give
                // the average position, which is the knob's middle.
                if (c.alpha() > 200 && c.green() > 200 && c.red() < 60 && c.blue() < 120) sx += x, sy += y, ++n;
            }
        ASSERT_GT(n, 0) << angle;
        EXPECT_EQ(r->HitTest(int(sx / n), int(sy / n), true), 9) << angle;
    }
}

TEST(DrawObj, StrokesKeepTheirBoxAndMoveWhole)
{
    Surface s;
    CDrawObj* stroke = s.Add(DRAW_FREEHAND, RECT{300, 100, 300, 100});
    for (QPoint p : {QPoint(300, 100), QPoint(250, 120), QPoint(250, 120), QPoint(200, 90)}) stroke->AddPoint(p);
    EXPECT_EQ(stroke->PixelPoints().size(), 3u);  // a repeated point is not kept
    // The box grows to hold the points: x from 200 to 300 and y from 90 to 120.
    EXPECT_EQ(stroke->GetPixelRect(false), (RECT{200, 90, 300, 120}));
    RECT r = stroke->GetPixelRect(false);
    // Shifting the box without changing its size must shift each point by the same (10, -20).
    r.Offset(10, -20);
    stroke->MoveTo(r);
    EXPECT_EQ(stroke->PixelPoints(), (std::vector<QPoint>{{310, 80}, {260, 100}, {210, 70}}));
    EXPECT_FALSE(stroke->IsResizable());

    CDrawObj* pen = s.Add(DRAW_PRESSURE_PEN, RECT{});
    pen->AddPressurePoint(10, 10, 400);
    pen->AddPressurePoint(10, 10, 400);
    pen->AddPressurePoint(10, 10, 800);  // same place, new pressure: kept
    EXPECT_EQ(pen->PixelPressurePoints().size(), 2u);
}

TEST(DrawObj, GeometryFollowsTheWindowSize)
{
    Surface s(400, 300);
    CDrawObj* r = s.Add(DRAW_ELLIPSE, RECT{100, 60, 200, 120});
    s.wnd.resize(800, 600);
    // Twice the window in both directions doubles the four coordinates, although the object itself
    // was not touched.
    EXPECT_EQ(r->GetPixelRect(false), (RECT{200, 120, 400, 240}));
}

TEST(DrawObj, PolygonSidesAreClamped)
{
    Surface s;
    CDrawObj* p = s.Add(DRAW_POLYGON, RECT{0, 0, 50, 50});
    p->SetPolygonSides(0);
    EXPECT_EQ(p->PolygonSides(), 3);
    p->SetPolygonSides(101);
    EXPECT_EQ(p->PolygonSides(), 100);
    DrawStyle style;
    style.polygonSides = -7;
    // Values arriving with a style go through the same clamp as the setter.
    p->TakeStyle(style);
    EXPECT_EQ(p->PolygonSides(), 3);
}

int CountPainted(const QImage& img)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) n += qAlpha(img.pixel(x, y)) > 0;
    // A pixel with even slight alpha counts, so antialiased edges are included.
    return n;
}

TEST(DrawObj, PaintsEachKindInsideItsBox)
{
    const int kinds[] = {DRAW_LINE,      DRAW_ARROW,         DRAW_WAVY_LINE, DRAW_DASHED_LINE, DRAW_RECTANGLE,
                         DRAW_ELLIPSE,   DRAW_TRIANGLE,      DRAW_PARALLELOGRAM, DRAW_STAR,    DRAW_POLYGON};
    for (int kind : kinds) {
        Surface s(400, 400);
        // The reversed rectangle makes the kinds paint correctly from bottom right to top left
        // too.
        CDrawObj* o = s.Add(kind, RECT{250, 250, 150, 150});
        o->SetWidth(3);
        QImage img(400, 400, QImage::Format_ARGB32_Premultiplied);
        s.wnd.RenderObjects(img);
        EXPECT_GT(CountPainted(img), 50) << kind;
        // Nothing far outside the box (the arrow head and pen width stay close).
        for (int y = 0; y < 400; y += 4)
            for (int x = 0; x < 400; x += 4)
                if (x < 130 || x > 270 || y < 120 || y > 280) {
                    // The box spans 150 to 250, so this allows 20 px beside it and 30 px above and
                    // below. Every fourth pixel is enough to notice a stray shape.
                    ASSERT_EQ(qAlpha(img.pixel(x, y)), 0) << kind << " " << x << "," << y;
                }
    }
}

TEST(DrawObj, AStrokeOfOnePointIsARoundDotOfThePensWidthOrItsPressures)
{
    const struct {
        int kind;
        int width;
        float pressure;
        double painted;
    } cases[] = {
        {DRAW_FREEHAND, 10, 0, 10},
        {DRAW_FREEHAND, 3, 0, 3},
        {DRAW_PRESSURE_PEN, 10, 0, 3},      // without pressure as wide as its strokes
        {DRAW_PRESSURE_PEN, 10, 2000, 6},
        {DRAW_PRESSURE_PEN, 3, 4000, 11},   // the pressure's width, not the pen's
    };
    for (const auto& c : cases) {
        Surface s(200, 200);
        CDrawObj* dot = s.Add(c.kind, RECT{100, 100, 100, 100});
        dot->SetWidth(c.width);
        if (c.kind == DRAW_FREEHAND) dot->AddPoint({100, 100});
        else dot->AddPressurePoint(100, 100, c.pressure);
        QImage img(200, 200, QImage::Format_ARGB32_Premultiplied);
        s.wnd.RenderObjects(img);
        double across = 0, down = 0;
        // Adding up coverage along the row and column through the dot gives its diameter, with
        // partly covered edge pixels counted by their share. The 40 px scanned are wider than the
        // largest dot of 11.
        for (int i = 80; i < 120; ++i) {
            across += qAlpha(img.pixel(i, 100)) / 255.0;
            down += qAlpha(img.pixel(100, i)) / 255.0;
        }
        EXPECT_NEAR(across, c.painted, 1) << c.kind << " " << c.pressure;
        EXPECT_NEAR(down, c.painted, 1) << c.kind << " " << c.pressure;
        // Round, not square: the corners of its box stay clear.
        if (c.painted >= 10) {
            // This pixel is 4 px out on both axes, about 5.7 from the centre, beyond a radius of 5
            // yet inside a square of the same width.
            EXPECT_LT(qAlpha(img.pixel(104, 104)), 60) << c.kind;
        }
    }
}

TEST(DrawObj, ZeroSizedArrowPaintsWithoutFault)
{
    for (int width : {0, 5}) {
        Surface s;
        CDrawObj* a = s.Add(DRAW_ARROW, RECT{50, 50, 50, 50});
        a->SetWidth(width);
        QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
        s.wnd.RenderObjects(img);
        // At most a dot of the pen's width may appear; 5 by 5 is 25 pixels, which leaves some room
        // for soft edges.
        EXPECT_LT(CountPainted(img), 40) << width;
    }
}

TEST(DrawObj, ParallelogramSlant)
{
    Surface s(400, 400);
    CDrawObj* o = s.Add(DRAW_PARALLELOGRAM, RECT{100, 100, 300, 200});
    // A thin pen keeps half its width from shifting the first painted pixel.
    o->SetWidth(1);
    QImage img(400, 400, QImage::Format_ARGB32_Premultiplied);
    s.wnd.RenderObjects(img);
    // The top edge starts 65.58 px right of the left edge.
    int first = -1;
    for (int x = 90; x < 300 && first < 0; ++x)
        if (qAlpha(img.pixel(x, 100)) > 100) first = x;
    EXPECT_NEAR(first, 165, 1);
}

TEST(DrawObj, DashedLineEndsRoundAndKeepsItsGaps)
{
    Surface s(400, 200);
    CDrawObj* o = s.Add(DRAW_DASHED_LINE, RECT{100, 100, 300, 100});
    o->SetWidth(10);
    QImage img(400, 200, QImage::Format_ARGB32_Premultiplied);
    s.wnd.RenderObjects(img);
    // Round ends reach half a width beyond both end points ...
    EXPECT_GT(qAlpha(img.pixel(97, 100)), 200);
    EXPECT_GT(qAlpha(img.pixel(302, 100)), 200);
    EXPECT_LT(qAlpha(img.pixel(95, 95)), 40);  // round, not square
    // ... while the dashes (three widths on, one off) stay flat and apart.
    EXPECT_GT(qAlpha(img.pixel(115, 100)), 200);
    // At width 10 a dash is 30 px and a gap 10, so gaps lie at 130 to 140 and 170 to 180; both
    // probes sit in the middle of one.
    EXPECT_EQ(qAlpha(img.pixel(135, 100)), 0);
    EXPECT_EQ(qAlpha(img.pixel(175, 100)), 0);
}

TEST(DrawObj, TranslucentStrokesReplaceWhatTheyCover)
{
    // Two crossing strokes of the same half-transparent pen: the crossing is no darker.
    for (int kind : {DRAW_LINE, DRAW_FREEHAND, DRAW_PRESSURE_PEN}) {
        Surface s(300, 300);
        for (bool across : {true, false}) {
            // One stroke runs level and the other upright, and they meet at (150, 150).
            const QPoint a = across ? QPoint(50, 150) : QPoint(150, 50), b = across ? QPoint(250, 150) : QPoint(150, 250);
            CDrawObj* o = s.Add(kind, RECT{a.x(), a.y(), b.x(), b.y()});
            for (int i = 0; i <= 10; ++i) {
                // Eleven points, both ends included, lie 20 px apart; a plain line needs none, as
                // its rectangle already holds the ends.
                const QPoint p = a + (b - a) * i / 10;
                if (kind == DRAW_FREEHAND) o->AddPoint(p);
                if (kind == DRAW_PRESSURE_PEN) o->AddPressurePoint(float(p.x()), float(p.y()), 0);
            }
            o->SetWidth(8);
            o->SetAlpha(128);
        }
        QImage img(300, 300, QImage::Format_ARGB32_Premultiplied);
        s.wnd.RenderObjects(img);
        // Ordinary blending would raise the crossing to about 192, since 128 covers half of what
        // is left; replacing keeps it at 128.
        EXPECT_NEAR(qAlpha(img.pixel(150, 150)), 128, 3) << kind;
        // Only the level stroke passes here, which shows that the later one did not wipe it away
        // elsewhere.
        EXPECT_NEAR(qAlpha(img.pixel(100, 150)), 128, 3) << kind;
    }
    // Text too: a second translucent text over the first replaces it.
    Surface s;
    for (int i = 0; i < 2; ++i) {
        CDrawObj* t = s.Add(DRAW_TEXT, RECT{20, 30, 120, 80});
        DrawFont f;
        f.height = -40;
        t->SetFont(f);
        t->SetAlpha(128);
        t->SetText("MMMM");
    }
    QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
    s.wnd.RenderObjects(img);
    int darker = 0;
    // Both texts have the same place, font and letters, so blended glyphs would exceed 128 nearly
    // everywhere; 131 allows the same 3 steps of rounding as above.
    for (int y = 0; y < 300; ++y)
        for (int x = 0; x < 400; ++x) darker += qAlpha(img.pixel(x, y)) > 131;
    EXPECT_EQ(darker, 0);
}

TEST(DrawObj, TextFitsItsMeasuredBox)
{
    Surface s;
    CDrawObj* t = s.Add(DRAW_TEXT, RECT{20, 30, 120, 80});
    DrawFont f;
    f.height = -24;
    t->SetFont(f);
    QImage img(400, 300, QImage::Format_ARGB32_Premultiplied);
    s.wnd.RenderObjects(img);
    EXPECT_EQ(CountPainted(img), 0);  // no text, no paint
    t->SetText("Hi there");
    s.wnd.RenderObjects(img);
    // The corner stays at the given (20, 30), while width and height now come from the text and
    // not from the 100 by 50 rectangle.
    const RECT box = t->GetPixelRect(true);
    EXPECT_EQ(box.left, 20);
    EXPECT_EQ(box.top, 30);
    EXPECT_GT(box.Width(), 40);
    EXPECT_LT(box.Height(), 50);
    EXPECT_GT(CountPainted(img), 100);

    CDrawObj* v = s.Add(DRAW_VERTICAL_TEXT, RECT{300, 10, 400, 60});
    v->SetFont(f);
    v->SetText("ABC");
    // The box started as 100 wide and 50 high, so being taller than wide shows that it was
    // measured from the stacked letters, here without any painting first.
    EXPECT_GT(v->GetPixelRect(true).Height(), v->GetPixelRect(true).Width());
}

}  // namespace
