/*
 * Draws a ruler, set squares, a protractor and a compass, and lets them be moved, stretched and
 * turned. An aid is kept as an upright box plus m_angle; drawing and hit testing apply the
 * rotation. Drawing also places the button rectangles that HitTest reads, so until the next paint
 * they describe the previous state. Drag works from the box saved by BeginDrag, which must come
 * first. For the compass, turning sweeps an arc, which EndSweep hands out before it resets the
 * angle.
 */
#include "TeachingAid.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "DrawObj.h"
#include "DrawStyle.h"
#include "DrawWnd.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"

namespace {
constexpr double kPi = std::numbers::pi;
constexpr float s = TeachingAid::kScale;
const double kTan30 = std::tan(kPi / 6);

// The scales' numbers keep one face whatever the skin's language.
QFont ScaleFont(double points)
{
    QFont f(QStringLiteral("Arial"));
    // Converts at a fixed 96 pixels per inch, so the numbers keep their size whatever the screen's
    // resolution: 8 points become 11 pixels.
    f.setPixelSize(int(std::lround(points * 96.0 / 72.0)));
    return f;
}

QPointF Turn(QPointF pivot, QPointF p, double degrees)
{
    // With y growing downwards, positive degrees turn clockwise, as QPainter::rotate does: at 90
    // degrees an offset of (1, 0) becomes (0, 1).
    const double a = degrees * kPi / 180, dx = p.x() - pivot.x(), dy = p.y() - pivot.y();
    return QPointF(pivot.x() + dx * std::cos(a) - dy * std::sin(a), pivot.y() + dx * std::sin(a) + dy * std::cos(a));
}

QRect Around(QPointF c, QSize size) { return QRect(int(std::lround(c.x() - size.width() / 2.0)), int(std::lround(c.y() - size.height() / 2.0)), size.width(), size.height()); }

int TickLength(int i) { return i % 10 == 0 ? 10 : i % 5 == 0 ? 5 : 3; }
}  // namespace

TeachingAid::TeachingAid(int kind, CDrawWnd* owner) : m_owner(owner), m_kind(kind)
{
    float w = 0, h = 0;
    switch (kind) {
    case AID_RULER:
        w = 50 * s + 10, h = 50, m_minLength = 10 * s + 10, m_maxLength = 300 * s + 10;
        break;
    case AID_SET_SQUARE_45:
        w = h = 50 * s + 50, m_minLength = 10 * s + 50, m_maxLength = 100 * s + 50;
        break;
    case AID_SET_SQUARE_30_60:
        // The limits here apply to the height, the shorter leg, which is the width times tan 30;
        // SetLength checks the same leg.
        h = 50 * s + 50, w = float(h / kTan30), m_minLength = 10 * s + 50, m_maxLength = 100 * s + 50;
        break;
    case AID_PROTRACTOR:
        // The limits are radii, while the box is a diameter wide and a radius high.
        w = 200 * s, h = 100 * s, m_minLength = 10 * s, m_maxLength = 300 * s;
        break;
    default:  // compass: width is the radius
        w = 10 * s, h = 200, m_minLength = 5 * s, m_maxLength = 300 * s;
        break;
    }
    const QSize client = owner ? owner->ClientSize() : QSize();
    left = (client.width() - w) / 2, top = (client.height() - h) / 2;
    right = left + w, bottom = top + h;
}

// The corner an aid turns about, in unrotated coordinates. The compass answers with the centre of
// its top knob, from which Drag measures the sweep, although its drawing turns about the needle at
// the bottom left; that centre exists only once DrawCompass has placed m_closeRect.
QPointF TeachingAid::GetPivot() const
{
    switch (m_kind) {
    case AID_PROTRACTOR: return QPointF(left, bottom);
    case AID_COMPASS: return QRectF(m_closeRect).center();
    default: return QPointF(left, top);
    }
}

// The turning corner as it was at BeginDrag. For the aids that use it, SetLength leaves this
// corner in place, so stretching and turning measure from one fixed point throughout the drag.
QPointF TeachingAid::SavedPivot() const
{
    return m_kind == AID_PROTRACTOR ? QPointF(m_saved[0], m_saved[3]) : QPointF(m_saved[0], m_saved[1]);
}

RECT TeachingAid::GetRotatedBounds() const
{
    const QPointF pivot = GetPivot();
    const QPointF corners[4] = {{left, top}, {right, top}, {right, bottom}, {left, bottom}};
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const QPointF& c : corners) {
        const QPointF p = Turn(pivot, c, m_angle);
        x0 = std::min(x0, p.x()), y0 = std::min(y0, p.y()), x1 = std::max(x1, p.x()), y1 = std::max(y1, p.y());
    }
    return RECT{int(x0), int(y0), int(x1), int(y1)};
}

int TeachingAid::HitTest(int x, int y)
{
    int hit = HIT_NONE;
    if (m_kind == AID_COMPASS && m_angle == 0) {
        // The order settles overlaps: the stretch knob wins, and the close button lies inside the
        // larger turning knob, so a hit there is split by a second test.
        if (m_knobRect.contains(x, y)) hit = HIT_KNOB;
        else if (m_compassKnobRect.contains(x, y)) hit = m_closeRect.contains(x, y) ? HIT_CLOSE : HIT_COMPASS_KNOB;
        else if (x > left && x < right && y > top && y < bottom) hit = HIT_BODY;
    } else {
        const QPointF pivot = GetPivot();
        // Only the button's centre is turned; its rectangle stays upright and keeps its size. The
        // body is likewise tested against the upright box around the turned corners.
        const QRect knob = Around(Turn(pivot, QRectF(m_knobRect).center(), m_angle), m_knobRect.size());
        const QRect close = Around(Turn(pivot, QRectF(m_closeRect).center(), m_angle), m_closeRect.size());
        const RECT b = GetRotatedBounds();
        if (knob.contains(x, y)) hit = HIT_KNOB;
        else if (close.contains(x, y)) hit = HIT_CLOSE;
        else if (x > b.left && x < b.right && y > b.top && y < b.bottom) hit = HIT_BODY;
    }
    // Relies on the numeric order of the hit codes: one below HIT_KNOB leaves the cursor as it
    // was.
    if (m_owner && hit >= HIT_KNOB) m_owner->setCursor(Qt::PointingHandCursor);
    return hit;
}

// `len` is the new width of the box. A value outside the limits is refused rather than clamped and
// changes nothing, so a drag beyond a limit leaves the last accepted size.
bool TeachingAid::SetLength(float len)
{
    switch (m_kind) {
    case AID_RULER:
    case AID_COMPASS:
        if (len < m_minLength || len > m_maxLength) return false;
        right = left + len;
        break;
    case AID_SET_SQUARE_45:
    case AID_SET_SQUARE_30_60: {
        // The second leg follows from the first so the angles stay true: for the 30/60 square a
        // width of 100 gives a height of about 57.7.
        const float c = m_kind == AID_SET_SQUARE_45 ? len : float(kTan30 * len);
        if (c < m_minLength || c > m_maxLength) return false;
        right = left + len, bottom = top + c;
        break;
    }
    default: {
        // The width is a diameter, so 400 gives a radius of 200; the bottom edge stays and the top
        // moves.
        const float r = len / 2;
        if (r < m_minLength || r > m_maxLength) return false;
        right = left + 2 * r, top = bottom - r;
        break;
    }
    }
    if (m_owner) m_owner->Invalidate();
    return true;
}

void TeachingAid::SetAngle(int a)
{
    if (a == m_angle) return;
    if (m_kind != AID_COMPASS) {
        // Drag may pass more than a full turn: 350 saved plus 20 dragged gives 370, stored as 10.
        m_angle = a % 360;
    } else {
        // The first non-zero angle fixes the sweep's direction until EndSweep. After that, a jump
        // back of 330 degrees or more counts as having passed the start and is replaced by a full
        // turn: going clockwise from 350 to 5, 5 - 350 + 360 is 15, within 30, so the angle
        // becomes 360.
        if (m_sweepDirection == 0) m_sweepDirection = (a > 0) - (a < 0);
        else if (m_sweepDirection == 1 && a - m_angle + 360 <= 30) a = 360;
        else if (m_sweepDirection == -1 && m_angle - a + 360 <= 30) a = -360;
        m_angle = a;
    }
    if (m_owner) m_owner->Invalidate();
}

void TeachingAid::BeginDrag()
{
    m_saved[0] = left, m_saved[1] = top, m_saved[2] = right, m_saved[3] = bottom;
    m_savedAngle = m_angle;
}

void TeachingAid::Drag(int state, QPoint press, QPoint point)
{
    switch (state) {
    case HIT_BODY: {
        // The offset is counted from the press and added to the saved box, so repeated moves do
        // not add up rounding errors.
        const QPoint d = point - press;
        left = m_saved[0] + d.x(), top = m_saved[1] + d.y(), right = m_saved[2] + d.x(), bottom = m_saved[3] + d.y();
        if (m_owner) m_owner->Invalidate();
        break;
    }
    case HIT_KNOB:
        if (m_kind == AID_COMPASS) {
            // Only horizontal travel changes the radius; the needle's side stays put.
            SetLength(m_saved[2] + float(point.x() - press.x()) - m_saved[0]);
        } else {
            const QPointF pivot = SavedPivot();
            // One gesture both stretches and turns. The length changes by the difference in
            // distance from the pivot: pressed 100 away and now 130 away makes it 30 longer. A
            // refused length does not stop the turning below.
            const double dp = std::hypot(point.x() - pivot.x(), point.y() - pivot.y());
            const double d0 = std::hypot(press.x() - pivot.x(), press.y() - pivot.y());
            SetLength(float((m_saved[2] - m_saved[0]) + (dp - d0)));
            double a1 = 0, a0 = 0;
            // No angle exists at the pivot itself.
            if (drawgeom::ClockAngleFromUp(pivot, point, &a1) && drawgeom::ClockAngleFromUp(pivot, press, &a0)) {
                // Brings the difference into 0..359, so crossing the upward direction does not
                // jump: from 350 to 10 gives -340, which becomes 20.
                int diff = int(a1 - a0);
                if (diff < 0) diff += 360;
                SetAngle(m_savedAngle + diff);
            }
        }
        break;
    case HIT_COMPASS_KNOB: {
        const QPointF pivot = GetPivot();
        const double dx = point.x() - pivot.x(), dy = point.y() - pivot.y();
        if (dx == 0 && dy == 0) break;
        // Clockwise screen angle of the drag from the knob, unwrapped in the sweep's direction.
        const double raw = std::atan2(dy, dx) * 180 / kPi;
        double a;
        // atan2 answers within -180..180, which would flip sign half way round. A raw -170 becomes
        // 190 in a clockwise sweep, and a raw 170 becomes -190 in an anticlockwise one.
        if (m_sweepDirection == -1) {
            a = raw <= 0 ? raw : raw - 360;
            if (m_angle < -357) a -= 360;
        } else if (m_sweepDirection == 1) {
            a = raw >= 0 ? raw : raw + 360;
            if (m_angle > 357) a += 360;
        } else {
            // Until a direction is fixed, the absolute dx keeps the angle within -90..90, so its
            // sign depends only on whether the pointer is below or above the knob. A pointer 10
            // left and 10 below gives 45, not 135.
            a = std::atan2(dy, std::abs(dx)) * 180 / kPi;
        }
        SetAngle(int(a));
        break;
    }
    default:
        break;
    }
}

// Returns true and fills both outputs only for a compass that was turned; otherwise they are left
// untouched. The rectangle encloses the full circle about the needle: left 100, right 180 and
// bottom 300 give radius 80 and the box 20, 220, 180, 380.
bool TeachingAid::EndSweep(RECT* arcRect, int* sweep)
{
    const bool any = m_kind == AID_COMPASS && m_angle != 0;
    if (any) {
        const int r = int(right - left);
        *arcRect = RECT{int(2 * left - right), int(bottom) - r, int(right), int(bottom) + r};
        *sweep = m_angle;
    }
    // The angle is cleared whatever the kind, so calling this for a turned ruler would set it
    // upright. Clearing the direction lets the next sweep go either way.
    m_angle = 0;
    m_sweepDirection = 0;
    if (m_owner) m_owner->Invalidate();
    return any;
}

// Draws a skin picture with the target cut to whole pixels. A missing owner, loader, name or
// picture leads to the plain button, which returns false although something was drawn.
bool TeachingAid::DrawSkinImage(QPainter& g, const char* name, const QRectF& dst) const
{
    std::shared_ptr<_ZB_IMAGEEX> image;
    ZBSkinLoader* loader = m_owner ? m_owner->SkinLoader() : nullptr;
    if (loader && loader->GetImage(QString::fromLatin1(name), &image) && image && image->picture) {
        const RECT& src = image->source;
        return image->picture->Draw(g, int(dst.x()), int(dst.y()), int(dst.width()), int(dst.height()), src.left,
                                    src.top, src.Width(), src.Height());
    }
    // Without a skin: a plain button, so the aid stays usable.
    g.save();
    g.setPen(QPen(QColor(0x40, 0x40, 0x40), 1));
    g.setBrush(QColor(0xE0, 0xE0, 0xE0, 200));
    g.drawRoundedRect(dst.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    g.restore();
    return false;
}

void TeachingAid::DrawTicks(QPainter& g, float from, float to, bool vertical, bool zeroLabel)
{
    const float base = vertical ? left : top;
    int i = 0;
    for (float v = from; v <= to; v += s, ++i) {
        const int len = TickLength(i);
        g.setPen(QPen(Qt::black, 1));
        if (vertical) g.drawLine(QPointF(base, v), QPointF(base + len, v));
        else g.drawLine(QPointF(v, base), QPointF(v, base + len));
        if (i % 10 == 0 && (i > 0 || zeroLabel)) {
            const QString label = QString::number(i / 10);
            // Moves the text back by about half its width to centre it on the tick; from tick 100
            // the label is "10" or more and needs twice the shift.
            const int back = i >= 100 ? 8 : 4;
            const QFontMetricsF fm(g.font());
            if (vertical) {
                // Vertical layout: the characters run downwards, turned a quarter clockwise.
                g.save();
                // After the quarter turn the letters' tops point right and their descent left, so
                // adding the descent keeps the whole label at least 12 pixels from the edge.
                g.translate(base + 12 + fm.descent(), v - back);
                g.rotate(90);
                g.drawText(QPointF(0, 0), label);
                g.restore();
            } else {
                g.drawText(QPointF(v - back, base + 12 + fm.ascent()), label);
            }
        }
    }
}

void TeachingAid::DrawRuler(QPainter& g)
{
    g.setPen(QPen(Qt::red, 1));
    g.drawRect(Frame());
    g.setFont(ScaleFont(8));
    // The end allows one pixel more than the last tick needs. A width of 50 * s + 10 puts tick 50
    // at right - 5, and the spare pixel keeps the rounding of repeated float additions from
    // dropping it.
    DrawTicks(g, left + 5, right - 4, false, true);
    // The button rectangles are stored unrotated, since HitTest turns them itself, and are set on
    // each draw because they follow the edges.
    m_closeRect = QRect(int(left + 10), int(bottom - 10 - 16), 16, 16);
    m_knobRect = Around(QPointF(right, top), QSize(16, 16));
}

void TeachingAid::DrawSetSquare(QPainter& g)
{
    g.setPen(QPen(Qt::red, 1));
    g.drawPolygon(QPolygonF{QPointF(left, top), QPointF(right, top), QPointF(left, bottom)});
    g.setFont(ScaleFont(8));
    // Both scales start 20 pixels in from the shared corner. Neither labels its zero, so that the
    // single "0" drawn below serves both.
    DrawTicks(g, left + 20, right - 29, false, false);
    DrawTicks(g, top + 20, bottom - 29, true, false);
    const QFontMetricsF fm(g.font());
    g.drawText(QPointF(left + 16, top + 12 + fm.ascent()), QStringLiteral("0"));
    m_closeRect = QRect(int(left + 26), int(top + 26), 16, 16);
    m_knobRect = Around(QPointF(right, top), QSize(16, 16));
}

void TeachingAid::DrawProtractor(QPainter& g)
{
    const double r = bottom - top;
    const QPointF centre((left + right) / 2, bottom);
    g.setPen(QPen(Qt::red, 1));
    // Qt counts these angles in sixteenths of a degree, anticlockwise from the right. Starting at
    // 180 with a span of -180 runs over the top, so only the upper half of the circle's box is
    // filled.
    g.drawPie(QRectF(left, top, right - left, 2 * r), 180 * 16, -180 * 16);
    g.setBrush(Qt::red);
    g.drawEllipse(QRectF(centre.x() - 3, centre.y() - 3, 6, 6));
    g.setBrush(Qt::NoBrush);
    g.setFont(ScaleFont(8));
    const QFontMetricsF fm(g.font());
    for (int i = 0; i <= 180; ++i) {
        // The minus sign makes the scale run anticlockwise on a screen whose y grows downwards: 0
        // is at the right, 90 at the top, 180 at the left.
        const double a = -i * kPi / 180;
        const QPointF dir(std::cos(a), std::sin(a));
        const QPointF onArc = centre + dir * r;
        if (i == 90) {
            g.setPen(QPen(Qt::red, 1));
            g.drawLine(onArc, centre);
        } else {
            g.setPen(QPen(Qt::black, 1));
            g.drawLine(onArc, onArc - dir * TickLength(i));
        }
        if (i % 10 == 0 && i >= 10 && i <= 170) {
            g.setPen(QPen(Qt::black, 1));
            const QPointF at = centre + dir * (r - 12) - QPointF(10, 0);
            g.drawText(QPointF(at.x(), at.y() + fm.ascent()), QString::number(i));
        }
    }
    m_closeRect = QRect(int(centre.x() - 8 - 2), int(bottom - 20 - 16), 16, 16);
    m_knobRect = Around(QPointF(right, bottom), QSize(16, 16));
}

void TeachingAid::DrawCompass(QPainter& g)
{
    const double r = right - left;
    const QPointF needle(left, bottom);
    const QPointF knobCentre(left + r / 2, top + 19);
    m_compassKnobRect = Around(knobCentre, QSize(38, 38)).adjusted(-3, -3, 3, 3);
    m_closeRect = Around(knobCentre, QSize(22, 22)).adjusted(2, 2, -2, -2);

    if (m_angle != 0 && m_owner && m_owner->ToolSettings() && m_owner->ToolSettings()->style) {
        const DrawStyle& st = *m_owner->ToolSettings()->style;
        g.setPen(QPen(platform::ColorRefToQColor(st.penColor, st.alpha), st.width));
        // m_angle is positive clockwise while Qt's arc span is positive anticlockwise, hence the
        // sign. The arc starts at the pencil's rest position, right of the needle.
        g.drawArc(QRectF(needle.x() - r, needle.y() - r, 2 * r, 2 * r), 0, -m_angle * 16);
    } else if (m_angle == 0) {
        g.setPen(QPen(Qt::black, 1));
        g.drawLine(QPointF(left + 5, bottom), QPointF(right - 5, bottom));
        g.setFont(ScaleFont(7));
        // Dividing by the tick step and by 10 gives the unit of the ruler's numbers: a radius of
        // 10 * s reads about 1.0.
        const QString label = QString::asprintf("r=%.1f", int(r) / s / 10);
        const QFontMetricsF fm(g.font());
        g.drawText(QPointF(left + r / 2 - fm.horizontalAdvance(label) / 2, bottom - 4), label);
    }

    // Everything but the arc turns with the sweep about the needle.
    g.save();
    g.translate(needle);
    g.rotate(m_angle);
    g.translate(-needle);
    const QPointF hinge(knobCentre.x(), top + 38 + 60);
    const QPointF restPencil(right, bottom);
    auto leg = [&](QPointF to, const char* endPiece) {
        const QPointF d = to - hinge;
        const double len = std::hypot(d.x(), d.y());
        if (len < 1) return;
        g.save();
        g.translate(hinge);
        // The pieces are laid out along the downward axis from the hinge. atan2 is 0 towards the
        // right, so 90 is taken off to make that axis point at the leg's end.
        g.rotate(std::atan2(d.y(), d.x()) * 180 / kPi - 90);
        // Only the middle piece stretches with the radius; the end piece keeps 40 pixels. A leg of
        // 150 has a middle of 110.
        const double mid = std::max(0.0, len - 40);
        DrawSkinImage(g, "yuangui_legm", QRectF(-6, 0, 12, mid));
        DrawSkinImage(g, endPiece, QRectF(-6, mid, 12, std::min(40.0, len)));
        g.restore();
    };
    leg(needle, "yuangui_leg1");
    leg(restPencil, "yuangui_leg2");
    DrawSkinImage(g, "yuangui_size", QRectF(knobCentre.x() - 15, top + 38, 30, 60));
    DrawSkinImage(g, "yuangui_rotate", QRectF(Around(knobCentre, QSize(38, 38))));
    DrawSkinImage(g, "yuangui_close", QRectF(Around(knobCentre, QSize(22, 22))));
    g.restore();
    // The stretch knob: the 45 px of the pencil leg next to the pencil point.
    const QPointF d = hinge - restPencil;
    const double len = std::hypot(d.x(), d.y());
    // The hinge stays 102 pixels above the pencil point, as stretching leaves the height of 200
    // alone, so the leg is longer than 45 and this point lies on it.
    const QPointF far = len > 0 ? restPencil + d * (45 / len) : restPencil;
    // Both ends are turned here, so m_knobRect is already in screen position during a sweep,
    // unlike the other aids' rectangles.
    const QPointF a = Turn(needle, restPencil, m_angle), b = Turn(needle, far, m_angle);
    m_knobRect = QRectF(a, b).normalized().adjusted(-6, -6, 6, 6).toRect();
}

void TeachingAid::Draw(QPainter& g)
{
    g.save();
    g.setRenderHint(QPainter::Antialiasing, true);
    // The compass is left out because its arc must stay still while its legs turn; DrawCompass
    // applies the rotation itself.
    if (m_kind != AID_COMPASS && m_angle != 0) {
        const QPointF pivot = GetPivot();
        g.translate(pivot);
        g.rotate(m_angle);
        g.translate(-pivot);
    }
    switch (m_kind) {
    case AID_RULER: DrawRuler(g); break;
    case AID_SET_SQUARE_45:
    case AID_SET_SQUARE_30_60: DrawSetSquare(g); break;
    case AID_PROTRACTOR: DrawProtractor(g); break;
    default: DrawCompass(g); break;
    }
    // These buttons come last because the calls above have just placed their rectangles, and so
    // that they lie over the scale.
    if (m_kind != AID_COMPASS) {
        DrawSkinImage(g, "jiaoju_close", QRectF(m_closeRect));
        DrawSkinImage(g, "jiaoju_size", QRectF(m_knobRect));
    }
    g.restore();
}
