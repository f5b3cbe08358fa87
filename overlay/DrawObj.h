#pragma once
// One annotation on a drawing window. Geometry is kept as fractions of the window's client size,
// so annotations follow the window through resizes and layouts. Painting and hit-testing share
// the same pixel rectangles, handles and rotation.
#include <QPainterPath>
#include <QPoint>
#include <QPointF>
#include <QPolygonF>
#include <QSize>
#include <QString>

#include <array>
#include <memory>
#include <vector>

#include "DrawKind.h"
#include "DrawStyle.h"
#include "ZBImage.h"
#include "ZBSkinRecords.h"

class CDrawWnd;
class QPainter;

struct PressurePoint {
    float x = 0, y = 0, pressure = 0;
    friend bool operator==(const PressurePoint&, const PressurePoint&) = default;
};

class CDrawObj {
public:
    CDrawObj(int kind, int penMode, const RECT& pixelRect, CDrawWnd* owner);
    virtual ~CDrawObj();
    CDrawObj(const CDrawObj&) = delete;
    CDrawObj& operator=(const CDrawObj&) = delete;

    void SetPixelRect(const RECT& r);
    RECT GetPixelRect(bool normalise) const;
    QPoint GetCenter() const;
    RECT GetRotatedBounds() const;
    // Clockwise by the object's angle about `centre`.
    QPoint RotatePoint(QPoint centre, QPoint p) const;

    void SetAngle(int angle);
    void SetPenColor(COLORREF c);
    void SetFillColor(COLORREF c);
    void SetFillFlag(int f);
    void SetWidth(int w);
    void SetAlpha(int a);
    void SetFont(const DrawFont& f);
    void SetText(const QString& text);
    void SetPolygonSides(int sides);
    void SetArcSweep(int sweep);
    // Copies pen colour, fill, width, alpha, font and sides of the style.
    void TakeStyle(const DrawStyle& style);

    bool IsFading() const;
    bool IsResizable() const;
    // A pen, pressure-pen or eraser stroke with a point: what the teacher wrote or wiped, however
    // small it is.
    bool IsFreehandMark() const;
    // True when painting it changes what lies beneath other than by drawing over it: the eraser
    // clears, translucent lines, strokes and text replace the pixels they cover.
    bool ReplacesBeneath() const;
    static bool IsResizableKind(int kind);
    RECT GetHandleRect(int handle, bool forHitTest) const;

    void AddPoint(QPoint p);
    void AddPressurePoint(float x, float y, float pressure);

    virtual void MoveTo(const RECT& pixelRect);
    virtual void MoveHandleTo(int handle, int x, int y);
    // Selected: the handle 1..9 under the point, else 0. Not selected: 1 inside the object's box
    // or, for lines and strokes, near their path.
    virtual int HitTest(int x, int y, bool selected) const;
    // Lines, arrows, dashes, strokes and curves: whether the point lies within half the pen's width
    // plus 4 px of the painted path. A level or upright line has a box without area.
    bool NearPath(QPoint p) const;
    virtual bool Intersects(const RECT& r) const;
    virtual int GetHandleCount() const { return 9; }
    virtual QPoint GetHandle(int handle, bool rotated) const;
    virtual Qt::CursorShape GetHandleCursor(int handle) const;
    // Paints into a painter whose transform the window set (rotated about the centre when angled).
    virtual void Draw(QPainter& g);
    virtual void DrawTracker(QPainter& g, int state) const;

    int Kind() const { return m_kind; }
    int PenMode() const { return m_penMode; }
    int Angle() const { return m_angle; }
    int Width() const { return int(m_width); }
    COLORREF PenColor() const { return m_penColor; }
    int Alpha() const { return m_alpha; }
    const DrawFont& Font() const { return m_font; }
    const QString& Text() const { return m_text; }
    int PolygonSides() const { return m_polygonSides; }
    int ArcSweep() const { return m_arcSweep; }
    ZBImage& Image() { return m_image; }
    std::vector<QPoint> PixelPoints() const;
    std::vector<PressurePoint> PixelPressurePoints() const;
    bool IsRotated() const { return m_angle % 360 != 0; }
    // The pixels this object may paint, in window coordinates (tracker and knob included).
    QRect PaintBounds() const;
    // While the owner hears of a change: the pixels it touched when a stroke grew by a point,
    // else null (anything may have changed).
    QRect ChangedArea() const { return m_changedArea; }

    // Saved by the window when a drag begins.
    RECT dragStartRect;
    std::array<QPoint, 9> dragHandles{};

private:
    QSize Client() const;
    int ToPixelX(float f) const;
    int ToPixelY(float f) const;
    float ToFracX(int p) const;
    float ToFracY(int p) const;
    void BoundsFromPoints();
    void Changed(const QRect& area = QRect());
    // The part of a stroke its last point changed: the last pieces of the curve, which bend
    // towards the new point, with the pen's reach around them.
    QRect RecentStrokeArea() const;
    // Measures the text with its font and takes the box as the bounds, without repainting.
    void FitTextBounds();
    QPen MakePen() const;
    QPointF Shift() const;

    CDrawWnd* m_owner;
    int m_kind;
    float m_bounds[4]{};
    std::vector<QPointF> m_points;
    std::vector<PressurePoint> m_pressurePoints;
    QString m_text;
    ZBImage m_image;
    int m_penMode;
    float m_width = 5.0f;
    COLORREF m_penColor = 0xFCA200;
    int m_fillFlag = 0;
    COLORREF m_fillColor = 0xFFFFFF;
    int m_alpha = 255;
    DrawFont m_font;
    int m_polygonSides = 3;
    int m_angle = 0;
    int m_arcSweep = 0;
    QRect m_changedArea;
};

// Pure geometry shared by painting and tests.
namespace drawgeom {
QPoint RotatePoint(int angle, QPoint centre, QPoint p);
// The n-gon of the triangle and polygon kinds in `normRect` (normalised), centred on `centre`.
QPolygonF RegularPolygon(int sides, const RECT& normRect, QPointF centre);
QPolygonF Star(const RECT& normRect, QPointF centre);
// Pen width of a pressure value.
int PressureWidth(float pressure);
struct PressureRun {
    int width;
    std::vector<int> points;  // indices into the stroke
};
std::vector<PressureRun> PressureRuns(const std::vector<float>& pressures);
double WavyFrequency(int width);
// The two strokes of a thin arrow's head at `tip`; empty for a zero-length arrow.
std::vector<QPointF> ArrowHeadPoints(QPointF tip, QPointF tail, double headLength);
// A cardinal spline through the points (tension 0.5) as Bezier segments; `first` and `last` pick
// the part between two of the points, shaped by the neighbours outside it.
QPainterPath CardinalSpline(const std::vector<QPointF>& points, size_t first = 0, size_t last = SIZE_MAX);
// Strokes the spline in short pieces with the painter's pen, which must replace what lies beneath
// (source composition) for a translucent pen.
void StrokeCardinalSpline(QPainter& g, const std::vector<QPointF>& points);
// The outline of `text` with its top-left at `topLeft`: lines one under the other, or for
// vertical text one column per line, left to right, with the characters stacked downwards.
QPainterPath TextPath(const QString& text, const QFont& font, QPointF topLeft, bool vertical);
// Clockwise degrees from straight up of `p` about `c` (up 0, right 90, down 180, left 270);
// false when p is c, where no angle exists.
bool ClockAngleFromUp(QPointF c, QPointF p, double* degrees);
}  // namespace drawgeom
