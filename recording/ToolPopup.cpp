/*
 * Holds the tables and rules behind the toolbar's popups and decides when a popup opens and goes.
 * The lookup functions turn anchors into popup kinds, tools, widths and aids, and the Apply
 * functions write a choice into the settings or style. For CToolPopupHost the order is MayShow(),
 * then SetOpen() with the new popup, then Close(). A CToolPopupCloser lives with one popup and
 * checks on a timer whether the cursor has left it. Both find the cursor through
 * ToolPopupCursorPos(), so a source set there steers both.
 */
#include "ToolPopup.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>

#include <algorithm>
#include <memory>

#include "DrawKind.h"
#include "DrawStyle.h"
#include "DrawToolSettings.h"
#include "WBColorBar.h"
#include "WBMenuBar.h"
#include "WBMenuBar2.h"
#include "platform/qt/WindowNotify.h"

namespace {

struct PopupInfo {
    const char* skin;
    int height;
};
// Indexed by popup kind, so the rows must follow the TOOL_POPUP_ values from 0 to
// TOOL_POPUP_ALPHA.
constexpr PopupInfo kPopups[] = {
    {"pen_tool", 86}, {"line_tool", 192}, {"txt_tool", 238}, {"shape_tool", 236},
    {"pen_style", 140}, {"pen_color", 160}, {"jiaoju", 198}, {"slider", 80},
};
constexpr int kPopupWidth = 140;

// Icons are 70x70 cells of the skin picture: normal at x 134, hot at x 44, one row per tool.
RECT NormalCell(int top) { return RECT{134, top, 204, top + 70}; }
RECT HotCell(int top) { return RECT{44, top, 114, top + 70}; }

// A -1 in toolKind or penMode means the choice does not set it: pen rows carry only a mode, the
// other rows only a tool.
struct ChoiceRow {
    int popup;
    int anchor;
    int toolKind;
    int penMode;
    int mainAnchor;
    int iconTop;  // -1: no icon
};
constexpr ChoiceRow kChoices[] = {
    {TOOL_POPUP_PEN, 7, -1, PEN_MODE_NORMAL, TOOL_ANCHOR_PEN, 215},
    {TOOL_POPUP_PEN, 8, -1, PEN_MODE_FADING, TOOL_ANCHOR_PEN, 1199},
    {TOOL_POPUP_LINE, 7, DRAW_FREEHAND, -1, TOOL_ANCHOR_LINE, 1291},
    {TOOL_POPUP_LINE, 8, DRAW_LINE, -1, TOOL_ANCHOR_LINE, 305},
    {TOOL_POPUP_LINE, 9, DRAW_WAVY_LINE, -1, TOOL_ANCHOR_LINE, 1383},
    {TOOL_POPUP_LINE, 10, DRAW_DASHED_LINE, -1, TOOL_ANCHOR_LINE, 1475},
    {TOOL_POPUP_LINE, 11, DRAW_ARROW, -1, TOOL_ANCHOR_LINE, 1567},
    {TOOL_POPUP_LINE, 12, DRAW_PRESSURE_PEN, -1, TOOL_ANCHOR_LINE, 1291},
    {TOOL_POPUP_TEXT, 7, DRAW_TEXT, -1, TOOL_ANCHOR_TEXT, 395},
    {TOOL_POPUP_TEXT, 8, DRAW_VERTICAL_TEXT, -1, TOOL_ANCHOR_TEXT, 2119},
    {TOOL_POPUP_SHAPE, 7, DRAW_RECTANGLE, -1, TOOL_ANCHOR_SHAPE, 485},
    {TOOL_POPUP_SHAPE, 8, DRAW_TRIANGLE, -1, TOOL_ANCHOR_SHAPE, 1659},
    {TOOL_POPUP_SHAPE, 9, DRAW_ELLIPSE, -1, TOOL_ANCHOR_SHAPE, 1751},
    {TOOL_POPUP_SHAPE, 10, DRAW_STAR, -1, TOOL_ANCHOR_SHAPE, 1843},
    {TOOL_POPUP_SHAPE, 11, DRAW_PARALLELOGRAM, -1, TOOL_ANCHOR_SHAPE, 1935},
    {TOOL_POPUP_SHAPE, 12, DRAW_POLYGON, -1, TOOL_ANCHOR_SHAPE, 2027},
};

CursorSource& CursorSourceRef() {
    static CursorSource source;
    return source;
}

}  // namespace

// COLORREF order, blue in the high byte: 0x3131FF is red FF with green and blue 31.
const COLORREF WB_PEN_COLORS[kPenColorCount] = {
    0x2EFFFA, 0x55FF25, 0xFFFF40, 0xFF3ECD, 0xFF2023, 0x3131FF, 0x4B1611, 0x686E1A,
    0x56992C, 0x851D7C, 0x0F3A7F, 0xFCA200, 0xB2B2B2, 0x595959, 0xFF00FF, 0x000000,
};

// The pen, aids, width, colour and alpha anchors answer false, though each of them has a popup.
bool IsPushedToolAnchor(int anchor) {
    switch (anchor) {
    case TOOL_ANCHOR_MOUSE:
    case TOOL_ANCHOR_SELECT:
    case TOOL_ANCHOR_LINE:
    case TOOL_ANCHOR_TEXT:
    case TOOL_ANCHOR_SHAPE:
    case TOOL_ANCHOR_ERASE:
    case TOOL_ANCHOR_HAND: return true;
    default: return false;
    }
}

int ToolPopupForAnchor(int anchor) {
    switch (anchor) {
    case TOOL_ANCHOR_PEN: return TOOL_POPUP_PEN;
    case TOOL_ANCHOR_LINE: return TOOL_POPUP_LINE;
    case TOOL_ANCHOR_TEXT: return TOOL_POPUP_TEXT;
    case TOOL_ANCHOR_SHAPE: return TOOL_POPUP_SHAPE;
    case TOOL_ANCHOR_AIDS: return TOOL_POPUP_AIDS;
    case TOOL_ANCHOR_WIDTH: return TOOL_POPUP_WIDTH;
    case TOOL_ANCHOR_COLOR: return TOOL_POPUP_COLOR;
    case TOOL_ANCHOR_ALPHA: return TOOL_POPUP_ALPHA;
    default: return -1;
    }
}

const char* ToolPopupSkin(int kind) { return kind >= 0 && kind <= TOOL_POPUP_ALPHA ? kPopups[kind].skin : ""; }

QSize ToolPopupSize(int kind) {
    return kind >= 0 && kind <= TOOL_POPUP_ALPHA ? QSize(kPopupWidth, kPopups[kind].height) : QSize();
}

// Popup and anchor are matched together, because the anchors start at 7 again in each popup. Shape
// popup, anchor 12 gives DRAW_POLYGON with polygon set and a normal icon at (134,2027) to
// (204,2097). Without a match the result is a default ToolChoice.
ToolChoice LookupToolChoice(int popupKind, int anchor) {
    for (const ChoiceRow& row : kChoices) {
        if (row.popup != popupKind || row.anchor != anchor) continue;
        ToolChoice c;
        c.found = true;
        c.toolKind = row.toolKind;
        c.penMode = row.penMode;
        c.mainAnchor = row.mainAnchor;
        c.normal = NormalCell(row.iconTop);
        c.hot = HotCell(row.iconTop);
        c.polygon = row.toolKind == DRAW_POLYGON;
        return c;
    }
    return {};
}

int WidthForAnchor(int anchor) {
    static constexpr int kWidths[] = {1, 2, 5, 10, 20};
    return anchor >= 7 && anchor <= 11 ? kWidths[anchor - 7] : 0;
}

// One bit per aid: anchor 7 gives 1, 8 gives 2 and 11 gives 16; 0 means no aid.
int AidForAnchor(int anchor) { return anchor >= 7 && anchor <= 11 ? 1 << (anchor - 7) : 0; }

// Four 34-pixel cells to a row, touching each other. Index 6 is column 2, row 1: (70,44) to
// (104,78).
RECT ColorCellRect(int index) {
    const int column = index % 4, row = index / 4;
    return RECT{2 + 34 * column, 10 + 34 * row, 36 + 34 * column, 44 + 34 * row};
}

// Rounds up where PercentToAlpha() rounds down, so a percentage survives the round trip: 50
// becomes alpha 127 and 127 becomes 50 again. The other way may drift: 128 becomes 51, then 130.
int AlphaToPercent(int alpha) { return (alpha * 100 + 254) / 255; }
int PercentToAlpha(int percent) { return percent * 255 / 100; }

QStringList FontSizeEntries() {
    QStringList sizes;
    for (int s = 8; s <= 12; ++s) sizes << QString::number(s);
    for (int s = 14; s <= 28; s += 2) sizes << QString::number(s);
    sizes << QStringLiteral("36") << QStringLiteral("48") << QStringLiteral("72");
    return sizes;
}

// A 140-pixel popup at x 1850 on a 1920-pixel screen goes to 1780. Left and top are applied last,
// so one too large for the screen keeps its top-left corner visible.
QPoint KeepPopupOnScreen(QPoint topLeft, QSize size, const QRect& screen) {
    if (!screen.isValid()) return topLeft;
    QPoint p = topLeft;
    if (p.x() + size.width() > screen.right() + 1) p.setX(screen.right() + 1 - size.width());
    if (p.y() + size.height() > screen.bottom() + 1) p.setY(screen.bottom() + 1 - size.height());
    p.setX(std::max(p.x(), screen.left()));
    p.setY(std::max(p.y(), screen.top()));
    return p;
}

// An empty source brings back the real cursor.
void SetToolPopupCursorSource(CursorSource source) { CursorSourceRef() = std::move(source); }

QPoint ToolPopupCursorPos() {
    const CursorSource& source = CursorSourceRef();
    return source ? source() : QCursor::pos();
}

bool IsCursorInWindow(const QWidget* window) {
    if (!window || !window->isVisible()) return false;
    const QRect r(window->mapToGlobal(QPoint(0, 0)), window->size());
    return r.contains(ToolPopupCursorPos());
}

// The closer is made a child of the popup, so deleting the popup also ends its timer.
CToolPopupCloser::CToolPopupCloser(QWidget* popup, IToolPopupOwner* owner)
    : QObject(popup), m_popup(popup), m_owner(owner), m_timers([this](unsigned id) { OnTimer(id); }, this) {
    // Owned by the panel, so it goes with it and reports its clicks to it; above everything and
    // without a frame.
    popup->hide();
    popup->setParent(owner ? owner->PopupOwnerWindow() : nullptr,
                     Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

void CToolPopupCloser::ShowAt(QPoint topLeft) {
    const QScreen* screen = QGuiApplication::screenAt(topLeft);
    if (!screen) screen = QGuiApplication::primaryScreen();
    m_popup->move(screen ? KeepPopupOnScreen(topLeft, m_popup->size(), screen->availableGeometry()) : topLeft);
    m_popup->show();
    m_popup->raise();
    m_timers.SetTimer(TOOL_POPUP_CLOSE_TIMER, kToolPopupCloseMs);
}

// Each firing is one check: the timer is stopped, then set again while the cursor is over the
// popup or the panel. m_listDropped holds the popup open wherever the cursor is.
void CToolPopupCloser::OnTimer(unsigned id) {
    if (id != TOOL_POPUP_CLOSE_TIMER) return;
    m_timers.KillTimer(id);
    if (!m_popup->isVisible()) return;
    QWidget* panel = m_owner ? m_owner->PopupOwnerWindow() : nullptr;
    if (IsCursorInWindow(m_popup) || IsCursorInWindow(panel) || m_listDropped) {
        m_timers.SetTimer(id, kToolPopupCloseMs);
        return;
    }
    // The panel makes the popup again on its next use.
    m_popup->hide();
    // Deferred because this runs inside the popup's own child; deleting at once would destroy the
    // closer in the middle of its method.
    m_popup->deleteLater();
}

CToolPopupHost::CToolPopupHost(Clock clock) : m_clock(std::move(clock)) {
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        m_clock = [timer] { return std::int64_t(timer->elapsed()); };
    }
}

// The refusals come before any change, so a false answer leaves the open popup alone. A popup of
// another anchor is hidden and forgotten, and true means the caller may make a new one. The guard
// includes its limit: exactly kToolPopupReopenGuardMs after a remembered close is still refused.
bool CToolPopupHost::MayShow(int anchor) {
    const bool open = m_openPopup && m_openPopup->isVisible();
    if (open && IsCursorInWindow(m_openPopup)) return false;
    if (m_clock() - m_closedTick <= kToolPopupReopenGuardMs) return false;
    if (open) {
        if (m_openAnchor == anchor) return false;
        m_openPopup->hide();
    }
    m_openPopup = nullptr;
    m_openAnchor = -1;
    return true;
}

// Hands a notification back to the popup that sent it. False means the sender is not such a popup
// and the caller still has to deal with the message.
bool ReflectToolPopupNotify(std::uint32_t message, platform::LPARAM_T lParam) {
    if (message != platform::WM_NOTIFY || !lParam) return false;
    const auto* header = &platform::NotifyRecordOf(lParam);
    auto* popup = dynamic_cast<IToolPopupReflect*>(header->hwndFrom);
    if (!popup) return false;
    popup->OnReflectedNotify(header);
    return true;
}

QWidget* MakeToolPopup(int kind, ZBSkinLoader* loader, IToolPopupOwner* owner, DrawStyle* style) {
    return MakeToolPopupOf<CWBMenuBar, CWBColorBar, CWBMenuBar2>(kind, loader, owner, style);
}

CToolPopupCloser* ToolPopupCloser(QWidget* popup) {
    const auto* reflect = dynamic_cast<IToolPopupReflect*>(popup);
    return reflect ? reflect->Closer() : nullptr;
}

// Relies on the numeric order of the DRAW_ values: a kind outside DRAW_LINE to DRAW_WAVY_LINE
// becomes freehand.
void ApplyPenMode(DrawToolSettings& settings, int penMode) {
    settings.penMode = penMode;
    if (settings.toolKind < DRAW_LINE || settings.toolKind > DRAW_WAVY_LINE) settings.toolKind = DRAW_FREEHAND;
}

bool ApplyFontFace(DrawStyle& style, const QString& face) {
    if (face.isEmpty() || face.compare(style.font.faceName, Qt::CaseInsensitive) == 0) return false;
    style.font.faceName = face.left(DrawFont::kFaceMax);
    return true;
}

// Text that is not a whole number reads as 0 and becomes 26. At 96 dpi that is (2496 + 36) / 72 =
// 35, stored as -35; adding half of 72 does the rounding, and the 64-bit product cannot overflow.
void ApplyFontSize(DrawStyle& style, const QString& text, int dpiY) {
    int size = text.trimmed().toInt();
    if (size == 0) size = 26;
    style.fontPointSize = size;
    // Rounded as MulDiv rounds: half away from zero.
    style.font.height = -int((std::int64_t(size) * dpiY + 36) / 72);
}

void CToolPopupHost::SetOpen(QWidget* popup, int anchor) {
    m_openPopup = popup;
    m_openAnchor = anchor;
}

// With rememberTick the guard in MayShow() starts now and holds off the next popup; without it the
// earlier tick stays in force.
void CToolPopupHost::Close(bool rememberTick) {
    if (m_openPopup) m_openPopup->hide();
    if (rememberTick) m_closedTick = m_clock();
    m_openPopup = nullptr;
    m_openAnchor = -1;
}
