/*
 * Keeps the rectangle to be recorded and lets the mouse and grabbed keys change it. Free functions
 * compute the next rectangle, and those for sizing and keys refuse a bad one by returning the
 * current one. CSizingSeeker passes the answer to Apply(), which moves the window and the hole in
 * the mask and tells the owner. Keys arrive through nativeEventFilter() and a queued OnHotKey(),
 * drags through the mouse handlers. Open() must come first; Close() gives back the keys and the
 * mask. Rectangles are checked against a screen whose corner is (0,0).
 */
#include "SizingSeeker.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPolygon>
#include <QScreen>

#include <X11/keysym.h>

#include "platform/qt/ColorRect.h"
#include "platform/qt/GlobalHotKey.h"
#include "platform/qt/X11InputWindow.h"

namespace {

// Both the thickness of the drawn bars and the depth of the sizing zones, so a visible edge bar is
// also what sizes that edge.
constexpr int kZone = 2;
constexpr int kBar = 30;

struct SeekerKey {
    int id;
    unsigned keysym;
    unsigned modifiers;
};
// The ids must stay consecutive from SEEKER_KEY_ESC: id minus 255 is the key's bit in m_grabbed,
// from bit 0 for Esc to bit 8 for Shift+Down.
constexpr SeekerKey kSeekerKeys[] = {
    {SEEKER_KEY_ESC, XK_Escape, 0},
    {SEEKER_KEY_LEFT, XK_Left, 0},
    {SEEKER_KEY_RIGHT, XK_Right, 0},
    {SEEKER_KEY_UP, XK_Up, 0},
    {SEEKER_KEY_DOWN, XK_Down, 0},
    {SEEKER_KEY_SHIFT_LEFT, XK_Left, platform::HOTKEY_MOD_SHIFT},
    {SEEKER_KEY_SHIFT_RIGHT, XK_Right, platform::HOTKEY_MOD_SHIFT},
    {SEEKER_KEY_SHIFT_UP, XK_Up, platform::HOTKEY_MOD_SHIFT},
    {SEEKER_KEY_SHIFT_DOWN, XK_Down, platform::HOTKEY_MOD_SHIFT},
};

bool FitsScreen(int l, int t, int r, int b, QSize screen, int minSide) {
    return l >= 0 && t >= 0 && r <= screen.width() && b <= screen.height() && r - l >= minSide && b - t >= minSide;
}

// A stroke about two pixels wide from `from` to `to`: its ends lie one pixel either side of the
// line, perpendicular to it.
QRegion Diagonal(QPoint from, QPoint to) {
    // The signs of dx and dy turn the offset across the stroke. From (2,2) to (30,30) both are 1,
    // and the corners are (3,1), (1,3), (29,31) and (31,29).
    const int dx = to.x() > from.x() ? 1 : -1;
    const int dy = to.y() > from.y() ? 1 : -1;
    QPolygon poly;
    poly << QPoint(from.x() + dy, from.y() - dx) << QPoint(from.x() - dy, from.y() + dx)
         << QPoint(to.x() - dy, to.y() + dx) << QPoint(to.x() + dy, to.y() - dx);
    return QRegion(poly, Qt::WindingFill);
}

}  // namespace

// In a 150 x 150 region (149,149) is the bottom-right corner, (1,75) the left edge and (2,2)
// already the caption. The window is masked to its handles, so in practice the diagonals and the
// centre mark move the region while the edge bars size it.
int SeekerHitTest(QSize size, QPoint p) {
    const int w = size.width(), h = size.height();
    const QRect zones[] = {
        {0, 0, kZone, kZone},                          // top-left
        {w - kZone, 0, kZone, kZone},                  // top-right
        {0, h - kZone, kZone, kZone},                  // bottom-left
        {w - kZone, h - kZone, kZone, kZone},          // bottom-right
        {0, kZone, kZone, h - 2 * kZone},              // left
        {kZone, 0, w - 2 * kZone, kZone},              // top
        {w - kZone, kZone, kZone, h - 2 * kZone},      // right
        {kZone, h - kZone, w - 2 * kZone, kZone},      // bottom
    };
    // Runs parallel to zones: the two lists must keep the same order.
    constexpr int codes[] = {SEEKER_HT_TOPLEFT, SEEKER_HT_TOPRIGHT, SEEKER_HT_BOTTOMLEFT, SEEKER_HT_BOTTOMRIGHT,
                             SEEKER_HT_LEFT,    SEEKER_HT_TOP,      SEEKER_HT_RIGHT,      SEEKER_HT_BOTTOM};
    for (int i = 0; i < 8; ++i)
        if (zones[i].contains(p)) return codes[i];
    return SEEKER_HT_CAPTION;
}

// Refuses instead of clamping, so a drag past a limit leaves the edge at its last accepted place.
// For a region spanning x 100 to 300, dragging the left edge to 150 leaves 150 pixels and is
// taken; 160 would leave 140 and is refused.
QRect ConstrainSizing(const QRect& current, int hit, QPoint cursor, QSize screen) {
    int l = current.x(), t = current.y(), r = current.x() + current.width(), b = current.y() + current.height();
    switch (hit) {
    case SEEKER_HT_LEFT: l = cursor.x(); break;
    case SEEKER_HT_RIGHT: r = cursor.x(); break;
    case SEEKER_HT_TOP: t = cursor.y(); break;
    case SEEKER_HT_TOPLEFT: t = cursor.y(); l = cursor.x(); break;
    case SEEKER_HT_TOPRIGHT: t = cursor.y(); r = cursor.x(); break;
    case SEEKER_HT_BOTTOM: b = cursor.y(); break;
    case SEEKER_HT_BOTTOMLEFT: b = cursor.y(); l = cursor.x(); break;
    case SEEKER_HT_BOTTOMRIGHT: b = cursor.y(); r = cursor.x(); break;
    default: return current;
    }
    if (!FitsScreen(l, t, r, b, screen, kMinRegionSide)) return current;
    return QRect(l, t, r - l, b - t);
}

// A 400-pixel region proposed at x 1700 on a 1920-pixel screen goes to 1520. Left and top are
// corrected last, so a region larger than the screen starts at 0 and overhangs on the right or
// bottom.
QRect ClampMove(const QRect& proposed, QSize screen) {
    QRect r = proposed;
    if (r.x() + r.width() > screen.width()) r.moveLeft(screen.width() - r.width());
    if (r.y() + r.height() > screen.height()) r.moveTop(screen.height() - r.height());
    if (r.x() < 0) r.moveLeft(0);
    if (r.y() < 0) r.moveTop(0);
    return r;
}

// Plain arrows shift both opposite edges by a pixel and keep the size; with Shift only the right
// or bottom edge moves. At x 0 the left arrow would give -1, so the current rectangle comes back.
QRect ArrowKeyRect(const QRect& current, int id, QSize screen) {
    int l = current.x(), t = current.y(), r = current.x() + current.width(), b = current.y() + current.height();
    switch (id) {
    case SEEKER_KEY_LEFT: --l; --r; break;
    case SEEKER_KEY_RIGHT: ++l; ++r; break;
    case SEEKER_KEY_UP: --t; --b; break;
    case SEEKER_KEY_DOWN: ++t; ++b; break;
    case SEEKER_KEY_SHIFT_LEFT: --r; break;
    case SEEKER_KEY_SHIFT_RIGHT: ++r; break;
    case SEEKER_KEY_SHIFT_UP: --b; break;
    case SEEKER_KEY_SHIFT_DOWN: ++b; break;
    default: return current;
    }
    if (!FitsScreen(l, t, r, b, screen, kMinRegionSide)) return current;
    return QRect(l, t, r - l, b - t);
}

QRegion SeekerShape(QSize size) {
    const int L = 0, T = 0, R = size.width(), B = size.height();
    QRegion s;
    // Corner marks: an L of two bars and a diagonal stroke pointing inward.
    s += QRect(L, T, kZone, kBar);
    s += QRect(L, T, kBar, kZone);
    s += QRect(R - kZone, T, kZone, kBar);
    s += QRect(R - kBar, T, kBar, kZone);
    s += QRect(L, B - kBar, kZone, kBar);
    s += QRect(L, B - kZone, kBar, kZone);
    s += QRect(R - kZone, B - kBar, kZone, kBar);
    s += QRect(R - kBar, B - kZone, kBar, kZone);
    s += Diagonal({L + 2, T + 2}, {L + 30, T + 30});
    s += Diagonal({R - 2, T + 2}, {R - 30, T + 30});
    s += Diagonal({L + 2, B - 2}, {L + 30, B - 30});
    s += Diagonal({R - 2, B - 2}, {R - 30, B - 30});
    // Mid-edge bars.
    const int midY = (B - T - kBar) / 2 + T, midX = (R - L - kBar) / 2 + L;
    // At the minimum side of 150 this bar covers 60 to 89, clear of the corner bars, which end at
    // 29 and begin again at 120.
    s += QRect(L, midY, kZone, kBar);
    s += QRect(R - kZone, midY, kZone, kBar);
    s += QRect(midX, T, kBar, kZone);
    s += QRect(midX, B - kZone, kBar, kZone);
    // Centre: a cross and a square ring.
    const int cx = (L + R) / 2, cy = (T + B) / 2;
    s += QRect(cx - kBar / 2, cy - 1, kBar, kZone);
    s += QRect(cx - 1, cy - kBar / 2, kZone, kBar);
    // The subtraction runs before the addition, so it hollows out only the square, leaving a ring
    // 5 pixels thick, and the cross still runs through the hole.
    s += QRegion(cx - 10, cy - 10, 20, 20) - QRegion(cx - 5, cy - 5, 10, 10);
    return s;
}

// Exclusive-or equals subtraction only while the hole lies inside the screen; any part outside
// would be added to the mask.
QRegion MaskShape(const QRect& screen, const QRect& hole) { return QRegion(screen).xored(QRegion(hole)); }

QSize PrimaryScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->geometry().size() : QSize();
}

CRecordMaskWnd::CRecordMaskWnd()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowTransparentForInput |
                           Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
}

// Must succeed before UpdateMaskRegion(), which takes the screen's extent from the window size set
// here.
bool CRecordMaskWnd::Create() {
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !platform::X11CompositorActive()) return false;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return false;
    setGeometry(QRect(QPoint(0, 0), screen->geometry().size()));
    setWindowOpacity(150.0 / 255.0);
    return true;
}

void CRecordMaskWnd::UpdateMaskRegion(const QRect& hole) {
    m_shape = MaskShape(QRect(QPoint(0, 0), size()), hole);
    setMask(m_shape);
}

CSizingSeeker::CSizingSeeker()
    : platform::WindowMessageTarget<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setMouseTracking(true);
}

CSizingSeeker::~CSizingSeeker() { Close(); }

// The state is set before UpdateRegion(), which does nothing unless the region is open and custom.
// The mask comes after the handles because UpdateMask() raises this window over it.
bool CSizingSeeker::Open(QObject* owner, const QRect& rect, bool customRegion) {
    Close();
    if (rect.isEmpty()) return false;
    m_owner = owner;
    m_customRegion = customRegion;
    m_rect = rect;
    m_open = true;
    if (!customRegion) return true;  // the whole screen: nothing to show or to move
    setGeometry(rect);
    UpdateRegion();
    UpdateMask();
    GrabKeys(true);
    return true;
}

void CSizingSeeker::Close() {
    GrabKeys(false);
    m_mask.reset();
    m_open = false;
    m_customRegion = false;
    m_dragHit = 0;
    m_shape = QRegion();
    hide();
}

void CSizingSeeker::UpdateRegion() {
    if (!m_open || !m_customRegion) return;
    const QRegion shape = SeekerShape(m_rect.size());
    // The handles depend on the size alone, so repeated calls leave the mask as it is and only
    // show and restack the window.
    if (shape != m_shape) {
        m_shape = shape;
        setMask(m_shape);
    }
    show();
    // Under the palette, which stays reachable over it.
    if (auto* owner = qobject_cast<QWidget*>(m_owner.data()); owner && owner->isVisible()) owner->raise();
}

void CSizingSeeker::UpdateMask() {
    // Made on first need. If Create() fails, m_mask stays null and the next change tries again.
    if (!m_mask) {
        auto mask = std::make_unique<CRecordMaskWnd>();
        // Without a mask the region works undimmed.
        if (!mask->Create()) return;
        m_mask = std::move(mask);
    }
    m_mask->UpdateMaskRegion(m_rect);
    m_mask->show();
    raise();
    if (auto* owner = qobject_cast<QWidget*>(m_owner.data()); owner && owner->isVisible()) owner->raise();
}

// The path for changes to m_rect while open. An unchanged rectangle stops here, so a refused drag
// or key sends the owner nothing. A pure move skips UpdateRegion() but still moves the hole, and
// the owner is told last, when window and mask already match m_rect.
void CSizingSeeker::Apply(const QRect& rect) {
    if (!m_open || rect == m_rect) return;
    const bool resized = rect.size() != m_rect.size();
    m_rect = rect;
    setGeometry(rect);
    if (resized) UpdateRegion();
    UpdateMask();
    if (m_owner) platform::PostWindowMessage(m_owner, WM_SEEKER_REGION_CHANGED);
}

bool CSizingSeeker::OnHotKey(int id) {
    // A queued key can still arrive after Close(), and is dropped here.
    if (!m_open || !m_customRegion) return false;
    if (id == SEEKER_KEY_ESC) {
        if (m_owner) platform::PostWindowMessage(m_owner, WM_SEEKER_CANCEL);
        return false;
    }
    const QRect next = ArrowKeyRect(m_rect, id, PrimaryScreenSize());
    if (next == m_rect) return false;
    Apply(next);
    return true;
}

void CSizingSeeker::GrabKeys(bool grab) {
    // Nothing to do when the keys are already in the wanted state. A key that cannot be grabbed
    // leaves its bit clear, so it is neither matched nor released later, and the others still
    // work. With no key at all the event filter is not installed.
    if (grab == (m_grabbed != 0)) return;
    for (const SeekerKey& k : kSeekerKeys) {
        const unsigned bit = 1u << (k.id - SEEKER_KEY_ESC);
        if (grab && platform::GrabGlobalKey(k.keysym, k.modifiers)) m_grabbed |= bit;
        if (!grab && (m_grabbed & bit)) platform::UngrabGlobalKey(k.keysym, k.modifiers);
    }
    if (!grab) m_grabbed = 0;
    if (QCoreApplication* app = QCoreApplication::instance()) {
        if (m_grabbed)
            app->installNativeEventFilter(this);
        else
            app->removeNativeEventFilter(this);
    }
}

bool CSizingSeeker::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (!m_grabbed) return false;
    for (const SeekerKey& k : kSeekerKeys) {
        // Only keys this window holds are matched; the same key grabbed elsewhere passes on.
        if (!(m_grabbed & (1u << (k.id - SEEKER_KEY_ESC)))) continue;
        if (!platform::IsGlobalKeyPress(eventType, message, k.keysym, k.modifiers)) continue;
        // Handled after the event, which may be inside Qt's own event processing.
        QMetaObject::invokeMethod(this, [this, id = k.id] { OnHotKey(id); }, Qt::QueuedConnection);
        return true;
    }
    return false;
}

void CSizingSeeker::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), platform::ColorRefToQColor(kSeekerFrameColor));
}

void CSizingSeeker::mousePressEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    // Hit codes are non-zero, which lets 0 in m_dragHit mean that no drag is running. The press is
    // kept in global coordinates because the window itself moves under the cursor.
    m_dragHit = SeekerHitTest(size(), e->position().toPoint());
    m_pressGlobal = e->globalPosition().toPoint();
    m_pressRect = m_rect;
}

void CSizingSeeker::mouseMoveEvent(QMouseEvent* e) {
    const QPoint global = e->globalPosition().toPoint();
    if (!(e->buttons() & Qt::LeftButton) || !m_dragHit) {
        switch (SeekerHitTest(size(), e->position().toPoint())) {
        case SEEKER_HT_CAPTION: setCursor(Qt::SizeAllCursor); break;
        case SEEKER_HT_LEFT:
        case SEEKER_HT_RIGHT: setCursor(Qt::SizeHorCursor); break;
        case SEEKER_HT_TOP:
        case SEEKER_HT_BOTTOM: setCursor(Qt::SizeVerCursor); break;
        case SEEKER_HT_TOPLEFT:
        case SEEKER_HT_BOTTOMRIGHT: setCursor(Qt::SizeFDiagCursor); break;
        default: setCursor(Qt::SizeBDiagCursor); break;
        }
        return;
    }
    // A move is measured from the press, not from the last step. With the region at x 100,
    // dragging 200 left is clamped to 0, and coming back to 50 left gives 50 again. Sizing starts
    // from m_rect, so a refused step keeps the last good edges.
    if (m_dragHit == SEEKER_HT_CAPTION)
        Apply(ClampMove(m_pressRect.translated(global - m_pressGlobal), PrimaryScreenSize()));
    else
        Apply(ConstrainSizing(m_rect, m_dragHit, global, PrimaryScreenSize()));
}

void CSizingSeeker::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) m_dragHit = 0;
}
