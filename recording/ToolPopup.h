#pragma once
// What the drawing-tool popups of the right panel and of the desktop palette share: the popup
// window behaviour (a topmost frameless window owned by its tool panel, destroyed by timer 123
// once neither the popup nor the panel holds the cursor and no combo list of it is dropped), the
// reopen guard of the panel that shows them, and the tables both tool boxes use: popup per
// anchor and size, sub-tool choices and their icons, the pen colours and the alpha percentages.
#include <QPointer>
#include <QSize>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

#include "ZBSkinRecords.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowNotify.h"
#include "platform/qt/WindowTimers.h"

struct DrawStyle;
struct DrawToolSettings;
class CToolPopupCloser;
class ZBSkinLoader;

constexpr unsigned TOOL_POPUP_CLOSE_TIMER = 123;
constexpr int kToolPopupCloseMs = 300;
// A click that closed a popup by a choice must not open it again.
constexpr int kToolPopupReopenGuardMs = 100;

// The popups of a tool box, by the skin they load.
enum ToolPopupKind : int {
    TOOL_POPUP_PEN = 0,    // "pen_tool"
    TOOL_POPUP_LINE = 1,   // "line_tool"
    TOOL_POPUP_TEXT = 2,   // "txt_tool"
    TOOL_POPUP_SHAPE = 3,  // "shape_tool"
    TOOL_POPUP_WIDTH = 4,  // "pen_style"
    TOOL_POPUP_COLOR = 5,  // "pen_color"
    TOOL_POPUP_AIDS = 6,   // "jiaoju"
    TOOL_POPUP_ALPHA = 7,  // "slider"
};

// Tool-box anchors (ids from 7 in skin order), the same in the right panel and the palette.
enum : int {
    TOOL_ANCHOR_MOUSE = 7,
    TOOL_ANCHOR_SELECT = 8,
    TOOL_ANCHOR_PEN = 9,
    TOOL_ANCHOR_LINE = 10,
    TOOL_ANCHOR_TEXT = 11,
    TOOL_ANCHOR_SHAPE = 12,
    TOOL_ANCHOR_AIDS = 13,
    TOOL_ANCHOR_WIDTH = 14,
    TOOL_ANCHOR_COLOR = 15,
    TOOL_ANCHOR_ALPHA = 16,
    TOOL_ANCHOR_ERASE = 17,
    TOOL_ANCHOR_CLEAR = 18,
    TOOL_ANCHOR_HAND = 19,
};

// Whether choosing the anchor's tool pushes it in the tool box's radio group.
bool IsPushedToolAnchor(int anchor);

// The popup a tool-box anchor opens (-1 for anchors outside 9..16), its skin and its size.
int ToolPopupForAnchor(int anchor);
const char* ToolPopupSkin(int kind);
QSize ToolPopupSize(int kind);

// What a choice in the pen, line, text or shape popup does: the tool kind (-1: the pen mode
// only), the pen mode (-1: unchanged), the tool-box anchor whose icon it takes and the icon's
// normal and hot cells (empty: the icon stays). `found` is false for anchors without a choice.
struct ToolChoice {
    bool found = false;
    int toolKind = -1;
    int penMode = -1;
    int mainAnchor = -1;
    RECT normal{};
    RECT hot{};
    bool polygon = false;  // the sides are asked first
};
ToolChoice LookupToolChoice(int popupKind, int anchor);
// The line width of a width-popup anchor, the teaching aid of an aids-popup anchor; 0 for none.
int WidthForAnchor(int anchor);
int AidForAnchor(int anchor);

// The colour popup's palette; cell i is anchor 7 + i.
constexpr int kPenColorCount = 16;
extern const COLORREF WB_PEN_COLORS[kPenColorCount];
// Cell i (0..15) of the colour popup: four 34-pixel cells a row.
RECT ColorCellRect(int index);
constexpr COLORREF kColorCellHotFrame = 0xCF9004;

// The transparency slider shows alpha 0..255 as a percentage rounded up and sets alpha back
// from a percentage rounded down.
int AlphaToPercent(int alpha);
int PercentToAlpha(int percent);

// The font sizes of the text popup's size list.
QStringList FontSizeEntries();

// Where a popup asked at `topLeft` goes so that all of it lies on `screen`: shifted left or up
// where it would reach past the right or bottom edge.
QPoint KeepPopupOnScreen(QPoint topLeft, QSize size, const QRect& screen);

// The screen position of the pointer; tests put their own in place of the real one.
using CursorSource = std::function<QPoint()>;
void SetToolPopupCursorSource(CursorSource source);
QPoint ToolPopupCursorPos();
// The window is shown and the pointer lies inside its frame.
bool IsCursorInWindow(const QWidget* window);

// What a tool panel does with the popups' choices. The popups never change a style themselves.
class IToolPopupOwner {
public:
    virtual ~IToolPopupOwner() = default;
    // The panel: a popup stays open while the pointer is in it.
    virtual QWidget* PopupOwnerWindow() = 0;
    // A click in a menu popup (pushed: the state of a push-down toggle after the click).
    virtual void OnToolPopupChoice(int popupKind, int anchor, bool pushed) = 0;
    virtual void OnToolPopupColor(COLORREF colour) = 0;
    virtual void OnToolPopupAlpha(int alpha) = 0;
    virtual void OnToolPopupFontFace(const QString& face) = 0;
    virtual void OnToolPopupFontSize(const QString& sizeText) = 0;
};

// A popup's own tool bar or slider reports to the panel; the panel hands the report back to the
// popup that sent it, which turns it into a choice for the owner.
class IToolPopupReflect {
public:
    virtual ~IToolPopupReflect() = default;
    virtual void OnReflectedNotify(const platform::NotifyHeader* header) = 0;
    // The popup's window behaviour, made with its window.
    virtual CToolPopupCloser* Closer() const = 0;
};
// For the owner's OnWindowMessage: true when the message was a popup's report and it ran.
bool ReflectToolPopupNotify(std::uint32_t message, platform::LPARAM_T lParam);

// The popup window of `kind` for `owner`, hidden; the text popup's font lists start from `style`
// (none without it). Null when the window cannot be made. MakeToolPopupOf builds it from a
// panel's own popup classes (a tool bar of choices, the palette, the transparency slider).
template <class MenuBar, class ColorBar, class MenuBar2>
QWidget* MakeToolPopupOf(int kind, ZBSkinLoader* loader, IToolPopupOwner* owner, DrawStyle* style)
{
    const auto made = [](auto popup) { return popup->CreatePopup() ? popup.release() : nullptr; };
    if (kind == TOOL_POPUP_COLOR) return made(std::make_unique<ColorBar>(loader, owner));
    if (kind == TOOL_POPUP_ALPHA) return made(std::make_unique<MenuBar2>(loader, owner));
    MenuBar* menu = made(std::make_unique<MenuBar>(loader, kind, owner));
    if (menu && kind == TOOL_POPUP_TEXT && style) menu->CreateFontLists(*style);
    return menu;
}
QWidget* MakeToolPopup(int kind, ZBSkinLoader* loader, IToolPopupOwner* owner, DrawStyle* style);
// The window behaviour of a popup MakeToolPopup made; null for any other widget.
CToolPopupCloser* ToolPopupCloser(QWidget* popup);

// A pen-mode choice: a line tool keeps its kind, any other tool becomes the freehand pen.
void ApplyPenMode(DrawToolSettings& settings, int penMode);

// The text popup's lists: a face that differs (without regard to case) is taken, at most 31
// characters, true then; a size that is no number or 0 counts as 26, the font height follows
// the screen's vertical resolution.
bool ApplyFontFace(DrawStyle& style, const QString& face);
void ApplyFontSize(DrawStyle& style, const QString& text, int dpiY);

// The window behaviour of one popup: made a topmost frameless window owned by the panel, it arms
// the close timer when shown and destroys its window once the pointer has left it and the panel.
class CToolPopupCloser : public QObject {
public:
    CToolPopupCloser(QWidget* popup, IToolPopupOwner* owner);

    // Shows the popup with its top-left corner at `topLeft` (screen), kept on that screen, and
    // arms the timer.
    void ShowAt(QPoint topLeft);
    // A combo-box list of the popup is dropped down: the popup stays meanwhile.
    void SetListDropped(bool dropped) { m_listDropped = dropped; }
    bool Armed() const { return m_timers.IsRunning(TOOL_POPUP_CLOSE_TIMER); }
    // One tick of the close timer (public for tests that drive the ticks).
    void OnTimer(unsigned id);

private:
    QWidget* m_popup;
    IToolPopupOwner* m_owner;
    bool m_listDropped = false;
    platform::WindowTimerSet m_timers;
};

// The panel side: which popup is open for which anchor, and the guards against reopening it.
class CToolPopupHost {
public:
    using Clock = std::function<std::int64_t()>;  // milliseconds, monotonic
    explicit CToolPopupHost(Clock clock = {});
    void SetClock(Clock clock) { m_clock = std::move(clock); }

    // Whether ShowToolPopup(anchor) goes on: not while the open popup holds the pointer, not
    // within the guard after a choice closed one, and not when this anchor's popup is already
    // up. Another anchor's open popup is hidden.
    bool MayShow(int anchor);
    void SetOpen(QWidget* popup, int anchor);
    // Hides the open popup; rememberTick starts the reopen guard (a choice closed it).
    void Close(bool rememberTick);

    QWidget* OpenPopup() const { return m_openPopup; }
    int OpenAnchor() const { return m_openAnchor; }

private:
    Clock m_clock;
    QPointer<QWidget> m_openPopup;
    int m_openAnchor = -1;
    std::int64_t m_closedTick = -1000000;
};
