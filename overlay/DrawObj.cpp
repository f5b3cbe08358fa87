/*
 * Models one annotation of the overlay: where it lies, how it is hit, dragged and painted. Bounds
 * and points are stored as fractions of the owner's client area and turned into whole pixels when
 * read, so a mark scales with its window. The style setters, AddPoint and MoveTo change the state,
 * refit the bounds where needed and then notify the owner through Changed. The drawgeom functions
 * work out figures in plain pixels and hold no state. For a turned object, Draw and DrawTracker
 * lay everything out around the origin, so the painter must already be moved to the object's
 * centre and turned by its angle.
 */
#include "DrawObj.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "DrawWnd.h"
#include "platform/qt/ColorRect.h"

namespace {
constexpr double kPi = std::numbers::pi;
constexpr double Rad(double deg) { return deg * kPi / 180.0; }

RECT Normalised(RECT r)
{
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
    return r;
}

// Half-open test: the right and bottom edges lie outside, so a box of zero width or height holds
// no point.
bool Contains(const RECT& r, int x, int y) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; }

// The smallest box holding every point, its right and bottom on the last points.
RECT BoxAround(const QPoint* pts, size_t n)
{
    // Reads the first point unconditionally, so n must be at least 1. BoundsFromPoints returns
    // before this when it has no points.
    RECT box{pts[0].x(), pts[0].y(), pts[0].x(), pts[0].y()};
    for (size_t i = 1; i < n; ++i) {
        box.left = std::min(box.left, pts[i].x());
        box.top = std::min(box.top, pts[i].y());
        box.right = std::max(box.right, pts[i].x());
        box.bottom = std::max(box.bottom, pts[i].y());
    }
    return box;
}

// Only the low 24 bits of the colour and the low 8 bits of alpha count, so an alpha of 256 would
// come out as 0.
QColor Argb(int alpha, COLORREF c) { return platform::ColorRefToQColor(c & 0xFFFFFF, alpha & 0xFF); }

// Projects p onto the segment and clamps the foot to its ends. For a from (0,0) to b at (10,0) and
// p at (13,4), t is 1.3, clamped to 1, and the distance is 5. A segment of zero length falls back
// to the distance from a.
double DistanceToSegment(QPointF p, QPointF a, QPointF b)
{
    const QPointF d = b - a;
    const double len2 = QPointF::dotProduct(d, d);
    const double t = len2 > 0 ? std::clamp(QPointF::dotProduct(p - a, d) / len2, 0.0, 1.0) : 0.0;
    const QPointF off = p - (a + d * t);
    return std::hypot(off.x(), off.y());
}

double DistanceToPolyline(QPointF p, const QPolygonF& line)
{
    // One point forms no segment, so the loop below would leave the distance infinite and a dot
    // could not be hit.
    if (line.size() == 1) return DistanceToSegment(p, line[0], line[0]);
    double best = INFINITY;
    for (qsizetype i = 0; i + 1 < line.size(); ++i) best = std::min(best, DistanceToSegment(p, line[i], line[i + 1]));
    return best;
}
}  // namespace

namespace drawgeom {

QPoint RotatePoint(int angle, QPoint c, QPoint p)
{
    // Clockwise by `angle` for either sign: negative angles turn the other way.
    const double b = Rad(360 - angle);
    const double dx = p.x() - c.x(), dy = c.y() - p.y();
    // Y is negated going in and coming out, because the formula turns counter-clockwise with y
    // upwards while pixels count downwards. With an angle of 90 a point 10 px right of the centre
    // lands 10 px below it. The results are truncated to whole pixels, not rounded.
    return QPoint(int(dx * std::cos(b) - dy * std::sin(b) + c.x()), int(c.y() - dx * std::sin(b) - dy * std::cos(b)));
}

namespace {
// Squeezes a figure drawn on a circle of radius r into the rectangle's proportions.
void FitToRect(QPolygonF& poly, const RECT& n, QPointF c)
{
    // Only the shorter axis is scaled, since r is already half the longer side. In a 200 by 100
    // rectangle r is 100 and the vertical offsets are halved. A rectangle without any size returns
    // early, as r is a divisor.
    const double w = n.right - n.left, h = n.bottom - n.top, r = std::max(w, h) / 2;
    if (r <= 0) return;
    for (QPointF& p : poly) {
        if (w > h) p.setY(c.y() + (p.y() - c.y()) / r * h / 2);
        else if (w < h) p.setX(c.x() + (p.x() - c.x()) / r * w / 2);
    }
}

QPointF Cross(QPointF a1, QPointF a2, QPointF b1, QPointF b2)
{
    const QPointF da = a2 - a1, db = b2 - b1;
    const double den = da.x() * db.y() - da.y() * db.x();
    // Parallel or degenerate lines have no single crossing; the first line's start stands in and
    // keeps the division finite.
    if (std::abs(den) < 1e-12) return a1;
    const double t = ((b1.x() - a1.x()) * db.y() - (b1.y() - a1.y()) * db.x()) / den;
    return a1 + da * t;
}
}  // namespace

QPolygonF RegularPolygon(int sides, const RECT& n, QPointF c)
{
    sides = ClampPolygonSides(sides);
    const double r = std::max(n.right - n.left, n.bottom - n.top) / 2.0;
    // The start angle sets how the figure stands, with y pointing down: -90 puts a triangle's
    // corner on top, -45 gives a square level sides, and -18 brings a pentagon's last corner to
    // 270 degrees, the top. From seven sides on, the first corner is at three o'clock.
    const double a0 = sides == 3 ? -90 : sides == 4 ? -45 : sides == 5 ? -18 : sides == 6 ? -60 : 0;
    QPolygonF poly;
    for (int k = 0; k < sides; ++k) {
        const double a = Rad(a0) + 2 * kPi * k / sides;
        poly << QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    }
    FitToRect(poly, n, c);
    // Repeating the first corner closes the outline, which Draw strokes as an open polyline. The
    // result therefore has sides + 1 points.
    poly << poly.front();
    return poly;
}

QPolygonF Star(const RECT& n, QPointF c)
{
    const double r = std::max(n.right - n.left, n.bottom - n.top) / 2.0;
    QPointF outer[5];
    for (int k = 0; k < 5; ++k) {
        const double a = Rad(-18 + 72 * k);
        outer[k] = QPointF(c.x() + r * std::cos(a), c.y() + r * std::sin(a));
    }
    // Outer and inner corners alternate, ten in all plus the closing one. The inner ones are cut
    // on the circular figure, before FitToRect squeezes both kinds together.
    QPolygonF poly;
    for (int k = 0; k < 5; ++k) {
        poly << outer[k];
        // Between k and k+1: the chord from the point before k to k+1 cut with the chord from k to k+2.
        poly << Cross(outer[(k + 4) % 5], outer[(k + 1) % 5], outer[k], outer[(k + 2) % 5]);
    }
    FitToRect(poly, n, c);
    poly << poly.front();
    return poly;
}

// One pixel more for each full 400 of pressure: 399 gives 1, 400 gives 2, 800 gives 3. A pressure
// of exactly 0 gets 3.
int PressureWidth(float p) { return p == 0 ? 3 : int(p / 400 + 1); }

// Splits a stroke into stretches of equal pressure, as a pen has one width per path. Pressures
// 400, 400, 800 give width 2 over points 0 and 1, then width 3 over points 1 and 2. The shared
// point leaves no gap. If the pressure changes right after the first point, the first run holds
// that point alone.
std::vector<PressureRun> PressureRuns(const std::vector<float>& p)
{
    std::vector<PressureRun> runs;
    if (p.empty()) return runs;
    PressureRun run{PressureWidth(p[0]), {}};
    for (size_t i = 0; i < p.size(); ++i) {
        run.points.push_back(int(i));
        if (i + 1 < p.size() && p[i + 1] != p[i]) {
            runs.push_back(run);
            // The next run joins at this point but is drawn at the next point's pressure: every
            // point it goes on to has that pressure. Taken from this point, each run would show the
            // pressure of the run before it, one change late, and a pen lifted at the end would
            // finish as wide as it was pressed.
            run = PressureRun{PressureWidth(p[i + 1]), {int(i)}};
        }
    }
    runs.push_back(run);
    return runs;
}

// Radians per pixel along the line, falling as the pen widens so that thick waves stay open. Width
// 6 gives 0.15, a wave of about 42 px; widths without a case of their own use 0.3, about 21 px.
double WavyFrequency(int w)
{
    switch (w) {
    case 1: return 1.0;
    case 2: return 0.7;
    case 6: return 0.15;
    case 10: return 0.1;
    case 20: return 0.05;
    default: return 0.3;
    }
}

// Turns the direction from tip to tail by 30 degrees each way and scales it to length h, giving
// the two ends of an open head. When tip and tail coincide there is no direction, and the list is
// empty.
std::vector<QPointF> ArrowHeadPoints(QPointF tip, QPointF tail, double h)
{
    const QPointF d = tail - tip;
    const double len = std::hypot(d.x(), d.y());
    if (len == 0) return {};
    std::vector<QPointF> out;
    for (double a : {Rad(30), Rad(-30)}) {
        const QPointF r(d.x() * std::cos(a) - d.y() * std::sin(a), d.x() * std::sin(a) + d.y() * std::cos(a));
        out.push_back(tip + r * (h / len));
    }
    return out;
}

// Builds the curve through points first to last as one cubic per segment. Neighbours are looked up
// in the whole list, even outside that range, so a piece has the same tangents at its ends as the
// full curve, and pieces drawn one after another join smoothly.
QPainterPath CardinalSpline(const std::vector<QPointF>& pts, size_t first, size_t last)
{
    QPainterPath path;
    const size_t n = pts.size();
    // Callers may pass a last index beyond the end. With an empty list it becomes 0, and n < 2
    // then returns an empty path.
    last = std::min(last, n ? n - 1 : 0);
    if (n < 2 || first >= last) return path;
    path.moveTo(pts[first]);
    if (n == 2) {
        path.lineTo(pts[1]);
        return path;
    }
    constexpr double k = 0.5 / 3;  // default tension over three
    for (size_t i = first; i < last; ++i) {
        // The end points stand in for their missing neighbours, which keeps both indexes within
        // the list.
        const QPointF& p0 = pts[i ? i - 1 : 0];
        const QPointF& p1 = pts[i];
        const QPointF& p2 = pts[i + 1];
        const QPointF& p3 = pts[i + 2 < n ? i + 2 : n - 1];
        path.cubicTo(p1 + (p2 - p0) * k, p2 - (p3 - p1) * k, p2);
    }
    return path;
}

void StrokeCardinalSpline(QPainter& g, const std::vector<QPointF>& pts)
{
    // The stroker's cost grows faster than the path, most of all where a stroke crosses itself.
    // Pieces meet under their round caps without a seam, as the pen replaces what lies beneath.
    constexpr size_t kPiece = 16;
    if (pts.size() <= kPiece + 1) {
        g.drawPath(CardinalSpline(pts));
        return;
    }
    // Each piece starts on the point where the one before ended. With 40 points the pieces run 0
    // to 16, 16 to 32 and 32 to 39, the last one cut short inside CardinalSpline.
    for (size_t a = 0; a + 1 < pts.size(); a += kPiece) g.drawPath(CardinalSpline(pts, a, a + kPiece));
}

// Places text by its top left corner, while addText wants the baseline, hence the added ascent.
// Vertical text puts each line in a column, columns going left to right. The steps, lineSpacing
// across and height down, are the ones FitTextBounds measures with, so change both together.
QPainterPath TextPath(const QString& text, const QFont& font, QPointF topLeft, bool vertical)
{
    const QFontMetricsF fm(font);
    QPainterPath path;
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (!vertical) {
            path.addText(topLeft + QPointF(0, fm.ascent() + i * fm.lineSpacing()), font, lines[i]);
            continue;
        }
        const double colX = topLeft.x() + i * fm.lineSpacing();
        for (int k = 0; k < lines[i].size(); ++k) {
            const QString ch = lines[i].mid(k, 1);
            // Centres the character in its column, so narrow and wide ones share one axis.
            const double cx = colX + (fm.lineSpacing() - fm.horizontalAdvance(ch)) / 2;
            path.addText(QPointF(cx, topLeft.y() + fm.ascent() + k * fm.height()), font, ch);
        }
    }
    return path;
}

// Degrees clockwise from straight up, in 0 up to but not including 360. A point right of c gives
// 90; one to the left gives 90 - 180 = -90, which wraps to 270. When the points coincide it
// returns false and leaves *degrees untouched.
bool ClockAngleFromUp(QPointF c, QPointF p, double* degrees)
{
    const double dx = p.x() - c.x(), dy = c.y() - p.y();
    if (dx == 0 && dy == 0) return false;
    double a = 90 - std::atan2(dy, dx) * 180 / kPi;
    if (a < 0) a += 360;
    if (a >= 360) a -= 360;
    *degrees = a;
    return true;
}

}  // namespace drawgeom

CDrawObj::CDrawObj(int kind, int penMode, const RECT& pixelRect, CDrawWnd* owner)
    : m_owner(owner), m_kind(kind), m_penMode(penMode)
{
    // Needs m_owner already set by the initialiser list, because turning pixels into fractions
    // divides by the owner's client size.
    SetPixelRect(pixelRect);
}

CDrawObj::~CDrawObj() = default;

QSize CDrawObj::Client() const
{
    // Without an owner the size ends up 1 by 1, so fractions and pixels are then the same numbers.
    const QSize s = m_owner ? m_owner->ClientSize() : QSize();
    // Owners never lay out objects on an empty window; keep the divisions finite regardless.
    return QSize(std::max(1, s.width()), std::max(1, s.height()));
}
// Adding a half before the cut rounds to the nearest pixel, which lets a pixel survive the trip
// through its fraction: 333 of 1000 is stored as 0.333 and read back as 333.
int CDrawObj::ToPixelX(float f) const { return int(Client().width() * f + 0.5f); }
int CDrawObj::ToPixelY(float f) const { return int(Client().height() * f + 0.5f); }
float CDrawObj::ToFracX(int p) const { return float(p) / float(Client().width()); }
float CDrawObj::ToFracY(int p) const { return float(p) / float(Client().height()); }

void CDrawObj::Changed(const QRect& area)
{
    // The area can be read only while ObjectChanged runs. It is cleared straight after, so a later
    // change cannot pick up an old one.
    m_changedArea = area;
    if (m_owner) m_owner->ObjectChanged(this);
    m_changedArea = QRect();
}

// The part of a growing stroke that its newest point can alter. That point adds a segment and also
// bends the one before, whose end tangent now has a real neighbour. Those two segments and their
// control points depend on the last four points, so these are enough.
QRect CDrawObj::RecentStrokeArea() const
{
    // A new point can move the centre the object is turned about, and with it the whole stroke, so
    // no small area would do.
    if (IsRotated()) return {};
    std::vector<QPointF> last;
    // The eraser's 10 is half the fixed 20 px pen that Draw clears with.
    double reach = m_kind == DRAW_ERASER ? 10 : int(m_width) / 2.0;
    if (m_kind == DRAW_PRESSURE_PEN) {
        reach = 0;
        for (size_t i = m_pressurePoints.size() >= 4 ? m_pressurePoints.size() - 4 : 0; i < m_pressurePoints.size(); ++i) {
            const PressurePoint& f = m_pressurePoints[i];
            last.emplace_back(ToPixelX(f.x), ToPixelY(f.y));
            reach = std::max(reach, drawgeom::PressureWidth(f.pressure) / 2.0);
        }
    } else {
        for (size_t i = m_points.size() >= 4 ? m_points.size() - 4 : 0; i < m_points.size(); ++i)
            last.emplace_back(ToPixelX(float(m_points[i].x())), ToPixelY(float(m_points[i].y())));
    }
    if (last.empty()) return {};
    // Corners kept by hand: a union of empty rectangles (single points) keeps only the last one.
    QPointF lo = last.front(), hi = last.front();
    double step = 0;
    for (size_t i = 1; i < last.size(); ++i) {
        lo = QPointF(std::min(lo.x(), last[i].x()), std::min(lo.y(), last[i].y()));
        hi = QPointF(std::max(hi.x(), last[i].x()), std::max(hi.y(), last[i].y()));
        step = std::max(step, std::hypot(last[i].x() - last[i - 1].x(), last[i].y() - last[i - 1].y()));
    }
    // The curve's control points lie up to a sixth of a chord beside the points; caps and
    // antialiasing a few pixels more.
    const double m = reach + step / 3 + 3;
    return QRectF(lo, hi).adjusted(-m, -m, m, m).toAlignedRect();
}

// Stores the corners as given, flipped or not, and does not notify the owner; callers follow up
// with Changed where the picture must be renewed.
void CDrawObj::SetPixelRect(const RECT& r)
{
    m_bounds[0] = ToFracX(r.left);
    m_bounds[1] = ToFracY(r.top);
    m_bounds[2] = ToFracX(r.right);
    m_bounds[3] = ToFracY(r.bottom);
}

// Unnormalised, left may exceed right and top may exceed bottom. That order tells a line or arrow
// which corner it starts from, so normalise only where the box alone matters.
RECT CDrawObj::GetPixelRect(bool normalise) const
{
    const RECT r{ToPixelX(m_bounds[0]), ToPixelY(m_bounds[1]), ToPixelX(m_bounds[2]), ToPixelY(m_bounds[3])};
    return normalise ? Normalised(r) : r;
}

QPoint CDrawObj::GetCenter() const
{
    const RECT n = GetPixelRect(true);
    return QPoint((n.right - n.left) / 2 + n.left, (n.bottom - n.top) / 2 + n.top);
}

QPoint CDrawObj::RotatePoint(QPoint centre, QPoint p) const { return drawgeom::RotatePoint(m_angle, centre, p); }

// The upright box around the four turned corners. For angles off the axes it is larger than the
// object and takes in empty corners.
RECT CDrawObj::GetRotatedBounds() const
{
    const RECT n = GetPixelRect(true);
    const QPoint c = GetCenter();
    const QPoint corners[4] = {RotatePoint(c, {n.left, n.top}), RotatePoint(c, {n.right, n.top}),
                               RotatePoint(c, {n.right, n.bottom}), RotatePoint(c, {n.left, n.bottom})};
    return BoxAround(corners, 4);
}

void CDrawObj::SetAngle(int a) { m_angle = a; Changed(); }
void CDrawObj::SetPenColor(COLORREF c) { m_penColor = c; Changed(); }
void CDrawObj::SetFillColor(COLORREF c) { m_fillColor = c; Changed(); }
void CDrawObj::SetFillFlag(int f) { m_fillFlag = f; Changed(); }
void CDrawObj::SetWidth(int w) { m_width = float(w); Changed(); }
void CDrawObj::SetAlpha(int a)
{
    m_alpha = a;
    if (m_kind == DRAW_IMAGE) m_image.SetAlpha((unsigned char)(a));
    Changed();
}
// The bounds are refitted before the owner is told, so it finds the new size when it looks.
void CDrawObj::SetFont(const DrawFont& f) { m_font = f; FitTextBounds(); Changed(); }
void CDrawObj::SetText(const QString& t) { m_text = t; FitTextBounds(); Changed(); }
void CDrawObj::SetPolygonSides(int s) { m_polygonSides = ClampPolygonSides(s); Changed(); }
void CDrawObj::SetArcSweep(int s) { m_arcSweep = s; Changed(); }

// Sets the fields directly instead of calling the setters, so the owner hears of one change and
// not one per field.
void CDrawObj::TakeStyle(const DrawStyle& s)
{
    m_penColor = s.penColor;
    m_fillColor = s.fillColor;
    m_fillFlag = s.fillFlag;
    m_width = float(s.width);
    m_alpha = s.alpha;
    m_font = s.font;
    m_polygonSides = ClampPolygonSides(s.polygonSides);
    FitTextBounds();
    Changed();
}

// Relies on the order of DrawKind: 2 to 6 are line, freehand, pressure pen, arrow and wavy line.
// The dashed line, 7, falls outside. A kind inserted between them would start to fade too.
bool CDrawObj::IsFading() const { return m_kind >= DRAW_LINE && m_kind <= DRAW_WAVY_LINE && m_penMode == PEN_MODE_FADING; }

bool CDrawObj::IsResizableKind(int k)
{
    switch (k) {
    case DRAW_LINE: case DRAW_ARROW: case DRAW_WAVY_LINE: case DRAW_DASHED_LINE: case DRAW_RECTANGLE:
    case DRAW_ELLIPSE: case DRAW_TRIANGLE: case DRAW_PARALLELOGRAM: case DRAW_STAR: case DRAW_POLYGON:
    case DRAW_IMAGE: return true;
    default: return false;
    }
}
// Must agree with the composition modes in Draw: the kinds listed with the alpha test are those
// painted with the Source mode, which overwrites the pixels below instead of blending. At alpha
// 255 both come to the same, so such a mark counts only when translucent. The eraser clears at any
// alpha.
bool CDrawObj::ReplacesBeneath() const
{
    switch (m_kind) {
    case DRAW_ERASER: return true;
    case DRAW_LINE:
    case DRAW_FREEHAND:
    case DRAW_PRESSURE_PEN:
    case DRAW_TEXT:
    case DRAW_VERTICAL_TEXT: return m_alpha < 255;
    default: return false;
    }
}

bool CDrawObj::IsResizable() const { return IsResizableKind(m_kind); }

bool CDrawObj::IsFreehandMark() const
{
    if (m_kind == DRAW_FREEHAND || m_kind == DRAW_ERASER) return !m_points.empty();
    return m_kind == DRAW_PRESSURE_PEN && !m_pressurePoints.empty();
}

// The flag also picks the frame. Hits arrive in window coordinates, so the handle is turned with
// the object; DrawTracker paints on an already turned painter and needs it unturned.
RECT CDrawObj::GetHandleRect(int handle, bool forHitTest) const
{
    // Handles measure one percent of the client width, 8 px at 800, but never less than 10 px for
    // hitting, so that small windows stay usable.
    int s = int(Client().width() * 0.01 + 0.5);
    if (forHitTest) s = std::max(s, 10);
    const QPoint p = GetHandle(handle, forHitTest);
    const int left = p.x() - s / 2, top = p.y() - s / 2;
    return Normalised(RECT{left, top, left + s, top + s});
}

std::vector<QPoint> CDrawObj::PixelPoints() const
{
    std::vector<QPoint> out;
    out.reserve(m_points.size());
    for (const QPointF& f : m_points) out.emplace_back(ToPixelX(float(f.x())), ToPixelY(float(f.y())));
    return out;
}

std::vector<PressurePoint> CDrawObj::PixelPressurePoints() const
{
    std::vector<PressurePoint> out;
    out.reserve(m_pressurePoints.size());
    for (const PressurePoint& f : m_pressurePoints)
        out.push_back({float(ToPixelX(f.x)), float(ToPixelY(f.y)), f.pressure});
    return out;
}

void CDrawObj::BoundsFromPoints()
{
    std::vector<QPoint> pts;
    if (m_kind == DRAW_PRESSURE_PEN)
        for (const PressurePoint& p : PixelPressurePoints()) pts.emplace_back(int(p.x), int(p.y));
    else
        pts = PixelPoints();
    // BoxAround needs a point, and an object without any keeps the rectangle it was built with.
    if (pts.empty()) return;
    const RECT box = BoxAround(pts.data(), pts.size());
    // An unchanged pixel box is not written back, which keeps the stored fractions as they are.
    if (box != GetPixelRect(false)) SetPixelRect(box);
}

void CDrawObj::AddPoint(QPoint p)
{
    const QPointF f(ToFracX(p.x()), ToFracY(p.y()));
    // A pointer resting on one pixel sends the same point again; dropping it saves a repaint and a
    // segment of zero length.
    if (!m_points.empty() && m_points.back() == f) return;
    m_points.push_back(f);
    BoundsFromPoints();
    Changed(m_kind == DRAW_FREEHAND || m_kind == DRAW_ERASER ? RecentStrokeArea() : QRect());
}

void CDrawObj::AddPressurePoint(float x, float y, float pressure)
{
    const PressurePoint f{ToFracX(int(x)), ToFracY(int(y)), pressure};
    if (!m_pressurePoints.empty() && m_pressurePoints.back() == f) return;
    m_pressurePoints.push_back(f);
    BoundsFromPoints();
    Changed(m_kind == DRAW_PRESSURE_PEN ? RecentStrokeArea() : QRect());
}

// Moves or resizes, depending on the kind. Strokes shift their points by the change of the top
// left corner and derive the bounds from them, so a new size in r has no effect. The other kinds
// take r as it is, which is how MoveHandleTo resizes them.
void CDrawObj::MoveTo(const RECT& r)
{
    const RECT old = GetPixelRect(false);
    if (r == old) return;
    const int dx = r.left - old.left, dy = r.top - old.top;
    if (m_kind == DRAW_FREEHAND || m_kind == DRAW_ERASER) {
        for (QPointF& f : m_points)
            f = QPointF(ToFracX(ToPixelX(float(f.x())) + dx), ToFracY(ToPixelY(float(f.y())) + dy));
        BoundsFromPoints();
    } else if (m_kind == DRAW_PRESSURE_PEN) {
        for (PressurePoint& f : m_pressurePoints)
            f = {ToFracX(ToPixelX(f.x) + dx), ToFracY(ToPixelY(f.y) + dy), f.pressure};
        BoundsFromPoints();
    } else {
        SetPixelRect(r);
    }
    Changed();
}

// Handles count clockwise from the top left corner, so odd ones move two edges and even ones a
// single edge. The unnormalised rectangle lets an edge cross its opposite: with left at 10,
// dragging handle 4 to x = 5 stores right as 5 and the object is flipped.
void CDrawObj::MoveHandleTo(int handle, int x, int y)
{
    RECT r = GetPixelRect(false);
    switch (handle) {
    case 2: r.top = y; break;
    case 3: r.right = x; r.top = y; break;
    case 4: r.right = x; break;
    case 5: r.right = x; r.bottom = y; break;
    case 6: r.bottom = y; break;
    case 7: r.left = x; r.bottom = y; break;
    case 8: r.left = x; break;
    default: r.left = x; r.top = y; break;
    }
    MoveTo(r);
}

// A selected object answers with the handle hit, 1 to 9, or 0, and its body is not tested. An
// unselected one answers 1 for a hit anywhere and 0 otherwise.
int CDrawObj::HitTest(int x, int y, bool selected) const
{
    if (selected) {
        // On a level or upright object the handles of a side meet: its ends, 1 and 5, come first,
        // so a line's end drags its own corner and not the other end's.
        static constexpr int kOrder[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
        static constexpr int kFlatOrder[9] = {1, 5, 2, 3, 4, 6, 7, 8, 9};
        const RECT r = GetPixelRect(false);
        const bool flat = r.left == r.right || r.top == r.bottom;
        // A level or upright line carries its middle handles on its own path: there a press is
        // meant to move it, so only the handles at its ends size it.
        const bool line = flat && (m_kind == DRAW_LINE || m_kind == DRAW_ARROW || m_kind == DRAW_DASHED_LINE ||
                                   m_kind == DRAW_WAVY_LINE);
        const QPoint end1(r.left, r.top), end2 = m_kind == DRAW_WAVY_LINE ? QPoint(r.right, r.top) : QPoint(r.right, r.bottom);
        for (int h : flat ? kFlatOrder : kOrder) {
            // Both sides of the comparison are unturned positions, so this holds for a rotated
            // line as well. The knob, 9, lies off the line and stays available.
            if (line && h != 9 && GetHandle(h, false) != end1 && GetHandle(h, false) != end2) continue;
            if (Contains(GetHandleRect(h, true), x, y)) return h;
        }
        return 0;
    }
    // A level or upright line has an empty box that holds no point; NearPath catches it below.
    if (Contains(IsRotated() ? GetRotatedBounds() : GetPixelRect(true), x, y)) return 1;
    return NearPath(QPoint(x, y)) ? 1 : 0;
}

// Tests the distance to the drawn path, for marks whose box is thin or empty. Kinds without a path
// here are found by their box alone. Strokes are measured along straight lines between their
// points, not along the painted curve.
bool CDrawObj::NearPath(QPoint at) const
{
    const RECT u = GetPixelRect(false);
    const RECT n = GetPixelRect(true);
    const int w = int(m_width);
    double reach = w / 2.0;
    QPolygonF path;
    switch (m_kind) {
    case DRAW_LINE:
    case DRAW_ARROW:
    case DRAW_DASHED_LINE: path << QPointF(u.left, u.top) << QPointF(u.right, u.bottom); break;
    case DRAW_WAVY_LINE:
        // The wave swings a pen width either side of its axis and runs a width past its end.
        path << QPointF(n.left, n.top) << QPointF(n.right + w, n.top);
        reach += w;
        break;
    case DRAW_FREEHAND:
        for (const QPoint& p : PixelPoints()) path << QPointF(p);
        break;
    case DRAW_PRESSURE_PEN: {
        int widest = 0;
        for (const PressurePoint& p : PixelPressurePoints()) {
            path << QPointF(p.x, p.y);
            widest = std::max(widest, drawgeom::PressureWidth(p.pressure));
        }
        reach = widest / 2.0;
        break;
    }
    case DRAW_ARC: {
        // Counter-clockwise degrees from three o'clock, swept clockwise on screen.
        const QPointF c((n.left + n.right) / 2.0, (n.top + n.bottom) / 2.0);
        const double rx = (n.right - n.left) / 2.0, ry = (n.bottom - n.top) / 2.0;
        constexpr int kSteps = 64;
        for (int i = 0; i <= kSteps; ++i) {
            const double a = Rad(-double(m_arcSweep) * i / kSteps);
            path << QPointF(c.x() + rx * std::cos(a), c.y() - ry * std::sin(a));
        }
        break;
    }
    default: return false;
    }
    if (path.isEmpty()) return false;
    QPointF p(at);
    if (IsRotated()) {
        // Painted turned about the centre: the point is turned back into the object's own frame.
        const QPoint c = GetCenter();
        QTransform t;
        t.translate(c.x(), c.y());
        t.rotate(m_angle);
        t.translate(-c.x(), -c.y());
        p = t.inverted().map(p);
    }
    return DistanceToPolyline(p, path) <= reach + 4;
}

// Compares boxes, not shapes, so a turned object can count as touched where only an empty corner
// of its box is. The given rectangle may have been dragged in any direction.
bool CDrawObj::Intersects(const RECT& r) const
{
    const RECT a = Normalised(r);
    const RECT b = IsRotated() ? GetRotatedBounds() : GetPixelRect(true);
    const RECT i{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    return !i.IsEmpty();
}

QPoint CDrawObj::GetHandle(int handle, bool rotated) const
{
    const RECT r = GetPixelRect(false);
    const int cx = r.left + (r.right - r.left) / 2, cy = r.top + (r.bottom - r.top) / 2;
    QPoint p;
    switch (handle) {
    case 1: p = {r.left, r.top}; break;
    case 2: p = {cx, r.top}; break;
    case 3: p = {r.right, r.top}; break;
    case 4: p = {r.right, cy}; break;
    case 5: p = {r.right, r.bottom}; break;
    case 6: p = {cx, r.bottom}; break;
    case 7: p = {r.left, r.bottom}; break;
    case 8: p = {r.left, cy}; break;
    // The knob, 9, is 30 px above the higher edge; taking the smaller of top and bottom keeps it
    // above a flipped object too.
    default: p = {cx, std::min(r.top, r.bottom) - 30}; break;
    }
    return rotated && IsRotated() ? RotatePoint(GetCenter(), p) : p;
}

Qt::CursorShape CDrawObj::GetHandleCursor(int handle) const
{
    if (!IsResizable()) return handle == 9 ? Qt::CrossCursor : Qt::ArrowCursor;
    if (handle == 9) return Qt::CrossCursor;
    // Once turned, the handles no longer lie along the fixed directions of the sizing cursors.
    if (IsRotated()) return Qt::SizeAllCursor;
    const RECT r = GetPixelRect(false);
    switch (handle) {
    case 2: case 6: return Qt::SizeVerCursor;
    case 4: case 8: return Qt::SizeHorCursor;
    default: break;
    }
    // The corner pairs swap their diagonals when the stored rectangle is flipped along one axis.
    const bool flipped = (r.left > r.right) != (r.top > r.bottom);
    // Flipped left to right, handle 1 sits at the upper right on screen and so needs the other
    // diagonal. Flipped along both axes, the corners are back on their old diagonals.
    const bool nwse = (handle == 1 || handle == 5) != flipped;
    return nwse ? Qt::SizeFDiagCursor : Qt::SizeBDiagCursor;
}

// What Draw and DrawTracker add to each position. Turned objects are thereby centred on the
// origin, which must match the caller's painter transform; others stay in window coordinates.
QPointF CDrawObj::Shift() const
{
    if (!IsRotated()) return {};
    const QPoint c = GetCenter();
    return QPointF(-c.x(), -c.y());
}

QPen CDrawObj::MakePen() const
{
    // The width loses its fraction here, and below 1 it becomes 0, which Qt draws as a line one
    // pixel wide at any scale.
    QPen pen(Argb(m_alpha, m_penColor), double(int(m_width)));
    return pen;
}

// Sizes the box to the text and keeps its top left corner. Vertical lines of 3 and 5 characters
// need two line spacings across and five font heights down. Empty text keeps the old box.
void CDrawObj::FitTextBounds()
{
    if (m_kind != DRAW_TEXT && m_kind != DRAW_VERTICAL_TEXT) return;
    if (m_text.isEmpty()) return;
    DrawFont f = m_font;
    // Draw paints with this weight, so measuring with another would make the box too narrow or too
    // wide.
    f.weight = 700;
    const QFontMetricsF fm(f.ToQFont());
    const QStringList lines = m_text.split(QLatin1Char('\n'));
    double w = 0, h = 0;
    if (m_kind == DRAW_TEXT) {
        for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
        h = fm.lineSpacing() * lines.size();
    } else {
        // Vertical: one column per line, characters stacked downwards.
        for (const QString& l : lines) h = std::max(h, fm.height() * l.size());
        w = fm.lineSpacing() * lines.size();
    }
    const RECT n = GetPixelRect(true);
    const RECT box{n.left, n.top, int(n.left + w), int(n.top + h)};
    if (box != GetPixelRect(false)) SetPixelRect(box);
}

QRect CDrawObj::PaintBounds() const
{
    const RECT b = IsRotated() ? GetRotatedBounds() : GetPixelRect(true);
    // Four widths is the length of the filled arrow head, which can stick out by that much behind
    // a very short arrow.
    int margin = std::max(int(m_width) * 4, 24) + 4;
    // Half the 20 px eraser pen plus 4.
    if (m_kind == DRAW_ERASER) margin = 14;
    QRect r = QRect(QPoint(b.left, b.top), QPoint(b.right, b.bottom)).normalized();
    r.adjust(-margin, -margin - 30, margin, margin);  // the knob sits 30 px above
    if (m_kind == DRAW_WAVY_LINE) r.adjust(0, -int(m_width) - 2, int(m_width) + 2, int(m_width) + 2);
    return r;
}

void CDrawObj::Draw(QPainter& g)
{
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    g.setRenderHint(QPainter::TextAntialiasing, true);
    // Both u and n are needed: u keeps the direction of lines and arrows, n gives shapes an
    // upright box.
    const QPointF s = Shift();
    const RECT u = GetPixelRect(false);
    const RECT n = GetPixelRect(true);
    const QPointF uLT = QPointF(u.left, u.top) + s, uRB = QPointF(u.right, u.bottom) + s;
    const QRectF nRect = QRectF(QPointF(n.left, n.top) + s, QPointF(n.right, n.bottom) + s);
    QPen pen = MakePen();
    switch (m_kind) {
    case DRAW_LINE:
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        g.setPen(pen);
        // Overwriting keeps a translucent stroke at one even strength where it crosses itself or
        // earlier marks.
        g.setCompositionMode(QPainter::CompositionMode_Source);
        g.drawLine(uLT, uRB);
        break;
    case DRAW_FREEHAND: {
        std::vector<QPointF> pts;
        for (const QPoint& p : PixelPoints()) pts.push_back(QPointF(p) + s);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        g.setPen(pen);
        g.setCompositionMode(QPainter::CompositionMode_Source);
        // A pen pressed and lifted in one place leaves a round dot of its width.
        if (pts.size() == 1) g.drawPoint(pts[0]);
        else drawgeom::StrokeCardinalSpline(g, pts);
        break;
    }
    case DRAW_PRESSURE_PEN: {
        const std::vector<PressurePoint> pp = PixelPressurePoints();
        std::vector<float> pressures;
        for (const PressurePoint& p : pp) pressures.push_back(p.pressure);
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        g.setCompositionMode(QPainter::CompositionMode_Source);
        if (pp.size() == 1) {  // a dot, as wide as its pressure
            pen.setWidth(drawgeom::PressureWidth(pp[0].pressure));
            g.setPen(pen);
            g.drawPoint(QPointF(pp[0].x, pp[0].y) + s);
        }
        for (const drawgeom::PressureRun& run : drawgeom::PressureRuns(pressures)) {
            // A lone point has no segment to stroke, and the single dot was already drawn above.
            if (run.points.size() < 2) continue;
            std::vector<QPointF> pts;
            for (int i : run.points) pts.push_back(QPointF(pp[i].x, pp[i].y) + s);
            pen.setWidth(run.width);
            g.setPen(pen);
            drawgeom::StrokeCardinalSpline(g, pts);
        }
        break;
    }
    case DRAW_ARROW: {
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        g.setPen(pen);
        const QPointF d = uRB - uLT;
        const double len = std::hypot(d.x(), d.y());
        if (int(m_width) >= 1) {
            // A filled head 4 widths long and 4 wide with its tip at the first corner.
            const double w = int(m_width), headLen = 4 * w;
            if (len == 0) break;  // nothing to point along
            const QPointF unit = d / len, normal(-unit.y(), unit.x());
            // The shaft stops at the base of the head, so a translucent arrow is not doubled
            // there. With width 3 and a line from (0,0) to (100,0), the shaft runs from 100 to 12
            // and the head's back corners are at (12,6) and (12,-6). A line shorter than the head
            // still gets a head of full size.
            const QPointF base = len > headLen ? uLT + unit * headLen : uRB;
            g.drawLine(uRB, base);
            g.setPen(Qt::NoPen);
            g.setBrush(Argb(m_alpha, m_penColor));
            g.drawPolygon(QPolygonF{uLT, uLT + unit * headLen + normal * (2 * w), uLT + unit * headLen - normal * (2 * w)});
        } else {
            g.drawLine(uLT, uRB);
            const double h = int(Client().height() * 0.03 + 0.5);
            for (const QPointF& p : drawgeom::ArrowHeadPoints(uLT, uRB, h)) g.drawLine(uLT, p);
        }
        break;
    }
    case DRAW_WAVY_LINE: {
        const int w = int(m_width);
        const double f = drawgeom::WavyFrequency(w);
        pen.setCapStyle(Qt::RoundCap);
        g.setPen(pen);
        // The wave follows the top edge from left to right; the height of the rectangle plays no
        // part.
        const int y = int(nRect.top());
        QPointF prev(nRect.left(), nRect.top());
        for (int x = int(nRect.left()); x < int(nRect.right()); ++x) {
            const int y2 = int(std::sin(x * f) * w + y);
            // Each stroke reaches w px ahead while the next starts back at x, so neighbours
            // overlap and the last one ends past the right edge.
            g.drawLine(prev, QPointF(x + w, y2));
            prev = QPointF(x, y2);
        }
        break;
    }
    case DRAW_DASHED_LINE: {
        // Flat dashes, with a round cap only where the line starts and ends.
        pen.setCapStyle(Qt::FlatCap);
        // Dash lengths count in pen widths: at width 4, 12 px drawn and 4 px left out.
        pen.setDashPattern({3, 1});
        QPainterPath line(uLT);
        line.lineTo(uRB);
        QPainterPathStroker stroker(pen);
        QPainterPath shape = stroker.createStroke(line);
        const double r = pen.widthF() / 2;
        QPainterPath caps;
        caps.addEllipse(uLT, r, r);
        caps.addEllipse(uRB, r, r);
        // Joined into one shape before filling, so the caps do not darken the dashes they overlap
        // when the colour is translucent.
        shape = shape.united(caps);
        g.fillPath(shape, pen.color());
        break;
    }
    case DRAW_ARC:
        g.setPen(pen);
        // Qt counts sixteenths of a degree, positive counter-clockwise; the minus sign makes the
        // sweep clockwise, matching NearPath.
        g.drawArc(nRect, 0, -m_arcSweep * 16);
        break;
    case DRAW_RECTANGLE:
        g.setPen(pen);
        g.drawRect(nRect);
        break;
    case DRAW_ELLIPSE:
        g.setPen(pen);
        g.drawEllipse(nRect);
        break;
    case DRAW_PARALLELOGRAM: {
        // The slant offset is a fixed share of the height. A box 200 wide and 100 high has its
        // upper edge from 65.58 to 200 and its lower edge from 0 to 134.42.
        const double o = 0.6558 * (uRB.y() - uLT.y());
        g.setPen(pen);
        g.drawPolygon(QPolygonF{QPointF(uRB.x() - o, uRB.y()), QPointF(uLT.x(), uRB.y()), QPointF(uLT.x() + o, uLT.y()),
                                QPointF(uRB.x(), uLT.y())});
        break;
    }
    case DRAW_TRIANGLE:
    case DRAW_POLYGON:
    case DRAW_STAR: {
        const QPointF c = IsRotated() ? QPointF(0, 0) : QPointF(GetCenter());
        RECT shifted = n;
        shifted.Offset(int(s.x()), int(s.y()));
        const QPolygonF poly = m_kind == DRAW_STAR ? drawgeom::Star(shifted, c)
                                                   : drawgeom::RegularPolygon(m_kind == DRAW_TRIANGLE ? 3 : m_polygonSides, shifted, c);
        pen.setJoinStyle(Qt::MiterJoin);
        g.setPen(pen);
        g.drawPolyline(poly);
        break;
    }
    case DRAW_TEXT:
    case DRAW_VERTICAL_TEXT: {
        if (m_text.isEmpty()) break;
        m_font.weight = 700;
        FitTextBounds();
        // FitTextBounds may just have changed the box, so rectangle and shift are read again
        // instead of using n and s from above.
        const RECT b = GetPixelRect(true);
        const QPointF topLeft = QPointF(b.left, b.top) + Shift();
        const QPainterPath path = drawgeom::TextPath(m_text, m_font.ToQFont(), topLeft, m_kind == DRAW_VERTICAL_TEXT);
        g.setCompositionMode(QPainter::CompositionMode_Source);
        g.fillPath(path, Argb(m_alpha, m_penColor));
        break;
    }
    case DRAW_ERASER: {
        // Clears the layer, so the view shows through everything drawn before it.
        QPolygonF line;
        for (const QPoint& p : PixelPoints()) line << QPointF(p) + s;
        g.setCompositionMode(QPainter::CompositionMode_Clear);
        QPen eraser(Qt::white, 20, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        g.setPen(eraser);
        if (line.size() == 1) g.drawPoint(line[0]);
        else g.drawPolyline(line);
        break;
    }
    case DRAW_IMAGE:
        if (!m_image.IsEmpty()) {
            RECT dst{int(nRect.left()), int(nRect.top()), int(nRect.right()), int(nRect.bottom())};
            m_image.DrawStretchRect(g, &dst);
        }
        break;
    default:
        break;
    }
    g.restore();
}

// Paints the selection frame, eight handles and the turning knob for states 1 and 2, and nothing
// for others. Positions are unturned, as the painter carries the rotation.
void CDrawObj::DrawTracker(QPainter& g, int state) const
{
    if (state != 1 && state != 2) return;
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    const QPointF s = Shift();
    const QColor tracker(0x00, 0xA2, 0xE8);
    QPen pen(tracker, 1, Qt::DotLine);
    const RECT n = GetPixelRect(true);
    g.setPen(pen);
    g.setBrush(Qt::NoBrush);
    g.drawRect(QRectF(QPointF(n.left, n.top) + s, QPointF(n.right, n.bottom) + s));
    pen.setStyle(Qt::SolidLine);
    g.setPen(pen);
    for (int h = 1; h <= 8; ++h) {
        const RECT r = GetHandleRect(h, false);
        QRectF box(QPointF(r.left, r.top) + s, QPointF(r.right, r.bottom) + s);
        g.setBrush(tracker);
        // Odd handles are corners and drawn round; even ones are the middles of edges and drawn
        // square, a pixel smaller on each side.
        if (h % 2) {
            g.drawEllipse(box);
        } else {
            box.adjust(1, 1, -1, -1);
            g.drawRect(box);
        }
    }
    const RECT k = GetHandleRect(9, false);
    const QRectF knob(QPointF(k.left, k.top) + s, QPointF(k.right, k.bottom) + s);
    g.setBrush(QColor(0x00, 0xFF, 0x40));
    g.drawEllipse(knob);
    g.drawLine(QPointF(knob.center().x(), knob.bottom()), QPointF(knob.center().x(), knob.bottom() + 30));
    g.restore();
}
