/*
 * Works out the ruled lines of a numbered writing paper and paints them in one colour. Lines does
 * the geometry alone and returns the strokes in drawing order; Draw asks it for them and strokes
 * each with its own pen. Nothing is kept between calls, so the same pattern and rectangle give the
 * same lines.
 */
#include "BackgroundPattern.h"

#include <QPainter>

#include "platform/qt/ColorRect.h"

namespace {
using LineList = std::vector<PatternLine>;

void Add(LineList& out, int x0, int y0, int x1, int y1, int width = 1, bool dotted = false)
{
    out.push_back({{x0, y0}, {x1, y1}, width, dotted});
}

// Two walkers from a top corner: one goes down its side then along the bottom, the other along
// the top then down the far side; a dotted diagonal joins them after every step. Steps are clamped
// to the edges and counted, so extents that are not multiples of the step still end.
void Diagonals(LineList& out, int x0, int y0, int x1, int y1, bool fromLeft)
{
    const int step = 60;
    // The sign in dir makes the distance left to xb positive from either side, so one test serves
    // both directions.
    const int xa = fromLeft ? x0 : x1, xb = fromLeft ? x1 : x0, dir = fromLeft ? 1 : -1;
    QPoint a(xa, y0), b(xa, y0);
    const int maxSteps = (std::abs(x1 - x0) + std::abs(y1 - y0)) / step + 2;
    for (int i = 0; i < maxSteps; ++i) {
        if (a.y() < y1) a.setY(std::min(a.y() + step, y1));
        else a.setX(fromLeft ? std::min(a.x() + step, xb) : std::max(a.x() - step, xb));
        if (dir * (xb - b.x()) > 0) b.setX(fromLeft ? std::min(b.x() + step, xb) : std::max(b.x() - step, xb));
        else b.setY(std::min(b.y() + step, y1));
        // The walkers have met in the far corner. In a 120 by 120 area this comes at the fourth
        // step, after three diagonals, within the six steps allowed.
        if (a == b) break;
        Add(out, a.x(), a.y(), b.x(), b.y(), 1, true);
    }
}
}  // namespace

std::vector<PatternLine> BackgroundPattern::Lines(int pattern, const RECT& r)
{
    LineList out;
    const int L = r.left, T = r.top, R = r.right, B = r.bottom, W = R - L, H = B - T;
    switch (pattern) {
    case 1:
        for (int y = T + 20; y < B - 8; y += 20) Add(out, L + 8, y, R - 8, y);
        break;
    case 2: {
        const int e = W % 50, x0 = L + e / 2 - 1, x1 = R - e / 2;
        // Fits q + 1 bands of 30 with gaps of 20 and halves what is left as the margin. A height
        // of 400 gives q = 7 and m = 10: eight bands, the last from 360 to 390, where the frame
        // closes.
        const int q = (H - 30) / 50, m = (H - 30 - 50 * q) / 2;
        Add(out, x0, T + m, x1, T + m, 2);
        Add(out, x1, T + m, x1, B - m, 2);
        Add(out, x1, B - m, x0, B - m, 2);
        Add(out, x0, B - m, x0, T + m, 2);
        for (int y = T + m; y < B - m; y += 50) {
            for (int i = 0; i < 4; ++i) Add(out, x0, y + 10 * i, x1, y + 10 * i);
            for (int x = x0; x <= x1; x += 50) Add(out, x, y, x, y + 30);
        }
        break;
    }
    case 3: {
        const int e = W % 40, x0 = L + e / 2, x1 = R - e / 2, pad = (H % 48) / 2;
        // Each row is 40 high with a gap of 8. The 8 taken off the limit stops an extra row when
        // the remainder is odd: a height of 401 gives pad 8, and a row at 392 would pass a limit
        // of 393.
        for (int y = T + pad; y < B - pad - 8; y += 48) {
            Add(out, x0 - 1, y, x1, y, 2);
            Add(out, x0 - 1, y + 40, x1, y + 40, 2);
            for (int x = x0; x <= x1; x += 40) Add(out, x, y - 1, x, y + 40, 2);
            Add(out, x0 - 1, y + 20, x1 - 1, y + 20, 1, true);
            for (int x = x0 + 19; x - 19 < x1; x += 40) Add(out, x, y, x, y + 40, 1, true);
        }
        break;
    }
    case 4: {
        const int e = W % 60, x0 = L + e / 2, x1 = R - e / 2, y0 = T + (H % 60) / 2, y1 = B - (H % 60) / 2;
        int y = y0;
        for (; y < y1; y += 60) {
            Add(out, x0, y, x1, y, 2);
            for (int x = x0; x <= x1; x += 60) Add(out, x, y - 1, x, y + 60, 2);
        }
        // The loop left y one step past the last row's top, which is the bottom edge of the grid.
        Add(out, x0, y, x1, y, 2);
        for (int yd = y0 + 30;; yd += 60) {
            Add(out, x0, yd, x1, yd, 1, true);
            for (int x = x0 + 30; x - 30 < x1; x += 60) Add(out, x, yd - 30, x, yd + 30, 1, true);
            // Tested after drawing, so at least one row of centre lines is made. From 20 to 380
            // the centres run from 50 to 350.
            if (yd + 30 >= y1) break;
        }
        Diagonals(out, x0, y0, x1, y1, true);
        Diagonals(out, x0, y0, x1, y1, false);
        break;
    }
    case 5: {
        const int e = W % 20, x0 = L + e / 2, x1 = R - e / 2;
        for (int y = T + 8; y < B - 28; y += 28) {
            Add(out, x0, y, x1, y);
            Add(out, x0, y + 20, x1, y + 20);
            for (int x = x0; x <= x1; x += 20) Add(out, x, y, x, y + 20);
            // The first row has none above it; later rows get short strokes that close the 8-pixel
            // gap at both sides.
            if (y > T + 8) {
                Add(out, x0, y - 8, x0, y);
                Add(out, x1, y - 8, x1, y);
            }
        }
        break;
    }
    case 6:
        for (int y = T + 8; y < B - 40; y += 52)
            for (int i = 0; i < 5; ++i) Add(out, L + 8, y + 8 * i, R - 8, y + 8 * i, i == 2 ? 2 : 1);
        break;
    default:
        break;
    }
    return out;
}

void BackgroundPattern::Draw(QPainter& dc, int pattern, const RECT& rect)
{
    const QColor red = platform::ColorRefToQColor(kLineColor);
    // Pen and render hint are put back at the end, so the caller's painter comes out unchanged.
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    for (const PatternLine& l : Lines(pattern, rect)) {
        QPen pen(red, l.width, l.dotted ? Qt::DotLine : Qt::SolidLine, Qt::FlatCap);
        dc.setPen(pen);
        // Flat caps leave out the end pixel, as the ruled lines always did.
        dc.drawLine(l.from, l.to);
    }
    dc.restore();
}
