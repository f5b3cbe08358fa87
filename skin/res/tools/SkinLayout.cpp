// The layout of the skin pictures: where every named cell lies and how it is drawn.
//
// Picture 301 (the main atlas) keeps a fixed column of 70x70 drawing-tool buttons at the left
// (hover look at x 44, normal look at x 134), because the tool panels address those cells by
// their coordinates; everything else is placed here and reaches the documents by name only.

#include "ArtPainter.h"
#include "AtlasLayout.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>

namespace {

// Palette of the dark theme: frame 34,34,34 and the accent 0,161,233 of the documents' colours.
const QColor kAccent(0, 161, 233);
// The controls below use the light accent mostly for hover looks and the dark one for pressed
// looks; both also serve as the ends of gradients.
const QColor kAccentLight(38, 182, 246);
const QColor kAccentDark(0, 128, 192);
const QColor kGlyph(212, 212, 212);
const QColor kGlyphMuted(150, 150, 150);
const QColor kRed(229, 72, 77);
const QColor kRedDark(196, 52, 58);
const QColor kFrame(34, 34, 34);

// The order matters: loops use the position in kStates as the column of a look within its group,
// and AddButtons indexes its colour tables with the same number.
enum class State { Normal, Hover, Down, Disable };
const State kStates[] = {State::Normal, State::Hover, State::Down, State::Disable};
// Gives the last part of a cell name, such as "hover" in "btn_ok.hover". The documents find cells
// by these names, so changing a word here breaks each placeholder that uses it.
const char* StateName(State s)
{
    switch (s) {
    case State::Normal: return "normal";
    case State::Hover: return "hover";
    case State::Down: return "down";
    case State::Disable: return "disable";
    }
    return "";
}

// Takes d off each side, so a 24 px cell inset by 2 leaves a 20 px plate. A negative d would grow
// the rectangle.
QRectF Inset(const QRectF& r, qreal d) { return r.adjusted(d, d, -d, -d); }

// Leaves the painter with no pen and with brush b. Some callers rely on this and draw their next
// shape without setting the pen again, as the switch knob does.
void RoundFill(QPainter& p, const QRectF& r, qreal radius, const QBrush& b)
{
    p.setPen(Qt::NoPen);
    p.setBrush(b);
    p.drawRoundedRect(r, radius, radius);
}

// Works from the centre of r and does not limit the size to r. For a 70x70 cell at 44,35 and a
// size of 36, the result starts at 61,52.
QRectF Centered(const QRectF& r, qreal w, qreal h)
{
    return QRectF(r.center().x() - w / 2, r.center().y() - h / 2, w, h);
}

// A glyph button in one of the four looks: plain glyph, soft highlight, accent plate, faded.
void PaintIconState(QPainter& p, ArtPainter& art, const QString& glyph, const QRectF& r, State s,
                    qreal glyphSize, qreal radius)
{
    // The plate keeps 2 px clear of the cell edge. The glyph is centred in the whole cell, which
    // has the same centre, so it does not shift between looks.
    const QRectF plate = Inset(r, 2);
    QColor colour = kGlyph;
    switch (s) {
    case State::Normal: break;
    case State::Hover:
        RoundFill(p, plate, radius, QColor(255, 255, 255, 30));
        colour = Qt::white;
        break;
    case State::Down:
        RoundFill(p, plate, radius, kAccent);
        colour = Qt::white;
        break;
    // The faded look has no plate. Its alpha of 80 reaches the glyph as opacity, because
    // ArtPainter puts only the RGB part into the SVG.
    case State::Disable: colour = QColor(212, 212, 212, 80); break;
    }
    art.Glyph(p, glyph, Centered(r, glyphSize, glyphSize), colour);
}

// ---------------------------------------------------------------------------------------------
// Drawing-tool buttons (70x70, normal and hot).

void PaintWidthGlyph(QPainter& p, const QRectF& r, qreal width, const QColor& c)
{
    // In a 70 px cell the line runs from 17 to 53, the same 36 px span as the tool glyphs. Round
    // caps add half the width at each end: at width 20 the sample covers 7 to 63, still inside the
    // hot plate, which covers 4 to 66.
    p.setPen(QPen(c, width, Qt::SolidLine, Qt::RoundCap));
    const qreal y = r.center().y();
    p.drawLine(QPointF(r.left() + 17, y), QPointF(r.right() - 17, y));
}

// One row of the tool column. The glyph pointer decides which drawing is used, and width is read
// only when glyph is null.
struct Tool {
    const char* name;
    int y;
    const char* glyph;  // glyph file, or null for a line-width sample
    qreal width;        // line width of a sample
};

// Adds a normal and a hot cell for each tool. The y values are written out because the steps are
// uneven: 90 px down to 1115, then 84 to 1199, then 92 from there on. The panels address these
// cells by coordinates, so a row must not be moved to tidy the spacing.
void AddTools(AtlasLayout* L, ArtPainter& art)
{
    static const Tool tools[] = {
        {"mouse", 35, "cursor", 0},      {"select", 125, "select", 0},
        {"brush", 215, "pen", 0},        {"line", 305, "line", 0},
        {"text_h", 395, "text", 0},      {"rect", 485, "rect", 0},
        {"aids", 575, "aids", 0},        {"width", 665, "width", 0},
        {"color", 755, "palette", 0},    {"alpha", 845, "opacity", 0},
        {"erase", 935, "eraser", 0},     {"clear", 1025, "clear", 0},
        {"hand", 1115, "pressure", 0},   {"flash", 1199, "flashpen", 0},
        {"free", 1291, "freehand", 0},   {"wave", 1383, "wave", 0},
        {"dotted", 1475, "dashed", 0},   {"arrow", 1567, "arrow", 0},
        {"triangle", 1659, "triangle", 0}, {"circle", 1751, "circle", 0},
        {"star", 1843, "star", 0},       {"rhomb", 1935, "rhomb", 0},
        {"polygon", 2027, "polygon", 0}, {"text_v", 2119, "textv", 0},
        {"bold", 2211, "bold", 0},       {"italic", 2303, "italic", 0},
        {"underline", 2395, "underline", 0}, {"w1", 2487, nullptr, 1},
        {"w2", 2579, nullptr, 2},        {"w5", 2671, nullptr, 5},
        {"w10", 2763, nullptr, 10},      {"w20", 2855, nullptr, 20},
        {"ruler", 2947, "ruler", 0},     {"square45", 3039, "square45", 0},
        {"square30", 3131, "square30", 0}, {"protractor", 3223, "protractor", 0},
        {"compass", 3315, "compass", 0}, {"fullscreen", 3407, "fullscreen", 0},
        {"region", 3499, "region", 0},   {"record", 3591, "record", 0},
        {"pause", 3683, "pause", 0},     {"stop", 3775, "stop", 0},
        {"back", 3867, "back", 0},       {"shrink", 3959, "hide", 0},
        {"camera", 4051, "camera", 0},   {"whiteboard", 4143, "whiteboard", 0},
        {"pointer", 4235, "laser", 0},
    };
    for (const Tool& t : tools) {
        for (int hot = 0; hot < 2; ++hot) {
            // The two columns cover x 44 to 114 and 134 to 204, which leaves them clear of the
            // other cells of picture 301, whose x starts at 240.
            const QRect cell(hot ? 44 : 134, t.y, 70, 70);
            // The cell name comes from the tool, not from its glyph file: the row "brush" with
            // glyph "pen" gives "tool.brush.hot" and "tool.brush.normal".
            const QString name = QString("tool.%1.%2").arg(t.name, hot ? "hot" : "normal");
            const Tool tool = t;
            // The paint function runs later, in Render, so it holds its own copy of the row. The
            // art painter is held by reference and has to outlive the layout's use.
            L->Add(301, name, cell, [&art, tool, hot](QPainter& p, const QRectF& r) {
                QColor c = kGlyph;
                if (hot) {
                    RoundFill(p, Inset(r, 4), 10, kAccent);
                    c = Qt::white;
                }
                if (tool.glyph) {
                    // The record glyph is red in the normal look only; on the accent plate it
                    // turns white like the others.
                    const bool record = QString(tool.glyph) == "record";
                    art.Glyph(p, tool.glyph, Centered(r, 36, 36), record && !hot ? kRed : c);
                } else {
                    PaintWidthGlyph(p, r, tool.width, c);
                }
            });
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Glyph buttons in three sizes, four looks each, for the tool bars of every window.

void AddIconGrid(AtlasLayout* L, ArtPainter& art, const char* prefix, int cell, int glyph,
                 qreal radius, int originY)
{
    // Each glyph takes one group of four looks side by side, with 4 px between cells and 8 px more
    // between groups. For 24 px cells the pitch is 28 and the group 120 px wide.
    const int pitch = cell + 4;
    const int groupWidth = 4 * pitch + 8;
    // The grid may use x from 240 to the picture width of 2118, which must agree with the size
    // given in BuildLayout. That gives 15 groups per row for 24 px cells, 10 for 40 px and 6 for
    // 64 px.
    const int perRow = (2118 - 240) / groupWidth;
    // The names come sorted from the icons folder, so adding a file shifts the cells of the glyphs
    // after it. Documents are not affected, as they refer to the cells by name and get fresh
    // rectangles.
    const QStringList glyphs = art.GlyphNames();
    for (int i = 0; i < glyphs.size(); ++i) {
        // Columns come from the remainder and rows from the quotient. With 15 per row, glyph 17
        // lands in column 2 of row 1, so its group starts at x 480, one pitch below the origin.
        const int gx = 240 + (i % perRow) * groupWidth;
        const int gy = originY + (i / perRow) * pitch;
        for (int s = 0; s < 4; ++s) {
            const State state = kStates[s];
            // A copy for the stored paint function, because the list of names is gone by the time
            // Render runs.
            const QString g = glyphs[i];
            L->Add(301, QString("%1.%2.%3").arg(prefix, g, StateName(state)),
                   QRect(gx + s * pitch, gy, cell, cell),
                   [&art, g, state, glyph, radius](QPainter& p, const QRectF& r) {
                       PaintIconState(p, art, g, r, state, glyph, radius);
                   });
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Controls: buttons, caption buttons, check boxes, switches, sliders, scroll bars, tabs, panels.

void AddButtons(AtlasLayout* L)
{
    // Both arrays are in kStates order: normal, hover, down, disable.
    struct Look { const char* name; QColor fill[4]; QColor border[4]; };
    // The plain button keeps a dark fill on hover and shows the accent in its border alone,
    // whereas the other two change fill and border together.
    const Look looks[] = {
        {"btn_ok", {kAccent, kAccentLight, kAccentDark, QColor(58, 58, 58)},
         {kAccent, kAccentLight, kAccentDark, QColor(66, 66, 66)}},
        {"btn_cancel", {QColor(64, 64, 64), QColor(78, 78, 78), QColor(52, 52, 52), QColor(46, 46, 46)},
         {QColor(86, 86, 86), QColor(104, 104, 104), QColor(70, 70, 70), QColor(56, 56, 56)}},
        {"btn_plain", {QColor(48, 48, 48), QColor(60, 60, 60), QColor(40, 40, 40), QColor(42, 42, 42)},
         {QColor(80, 80, 80), kAccent, kAccentDark, QColor(54, 54, 54)}},
    };
    for (int l = 0; l < 3; ++l) {
        for (int s = 0; s < 4; ++s) {
            const QColor fill = looks[l].fill[s], border = looks[l].border[s];
            // Three rows of four, 92 px apart across and 36 px down. The last cell ends at x 1382
            // and y 100, above the caption buttons, which start at y 110.
            L->Add(301, QString("%1.%2").arg(looks[l].name, StateName(kStates[s])),
                   QRect(1020 + s * 92, l * 36, 86, 28), [fill, border](QPainter& p, const QRectF& r) {
                       p.setPen(QPen(border, 1));
                       p.setBrush(fill);
                       // A 1 px pen is centred on its path, so the half-pixel inset puts the
                       // border exactly on the outer pixel row and keeps it sharp and inside the
                       // clip.
                       p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
                   });
        }
    }
}

// Draws around the centre of r with fixed offsets of about 5 px, so the mark stays the same size
// in 24 px caption cells and in the 16 px "img_close" cell. A name that matches no branch draws
// nothing.
void PaintCaptionGlyph(QPainter& p, const QString& which, const QRectF& r, const QColor& c)
{
    p.setPen(QPen(c, 1.4, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    const QPointF m = r.center();
    if (which == "min") {
        p.drawLine(QPointF(m.x() - 5, m.y() + 0.5), QPointF(m.x() + 5, m.y() + 0.5));
    } else if (which == "max") {
        p.drawRect(QRectF(m.x() - 5, m.y() - 5, 10, 10));
    } else if (which == "restore") {
        // The front window is an 8 px square at the lower left. The polyline adds just the top and
        // right edges of a second one shifted by 2 px right and up, so no hidden line has to be
        // erased.
        p.drawRect(QRectF(m.x() - 5, m.y() - 3, 8, 8));
        p.drawPolyline(QPolygonF({QPointF(m.x() - 3, m.y() - 5), QPointF(m.x() + 5, m.y() - 5),
                                  QPointF(m.x() + 5, m.y() + 3)}));
    } else if (which == "close") {
        // The cross replaces the common pen with a slightly thicker one with round ends, since
        // square caps would look blunt on diagonals.
        p.setPen(QPen(c, 1.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(m.x() - 5, m.y() - 5), QPointF(m.x() + 5, m.y() + 5));
        p.drawLine(QPointF(m.x() + 5, m.y() - 5), QPointF(m.x() - 5, m.y() + 5));
    } else if (which == "menu") {
        for (int i = -1; i <= 1; ++i)
            p.drawLine(QPointF(m.x() - 5, m.y() + i * 4), QPointF(m.x() + 5, m.y() + i * 4));
    } else if (which == "help") {
        QFont f("Liberation Sans");
        f.setPixelSize(13);
        f.setBold(true);
        p.setFont(f);
        // This branch draws real text with the pen colour, so the shape of the question mark
        // depends on the font that the family name resolves to.
        p.drawText(r, Qt::AlignCenter, "?");
    }
}

void AddCaptionButtons(AtlasLayout* L)
{
    // These words become part of the cell names and also select the drawing in PaintCaptionGlyph,
    // so both places must change together.
    const char* names[] = {"min", "max", "restore", "close", "menu", "help"};
    for (int n = 0; n < 6; ++n) {
        for (int s = 0; s < 4; ++s) {
            const QString which = names[n];
            const State state = kStates[s];
            // Each button takes a 120 px group holding four cells 28 px apart. The look "down" of
            // "close" has n 3 and s 2 and lands at x 1020 + 56 + 360 = 1436.
            L->Add(301, QString("caption.%1.%2").arg(which, StateName(state)),
                   QRect(1020 + s * 28 + n * 120, 110, 24, 24), [which, state](QPainter& p, const QRectF& r) {
                       // Close is the one button with a red plate; the others lighten the caption
                       // behind them with translucent white. The normal and disabled looks have no
                       // plate.
                       const bool close = which == "close";
                       QColor c = QColor(200, 200, 200);
                       if (state == State::Hover) {
                           RoundFill(p, r, 4, close ? kRed : QColor(255, 255, 255, 36));
                           c = Qt::white;
                       } else if (state == State::Down) {
                           RoundFill(p, r, 4, close ? kRedDark : QColor(255, 255, 255, 20));
                           c = Qt::white;
                       } else if (state == State::Disable) {
                           c = QColor(200, 200, 200, 70);
                       }
                       PaintCaptionGlyph(p, which, r, c);
                   });
        }
    }
}

// Serves check boxes and radio buttons alike. Disabled takes precedence over hover in the colours,
// so passing both gives the grey look.
void PaintCheck(QPainter& p, const QRectF& r, bool on, bool hover, bool disabled, bool radio)
{
    const QRectF box = Inset(r, 1);
    const QColor border = disabled ? QColor(80, 80, 80) : (hover ? kAccentLight : QColor(140, 140, 140));
    // A set box is a plain fill without a border; an empty one has a border around a dark fill.
    // The border colour therefore matters only when the box is off.
    if (on) {
        p.setPen(Qt::NoPen);
        p.setBrush(disabled ? QColor(80, 80, 80) : (hover ? kAccentLight : kAccent));
    } else {
        p.setPen(QPen(border, 1.4));
        p.setBrush(QColor(30, 30, 30));
    }
    if (radio)
        p.drawEllipse(box.adjusted(0.5, 0.5, -0.5, -0.5));
    else
        p.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    // An empty box is finished here; what follows is the mark.
    if (!on)
        return;
    if (radio) {
        // The pen is still off from the filled branch above, so the dot has no outline. In an 18
        // px cell it is about 6.5 px across.
        p.setBrush(Qt::white);
        p.drawEllipse(Centered(r, r.width() * 0.36, r.height() * 0.36));
    } else {
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.setBrush(Qt::NoBrush);
        // The tick is given in fractions of the width for both axes, so the cell should be square.
        // At 18 px its corner lies at about 7.7,12.6.
        const qreal w = r.width();
        p.drawPolyline(QPolygonF({r.topLeft() + QPointF(w * 0.24, w * 0.52), r.topLeft() + QPointF(w * 0.43, w * 0.70),
                                  r.topLeft() + QPointF(w * 0.77, w * 0.32)}));
    }
}

void AddChecks(AtlasLayout* L)
{
    // The position in this list drives the flags passed to PaintCheck: 1 means hover and 2 means
    // disabled. There is no pressed look for these controls.
    const char* looks[] = {"normal", "hover", "disable"};
    for (int radio = 0; radio < 2; ++radio)
        for (int on = 0; on < 2; ++on)
            for (int l = 0; l < 3; ++l)
                L->Add(301, QString("%1.%2.%3").arg(radio ? "radio" : "check", on ? "on" : "off", looks[l]),
                       QRect(1020 + (on * 3 + l) * 24, 150 + radio * 24, 18, 18),
                       [on, l, radio](QPainter& p, const QRectF& r) { PaintCheck(p, r, on, l == 1, l == 2, radio); });
    // Switches 36x20: off and on, normal and hover.
    for (int on = 0; on < 2; ++on)
        for (int hover = 0; hover < 2; ++hover)
            L->Add(301, QString("switch.%1.%2").arg(on ? "on" : "off", hover ? "hover" : "normal"),
                   QRect(1200 + (on * 2 + hover) * 42, 150, 36, 20), [on, hover](QPainter& p, const QRectF& r) {
                       // A 36x20 cell gives a 34x18 track with fully round ends. The knob is 14 px
                       // wide and keeps 2 px from the track edge: measured from the cell's left,
                       // it covers 3 to 17 when off and 19 to 33 when on.
                       const QRectF track = Inset(r, 1);
                       RoundFill(p, track, track.height() / 2,
                                 on ? (hover ? kAccentLight : kAccent) : (hover ? QColor(96, 96, 96) : QColor(76, 76, 76)));
                       const qreal d = track.height() - 4;
                       const qreal x = on ? track.right() - 2 - d : track.left() + 2;
                       // RoundFill has switched the pen off, so the knob gets no outline.
                       p.setBrush(Qt::white);
                       p.drawEllipse(QRectF(x, track.top() + 2, d, d));
                   });
}

// The parts lie between y 200 and 240, the upright tracks using the full height and the flat ones
// sitting around the middle. Spacing across is fixed by hand, so a wider part needs its right-hand
// neighbours moved.
void AddSliders(AtlasLayout* L)
{
    // Tracks (cut them into three parts with the sub-rectangle syntax; the ends are 3 px).
    L->Add(301, "slider.track", QRect(1020, 210, 40, 6),
           [](QPainter& p, const QRectF& r) { RoundFill(p, r, 3, QColor(70, 70, 70)); });
    L->Add(301, "slider.fill", QRect(1066, 210, 40, 6), [](QPainter& p, const QRectF& r) { RoundFill(p, r, 3, kAccent); });
    L->Add(301, "slider.vtrack", QRect(1112, 200, 6, 40),
           [](QPainter& p, const QRectF& r) { RoundFill(p, r, 3, QColor(70, 70, 70)); });
    L->Add(301, "slider.vfill", QRect(1124, 200, 6, 40), [](QPainter& p, const QRectF& r) { RoundFill(p, r, 3, kAccent); });
    // The progress bars are 8 px high with a radius of 4, so their round ends are 4 px wide, one
    // more than those of the slider tracks.
    L->Add(301, "progress.back", QRect(1136, 210, 40, 8),
           [](QPainter& p, const QRectF& r) { RoundFill(p, r, 4, QColor(24, 24, 24)); });
    L->Add(301, "progress.fill", QRect(1182, 210, 40, 8), [](QPainter& p, const QRectF& r) {
        // The gradient spans the 40 px of the cell from dark to light. A sub-rectangle cut from
        // the middle therefore carries only its own part of that range.
        QLinearGradient g(r.topLeft(), r.topRight());
        g.setColorAt(0, kAccentDark);
        g.setColorAt(1, kAccentLight);
        RoundFill(p, r, 4, g);
    });
    for (int s = 0; s < 4; ++s) {
        const State state = kStates[s];
        L->Add(301, QString("slider.thumb.%1").arg(StateName(state)), QRect(1230 + s * 22, 205, 16, 16),
               [state](QPainter& p, const QRectF& r) {
                   // The ring is 14 px across on the outside: the ellipse is 12 px wide and its 2
                   // px pen adds 1 px on either side. That leaves a 1 px margin in the 16 px cell
                   // for smooth edges.
                   const QRectF c = Inset(r, 1);
                   p.setPen(QPen(state == State::Disable ? QColor(90, 90, 90) : kAccent, 2));
                   p.setBrush(state == State::Disable ? QColor(120, 120, 120)
                              : state == State::Normal ? QColor(245, 245, 245) : Qt::white);
                   p.drawEllipse(c.adjusted(1, 1, -1, -1));
                   // Hover and down add a 5 px dot in the middle, darker when pressed; the ring
                   // itself keeps its size and colour.
                   if (state == State::Hover || state == State::Down) {
                       p.setPen(Qt::NoPen);
                       p.setBrush(state == State::Down ? kAccentDark : kAccent);
                       p.drawEllipse(Centered(c, 5, 5));
                   }
               });
    }
    // Spots on a track: normal and active.
    L->Add(301, "spot.normal", QRect(1322, 208, 10, 10), [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(150, 150, 150));
        p.drawEllipse(Inset(r, 2));
    });
    // The active spot is 8 px wide against 6 px for the normal one, yet both cells are 10x10, so
    // swapping them does not move the centre.
    L->Add(301, "spot.active", QRect(1338, 208, 10, 10), [](QPainter& p, const QRectF& r) {
        p.setPen(Qt::NoPen);
        p.setBrush(kAccentLight);
        p.drawEllipse(Inset(r, 1));
    });
}

void PaintArrow(QPainter& p, const QRectF& r, int direction, const QColor& c)
{
    // direction: 0 left, 1 up, 2 right, 3 down
    const QPointF m = r.center();
    // Half the length of the arrow's base, 2.2 px in a 10 px cell. The tip lies 0.6 of that beyond
    // the centre and the base as far behind it.
    const qreal a = r.width() * 0.22;
    // The base shape points right and is centred on the origin, so it can be turned before it is
    // placed.
    QPolygonF tri({QPointF(-a * 0.6, -a), QPointF(a * 0.6, 0), QPointF(-a * 0.6, a)});
    QTransform t;
    t.translate(m.x(), m.y());
    // The extra half turn makes code 0 point left. Turning is clockwise on screen, so code 1 gives
    // 270 degrees and points up, and code 3 gives 450, which equals 90, and points down. The
    // transform is built translate first, so points are turned and then moved.
    t.rotate(direction * 90.0 + 180.0);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPolygon(t.map(tri));
}

void AddScrollBars(AtlasLayout* L)
{
    // The position here is the direction code passed to PaintArrow, so the order must stay left,
    // up, right, down.
    const char* dirs[] = {"left", "up", "right", "down"};
    for (int d = 0; d < 4; ++d)
        for (int s = 0; s < 4; ++s) {
            const State state = kStates[s];
            L->Add(301, QString("scroll.%1.%2").arg(dirs[d], StateName(state)), QRect(1020 + (d * 4 + s) * 14, 250, 10, 10),
                   [d, state](QPainter& p, const QRectF& r) {
                       // Only hover and down have a plate behind the arrow. The plate covers the
                       // whole 10 px cell.
                       if (state == State::Hover || state == State::Down)
                           RoundFill(p, r, 2, state == State::Down ? QColor(90, 90, 90) : QColor(70, 70, 70));
                       PaintArrow(p, r, d, state == State::Disable ? QColor(90, 90, 90) : QColor(180, 180, 180));
                   });
        }
    L->Add(301, "scroll.vtrack", QRect(1020, 270, 10, 40),
           [](QPainter& p, const QRectF& r) { p.fillRect(r, QColor(30, 30, 30)); });
    L->Add(301, "scroll.htrack", QRect(1036, 270, 40, 10),
           [](QPainter& p, const QRectF& r) { p.fillRect(r, QColor(30, 30, 30)); });
    // Thumbs use "hot" where the other controls use "hover", and have no disabled look, so these
    // names are listed here instead of taken from StateName.
    const char* looks[] = {"normal", "hot", "down"};
    const QColor fills[] = {QColor(84, 84, 84), QColor(110, 110, 110), kAccent};
    for (int l = 0; l < 3; ++l) {
        const QColor fill = fills[l];
        // The thumb is drawn 1 px in from both long sides, which leaves an 8 px bar in a 10 px
        // cell, and a radius of 4 makes its ends fully round. The horizontal one below is the same
        // with the axes swapped.
        L->Add(301, QString("scroll.vthumb.%1").arg(looks[l]), QRect(1084 + l * 16, 270, 10, 30),
               [fill](QPainter& p, const QRectF& r) { RoundFill(p, r.adjusted(1, 0, -1, 0), 4, fill); });
        L->Add(301, QString("scroll.hthumb.%1").arg(looks[l]), QRect(1136 + l * 36, 270, 30, 10),
               [fill](QPainter& p, const QRectF& r) { RoundFill(p, r.adjusted(0, 1, 0, -1), 4, fill); });
    }
}

void AddTabsAndPanels(AtlasLayout* L)
{
    for (int s = 0; s < 4; ++s) {
        const State state = kStates[s];
        // The names follow kStates, so the selected tab is the one called "tab.down". The four
        // cells are 100 px apart and end at x 1416.
        L->Add(301, QString("tab.%1").arg(StateName(state)), QRect(1020 + s * 100, 320, 96, 32),
               [state](QPainter& p, const QRectF& r) {
                   // The plate reaches 4 px below the cell. Render clips to the cell, so the
                   // rounded lower corners are cut off and the tab meets the page with a straight
                   // edge.
                   if (state == State::Hover)
                       RoundFill(p, r.adjusted(0, 0, 0, 4), 4, QColor(255, 255, 255, 20));
                   if (state == State::Down) {
                       RoundFill(p, r.adjusted(0, 0, 0, 4), 4, QColor(56, 56, 56));
                       // The selected tab gets a 3 px accent bar, 8 px short of either side, in
                       // place of the 1 px base line that the other three looks draw.
                       p.fillRect(QRectF(r.left() + 8, r.bottom() - 3, r.width() - 16, 3), kAccent);
                   } else {
                       p.fillRect(QRectF(r.left(), r.bottom() - 1, r.width(), 1), QColor(68, 68, 68));
                   }
               });
    }
    // Nine-slice sources: dialog frame with caption band, popup panel, tool-bar band.
    L->Add(301, "frame.dialog", QRect(1020, 360, 96, 96), [](QPainter& p, const QRectF& r) {
        // The same path is used for fill, clip and border, so the three agree at the rounded
        // corners.
        QPainterPath outline;
        outline.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(kFrame);
        p.drawPath(outline);
        p.save();
        // Without this clip the square caption band would fill the rounded top corners, which have
        // to stay transparent. Intersecting keeps the cell clip set by Render in force.
        p.setClipPath(outline, Qt::IntersectClip);
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 36), QColor(28, 28, 28));
        p.fillRect(QRectF(r.left(), r.top() + 36, r.width(), 1), QColor(52, 52, 52));
        p.restore();
        // The border comes last, after the clip has been dropped. Drawn earlier it would be
        // covered by the band, and drawn under the clip it would lose its outer half.
        p.setPen(QPen(QColor(62, 62, 62), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
    });
    // The main window takes its shape from the top corners: rounded there, square below.
    L->Add(301, "frame.main", QRect(1124, 360, 96, 96), [](QPainter& p, const QRectF& r) {
        QPainterPath outline;
        // The path runs 8 px past the bottom of the cell. Its lower corners and lower border fall
        // outside the clip, so the cell ends in a square edge without a line.
        outline.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, 8), 4, 4);
        p.save();
        p.setClipRect(r);
        p.setPen(Qt::NoPen);
        p.setBrush(kFrame);
        p.drawPath(outline);
        p.setClipPath(outline, Qt::IntersectClip);
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 40), QColor(28, 28, 28));
        p.fillRect(QRectF(r.left(), r.top() + 40, r.width(), 1), QColor(48, 48, 48));
        // Goes back to the plain cell clip, which replaces the path clip, so that the border keeps
        // its full width while the part below the cell stays cut off.
        p.setClipRect(r);
        p.setPen(QPen(QColor(56, 56, 56), 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(outline);
        p.restore();
    });
    // A 1 px border and 6 px corners: a nine-slice cut has to keep at least 6 px at each side so
    // that the curves are not stretched.
    L->Add(301, "panel.popup", QRect(1228, 360, 64, 64), [](QPainter& p, const QRectF& r) {
        p.setPen(QPen(QColor(70, 70, 70), 1));
        p.setBrush(QColor(43, 43, 43));
        p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    });
    // The colour runs from top to bottom, with a 1 px light line on the top row. The columns are
    // all alike, so the band can be stretched sideways without a visible change.
    L->Add(301, "panel.bar", QRect(1300, 360, 64, 64), [](QPainter& p, const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.bottomLeft());
        g.setColorAt(0, QColor(40, 40, 40));
        g.setColorAt(1, QColor(30, 30, 30));
        p.fillRect(r, g);
        p.fillRect(QRectF(r.left(), r.top(), r.width(), 1), QColor(56, 56, 56));
    });
    // A dark and a light line side by side look like a groove. Both stop 4 px short of the ends,
    // so a 32 px separator shows 24 px of line.
    L->Add(301, "sep.v", QRect(1372, 360, 2, 32), [](QPainter& p, const QRectF& r) {
        p.fillRect(QRectF(r.left(), r.top() + 4, 1, r.height() - 8), QColor(20, 20, 20));
        p.fillRect(QRectF(r.left() + 1, r.top() + 4, 1, r.height() - 8), QColor(62, 62, 62));
    });
    L->Add(301, "sep.h", QRect(1380, 360, 32, 2), [](QPainter& p, const QRectF& r) {
        p.fillRect(QRectF(r.left() + 4, r.top(), r.width() - 8, 1), QColor(20, 20, 20));
        p.fillRect(QRectF(r.left() + 4, r.top() + 1, r.width() - 8, 1), QColor(62, 62, 62));
    });
    // Colour swatch outline for the pen-colour button and the colour cells.
    L->Add(301, "swatch.frame", QRect(1420, 360, 24, 24), [](QPainter& p, const QRectF& r) {
        p.setPen(QPen(QColor(230, 230, 230), 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(Inset(r, 1.5), 4, 4);
    });
    // Same cell size as the plain frame, but the line is thicker and lies nearer the edge. The
    // middle of both stays transparent, so the colour beneath shows through.
    L->Add(301, "swatch.selected", QRect(1450, 360, 24, 24), [](QPainter& p, const QRectF& r) {
        p.setPen(QPen(kAccentLight, 2));
        p.setBrush(Qt::NoBrush);
        p.drawRoundedRect(Inset(r, 1), 4, 4);
    });
}

// ---------------------------------------------------------------------------------------------
// The named pictures the program looks up by name.

void PaintLogoMark(QPainter& p, const QRectF& r)
{
    // The whole mark is laid out in units of 1/24 of the width, so one drawing serves the 96 px
    // banner, the 64 px picture and the program icon. The plate fills r as given, while the inner
    // shapes assume that it is square.
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, kAccentLight);
    g.setColorAt(1, kAccentDark);
    RoundFill(p, r, r.width() * 0.22, g);
    // A lesson board with a play mark and a pen stroke under it.
    const qreal u = r.width() / 24.0;
    const QPointF o = r.topLeft();
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    QPolygonF play({o + QPointF(9.5 * u, 6.5 * u), o + QPointF(17 * u, 11 * u), o + QPointF(9.5 * u, 15.5 * u)});
    p.drawPolygon(play);
    p.setPen(QPen(Qt::white, 1.6 * u, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    QPainterPath wave;
    wave.moveTo(o + QPointF(5.5 * u, 19 * u));
    // Two curves joined at 12.5,18.5 make the pen stroke. The control points alternate above and
    // below it, which gives the wave.
    wave.cubicTo(o + QPointF(8 * u, 16.5 * u), o + QPointF(10 * u, 21 * u), o + QPointF(12.5 * u, 18.5 * u));
    wave.cubicTo(o + QPointF(14.5 * u, 16.5 * u), o + QPointF(16.5 * u, 20.5 * u), o + QPointF(18.5 * u, 18.5 * u));
    p.drawPath(wave);
}

// The size is not fitted to r: text that is too long runs on to the right until the cell's clip
// cuts it.
void PaintWordmark(QPainter& p, const QRectF& r, const QColor& c, int pixelSize)
{
    QFont f("Liberation Sans");
    f.setPixelSize(pixelSize);
    f.setBold(true);
    QPainterPath text;
    text.addText(0, 0, f, "KorvanMorla");
    // The text is placed by the outline of its letters and not by font metrics. Its ink starts
    // exactly at the left of r and is centred in height, whatever side bearings or line height the
    // font has.
    const QRectF b = text.boundingRect();
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawPath(text.translated(r.left() - b.left(), r.center().y() - b.center().y()));
}

// A bordered tile with a vertical grey gradient. The glyph is always 40 px, so it keeps a wide
// margin in the 120x90 cells.
void PaintThumbTile(QPainter& p, ArtPainter& art, const QRectF& r, const QString& glyph)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(58, 58, 58));
    g.setColorAt(1, QColor(44, 44, 44));
    p.setPen(QPen(QColor(72, 72, 72), 1));
    p.setBrush(g);
    p.drawRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    art.Glyph(p, glyph, Centered(r, 40, 40), QColor(150, 150, 150));
}

void PaintRoundBadge(QPainter& p, const QRectF& r, const QColor& fill, bool cross)
{
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawEllipse(Inset(r, 0.5));
    const QPointF m = r.center();
    // The marks reach 0.2 of the width from the centre: 3.2 px in a 16 px badge and 4.4 px in a 22
    // px one. The pen grows as well but never goes below 1.5 px, so it stays visible in small
    // badges.
    const qreal a = r.width() * 0.2;
    p.setPen(QPen(Qt::white, qMax<qreal>(1.5, r.width() / 10), Qt::SolidLine, Qt::RoundCap));
    if (cross) {
        p.drawLine(m + QPointF(-a, -a), m + QPointF(a, a));
        p.drawLine(m + QPointF(a, -a), m + QPointF(-a, a));
    } else {
        // Resize: a diagonal double arrow.
        p.drawLine(m + QPointF(-a, a), m + QPointF(a, -a));
        // Each arrow head is one bent line through the end of the shaft, with two arms of 0.9 a,
        // one level and one upright.
        p.drawPolyline(QPolygonF({m + QPointF(a - a * 0.9, -a), m + QPointF(a, -a), m + QPointF(a, -a + a * 0.9)}));
        p.drawPolyline(QPolygonF({m + QPointF(-a, a - a * 0.9), m + QPointF(-a, a), m + QPointF(-a + a * 0.9, a)}));
    }
}

// Draws a plus or a minus in a circle. The hot colour is used only when hot is set, so the normal
// looks pass one without effect.
void PaintSmallButton(QPainter& p, const QRectF& r, bool plus, bool hot, const QColor& hotFill)
{
    const QRectF c = Inset(r, 1);
    if (hot) {
        p.setPen(Qt::NoPen);
        p.setBrush(hotFill);
    } else {
        p.setPen(QPen(QColor(160, 160, 160), 1.2));
        p.setBrush(Qt::NoBrush);
    }
    p.drawEllipse(c);
    p.setPen(QPen(hot ? Qt::white : QColor(200, 200, 200), 1.6, Qt::SolidLine, Qt::RoundCap));
    const QPointF m = r.center();
    // The arms are a fixed 3.5 px from the centre, chosen for 16 px cells; unlike the round badge,
    // they do not grow with r.
    p.drawLine(m + QPointF(-3.5, 0), m + QPointF(3.5, 0));
    if (plus)
        p.drawLine(m + QPointF(0, -3.5), m + QPointF(0, 3.5));
}

// A bright band slightly before the middle, between two darker edges, makes a flat shape look like
// a rounded bar. With across set the shading runs from left to right, as an upright part needs.
QBrush Metal(const QRectF& r, bool across)
{
    QLinearGradient g(r.topLeft(), across ? r.topRight() : r.bottomLeft());
    g.setColorAt(0, QColor(118, 124, 132));
    g.setColorAt(0.45, QColor(232, 235, 238));
    g.setColorAt(1, QColor(104, 110, 118));
    return g;
}

// These names are fixed by the code that asks for them, whatever the spelling. The cells fill the
// area from x 240 to 796 and y 0 to 270, above the picture frames at y 700 and left of the
// controls at x 1020.
void AddNamedPictures(AtlasLayout* L, ArtPainter& art)
{
    L->Add(301, "img_list_video", QRect(240, 0, 120, 90),
           [&art](QPainter& p, const QRectF& r) { PaintThumbTile(p, art, r, "film"); });
    L->Add(301, "img_list_pic", QRect(368, 0, 120, 90),
           [&art](QPainter& p, const QRectF& r) { PaintThumbTile(p, art, r, "image"); });
    // Drawn on white above the "select a camera" prompt.
    L->Add(301, "img_korvan", QRect(496, 0, 300, 80), [](QPainter& p, const QRectF& r) {
        // The mark covers 8 to 72 px of the cell, and the lettering starts at 86, which leaves a
        // 14 px gap.
        PaintLogoMark(p, QRectF(r.left() + 8, r.top() + 8, 64, 64));
        PaintWordmark(p, QRectF(r.left() + 86, r.top(), r.width() - 90, r.height()), QColor(40, 44, 52), 34);
    });

    L->Add(301, "img_edit_srh", QRect(240, 100, 16, 16),
           [&art](QPainter& p, const QRectF& r) { art.Glyph(p, "search", r, QColor(110, 110, 110)); });
    // Reuses the caption cross without its plate, so this cell holds the bare mark on a
    // transparent ground.
    L->Add(301, "img_close", QRect(264, 100, 16, 16),
           [](QPainter& p, const QRectF& r) { PaintCaptionGlyph(p, "close", r, QColor(190, 190, 190)); });
    L->Add(301, "jiaoju_size", QRect(288, 100, 16, 16),
           [](QPainter& p, const QRectF& r) { PaintRoundBadge(p, r, kAccent, false); });
    L->Add(301, "jiaoju_close", QRect(312, 100, 16, 16),
           [](QPainter& p, const QRectF& r) { PaintRoundBadge(p, r, kRed, true); });
    L->Add(301, "img_uncheck", QRect(336, 100, 18, 18),
           [](QPainter& p, const QRectF& r) { PaintCheck(p, r, false, false, false, false); });
    L->Add(301, "img_check", QRect(362, 100, 18, 18),
           [](QPainter& p, const QRectF& r) { PaintCheck(p, r, true, false, false, false); });
    L->Add(301, "layer_tbn_add", QRect(388, 100, 16, 16),
           [](QPainter& p, const QRectF& r) { PaintSmallButton(p, r, true, false, kAccent); });
    L->Add(301, "layer_tbn_add_hot", QRect(412, 100, 16, 16),
           [](QPainter& p, const QRectF& r) { PaintSmallButton(p, r, true, true, kAccent); });
    L->Add(301, "layer_tbn_del", QRect(436, 100, 16, 16),
           [](QPainter& p, const QRectF& r) { PaintSmallButton(p, r, false, false, kRed); });
    L->Add(301, "layer_tbn_del_hot", QRect(460, 100, 16, 16),
           [](QPainter& p, const QRectF& r) { PaintSmallButton(p, r, false, true, kRed); });

    // Pairs of cell name and glyph file. The loop below counts to 5, so a new pair needs the count
    // raised as well.
    const char* layers[][2] = {{"layer_tuxiang", "film"}, {"layer_xiaoying", "mute"}, {"layer_zhuanchang", "transition"},
                               {"layer_zhimu", "subtitle"}, {"layer_yinping", "music"}};
    for (int i = 0; i < 5; ++i) {
        const QString glyph = layers[i][1];
        L->Add(301, layers[i][0], QRect(240 + i * 32, 130, 24, 24),
               [&art, glyph](QPainter& p, const QRectF& r) { art.Glyph(p, glyph, r, QColor(205, 205, 205)); });
    }
    // Some glyphs serve both lists, here at 16 px in white and in the layer list at 24 px in light
    // grey.
    const char* materials[][2] = {{"material_video", "film"}, {"material_audio", "music"}, {"material_pic", "image"},
                                  {"material_text", "text"}, {"material_zhuanchang", "transition"}};
    for (int i = 0; i < 5; ++i) {
        const QString glyph = materials[i][1];
        L->Add(301, materials[i][0], QRect(420 + i * 24, 134, 16, 16),
               [&art, glyph](QPainter& p, const QRectF& r) { art.Glyph(p, glyph, r, Qt::white); });
    }

    // Time-line cursor: the play head and the two selection handles (24 high, on the ruler).
    L->Add(301, "cursor_mid", QRect(240, 170, 15, 24), [](QPainter& p, const QRectF& r) {
        // The width of 15 px is odd on purpose of the geometry: the centre lies at 247.5, so the 1
        // px line under the head covers exactly one pixel column, 247 to 248, and stays sharp. The
        // head's point is at 20 px, leaving 4 px for that line.
        QPolygonF head({r.topLeft() + QPointF(1, 1), r.topRight() + QPointF(-1, 1), r.topRight() + QPointF(-1, 13),
                        QPointF(r.center().x(), r.top() + 20), r.topLeft() + QPointF(1, 13)});
        p.setPen(QPen(QColor(0, 110, 170), 1));
        p.setBrush(kAccent);
        p.drawPolygon(head);
        p.fillRect(QRectF(r.center().x() - 0.5, r.top() + 20, 1, r.height() - 20), kAccent);
    });
    // Mirror images of each other, 18 px apart. Only the squared side differs.
    for (int right = 0; right < 2; ++right)
        L->Add(301, right ? "cursor_right" : "cursor_left", QRect(263 + right * 18, 170, 10, 24),
               [right](QPainter& p, const QRectF& r) {
                   QPainterPath flag;
                   const QRectF body = r.adjusted(0.5, 0.5, -0.5, -0.5);
                   // All four corners are rounded first; a 3 px strip as wide as the radius then
                   // fills the two corners on one side.
                   flag.addRoundedRect(body, 3, 3);
                   p.setPen(Qt::NoPen);
                   p.setBrush(QColor(245, 166, 35));
                   p.drawPath(flag);
                   // Square off the side that touches the selection.
                   p.fillRect(right ? QRectF(body.left(), body.top(), 3, body.height())
                                    : QRectF(body.right() - 3, body.top(), 3, body.height()),
                              QColor(245, 166, 35));
                   p.setPen(QPen(QColor(255, 255, 255, 200), 1));
                   const qreal x = r.center().x();
                   // Two short grip lines, 3 px apart, from 8 to 16 px below the top.
                   p.drawLine(QPointF(x - 1.5, r.top() + 8), QPointF(x - 1.5, r.bottom() - 8));
                   p.drawLine(QPointF(x + 1.5, r.top() + 8), QPointF(x + 1.5, r.bottom() - 8));
               });

    // Compass parts.
    L->Add(301, "yuangui_rotate", QRect(240, 210, 38, 38), [](QPainter& p, const QRectF& r) {
        // The light spot lies up and left of the centre, which makes the disc look raised.
        QRadialGradient g(r.center() - QPointF(5, 6), r.width() * 0.7);
        g.setColorAt(0, QColor(250, 250, 250));
        g.setColorAt(1, QColor(150, 156, 164));
        p.setPen(QPen(QColor(92, 98, 106), 1));
        p.setBrush(g);
        p.drawEllipse(Inset(r, 1));
        // Two turning arrows on the ring outside the close button.
        p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        // The arrows run on a circle 29 px across. With a 2.2 px pen its inner edge is 13.4 px
        // from the centre, outside the 10.5 px radius of the 22 px close badge.
        const QRectF ring = Inset(r, 4.5);
        for (int k = 0; k < 2; ++k) {
            const qreal start = 20 + k * 180;
            // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock.
            // The two arcs cover 20 to 130 and 200 to 310 degrees, leaving 70 degree gaps for the
            // arrow heads.
            p.drawArc(ring, int(start * 16), int(110 * 16));
            const qreal end = (start + 110) * M_PI / 180;
            // The sine is subtracted because y grows downwards on screen while the arc's angle
            // grows counter-clockwise.
            const QPointF tip(ring.center().x() + std::cos(end) * ring.width() / 2,
                              ring.center().y() - std::sin(end) * ring.height() / 2);
            // The direction of travel at the end of the arc, found as the derivative of the point
            // above, with length 1. The head extends 4.5 px along it and 3.2 px to either side.
            const QPointF dir(-std::sin(end), -std::cos(end));
            const QPointF side(dir.y(), -dir.x());
            p.setPen(Qt::NoPen);
            p.setBrush(kAccent);
            p.drawPolygon(QPolygonF({tip + dir * 4.5, tip + side * 3.2, tip - side * 3.2}));
            // The head needed a fill without a pen, so the stroke is set up again for the second
            // arc.
            p.setPen(QPen(kAccent, 2.2, Qt::SolidLine, Qt::RoundCap));
            p.setBrush(Qt::NoBrush);
        }
    });
    L->Add(301, "yuangui_close", QRect(286, 210, 22, 22),
           [](QPainter& p, const QRectF& r) { PaintRoundBadge(p, r, kRed, true); });
    L->Add(301, "yuangui_size", QRect(316, 210, 30, 60), [](QPainter& p, const QRectF& r) {
        // The head: a grip on top, a body that narrows to the hinge.
        QPainterPath body;
        body.moveTo(r.left() + 5, r.top() + 4);
        body.lineTo(r.right() - 5, r.top() + 4);
        body.lineTo(r.right() - 3, r.top() + 40);
        // The control point lies 2 px below the cell, but the curve passes only halfway to it: its
        // lowest point is at 0.5 * 40 + 0.5 * 62 = 51 px. The hinge, centred at 47 with radius 6,
        // covers that end.
        body.quadTo(r.center().x(), r.bottom() + 2, r.left() + 3, r.top() + 40);
        body.closeSubpath();
        p.setPen(QPen(QColor(88, 94, 102), 1));
        p.setBrush(Metal(r, true));
        p.drawPath(body);
        p.setBrush(QColor(60, 64, 70));
        p.setPen(Qt::NoPen);
        // Four grooves, 5 px apart from 9 px down, form the grip.
        for (int i = 0; i < 4; ++i)
            p.drawRect(QRectF(r.left() + 8, r.top() + 9 + i * 5, r.width() - 16, 1.6));
        QRadialGradient hinge(QPointF(r.center().x() - 2, r.top() + 46), 8);
        hinge.setColorAt(0, QColor(255, 255, 255));
        hinge.setColorAt(1, QColor(130, 136, 144));
        p.setPen(QPen(QColor(88, 94, 102), 1));
        p.setBrush(hinge);
        p.drawEllipse(QPointF(r.center().x(), r.top() + 47), 6, 6);
        p.setBrush(kAccent);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(r.center().x(), r.top() + 47), 2, 2);
    });
    // The middle piece of a leg. Its rows are all alike, so its length can be changed without
    // distorting it. The metal lies 1 px in from both sides, which matches the top of the two end
    // pieces.
    L->Add(301, "yuangui_legm", QRect(354, 210, 12, 40), [](QPainter& p, const QRectF& r) {
        p.fillRect(r.adjusted(1, 0, -1, 0), Metal(r, true));
        p.fillRect(QRectF(r.left() + 1, r.top(), 0.8, r.height()), QColor(88, 94, 102));
        p.fillRect(QRectF(r.right() - 1.8, r.top(), 0.8, r.height()), QColor(88, 94, 102));
    });
    L->Add(301, "yuangui_leg1", QRect(374, 210, 12, 40), [](QPainter& p, const QRectF& r) {
        // Needle end: the leg narrows to a steel point at the bottom.
        QPainterPath leg;
        // Full width down to 22 px, then a taper from 10 px to 3 px wide at 30 px. The needle
        // continues from there and ends on the bottom edge of the cell, so the cell's lower middle
        // is the drawing point.
        leg.moveTo(r.left() + 1, r.top());
        leg.lineTo(r.right() - 1, r.top());
        leg.lineTo(r.right() - 1, r.top() + 22);
        leg.lineTo(r.center().x() + 1.5, r.top() + 30);
        leg.lineTo(r.center().x() - 1.5, r.top() + 30);
        leg.lineTo(r.left() + 1, r.top() + 22);
        leg.closeSubpath();
        p.setPen(QPen(QColor(88, 94, 102), 0.8));
        p.setBrush(Metal(r, true));
        p.drawPath(leg);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(50, 54, 60));
        p.drawPolygon(QPolygonF({QPointF(r.center().x() - 1.2, r.top() + 30), QPointF(r.center().x() + 1.2, r.top() + 30),
                                 QPointF(r.center().x(), r.bottom())}));
    });
    L->Add(301, "yuangui_leg2", QRect(394, 210, 12, 40), [](QPainter& p, const QRectF& r) {
        // Pencil end: a clamp, a sharpened wooden cone and the lead at the bottom.
        p.fillRect(QRectF(r.left() + 1, r.top(), r.width() - 2, 12), Metal(r, true));
        // A dark collar over the last 2 px of the clamp marks where the wood begins.
        p.fillRect(QRectF(r.left() + 1, r.top() + 10, r.width() - 2, 2), QColor(88, 94, 102));
        // The cone narrows from 9 px to 3.2 px between 12 and 33 px, and the lead takes over at
        // that same width and ends at the bottom edge, as the needle does on the other leg.
        QPolygonF wood({QPointF(r.left() + 1.5, r.top() + 12), QPointF(r.right() - 1.5, r.top() + 12),
                        QPointF(r.center().x() + 1.6, r.top() + 33), QPointF(r.center().x() - 1.6, r.top() + 33)});
        p.setPen(QPen(QColor(170, 120, 60), 0.8));
        p.setBrush(QColor(236, 196, 134));
        p.drawPolygon(wood);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(48, 48, 52));
        p.drawPolygon(QPolygonF({QPointF(r.center().x() - 1.6, r.top() + 33), QPointF(r.center().x() + 1.6, r.top() + 33),
                                 QPointF(r.center().x(), r.bottom())}));
    });

    // Annotation overlay cursors, 32 x 32: the eraser works around its middle, the pen at its tip
    // in the bottom-left corner.
    L->Add(301, "cursor_eraser", QRect(420, 210, 32, 32), [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        // Moves the origin to the middle of the cell so that the block turns around the cursor's
        // working point. Render's restore undoes the transform.
        p.translate(r.center());
        p.rotate(-35);
        const QRectF block(-12, -7, 24, 14);
        p.setPen(QPen(QColor(40, 40, 40), 1.2));
        p.setBrush(QColor(250, 250, 250));
        p.drawRoundedRect(block, 2, 2);
        // The coloured end is painted over the left 10 px of the 24 px block.
        p.setBrush(QColor(236, 96, 120));
        p.drawRoundedRect(QRectF(-12, -7, 10, 14), 2, 2);
    });
    L->Add(301, "cursor_pen", QRect(460, 210, 32, 32), [](QPainter& p, const QRectF& r) {
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF tip(r.left() + 1, r.bottom() - 2);
        p.translate(tip);
        // The pen is described lying along the x axis with its tip at the origin, then turned so
        // that it points up and right. The farthest corner, at 37,-4 or 37,4, comes to about 29 px
        // across or up, so the whole pen fits in 32 px.
        p.rotate(-45);
        p.setPen(QPen(QColor(40, 40, 40), 1.2));
        p.setBrush(kAccent);
        p.drawRect(QRectF(9, -4, 28, 8));
        p.setBrush(QColor(236, 196, 134));
        p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(9, -4), QPointF(9, 4)}));
        // The lead is painted last, over the end of the wooden cone, and shares its tip at the
        // origin.
        p.setBrush(QColor(40, 40, 40));
        p.drawPolygon(QPolygonF({QPointF(0, 0), QPointF(3.5, -1.6), QPointF(3.5, 1.6)}));
    });
}

// ---------------------------------------------------------------------------------------------
// Picture frames: four styles, each as corners (48x48), edges (band 14 px) and a preview.

constexpr int kCorner = 48;
// The corner painters use this same thickness for both of their arms, so corners and edges join in
// line.
constexpr int kBand = 14;
constexpr int kEdgeLength = 64;

using BandPainter = void (*)(QPainter&, const QRectF&);      // canonical top band, outer side at top
using CornerPainter = void (*)(QPainter&, const QRectF&);    // canonical top-left corner

// Like all band painters, treats the top of r as the outside of the frame; PaintTurned takes care
// of the other sides. Positions are partly fractions of the height: at 14 px the light grain lies
// at 4.2 and the dark one at about 8.7.
void WoodBand(QPainter& p, const QRectF& r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(92, 58, 30));
    g.setColorAt(0.35, QColor(150, 98, 52));
    g.setColorAt(0.7, QColor(120, 76, 38));
    g.setColorAt(1, QColor(74, 46, 22));
    p.fillRect(r, g);
    p.fillRect(QRectF(r.left(), r.top() + r.height() * 0.3, r.width(), 0.8), QColor(255, 220, 170, 50));
    p.fillRect(QRectF(r.left(), r.top() + r.height() * 0.62, r.width(), 0.8), QColor(60, 34, 14, 90));
    // The dark inner edge gives a shadow line against the picture.
    p.fillRect(QRectF(r.left(), r.bottom() - 1.2, r.width(), 1.2), QColor(48, 28, 10));
}
// Two bands along the top and left sides, with a block on top that hides the place where they
// cross.
void WoodCorner(QPainter& p, const QRectF& r)
{
    WoodBand(p, QRectF(r.left(), r.top(), r.width(), kBand));
    p.save();
    // The left arm reuses the band painter. With the origin at the lower left and a quarter turn
    // counter-clockwise, the band runs upwards and its outer side faces left, as the frame needs.
    p.translate(r.left(), r.top() + r.height());
    p.rotate(-90);
    WoodBand(p, QRectF(0, 0, r.height(), kBand));
    p.restore();
    const QRectF block(r.left(), r.top(), 26, 26);
    QLinearGradient g(block.topLeft(), block.bottomRight());
    g.setColorAt(0, QColor(160, 108, 60));
    g.setColorAt(1, QColor(84, 52, 26));
    p.setPen(QPen(QColor(48, 28, 10), 1));
    p.setBrush(g);
    p.drawRoundedRect(block.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
    // The centre of the gradient lies 1.5 px up and left of the stud, which gives it a highlight.
    QRadialGradient brass(block.center() - QPointF(1.5, 1.5), 6);
    brass.setColorAt(0, QColor(255, 236, 170));
    brass.setColorAt(1, QColor(170, 128, 40));
    p.setPen(QPen(QColor(110, 80, 20), 0.8));
    p.setBrush(brass);
    p.drawEllipse(block.center(), 4.5, 4.5);
}

void BlueBand(QPainter& p, const QRectF& r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    g.setColorAt(0, QColor(0, 120, 190));
    g.setColorAt(1, QColor(0, 170, 240));
    p.fillRect(QRectF(r.left(), r.top(), r.width(), r.height() - 4), g);
    p.fillRect(QRectF(r.left(), r.bottom() - 3, r.width(), 2), QColor(255, 255, 255, 220));
}
void BlueCorner(QPainter& p, const QRectF& r)
{
    BlueBand(p, QRectF(r.left(), r.top(), r.width(), kBand));
    p.save();
    p.translate(r.left(), r.top() + r.height());
    p.rotate(-90);
    BlueBand(p, QRectF(0, 0, r.height(), kBand));
    p.restore();
    p.setPen(QPen(Qt::white, 2.5));
    p.setBrush(kAccent);
    // The disc has radius 9 and a 2.5 px ring, so it covers about 2.8 to 23.3 px from the corner
    // and hides the crossing of the two arms.
    p.drawEllipse(QPointF(r.left() + 13, r.top() + 13), 9, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(r.left() + 13, r.top() + 13), 3.5, 3.5);
}

void RainbowBand(QPainter& p, const QRectF& r)
{
    const QColor stripes[] = {QColor(239, 68, 68), QColor(245, 158, 11), QColor(250, 204, 21), QColor(34, 197, 94),
                              QColor(59, 130, 246)};
    // Five stripes of 2.8 px in a 14 px band. Each is drawn 0.5 px too high so that smoothing
    // leaves no seam, and the next stripe paints over the surplus.
    const qreal h = r.height() / 5.0;
    for (int i = 0; i < 5; ++i)
        p.fillRect(QRectF(r.left(), r.top() + i * h, r.width(), h + 0.5), stripes[i]);
}
void PaintStar(QPainter& p, const QPointF& c, qreal outer, qreal inner, const QColor& fill, const QColor& line)
{
    QPolygonF star;
    // Ten points, 36 degrees apart, alternate between the outer and the inner radius. The first is
    // at -90 degrees, which is straight up on screen, so the star stands on two points.
    for (int i = 0; i < 10; ++i) {
        const qreal a = -M_PI / 2 + i * M_PI / 5;
        const qreal rad = (i % 2) ? inner : outer;
        star << c + QPointF(std::cos(a) * rad, std::sin(a) * rad);
    }
    p.setPen(QPen(line, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(fill);
    p.drawPolygon(star);
}
void RainbowCorner(QPainter& p, const QRectF& r)
{
    RainbowBand(p, QRectF(r.left(), r.top(), r.width(), kBand));
    p.save();
    p.translate(r.left(), r.top() + r.height());
    p.rotate(-90);
    RainbowBand(p, QRectF(0, 0, r.height(), kBand));
    p.restore();
    // The centre lies 17 px down with an outer radius of 16, so the upper point stays 1 px below
    // the edge of the cell before its outline is added.
    PaintStar(p, QPointF(r.left() + 16, r.top() + 17), 16, 7, QColor(250, 204, 21), Qt::white);
}

void GoldBand(QPainter& p, const QRectF& r)
{
    QLinearGradient g(r.topLeft(), r.bottomLeft());
    // Two bright zones, at 0.25 and 0.78, between darker ones make the band look like a double
    // moulding.
    g.setColorAt(0, QColor(128, 94, 26));
    g.setColorAt(0.25, QColor(236, 204, 112));
    g.setColorAt(0.5, QColor(176, 134, 44));
    g.setColorAt(0.78, QColor(246, 222, 146));
    g.setColorAt(1, QColor(120, 88, 24));
    p.fillRect(r, g);
    p.fillRect(QRectF(r.left(), r.bottom() - 2, r.width(), 1), QColor(70, 50, 10));
}
void GoldCorner(QPainter& p, const QRectF& r)
{
    GoldBand(p, QRectF(r.left(), r.top(), r.width(), kBand));
    p.save();
    p.translate(r.left(), r.top() + r.height());
    p.rotate(-90);
    GoldBand(p, QRectF(0, 0, r.height(), kBand));
    p.restore();
    const QPointF c(r.left() + 16, r.top() + 16);
    // Reaches 14 px each way from a centre at 16,16, so it covers 2 to 30 px and hides the
    // crossing of the bands.
    QPolygonF diamond({c + QPointF(0, -14), c + QPointF(14, 0), c + QPointF(0, 14), c + QPointF(-14, 0)});
    QLinearGradient g(c - QPointF(14, 14), c + QPointF(14, 14));
    g.setColorAt(0, QColor(250, 230, 160));
    g.setColorAt(1, QColor(150, 110, 30));
    p.setPen(QPen(QColor(90, 64, 12), 1));
    p.setBrush(g);
    p.drawPolygon(diamond);
    p.setBrush(QColor(150, 30, 40));
    // Keeps the 1 px brown pen of the diamond as its outline.
    p.drawEllipse(c, 4.5, 4.5);
}

// The two painters of one style, both plain functions, so the struct can be copied freely into the
// stored paint functions.
struct FrameStyle {
    BandPainter band;
    CornerPainter corner;
};
// The position decides the name: the first entry becomes "Rahmen1_" and so on. Reordering would
// give existing names another look.
const FrameStyle kFrames[] = {{WoodBand, WoodCorner}, {BlueBand, BlueCorner}, {RainbowBand, RainbowCorner},
                              {GoldBand, GoldCorner}};

// Places the canonical corner or band into a cell turned by quarter turns clockwise.
void PaintTurned(QPainter& p, const QRectF& cell, int quarter, qreal canonicalW, qreal canonicalH,
                 void (*paint)(QPainter&, const QRectF&))
{
    // The canonical size is the size before turning, so for odd quarters its width runs along the
    // height of the cell.
    p.save();
    p.translate(cell.topLeft());
    // Turning swings the drawing out of the cell, so the origin first moves to the cell corner
    // where the canonical top-left ends up. For quarter 1 and a 14x64 cell this is 14,0: the band
    // then runs downwards and its outer side faces right.
    switch (quarter) {
    case 1: p.translate(cell.width(), 0); break;
    case 2: p.translate(cell.width(), cell.height()); break;
    case 3: p.translate(0, cell.height()); break;
    default: break;
    }
    p.rotate(quarter * 90.0);
    paint(p, QRectF(0, 0, canonicalW, canonicalH));
    p.restore();
}

// The whole frame drawn the way the program lays the pieces (corners, 4-px gaps, edges).
void PaintWholeFrame(QPainter& p, const QRectF& r, const FrameStyle& s, qreal scale)
{
    // In the 160x100 preview at scale 0.5 a corner takes 24 px, a band 7 and a gap 2, which leaves
    // 108 px for the top and bottom bands and 48 px for the sides.
    const qreal c = kCorner * scale, b = kBand * scale, gap = 4 * scale;
    auto corner = [&](QPointF at, int quarter) {
        p.save();
        p.translate(at);
        // The painters contain fixed pixel offsets, so the painter is scaled and they still draw
        // at their full 48 px size.
        p.scale(scale, scale);
        PaintTurned(p, QRectF(0, 0, kCorner, kCorner), quarter, kCorner, kCorner, s.corner);
        p.restore();
    };
    auto band = [&](QRectF cell, int quarter) {
        p.save();
        p.translate(cell.topLeft());
        p.scale(scale, scale);
        const bool across = quarter % 2 == 1;
        // Turns the length back into unscaled units: 108 px at scale 0.5 asks the painter for a
        // band of 216.
        const qreal len = (across ? cell.height() : cell.width()) / scale;
        PaintTurned(p, QRectF(0, 0, across ? kBand : len, across ? len : kBand), quarter, len, kBand, s.band);
        p.restore();
    };
    // The quarters go clockwise from the top, for bands as for corners: 0 top, 1 right, 2 bottom,
    // 3 left.
    band(QRectF(r.left() + c + gap, r.top(), r.width() - 2 * c - 2 * gap, b), 0);
    band(QRectF(r.right() - b, r.top() + c + gap, b, r.height() - 2 * c - 2 * gap), 1);
    band(QRectF(r.left() + c + gap, r.bottom() - b, r.width() - 2 * c - 2 * gap, b), 2);
    band(QRectF(r.left(), r.top() + c + gap, b, r.height() - 2 * c - 2 * gap), 3);
    corner(r.topLeft(), 0);
    corner(QPointF(r.right() - c, r.top()), 1);
    corner(QPointF(r.right() - c, r.bottom() - c), 2);
    corner(QPointF(r.left(), r.bottom() - c), 3);
}

void PaintSampleScene(QPainter& p, const QRectF& r)
{
    // All positions are fractions of r, so the same scene fits the small frame preview and the
    // larger effect thumbnails.
    QLinearGradient sky(r.topLeft(), r.bottomLeft());
    sky.setColorAt(0, QColor(96, 150, 196));
    sky.setColorAt(1, QColor(196, 222, 238));
    p.fillRect(r, sky);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(255, 214, 102));
    // Both radii come from the height, which keeps the sun round in a wide picture.
    p.drawEllipse(QPointF(r.right() - r.width() * 0.28, r.top() + r.height() * 0.32), r.height() * 0.1, r.height() * 0.1);
    QPainterPath hills;
    hills.moveTo(r.bottomLeft());
    hills.lineTo(r.left(), r.top() + r.height() * 0.72);
    // Two curves meeting at 0.55 of the width form the hills; the outline is then closed along the
    // bottom edge.
    hills.quadTo(r.left() + r.width() * 0.3, r.top() + r.height() * 0.42, r.left() + r.width() * 0.55,
                 r.top() + r.height() * 0.7);
    hills.quadTo(r.left() + r.width() * 0.78, r.top() + r.height() * 0.5, r.right(), r.top() + r.height() * 0.68);
    hills.lineTo(r.bottomRight());
    hills.closeSubpath();
    p.setBrush(QColor(86, 150, 96));
    p.drawPath(hills);
}

void AddFrames(AtlasLayout* L)
{
    // The position in both lists is the number of clockwise quarter turns given to PaintTurned, so
    // the order is part of the drawing.
    const char* parts[] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft"};
    const char* edges[] = {"Top", "Right", "Bottom", "Left"};
    for (int f = 0; f < 4; ++f) {
        const FrameStyle style = kFrames[f];
        // Each style has its own row, 140 px apart. The tallest cell is the 100 px preview, so the
        // last row ends at 1120 + 100 = 1220, above the icon grid at 1260.
        const int y = 700 + f * 140;
        const QString prefix = QString("Rahmen%1_").arg(f + 1);
        for (int q = 0; q < 4; ++q)
            L->Add(301, prefix + parts[q], QRect(240 + q * 56, y, kCorner, kCorner), [style, q](QPainter& p, const QRectF& r) {
                PaintTurned(p, r, q, kCorner, kCorner, style.corner);
            });
        for (int q = 0; q < 4; ++q) {
            const bool across = q % 2 == 1;
            // After the four corners, at x 464, come the right and left edges side by side, 22 px
            // apart, and then from 508 the top and bottom edges one above the other. They end at
            // 572, before the preview at 600.
            const QRect cell = across ? QRect(240 + 4 * 56 + (q == 1 ? 0 : 22), y, kBand, kEdgeLength)
                                      : QRect(240 + 4 * 56 + 44, y + (q == 0 ? 0 : 22), kEdgeLength, kBand);
            L->Add(301, prefix + edges[q], cell, [style, q](QPainter& p, const QRectF& r) {
                PaintTurned(p, r, q, kEdgeLength, kBand, style.band);
            });
        }
        L->Add(301, prefix + "All", QRect(600, y, 160, 100), [style](QPainter& p, const QRectF& r) {
            // The scene starts 4 px in, beneath the 7 px bands of the half-size frame, so it shows
            // through the gaps but never outside the frame.
            PaintSampleScene(p, Inset(r, 4));
            PaintWholeFrame(p, r, style, 0.5);
        });
    }
}

// ---------------------------------------------------------------------------------------------
// Picture 300: the banner and the two effect thumbnails. Icon 128: the program icon.

void PaintScene(QPainter& p, const QRectF& r)
{
    // Adds a house with a roof to the sample scene, again in fractions of r. It leaves its own
    // brush set, so callers choose theirs afterwards.
    PaintSampleScene(p, r);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(236, 240, 244));
    p.drawRect(QRectF(r.left() + r.width() * 0.18, r.top() + r.height() * 0.46, r.width() * 0.16, r.height() * 0.3));
    p.setBrush(QColor(200, 80, 70));
    p.drawPolygon(QPolygonF({QPointF(r.left() + r.width() * 0.15, r.top() + r.height() * 0.47),
                             QPointF(r.left() + r.width() * 0.26, r.top() + r.height() * 0.3),
                             QPointF(r.left() + r.width() * 0.37, r.top() + r.height() * 0.47)}));
}

void AddPicture300(AtlasLayout* L)
{
    L->Add(300, "banner", QRect(0, 0, 600, 273), [](QPainter& p, const QRectF& r) {
        QLinearGradient g(r.topLeft(), r.bottomRight());
        g.setColorAt(0, QColor(8, 44, 70));
        g.setColorAt(1, QColor(0, 132, 196));
        p.fillRect(r, g);
        p.setPen(Qt::NoPen);
        // Four overlapping discs get smaller and less transparent towards the lower left: the
        // first has radius 150 and alpha 10, the last radius 66 and alpha 22.
        for (int i = 0; i < 4; ++i) {
            p.setBrush(QColor(255, 255, 255, 10 + i * 4));
            p.drawEllipse(QPointF(r.right() - 60 - i * 40, r.top() + 40 + i * 30), 150 - i * 28, 150 - i * 28);
        }
        PaintLogoMark(p, QRectF(r.left() + 48, r.center().y() - 48, 96, 96));
        PaintWordmark(p, QRectF(r.left() + 168, r.center().y() - 40, 400, 60), Qt::white, 46);
        // The bar under the lettering has no outline because PaintWordmark has left the pen
        // switched off.
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawRoundedRect(QRectF(r.left() + 170, r.center().y() + 24, 120, 4), 2, 2);
    });
    L->Add(300, "img_list_msk", QRect(620, 14, 176, 110), [](QPainter& p, const QRectF& r) {
        PaintScene(p, r);
        // A mosaic patch over the middle of the picture.
        QImage sample(r.size().toSize(), QImage::Format_ARGB32_Premultiplied);
        // The scene is painted a second time into an image of its own, so the mosaic can read its
        // pixels in cell coordinates while the real painter is still at work.
        sample.fill(Qt::transparent);
        {
            // The inner block ends this painter before the pixels are read.
            QPainter s(&sample);
            s.setRenderHint(QPainter::Antialiasing);
            PaintScene(s, QRectF(QPointF(0, 0), r.size()));
        }
        const int cell = 12;
        // Relative to the cell, and a whole number of squares: 96x72 px at 12 px each gives 8
        // columns and 6 rows.
        const QRect patch(14, 20, 96, 72);
        // This pale layer stays visible as 1 px lines between the squares, which are drawn only 11
        // px wide.
        p.fillRect(QRectF(r.left() + patch.left(), r.top() + patch.top(), patch.width(), patch.height()),
                   QColor(255, 255, 255, 90));
        // The bottom and right of a QRect are its last pixel, 91 and 109 here, so the loops start
        // their last squares at 80 and 98. Each square takes the colour of the scene at its
        // middle, which at most reads pixel 104,86 and stays inside the 176x110 sample.
        for (int y = patch.top(); y < patch.bottom(); y += cell)
            for (int x = patch.left(); x < patch.right(); x += cell)
                p.fillRect(QRectF(r.left() + x + 0.5, r.top() + y + 0.5, cell - 1, cell - 1),
                           QColor(sample.pixel(x + cell / 2, y + cell / 2)));
        p.setPen(QPen(QColor(255, 255, 255, 160), 1, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(r.left() + patch.left(), r.top() + patch.top(), patch.width(), patch.height()));
    });
    L->Add(300, "img_list_drdc", QRect(620, 148, 176, 110), [](QPainter& p, const QRectF& r) {
        PaintScene(p, r);
        // Black fades out from left to right, with a level stretch of alpha 120 between 0.45 and
        // 0.55 of the width, about 79 to 97 px.
        QLinearGradient fade(r.topLeft(), r.topRight());
        fade.setColorAt(0, QColor(0, 0, 0, 255));
        fade.setColorAt(0.45, QColor(0, 0, 0, 120));
        fade.setColorAt(0.55, QColor(0, 0, 0, 120));
        fade.setColorAt(1, QColor(0, 0, 0, 0));
        p.fillRect(r, fade);
    });
}

// The icon is a picture with a single cell. The mark keeps a 2 px margin, which leaves 44 px for
// the drawing.
void AddProgramIcon(AtlasLayout* L)
{
    L->Add(128, "main_icon", QRect(0, 0, 48, 48),
           [](QPainter& p, const QRectF& r) { PaintLogoMark(p, Inset(r, 2)); });
}

} // namespace

// Fills the table without painting anything. The stored functions keep a reference to art, so it
// must live until the last Render. The result is true in any case; overlaps and cells outside
// their picture are found by the layout's Check afterwards.
bool BuildLayout(ArtPainter& art, AtlasLayout* L)
{
    L->AddPicture(300, QSize(808, 273));
    // The width is repeated in the row calculation of AddIconGrid. The height has to hold the last
    // tool button, which ends at 4235 + 70 = 4305, and the rows of the 24 px icon grid.
    L->AddPicture(301, QSize(2118, 4350));
    L->AddPicture(128, QSize(48, 48));

    AddTools(L, art);
    AddNamedPictures(L, art);
    AddFrames(L);
    AddButtons(L);
    AddCaptionButtons(L);
    AddChecks(L);
    AddSliders(L);
    AddScrollBars(L);
    AddTabsAndPanels(L);
    // The three grids grow downwards with the number of glyph files, each towards the next origin
    // or the picture's bottom. The 64 px grid fills up first: from 1820 to 3140 it holds 19 rows
    // of 6, so a 115th glyph would overlap the 24 px grid and Check would refuse the layout. The
    // 40 px grid holds 12 rows of 10.
    AddIconGrid(L, art, "icon24", 24, 16, 4, 3140);
    AddIconGrid(L, art, "icon40", 40, 24, 6, 1260);
    AddIconGrid(L, art, "icon64", 64, 36, 10, 1820);
    AddPicture300(L);
    AddProgramIcon(L);
    return true;
}
