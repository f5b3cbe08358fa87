/*
 * Runs desktop mode: a palette that docks and slides at the screen edge, an overlay that holds the
 * drawings, a seeker for the recorded region, and tool popups. Tool bar notices and popup choices
 * arrive through OnWindowMessage, change m_settings or m_style, and mostly end in AttachSettings,
 * which hands them to the overlay and restores the stacking order. A worker thread only posts
 * WM_DESK_KEEP_TOPMOST; the raising is done in the message handler, and m_lock guards what the two
 * threads share. CreatePalette has to run before ShowPalette can show anything.
 */
#include "DeskTopDlg.h"

#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "HookMouseTransParentWnd.h"
#include "CenterWnd.h"
#include "DlgPolygonParam.h"
#include "EditExEx.h"
#include "Program.h"
#include "RecordingCommands.h"
#include "RecordingControl.h"
#include "ScreenRecorder.h"
#include "SkinString.h"
#include "DeskColorBar.h"
#include "DeskMenuBar.h"
#include "DeskMenuBar2.h"
#include "Workspace.h"
#include "ZBParseBase.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"
#include "platform/qt/X11InputWindow.h"

namespace {

constexpr int kEdgeStep = 20;
constexpr int kStrip = 10;  // what stays visible of a slid-out palette
constexpr COLORREF kStartPenColor = 0xFCA200;
constexpr int kSwatchRadius = 6;

QString SizeText(QSize s) { return QString::asprintf("%d*%d", s.width(), s.height()); }

// The windows on the X server from the top of the stacking order down, without input-only ones,
// unmapped ones and those that say they are the desktop or a dock.
std::vector<QRect> X11WindowsTopDown(const std::vector<unsigned>& ours) {
    std::vector<QRect> out;
    xcb_connection_t* c = platform::X11Connection();
    // Without an X connection the list is empty, and ChooseInitialRegion then falls back to its
    // centred rectangle.
    if (!c) return out;
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto intern = [c](const char* name) {
        // xcb allocates replies with malloc and leaves them to the caller, hence free as the
        // deleter. A failed request gives a null reply.
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr), &std::free);
        return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
    };
    const xcb_atom_t typeAtom = intern("_NET_WM_WINDOW_TYPE");
    const xcb_atom_t skipTypes[] = {intern("_NET_WM_WINDOW_TYPE_DESKTOP"), intern("_NET_WM_WINDOW_TYPE_DOCK")};
    std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
        xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
    if (!tree) return out;
    const xcb_window_t* children = xcb_query_tree_children(tree.get());
    // The X server lists children from the bottom of the stack to the top, so the loop runs
    // backwards to get the topmost first.
    for (int i = xcb_query_tree_children_length(tree.get()) - 1; i >= 0; --i) {
        const xcb_window_t w = children[i];
        // Our own palette and overlay lie on top and would otherwise be found before any other
        // program's window.
        if (std::find(ours.begin(), ours.end(), w) != ours.end()) continue;
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attr(
            xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, w), nullptr), &std::free);
        // The reply is null when the window was destroyed after the tree was read.
        if (!attr || attr->map_state != XCB_MAP_STATE_VIEWABLE || attr->_class == XCB_WINDOW_CLASS_INPUT_ONLY)
            continue;
        std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> type(
            xcb_get_property_reply(c, xcb_get_property(c, 0, w, typeAtom, XCB_ATOM_ATOM, 0, 16), nullptr), &std::free);
        bool skip = false;
        if (type && type->format == 32) {
            const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(type.get()));
            // The property is a list of atoms and its length comes in bytes, so 8 bytes are two
            // atoms. One desktop or dock entry anywhere in it is enough to skip the window; a
            // window without the property is kept.
            for (int k = 0; k < xcb_get_property_value_length(type.get()) / 4; ++k)
                skip |= atoms[k] == skipTypes[0] || atoms[k] == skipTypes[1];
        }
        if (skip) continue;
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
            xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr), &std::free);
        // Geometry is relative to the parent, which is the root window here, so these are already
        // screen coordinates.
        if (g) out.emplace_back(g->x, g->y, g->width, g->height);
    }
    return out;
}

}  // namespace

RecordButtons RecordButtonsFor(int state) {
    // State 4 is what OnInitDialog passes for a running session that is not paused. It shows the
    // same buttons as state 1: pause and stop.
    if (state == 4) state = 1;
    return {state == 2, state == 1, state == 3, state != 2};
}

QRect PaletteDockRect(const QRect& work) {
    // QRect::right() is one less than x + width, so the edge is computed by hand. In a work area
    // 1920 wide from x 0, the palette's right side ends at 1910.
    const int right = work.x() + work.width();
    return QRect(right - kPaletteSize.width() - kStrip, work.y() + kStrip, kPaletteSize.width(), kPaletteSize.height());
}

bool TouchesScreenEdge(const QRect& r, QSize screen) {
    const int l = r.x(), t = r.y(), rt = r.x() + r.width(), b = r.y() + r.height();
    const int sw = screen.width(), sh = screen.height();
    // Each pair asks for two things: the side reaches the screen edge, and more than kStrip pixels
    // are still visible. The second makes a palette that has finished sliding answer false: one
    // 200 wide at x -190 shows just 10 pixels and, clear of the other edges, is left alone.
    return (l <= 0 && rt > kStrip) || (t <= 0 && b > kStrip) || (rt >= sw && l < sw - kStrip) ||
           (b >= sh && t < sh - kStrip);
}

std::optional<QRect> SlideOutStep(const QRect& r, QSize screen) {
    const int l = r.x(), t = r.y(), rt = r.x() + r.width(), b = r.y() + r.height();
    const int sw = screen.width(), sh = screen.height();
    // The clamp shortens the last step so that exactly kStrip pixels stay visible. A palette 100
    // wide at x 0 goes to -20, -40, -60, -80 and then -90. In a corner the left side is dealt with
    // first, and the following steps go on with the top.
    if (l <= 0 && rt > kStrip) return r.translated(std::max(l - kEdgeStep, kStrip - r.width()) - l, 0);
    if (t <= 0 && b > kStrip) return r.translated(0, std::max(t - kEdgeStep, kStrip - r.height()) - t);
    if (rt >= sw && l < sw - kStrip) return r.translated(std::min(l + kEdgeStep, sw - kStrip) - l, 0);
    if (b >= sh && t < sh - kStrip) return r.translated(0, std::min(t + kEdgeStep, sh - kStrip) - t);
    // No edge is left to slide over, which OnTimer takes as the end of the movement.
    return std::nullopt;
}

std::optional<QRect> SlideInStep(const QRect& r, QSize screen) {
    // These steps are not clamped, so the palette may end up to 19 pixels inside the screen: from
    // x -190 it reaches -10 and then 10, where it stops.
    if (r.x() < 0) return r.translated(kEdgeStep, 0);
    if (r.y() < 0) return r.translated(0, kEdgeStep);
    if (r.x() + r.width() > screen.width()) return r.translated(-kEdgeStep, 0);
    if (r.y() + r.height() > screen.height()) return r.translated(0, -kEdgeStep);
    return std::nullopt;
}

QRect ChooseInitialRegion(const std::vector<QRect>& windows, QSize screen) {
    const int sw = screen.width(), sh = screen.height();
    for (const QRect& w : windows) {
        const int l = w.x(), t = w.y(), r = w.x() + w.width(), b = w.y() + w.height();
        // Skips windows with fewer than 10 pixels inside the screen on either axis. On a screen
        // 1920 wide, a left side at 1911 is skipped and one at 1910 is accepted.
        if (l > sw - 10 || r <= 9 || t > sh - 10 || b <= 9) continue;
        if (w.width() < kMinRegionSide || w.height() < kMinRegionSide) continue;
        // Only the visible part becomes the region: a window of 800 by 600 at (-100, 50) on a 1920
        // by 1080 screen gives 700 by 600 at (0, 50).
        const QRect clipped = w.intersected(QRect(QPoint(0, 0), screen));
        if (!clipped.isEmpty()) return clipped;
        break;
    }
    // With no suitable window the region is centred: at (640, 380) on a 1920 by 1080 screen.
    return QRect((sw - 640) / 2, (sh - 320) / 2, 640, 320);
}

CDeskTopDlg::CDeskTopDlg(ZBSkinLoader* loader)
    : ZBDialogFrame(loader, QStringLiteral("desktop")), m_slideTimers([this](unsigned id) { OnTimer(id); }) {
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
    setWindowFlag(Qt::Tool, true);
    m_settings.owner = this;
    // The settings point at m_style instead of copying it, so later changes to colour, width or
    // font are seen through the same settings.
    m_settings.style = &m_style;
    // The work area, the mouse position and the window list are read through replaceable
    // functions, and the docking, sliding and region code goes through these.
    m_workArea = [] {
        const QScreen* s = QGuiApplication::primaryScreen();
        return s ? s->availableGeometry() : QRect();
    };
    m_cursorPos = [] { return QCursor::pos(); };
    m_windowsTopDown = [] {
        std::vector<unsigned> ours;
        // winId() would create a native window for a widget that has none yet, so only widgets
        // already created are asked.
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->testAttribute(Qt::WA_WState_Created)) ours.push_back(unsigned(w->winId()));
        return X11WindowsTopDown(ours);
    };
    // Started in the constructor's body, when the lock, the flags and the intervals it reads are
    // already built. The destructor joins it before they are destroyed.
    m_keepTopmost = std::thread(&CDeskTopDlg::KeepTopmostLoop, this);
    // Esc closes an open tool popup first, then leaves desktop mode wherever the keyboard is: on
    // the overlay after a stroke, in a popup's font box, on the palette.
    QCoreApplication::instance()->installEventFilter(this);
}

CDeskTopDlg::~CDeskTopDlg() {
    QCoreApplication::instance()->removeEventFilter(this);
    {
        // Set under the lock, or the loop could test m_bStop, miss the notification and sleep out
        // a whole interval before it ends.
        std::lock_guard lock(m_lock);
        m_bStop = true;
    }
    m_wake.notify_all();
    // The lock must be free by now: the loop has to take it again to leave its wait.
    m_keepTopmost.join();
    m_slideTimers.KillAll();
    if (m_bShown) GetScreenRecorder().UnregisterHotKeys(nullptr, HOTKEY_EXIT_DESKTOP);
    m_seeker.Close();
}

void CDeskTopDlg::KeepTopmostLoop() {
    // Held for the whole loop except inside wait_for, which releases it while sleeping. The
    // message is therefore posted, not sent: a handler that called Shown() would wait for this
    // lock while the loop waited for the handler.
    std::unique_lock lock(m_lock);
    while (!m_bStop) {
        const bool shown = m_bShown;
        if (shown) platform::PostWindowMessage(this, WM_DESK_KEEP_TOPMOST);
        // New intervals end the wait in progress, or a long old one would still run out first.
        const unsigned intervals = m_intervalsChanged;
        // Ends at the timeout, at a stop or at new intervals. A change of m_bShown alone does not
        // end it.
        m_wake.wait_for(lock, shown ? m_keepTopmostShown : m_keepTopmostHidden,
                        [this, intervals] { return m_bStop || m_intervalsChanged != intervals; });
    }
}

void CDeskTopDlg::SetKeepTopmostIntervals(std::chrono::milliseconds shown, std::chrono::milliseconds hidden) {
    {
        std::lock_guard lock(m_lock);
        m_keepTopmostShown = shown;
        m_keepTopmostHidden = hidden;
        // A counter needs no resetting: the loop compares it with the value it took before
        // waiting, so any number of changes ends that wait once.
        ++m_intervalsChanged;
    }
    m_wake.notify_all();
}

bool CDeskTopDlg::Shown() const {
    std::lock_guard lock(m_lock);
    return m_bShown;
}

void CDeskTopDlg::SetShown(bool shown) {
    std::lock_guard lock(m_lock);
    // The loop is not woken, so it acts on the new value after its current interval runs out.
    m_bShown = shown;
}

// Paints from back to front: the skin's background, parts and border, then the caption fill, the
// icon, the buttons and the title. Stops with false when one of the skin's three layers cannot be
// drawn.
bool CDeskTopDlg::DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) {
    if (!DrawBackground(dc, rc) || !DrawParts(dc, &parts, rc, active ? unsigned(ZB_DRAW_HOT) : 0u) || !DrawBorder(dc, rc))
        return false;
    const QRect caption(rc->left, captionRect.top, rc->right - rc->left, captionRect.Height());
    if (captionColor != kNoColor) dc.fillRect(caption, platform::ColorRefToQColor(captionColor & 0xFFFFFF));
    if (icon && !icon->isNull()) icon->paint(&dc, QRect(captionRect.left + 6, captionRect.top + (captionRect.Height() - 16) / 2, 16, 16));
    constexpr COLORREF kHotCaptionButton = 0xFFA550;
    for (int id = 0, last = LastAnchorId(); id <= last; ++id) {
        _ZB_ANCHOR* a = Anchor(id);
        if (!a || !(a->state & ZB_ANCHOR_STATE_VISIBLE)) continue;
        // Of the maximize and restore buttons only the one that fits the window's present state is
        // drawn.
        if ((id == ZB_ANCHOR_MAXIMIZE && maximized) || (id == ZB_ANCHOR_RESTORE && !maximized)) continue;
        unsigned state = AnchorDrawState(a);
        if (state & (ZB_DRAW_HOT | ZB_DRAW_PUSHED)) {
            // A copy, because OffsetAnchorRect moves the rectangle it is given and the anchor's
            // own must stay as it is.
            RECT r = a->rect;
            OffsetAnchorRect(rc, &r);
            dc.fillRect(r.ToQRect(), platform::ColorRefToQColor(kHotCaptionButton));
            state = 0;  // its own picture on the fill, not the skin's hot background
        }
        DrawAnchor(dc, a, rc, state, titleFont.get(), titleColor, unsigned(titleAlign), unsigned(anchorAlign));
    }
    if (!title.isEmpty()) {
        // The title must stop before the caption buttons. Without any buttons it may run to the
        // end of the caption.
        int right = captionButtonsRect.IsEmpty() ? captionRect.right : std::min(captionRect.right, captionButtonsRect.left);
        const QFont font = titleFont ? *titleFont : dc.font();
        const int left = captionRect.left + 10;
        // In a very narrow caption right can lie left of the text's start, so the width is held at
        // zero.
        const QString shown = QFontMetrics(font).elidedText(title, Qt::ElideRight, std::max(0, right - left));
        dc.save();
        dc.setFont(font);
        dc.setPen(platform::ColorRefToQColor((titleColor == kNoColor ? 0 : titleColor) & 0xFFFFFF));
        dc.drawText(QRect(left, captionRect.top, right - left, captionRect.Height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        dc.restore();
    }
    return true;
}

bool CDeskTopDlg::CreatePalette() {
    if (!IsLoaded()) return false;
    OnInitDialog();
    // The flag decides, so the call also succeeds when the palette had been initialised earlier.
    return m_initDone;
}

bool CDeskTopDlg::OnInitDialog() {
    // A repeated call must not create the tool bar and the overlay a second time.
    if (m_initDone) return true;
    resize(kPaletteSize.width(), kPaletteSize.height() - captionHeight);
    m_toolBar.LoadSkin(loader, QStringLiteral("tool_desktop"));
    // Tips for the drawing tools and the shrink button only: the region and record buttons speak
    // for themselves.
    for (int id = DESK_FULL; id <= DESK_CUSTOM_SIZE; ++id)
        if (_ZB_ANCHOR* a = m_toolBar.Anchor(id); a && id != DESK_UP) a->tip.clear();
    m_toolBar.Create(this, kDeskToolBarId, QRect(10, 0, kPaletteSize.width() - 20, kPaletteSize.height() - captionHeight - 2));
    m_toolBar.AddRadioGroup(DESK_FULL, DESK_DEFINE);
    // A group is given by its first and last anchor id, so the drawing tools' ids have to stay
    // together between these two.
    m_toolBar.AddRadioGroup(TOOL_ANCHOR_MOUSE, TOOL_ANCHOR_HAND);
    m_toolBar.SelectInGroup(TOOL_ANCHOR_MOUSE);
    if (_ZB_ANCHOR* swatch = m_toolBar.Anchor(TOOL_ANCHOR_COLOR)) {
        swatch->markColor = kStartPenColor;
        swatch->markRadius = kSwatchRadius;
    }
    ZBDialogFrame::OnInitDialog();
    setWindowTitle(GetSkinString(QStringLiteral("str_title_desktop")));
    m_toolBar.update();
    const QSize screen = PrimaryScreenSize();
    // The teaching aids and the eraser and pen cursors are drawn from the skin's pictures.
    m_overlay.SetSkinLoader(loader);
    m_overlay.CreateOverlay(nullptr, false, false, true, QRect(QPoint(0, 0), screen));
    m_overlay.SetToolSettings(&m_settings, false);
    SetRecordState(RECORD_BUTTON_STOPPED);
    // A recording may already be running when the palette is built, so the stopped look set above
    // is replaced by the pause or resume button.
    if (GetScreenRecorder().SessionActive())
        SetRecordState(GetScreenRecorder().State() == RECORDER_PAUSED ? RECORD_BUTTON_PAUSED : 4);
    return true;
}

void CDeskTopDlg::SetRecordState(int state) {
    const RecordButtons b = RecordButtonsFor(state);
    const std::pair<int, bool> shown[] = {
        {DESK_START, b.start}, {DESK_PAUSE, b.pause}, {DESK_RESUME, b.resume}, {DESK_STOP, b.stop}};
    for (const auto& [id, on] : shown)
        m_toolBar.SetAnchorState(id, nullptr, on ? unsigned(ZB_ANCHOR_STATE_VISIBLE) : 0u, on ? 0u : unsigned(ZB_ANCHOR_STATE_VISIBLE));
    m_toolBar.update();
}

void CDeskTopDlg::ShowPalette(bool bShow) {
    // Done before the check for repeated calls, so the flag and the hot key follow each call even
    // when the windows are left as they are.
    SetShown(bShow);
    IWorkspace* workspace = Program() ? Program()->Workspace() : nullptr;
    QWidget* frame = workspace ? workspace->FrameWindow() : nullptr;
    if (bShow && frame)
        GetScreenRecorder().RegisterHotKeys(frame, HOTKEY_EXIT_DESKTOP);
    else if (!bShow)
        GetScreenRecorder().UnregisterHotKeys(nullptr, HOTKEY_EXIT_DESKTOP);
    // The same call again right after the first (a double click) changes nothing more; the
    // opposite one is carried out, or the palette would stay up after desktop mode was left.
    const auto now = std::chrono::steady_clock::now();
    // After a show at 0 ms, another show at 200 ms is dropped, but a hide at 200 ms goes through.
    const bool tooSoon = m_lastShowCall && m_lastShowCall->show == bShow &&
                         now - m_lastShowCall->at <= std::chrono::milliseconds(300);
    // The time is stored for a dropped call too, so equal calls 200 ms apart keep being dropped
    // for as long as they go on.
    m_lastShowCall = ShowCall{now, bShow};
    if (tooSoon || !m_initDone) return;
    if (bShow) {
        // Placed before it is shown, so that it appears at its docked position, also after it was
        // last hidden slid out.
        Dock(false);
        show();
        raise();
        activateWindow();
        m_toolBar.update();
        m_slideTimers.SetTimer(TIMER_WATCH, 500);
        ApplyRegionChoice(m_bFullScreen);
        m_overlay.show();
        // Its shape: only the drawings show.
        m_overlay.Invalidate();
        // Comes last because it ends in KeepPaletteOnTop: the overlay has just been shown and
        // could otherwise cover the palette.
        AttachSettings(false);
    } else {
        // A popup is a window of its own: it would stay up over the desktop without the palette.
        m_popupHost.Close(false);
        m_seeker.Close();
        // A timer left running would go on moving the hidden palette.
        m_slideTimers.KillAll();
        hide();
        m_overlay.hide();
    }
}

void CDeskTopDlg::ApplyRegionChoice(bool fullScreen) {
    m_bFullScreen = fullScreen;
    QRect region;
    if (fullScreen) {
        region = QRect(QPoint(0, 0), PrimaryScreenSize());
        // Each choice writes its own size label and leaves the other one with its last text.
        m_toolBar.SetAnchorText(DESK_FULL_SIZE, SizeText(region.size()));
        m_toolBar.SelectInGroup(DESK_FULL);
    } else {
        region = FindInitialRegion();
        m_toolBar.SetAnchorText(DESK_CUSTOM_SIZE, SizeText(region.size()));
        m_toolBar.SelectInGroup(DESK_DEFINE);
        if (IWorkspace* workspace = Program() ? Program()->Workspace() : nullptr) workspace->FrameWindow()->hide();
    }
    m_toolBar.update();
    // The seeker is opened for the whole screen as well, because the recording reads its area from
    // the seeker whichever choice was made.
    m_seeker.Open(this, region, !fullScreen);
    // The seeker's window has just been opened and may lie over the palette.
    KeepPaletteOnTop();
    activateWindow();
}

QRect CDeskTopDlg::FindInitialRegion() const {
    return ChooseInitialRegion(m_windowsTopDown ? m_windowsTopDown() : std::vector<QRect>{}, PrimaryScreenSize());
}

void CDeskTopDlg::Dock(bool slideOut) {
    const QRect work = m_workArea ? m_workArea() : QRect();
    if (!slideOut) {
        setGeometry(PaletteDockRect(work));
        return;
    }
    // Puts the palette at the top edge so that SlideOutStep has an edge to work with. Docked at y
    // 10 it touches none, and the slide would end at once; at y 0 it moves up until 10 pixels are
    // left.
    move(x(), work.y());
    m_slideTimers.SetTimer(TIMER_SLIDE_OUT, 1);
    // Watching stops while a slide runs; OnTimer starts it again when the slide is done.
    m_slideTimers.KillTimer(TIMER_WATCH);
}

// Three timers take turns. The watch timer starts a slide out when the mouse is away from a
// palette at the edge, or a slide in when the mouse is on one partly off the screen. Each slide
// tick moves one step, and the watch returns when no step is left.
void CDeskTopDlg::OnTimer(unsigned id) {
    const QSize screen = PrimaryScreenSize();
    const QRect r = geometry();
    if (id == TIMER_WATCH) {
        const bool inside = r.contains(m_cursorPos());
        if (!inside && TouchesScreenEdge(r, screen)) {
            m_slideTimers.KillTimer(TIMER_WATCH);
            m_slideTimers.SetTimer(TIMER_SLIDE_OUT, 1);
        } else if (inside && SlideInStep(r, screen)) {
            m_slideTimers.KillTimer(TIMER_WATCH);
            m_slideTimers.SetTimer(TIMER_SLIDE_IN, 1);
        }
        return;
    }
    const std::optional<QRect> next = id == TIMER_SLIDE_OUT ? SlideOutStep(r, screen) : SlideInStep(r, screen);
    if (next) {
        setGeometry(*next);
        return;
    }
    m_slideTimers.KillTimer(id);
    m_slideTimers.SetTimer(TIMER_WATCH, 400);
}

void CDeskTopDlg::OnSeekerRegionChanged() {
    m_toolBar.SetAnchorText(DESK_CUSTOM_SIZE, SizeText(m_seeker.GetRegionRect().size()).left(80));
    m_toolBar.update();
}

void CDeskTopDlg::OnKeepTopmost() {
    ++m_keepTopmostCount;
    // Raised before the rest, so the overlay and the palette come to lie over the camera window.
    if (QWidget* head = m_headCamera ? m_headCamera() : nullptr; head && head->isVisible()) head->raise();
    KeepPaletteOnTop();
}

void CDeskTopDlg::KeepPaletteOnTop() {
    // Without a window manager nothing keeps a window above those mapped after it: the drawings
    // stay over other programs' windows (the overlay lets the mouse through), the palette over all.
    if (!isVisible()) return;
    // Each raise puts a window above all those before it, so the order here is the stacking order
    // from the bottom up: overlay, palette, popup, dropped list.
    if (m_overlay.isVisible()) m_overlay.raise();
    raise();
    if (QWidget* popup = m_popupHost.OpenPopup(); popup && popup->isVisible()) popup->raise();
    // A dropped list of a popup's font box stays over them, or its entries cannot be seen.
    if (QWidget* list = QApplication::activePopupWidget()) list->raise();
}

void CDeskTopDlg::AttachSettings(bool redraw) {
    m_overlay.SetToolSettings(&m_settings, redraw);
    // A catcher that was already shown goes back over windows mapped since.
    if (CHookMouseTransParentWnd* catcher = m_overlay.Catcher(); catcher && catcher->Shown()) {
        catcher->SetShown(false);
        catcher->SetShown(true);
    }
    // Showing the catcher again may have put it above the palette, where it would take the
    // palette's clicks.
    KeepPaletteOnTop();
}

void CDeskTopDlg::SetTool(int kind, int anchor) {
    m_settings.toolKind = kind;
    m_toolBar.SelectInGroup(anchor);
    AttachSettings(true);
}

void CDeskTopDlg::OnToolBarNotify(int anchor) {
    switch (anchor) {
    case TOOL_ANCHOR_MOUSE: SetTool(DRAW_NONE, anchor); break;
    case TOOL_ANCHOR_SELECT: SetTool(DRAW_SELECT, anchor); break;
    case TOOL_ANCHOR_ERASE: SetTool(DRAW_ERASER, anchor); break;
    case TOOL_ANCHOR_HAND: SetTool(DRAW_PRESSURE_PEN, anchor); break;
    case TOOL_ANCHOR_CLEAR:
        m_popupHost.Close(true);
        m_overlay.ClearAll();
        m_overlay.Invalidate();
        break;
    case TOOL_ANCHOR_PEN:
    case TOOL_ANCHOR_LINE:
    case TOOL_ANCHOR_TEXT:
    case TOOL_ANCHOR_SHAPE:
    case TOOL_ANCHOR_AIDS:
    case TOOL_ANCHOR_WIDTH:
    case TOOL_ANCHOR_COLOR:
    case TOOL_ANCHOR_ALPHA: OnToolFamilyButton(anchor); break;
    case DESK_FULL: ApplyRegionChoice(true); break;
    case DESK_DEFINE:
        // While the flag is off the worker posts no new raise messages and Esc is not answered
        // here, so neither gets in the way while the camera window is lowered and the region is
        // opened.
        SetShown(false);
        if (QWidget* head = m_headCamera ? m_headCamera() : nullptr) head->lower();
        ApplyRegionChoice(false);
        SetShown(true);
        break;
    case DESK_START:
        // The recording commands are optional functions; a button whose command is not set does
        // nothing.
        if (Program() && Program()->RecordingCommands().start) Program()->RecordingCommands().start();
        break;
    case DESK_PAUSE:
    case DESK_RESUME:
        if (Program() && Program()->RecordingCommands().togglePause) Program()->RecordingCommands().togglePause();
        break;
    case DESK_STOP:
        if (Program() && Program()->RecordingCommands().stop) Program()->RecordingCommands().stop(true);
        break;
    case DESK_BACK: Leave(); break;
    case DESK_UP: Dock(true); break;
    default: break;
    }
}

int CDeskTopDlg::RememberedTool(int anchor) const {
    // The line button has index 0 and the others follow by id, so m_familyValue must reach as far
    // as the teaching aids. Zero means that nothing was chosen yet or that the anchor is outside
    // the families.
    return anchor >= TOOL_ANCHOR_LINE && anchor <= TOOL_ANCHOR_AIDS ? m_familyValue[anchor - TOOL_ANCHOR_LINE] : 0;
}

void CDeskTopDlg::OnToolFamilyButton(int anchor) {
    // A click takes up the family's last tool at once and still opens the popup for another
    // choice. The range stops at the shapes because a teaching aid is toggled on the overlay and
    // is not a tool kind.
    if (anchor >= TOOL_ANCHOR_LINE && anchor <= TOOL_ANCHOR_SHAPE && RememberedTool(anchor)) {
        m_settings.toolKind = RememberedTool(anchor);
        AttachSettings(true);
        m_toolBar.SelectInGroup(anchor);
    }
    ShowToolPopup(anchor);
}

QWidget* CDeskTopDlg::MakePopup(int kind)
{
    return MakeToolPopupOf<CDeskMenuBar, CDeskColorBar, CDeskMenuBar2>(kind, loader, this, &m_style);
}

void CDeskTopDlg::ShowToolPopup(int anchor) {
    // Making and showing a popup can bring further notices in before this call has ended; they
    // must not open a second one.
    if (m_inShowPopup) return;
    m_inShowPopup = true;
    const int kind = ToolPopupForAnchor(anchor);
    if (kind >= 0 && m_popupHost.MayShow(anchor)) {
        QPointer<QWidget>& popup = m_popups[kind];
        // Made again after its auto-close destroyed it; without it the palette works on.
        if (!popup) popup = MakePopup(kind);
        if (popup) {
            // The slider is set at each opening, since the popup may be new. For the other kinds
            // the cast gives null.
            if (auto* slider = dynamic_cast<CDeskMenuBar2*>(popup.data())) slider->ShowAlpha(m_style.alpha);
            // Under the first button of the row: the pen's row, the families' row or the style row.
            const int under = kind == TOOL_POPUP_PEN                                         ? TOOL_ANCHOR_MOUSE
                              : kind == TOOL_POPUP_ALPHA                                     ? TOOL_ANCHOR_ALPHA
                              : kind == TOOL_POPUP_LINE || kind == TOOL_POPUP_TEXT || kind == TOOL_POPUP_SHAPE
                                  ? TOOL_ANCHOR_LINE
                                  : TOOL_ANCHOR_AIDS;
            RECT r{}, first{};
            m_toolBar.GetAnchorRect(under, &r);
            // At the bar's left, so that the popup stays on the palette at the screen's edge.
            m_toolBar.GetAnchorRect(TOOL_ANCHOR_MOUSE, &first);
            r.left = first.left;
            // The left side comes from the first button and the bottom from the row chosen above.
            // The popup is a window of its own, so the point is turned into screen coordinates.
            if (CToolPopupCloser* closer = ToolPopupCloser(popup)) closer->ShowAt(m_toolBar.mapToGlobal(QPoint(r.left, r.bottom)));
            popup->setFocus();
            // From here on KeepPaletteOnTop, the Esc handling and Close find this popup through
            // the host.
            m_popupHost.SetOpen(popup, anchor);
        }
    }
    m_inShowPopup = false;
}

void CDeskTopDlg::CommitToolChoice(bool stampHide, int mainAnchor, const RECT& normal, const RECT& hot, int value) {
    m_popupHost.Close(stampHide);
    // -1 means the choice belongs to no main button; the popup has been closed all the same.
    if (mainAnchor == -1) return;
    // Empty rectangles keep the button's present picture, as for the teaching aids.
    if (!normal.IsEmpty() && !hot.IsEmpty()) m_toolBar.SetAnchorImages(mainAnchor, &normal, &hot);
    if (mainAnchor >= TOOL_ANCHOR_LINE && mainAnchor <= TOOL_ANCHOR_AIDS)
        m_familyValue[mainAnchor - TOOL_ANCHOR_LINE] = value;
    if (IsPushedToolAnchor(mainAnchor)) m_toolBar.SelectInGroup(mainAnchor);
}

void CDeskTopDlg::StyleChanged() {
    AttachSettings(false);
    m_overlay.Invalidate();
}

void CDeskTopDlg::OnToolPopupChoice(int popupKind, int anchor, bool pushed) {
    const ToolChoice c = LookupToolChoice(popupKind, anchor);
    if (c.found) {
        if (c.polygon) {
            // Every polygon starts from a triangle, as in the main frame.
            int sides = 3;
            if (m_askPolygonSides) {
                sides = m_askPolygonSides(sides);
            } else {
                CDlgPolygonParam dlg(loader, this);
                dlg.SetSides(sides);
                dlg.exec();
                sides = dlg.Sides();
            }
            // The limit applies to both sources, the replaceable question and the dialog.
            m_style.polygonSides = ClampPolygonSides(sides);
        }
        CommitToolChoice(true, c.mainAnchor, c.normal, c.hot, c.toolKind);
        if (c.penMode >= 0) {
            // ApplyPenMode may change the tool kind, so the old one is kept to see whether the pen
            // button has to be selected.
            const int before = m_settings.toolKind;
            ApplyPenMode(m_settings, c.penMode);
            // A line tool stays with its button; any other gives way to the pen, whose button shows it.
            if (m_settings.toolKind != before) m_toolBar.SelectInGroup(TOOL_ANCHOR_PEN);
        }
        // Comes after the pen mode, so a tool named by the choice itself wins. A negative kind
        // keeps the current tool.
        if (c.toolKind >= 0) m_settings.toolKind = c.toolKind;
        AttachSettings(true);
        return;
    }
    if (popupKind == TOOL_POPUP_TEXT && anchor >= CDeskMenuBar::ANCHOR_BOLD && anchor <= CDeskMenuBar::ANCHOR_UNDERLINE) {
        // The three font switches do not close the popup, so several can be set one after another.
        // 700 and 400 are the usual weights for bold and normal.
        if (anchor == CDeskMenuBar::ANCHOR_BOLD) m_style.font.weight = pushed ? 700 : 400;
        if (anchor == CDeskMenuBar::ANCHOR_ITALIC) m_style.font.italic = pushed;
        if (anchor == CDeskMenuBar::ANCHOR_UNDERLINE) m_style.font.underline = pushed;
        StyleChanged();
    } else if (popupKind == TOOL_POPUP_WIDTH && WidthForAnchor(anchor)) {
        SetPenWidth(WidthForAnchor(anchor));
    } else if (popupKind == TOOL_POPUP_AIDS && AidForAnchor(anchor)) {
        const RECT none{};
        CommitToolChoice(true, TOOL_ANCHOR_AIDS, none, none, AidForAnchor(anchor));
        m_overlay.ToggleTeachingAid(AidForAnchor(anchor));
        m_overlay.Invalidate();
    }
}

void CDeskTopDlg::OnToolPopupColor(COLORREF colour) { SetPenColor(colour); }

void CDeskTopDlg::OnToolPopupAlpha(int alpha) {
    m_style.alpha = alpha;
    StyleChanged();
}

void CDeskTopDlg::OnToolPopupFontFace(const QString& face) {
    // A face that is not applied leaves the drawings and the keyboard focus alone.
    if (!ApplyFontFace(m_style, face)) return;
    StyleChanged();
    // Takes the keyboard back from the font box. The pointer is null if the popup has been
    // destroyed meanwhile.
    if (QWidget* popup = m_popups[TOOL_POPUP_TEXT]) popup->setFocus();
}

void CDeskTopDlg::OnToolPopupFontSize(const QString& sizeText) {
    if (_ZB_ANCHOR* select = m_toolBar.Anchor(TOOL_ANCHOR_SELECT); select && (select->state & ZB_ANCHOR_STATE_PUSHED))
        m_toolBar.PopUpAnchor(TOOL_ANCHOR_SELECT);
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a screen the size is worked out for 96 dots per inch.
    ApplyFontSize(m_style, sizeText, screen ? int(screen->logicalDotsPerInchY()) : 96);
    StyleChanged();
}

void CDeskTopDlg::SetPenColor(COLORREF colour) {
    if (_ZB_ANCHOR* swatch = m_toolBar.Anchor(TOOL_ANCHOR_COLOR)) swatch->markColor = colour;
    m_toolBar.update();
    m_popupHost.Close(true);
    m_style.penColor = colour;
    StyleChanged();
}

void CDeskTopDlg::SetPenWidth(int width) {
    m_popupHost.Close(true);
    m_style.width = width;
    StyleChanged();
}

void CDeskTopDlg::Leave() {
    // Comes first, so that another Esc pressed during the change finds Shown() false and does not
    // toggle the mode back.
    SetShown(false);
    if (QWidget* head = m_headCamera ? m_headCamera() : nullptr) head->lower();
    if (Program()) Program()->ToggleDesktopMode();
}

void CDeskTopDlg::OnClose() {
    if (GetScreenRecorder().SessionActive()) {
        if (Program()) Program()->ShowError(GetSkinString(QStringLiteral("str_msg_recording")));
        return;
    }
    m_slideTimers.KillTimer(TIMER_WATCH);
    if (Program()) Program()->ToggleDesktopMode();
}

// The first match decides, so one press takes away one layer. With a tool popup open and nothing
// above it, the first Esc closes the popup and the second leaves desktop mode.
CDeskTopDlg::EscapeAction CDeskTopDlg::EscapeActionFor(const QWidget* target) const {
    if (!isVisible() || !Shown()) return EscapeAction::None;
    // A dropped list or a menu closes first; a message box or a dialog answers its own Esc.
    if (QApplication::activePopupWidget()) return EscapeAction::None;
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) return EscapeAction::None;
    // An open text box over the desktop goes first, its text thrown away, wherever the keyboard
    // is: the teacher cannot see whether it is in the box or on the palette. In the box the box
    // answers the key itself; it is a window of its own there, not one of the overlay's children.
    if (const CEditExEx* editor = CEditExEx::Current(); editor && editor->DrawWnd() == &m_overlay)
        return editor == target || editor->isAncestorOf(target) ? EscapeAction::None : EscapeAction::DiscardText;
    if (const QWidget* popup = m_popupHost.OpenPopup(); popup && popup->isVisible()) return EscapeAction::ClosePopup;
    return EscapeAction::Leave;
}

bool CDeskTopDlg::eventFilter(QObject* watched, QEvent* e) {
    // An application filter sees the events of all objects, and Qt also sends key events to its
    // window objects. The widget test drops those, so that one press is not handled twice and the
    // cast below is valid.
    if (e->type() == QEvent::KeyPress && watched->isWidgetType() && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        switch (EscapeActionFor(static_cast<QWidget*>(watched))) {
        case EscapeAction::None: break;
        case EscapeAction::DiscardText:
            platform::SendWindowMessage(&m_overlay, WM_CLOSE_TEXT_EDIT, 0, CRichEdit::kControlId);
            return true;
        case EscapeAction::ClosePopup: m_popupHost.Close(false); return true;
        case EscapeAction::Leave: Leave(); return true;
        }
    }
    return ZBDialogFrame::eventFilter(watched, e);
}

// The dialog's own cancel would hide the palette alone, leaving the overlay over a desktop with no
// main window to come back to.
void CDeskTopDlg::reject() { Leave(); }

void CDeskTopDlg::closeEvent(QCloseEvent* e) {
    // Qt must not close the window itself: OnClose may refuse, and otherwise leaving goes through
    // the program's mode switch.
    e->ignore();
    OnClose();
}

platform::LRESULT_T CDeskTopDlg::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                 platform::LPARAM_T lParam) {
    // Popup notices are turned into the OnToolPopup calls first; the WM_NOTIFY case below then
    // deals with the tool bar alone.
    if (ReflectToolPopupNotify(message, lParam)) return 0;
    switch (message) {
    case platform::WM_NOTIFY: {
        const auto* h = &platform::NotifyRecordOf(lParam);
        if (h && h->hwndFrom == &m_toolBar) {
            // The notice code is the id of the anchor that was pressed.
            OnToolBarNotify(h->code);
            return 0;
        }
        break;
    }
    case platform::WM_SYSCOMMAND:
        // Minimising would leave no way back to the hidden main window: the palette slides out.
        if ((wParam & 0xFFF0) == platform::SC_MINIMIZE) {
            Dock(true);
            return 0;
        }
        if ((wParam & 0xFFF0) == platform::SC_CLOSE) {
            OnClose();
            return 0;
        }
        break;
    case WM_SEEKER_REGION_CHANGED: OnSeekerRegionChanged(); return 0;
    case WM_SEEKER_CANCEL:
        // Esc gives up the custom region: back to the whole screen.
        if (!m_bFullScreen) ApplyRegionChoice(true);
        return 0;
    case WM_DESK_KEEP_TOPMOST: OnKeepTopmost(); return 0;
    default: break;
    }
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}

void InstallDesktopMode(IProgram& app) {
    app.SetDesktopPaletteMaker([&app]() -> std::unique_ptr<IDesktopPalette> {
        auto palette = std::make_unique<CDeskTopDlg>(app.SkinLoader());
        CDeskTopDlg* p = palette.get();
        // Looks the camera window up at each call, since there may be none at one moment and one
        // at the next.
        p->m_headCamera = [&app]() -> QWidget* {
            CCenterWnd* centre = InstalledCenterWnd(&app);
            return centre ? centre->HeadWnd() : nullptr;
        };
        if (CRecordingControl* control = GetRecordingControl()) {
            // These callbacks hold the bare pointer, so the palette must still exist whenever the
            // recording control calls them.
            control->m_recordStateListeners.push_back([p](int state) { p->SetRecordState(state); });
            control->m_desktopCapture = [&app, p](QRect& area, bool& corners) {
                // False leaves area and corners untouched, so the caller must not take an area
                // from them.
                if (!app.InDesktopMode()) return false;
                // The region is read before the seeker is closed just below; m_onStopped opens it
                // again.
                area = p->Seeker().GetRegionRect();
                corners = p->Seeker().IsCustomRegion();
                p->Seeker().Close();
                return true;
            };
            control->m_onStopped = [&app, p] {
                // Repeats the last choice. For a custom region this searches the windows anew
                // instead of bringing back the old rectangle.
                if (app.InDesktopMode()) p->ApplyRegionChoice(p->FullScreenChoice());
            };
        }
        return palette;
    });
}
