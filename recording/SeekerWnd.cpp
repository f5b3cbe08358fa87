/*
 * Shows a recording's frame in a window whose shape is rebuilt at each step. Open() lays the
 * window out around the area and starts a 500 ms timer; OnTick() then runs the countdown, calls
 * m_start when it ends and from there adds up the elapsed time. Layout() must come before
 * UpdateRegion(), which needs the window position and m_barRect to build the mask. paintEvent()
 * fills what UpdateRegion() left in m_region. m_nCountdown tells the phases apart: 6 down to -1
 * while counting, -2 afterwards or when closed.
 */
#include "SeekerWnd.h"

#include <QDateTime>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>

#include "FontCache.h"
#include "ScreenRecorder.h"
#include "SkinString.h"

namespace {

// COLORREF keeps blue in its high byte where QRgb keeps red, so the bytes are reversed: red 00,
// green A1, blue E9. QColor(QRgb) ignores the alpha byte, so the zero there still paints opaque.
constexpr QRgb kFrameColor = 0x00A1E9;  // COLORREF 0xE9A100
constexpr QRgb kBarBack = 0x222222;
constexpr QRgb kNoteColor = 0xFF5A3C;  // a warning, apart from the time's colour
constexpr int kMarkLen = 30;
constexpr int kMarkWidth = 2;

// The capture must not see the digit the shape just dropped: a round trip makes the
// server apply it first.
void SyncWithServer() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection()) return;
    std::free(xcb_get_input_focus_reply(x11->connection(), xcb_get_input_focus(x11->connection()), nullptr));
}

// Takes right and bottom as exclusive edges; QRect counts its second corner as inside, hence the
// -1.
QRect FromLTRB(int l, int t, int r, int b) { return QRect(QPoint(l, t), QPoint(r - 1, b - 1)); }

}  // namespace

// Tries the bar below the area, then above, else leaves it empty. An area of 500 x 400 at
// (100,100) on a 1920 x 1080 screen grows to 98..602 by 98..502, and a 200 x 20 bar lands at x
// 250, y 500: over the 2-pixel margin but outside the area. An area equal to the screen is not
// grown and has no room on either side, so it gets no bar.
SeekerLayout CalcSeekerLayout(const QRect& area, const QRect& screen, QSize barSize) {
    SeekerLayout out{area, QRect(), false};
    int l = area.left(), t = area.top(), r = area.right() + 1, b = area.bottom() + 1;
    if (area != screen) {
        out.inflated = true;
        l -= 2, t -= 2, r += 2, b += 2;
    }
    const int barW = barSize.width(), barH = barSize.height();
    const int screenBottom = screen.bottom() + 1;
    // Widens the frame to barW + 4 around its centre: with a 104-pixel frame and a 200-pixel bar,
    // grow is 100, l moves left by 50 and r lands 204 further on. The bar then takes the full
    // width and sits beyond the margin.
    auto widen = [&] {
        const int grow = barW + 4 - (r - l);
        l -= grow / 2;
        r = l + barW + 4;
    };
    if (b + barH < screenBottom) {
        if (barW + 4 < r - l) {
            const int left = l + (r - l - barW) / 2;
            out.bar = FromLTRB(left, b - 2, left + barW, b - 2 + barH);
        } else {
            widen();
            out.bar = FromLTRB(l, b, r, b + barH);
        }
    } else if (t - screen.top() > barH) {
        if (barW + 4 < r - l) {
            const int left = l + (r - l - barW) / 2;
            out.bar = FromLTRB(left, t + 2 - barH, left + barW, t + 2);
        } else {
            widen();
            out.bar = FromLTRB(l, t - barH, r, t);
        }
    }
    if (!out.bar.isEmpty()) {
        // A bar off the screen tells the teacher nothing.
        out.bar.moveLeft(std::clamp(out.bar.left(), screen.left(), std::max(screen.left(), screen.right() + 1 - out.bar.width())));
    }
    // United after the clamp, because the bar may have been shifted out of the frame's own
    // rectangle.
    out.window = FromLTRB(l, t, r, b).united(out.bar);
    return out;
}

QRegion CornerMarks(const QRect& rc) {
    QRegion marks;
    const int l = rc.left(), t = rc.top(), r = rc.right() + 1, b = rc.bottom() + 1;
    for (const QPoint& c : {QPoint(l, t), QPoint(r - kMarkWidth, t), QPoint(l, b - kMarkWidth),
                            QPoint(r - kMarkWidth, b - kMarkWidth)}) {
        const bool right = c.x() > l, bottom = c.y() > t;
        const int vx = c.x(), vy = bottom ? b - kMarkLen : t;
        const int hx = right ? r - kMarkLen : l, hy = c.y();
        marks += QRect(vx, vy, kMarkWidth, kMarkLen);
        marks += QRect(hx, hy, kMarkLen, kMarkWidth);
    }
    return marks;
}

// Keeps about three significant digits: 1536 gives "1.50 KB", 20480 "20.0 KB" and 524288 "512 KB".
// The unit stops at TB, so the number just grows from there.
QString FormatByteSize(uint64_t bytes) {
    if (bytes < 1024) return QStringLiteral("%1 bytes").arg(bytes);
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    double v = double(bytes) / 1024;
    int u = 0;
    while (v >= 1024 && u < 3) v /= 1024, ++u;
    return QStringLiteral("%1 %2").arg(v, 0, 'f', v < 10 ? 2 : v < 100 ? 1 : 0).arg(QLatin1String(units[u]));
}

CSeekerWnd::CSeekerWnd()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                           Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_clock = [] { return QDateTime::currentSecsSinceEpoch(); };
    m_digitFont = font();
    m_digitFont.setPixelSize(48);
    m_digitFont.setWeight(QFont::Black);
    m_timer.setInterval(500);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] { OnTick(); });
}

CSeekerWnd::~CSeekerWnd() = default;

// A note has to be set after this call, since Close() clears it.
bool CSeekerWnd::Open(const QRect& area, bool corners) {
    Close();
    m_area = area;
    m_bCorners = corners;
    m_nCountdown = 6;
    Layout();
    // The countdown font is made at each open, from the skin of the moment.
    if (QFont* f = GetCachedFont(CFontDesc(GetSkinString(QStringLiteral("font_default")), -48, 900, 0, 0, 0, 0, 0, 0,
                                           134)))
        m_digitFont = *f;
    m_lastTick = m_clock();
    m_timer.start();
    UpdateRegion();
    show();
    return true;
}

// Measures a fixed sample instead of the current text, so the bar keeps its width while the time
// runs.
void CSeekerWnd::Layout() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect screenRect = screen ? screen->geometry() : m_area;
    const QFontMetrics fm(font());
    QString sample = QStringLiteral("00:00:00   999.9M   %1Stop").arg(m_strStopKey);
    if (!m_note.isEmpty()) sample += QStringLiteral("   ") + m_note;
    const SeekerLayout lay = CalcSeekerLayout(m_area, screenRect, QSize(fm.horizontalAdvance(sample) + 16, fm.height() + 6));
    setGeometry(lay.window);
    m_barRect = lay.bar.translated(-lay.window.topLeft());
    m_bInflated = lay.inflated;
}

void CSeekerWnd::SetNote(const QString& note) {
    if (note == m_note) return;
    m_note = note;
    if (m_area.isEmpty()) return;
    Layout();
    UpdateRegion();
    update();
}

void CSeekerWnd::Close() {
    m_note.clear();
    m_timer.stop();
    m_nElapsed = 0;
    m_recordedBytes = 0;
    m_nCountdown = -2;
    m_area = m_barRect = QRect();
    m_region = QRegion(0, 0, 1, 1);
    hide();
}

// Open() starts the count at 6. The first step leaves 5 and shows 6 / 2 = 3; the next leaves 4,
// and 5 is odd, so nothing shows. The digit 0 shows at -1, and the eighth step, about four seconds
// in, starts the engine.
int CSeekerWnd::ShownDigit() const {
    // The step that last ran drew the count it found: 3, 2, 1 and 0 on every other step.
    const int shown = m_nCountdown + 1;
    return m_nCountdown >= -1 && shown <= 6 && shown % 2 == 0 ? shown / 2 : -1;
}

QPainterPath CSeekerWnd::DigitPath() const {
    QPainterPath path;
    const int digit = ShownDigit();
    if (digit < 0) return path;
    const QString text = QString::number(digit);
    const QFontMetrics fm(m_digitFont);
    const QRect client(QPoint(), size());
    const QRect box = fm.tightBoundingRect(text);
    // Centred in the client area: the glyph's own box, not the line's.
    path.addText(client.center().x() - box.width() / 2 - box.left(), client.center().y() - box.height() / 2 - box.top(),
                 m_digitFont, text);
    return path;
}

void CSeekerWnd::UpdateRegion() {
    QRegion marks;
    // A whole-screen area has no room outside it for marks.
    if (m_bCorners && m_bInflated)
        marks = CornerMarks(m_area.adjusted(-2, -2, 2, 2).translated(-geometry().topLeft()));
    // Off steps leave the marks out: what lies under them shows through.
    QRegion region = m_bHighlight ? marks : QRegion();
    // The bar stays in the shape on off steps too, and during the countdown, when it is painted as
    // a plain block of the frame colour.
    if (!m_barRect.isEmpty()) region += m_barRect;
    // The digit stands on nothing: only its strokes are ours, and only before the engine starts.
    const QPainterPath digit = DigitPath();
    if (!digit.isEmpty()) region += QRegion(digit.toFillPolygon().toPolygon(), Qt::WindingFill);
    m_region = region;
    // Qt takes an empty mask as no mask at all, which would show the whole window over the
    // recorded area; a single pixel is used instead.
    setMask(region.isEmpty() ? QRegion(0, 0, 1, 1) : region);
    // No input reaches us: clicks fall through to what is recorded.
}

// The skin's text serves as a printf format, so it must take three ints and then a char string, in
// that order. Hours wrap at 24: 90061 seconds shows as 01:01:01.
QString CSeekerWnd::BarText() const {
    const int s = m_nElapsed;
    QString text = GetSkinString(QStringLiteral("str_fmt_rec_stop"));
    if (text.isEmpty()) text = QStringLiteral("%02d:%02d:%02d   %s");
    return QString::asprintf(text.toUtf8().constData(), (s / 3600) % 24, (s / 60) % 60, s % 60,
                             FormatByteSize(RecordedBytes()).toUtf8().constData());
}

void CSeekerWnd::OnTick() {
    if (!m_pRecorder && !m_start) return;
    if (m_nCountdown >= 0) {
        m_bHighlight = true;
        --m_nCountdown;
        UpdateRegion();
        update();
        return;
    }
    // The count drops to -2 before the region is rebuilt, so the last digit is out of the shape
    // when m_start runs.
    if (m_nCountdown == -1) {
        m_nCountdown = -2;
        m_bHighlight = true;
        UpdateRegion();
        SyncWithServer();
        update();
        const int rc = m_start ? m_start() : 0;
        // Read again after m_start, so the time the start took is not counted. A failure ends this
        // step, but the timer runs on until Close().
        m_lastTick = m_clock();
        if (rc != 0) {
            if (m_onFailed) m_onFailed();
            return;
        }
    }
    const int64_t now = m_clock();
    const bool paused = m_paused ? m_paused() : (m_pRecorder && m_pRecorder->State() == RECORDER_PAUSED);
    if (paused) {
        // Moving m_lastTick along during a pause keeps the paused time out of m_nElapsed.
        m_lastTick = now;
        m_bHighlight = true;
    } else {
        // The clock gives whole seconds and steps come about twice a second: readings of 100, 100
        // and 101 add 0, then 1. A late step adds everything it missed.
        m_nElapsed += int(now - m_lastTick);
        m_lastTick = now;
        m_bHighlight = m_bBlink;
        m_bBlink = !m_bBlink;
    }
    UpdateRegion();
    update();
}

void CSeekerWnd::paintEvent(QPaintEvent*) {
    QPainter dc(this);
    // The shape holds only what is drawn: marks on the highlighted steps, the bar and the digit.
    for (const QRect& r : m_region) dc.fillRect(r, QColor(kFrameColor));
    if (m_nCountdown >= -1) {
        const QPainterPath digit = DigitPath();
        if (!digit.isEmpty()) dc.fillPath(digit, QColor(kFrameColor));
    } else if (!m_barRect.isEmpty()) {
        dc.fillRect(m_barRect, QColor(kBarBack));
        dc.setPen(QColor(kFrameColor));
        const QString time = BarText();
        dc.drawText(m_barRect.adjusted(3, 0, 0, 0), Qt::AlignVCenter | Qt::TextSingleLine, time);
        if (!m_note.isEmpty()) {
            dc.setPen(QColor(kNoteColor));
            // Skips the same three spaces that Layout() put before the note when it sized the bar.
            const int at = 3 + QFontMetrics(font()).horizontalAdvance(time + QStringLiteral("   "));
            dc.drawText(m_barRect.adjusted(at, 0, 0, 0), Qt::AlignVCenter | Qt::TextSingleLine, m_note);
        }
    }
}
