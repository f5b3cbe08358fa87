/*
 * Turns the window's mouse, resize, paint and system-command traffic into skinned frame behaviour.
 * HandleFrameEvent hit-tests a mouse event and passes it to the client or frame handlers, which
 * keep the anchor in play in hotAnchor, pressedAnchor and downAnchor. A release on the pressed
 * caption button posts WM_SYSCOMMAND, which HandleFrameMessage carries out; a user anchor sends a
 * notification instead. Hit tests and margins read the zones left by CalcFrameLayout, so a resize
 * runs that first. The frame handlers take screen coordinates, and the client handlers convert
 * theirs before joining the same path.
 */
#include "ZBFrameWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHelpEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <QWhatsThis>
#include <QWidget>
#include <QWindow>

#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "platform/qt/WindowNotify.h"

namespace {

// A range test is enough because the sizing codes are contiguous, from HTLEFT (10) to
// HTBOTTOMRIGHT (17); a new code must not be put between them unless it sizes too.
bool IsSizingHit(unsigned hit) { return hit >= HTLEFT && hit <= HTBOTTOMRIGHT; }

unsigned SysCommandOf(int id)
{
    switch (id) {
    case ZB_ANCHOR_SYSTEM: return platform::SC_MOUSEMENU;
    case ZB_ANCHOR_MINIMIZE: return platform::SC_MINIMIZE;
    case ZB_ANCHOR_MAXIMIZE: return platform::SC_MAXIMIZE;
    case ZB_ANCHOR_RESTORE: return platform::SC_RESTORE;
    case ZB_ANCHOR_HELP: return platform::SC_CONTEXTHELP;
    case ZB_ANCHOR_CLOSE: return platform::SC_CLOSE;
    default: return 0;
    }
}

}  // namespace

// The order settles overlaps: a caption button wins over a sizing zone and a sizing zone over the
// caption, so a button near the top edge stays clickable. The skin's last layout must be for the
// same size, else the borders are tested at their old places.
unsigned FrameHitTest(const ZBFrameSkin& skin, const QPoint& pt, const QSize& size, bool sizable, bool maximized)
{
    const RECT window{0, 0, size.width(), size.height()};
    if (!skin.anchors.empty()) {
        static const struct {
            int id;
            unsigned code;
        } reserved[] = {{ZB_ANCHOR_SYSTEM, HTSYSMENU},
                        {ZB_ANCHOR_HELP, HTHELP},
                        {ZB_ANCHOR_MINIMIZE, HTMINBUTTON},
                        {ZB_ANCHOR_MAXIMIZE, HTMAXBUTTON},
                        {ZB_ANCHOR_CLOSE, HTCLOSE}};
        for (const auto& r : reserved) {
            const _ZB_ANCHOR* a = skin.Anchor(r.id);
            // A button that fails the state test is skipped without ending the search, so a point
            // on it can still hit a border or the caption.
            if (!AnchorHasState(a, ZB_ANCHOR_STATE_VISIBLE | ZB_ANCHOR_STATE_ENABLED))
                continue;
            RECT hot = a->hotspot;
            OffsetAnchorRect(&window, &hot);
            if (Contains(hot, pt))
                return r.code;
        }
    }
    if (sizable && !maximized) {
        const bool l = Contains(skin.leftZone, pt), r = Contains(skin.rightZone, pt);
        const bool t = Contains(skin.topZone, pt), b = Contains(skin.bottomZone, pt);
        // A corner is the overlap of two zones, so the side zones are tested first and combined
        // with the others: a point in leftZone and topZone gives HTTOPLEFT, one in leftZone alone
        // HTLEFT.
        if (l)
            return t ? HTTOPLEFT : b ? HTBOTTOMLEFT : HTLEFT;
        if (r)
            return t ? HTTOPRIGHT : b ? HTBOTTOMRIGHT : HTRIGHT;
        if (t)
            return HTTOP;
        if (b)
            return HTBOTTOM;
    }
    // The band runs up to the right border zone, not to captionRect.right. A border point of a
    // window that can't be sized also ends here and gives HTCLIENT unless the band holds it.
    const RECT caption{skin.captionRect.left, skin.captionRect.top, skin.rightZone.left, skin.captionRect.bottom};
    return Contains(caption, pt) ? HTCAPTION : HTCLIENT;
}

Qt::Edges HitEdges(unsigned hit)
{
    switch (hit) {
    case HTLEFT: return Qt::LeftEdge;
    case HTRIGHT: return Qt::RightEdge;
    case HTTOP: return Qt::TopEdge;
    case HTBOTTOM: return Qt::BottomEdge;
    case HTTOPLEFT: return Qt::TopEdge | Qt::LeftEdge;
    case HTTOPRIGHT: return Qt::TopEdge | Qt::RightEdge;
    case HTBOTTOMLEFT: return Qt::BottomEdge | Qt::LeftEdge;
    case HTBOTTOMRIGHT: return Qt::BottomEdge | Qt::RightEdge;
    default: return {};
    }
}

ZBFrameWindow::~ZBFrameWindow() = default;

// Subtracting the window's screen origin gives frame coordinates: a mouse at (510, 320) over a
// window at (500, 300) is tested at (10, 20). The window sizes if it has a thick frame, or if it
// is a dialog whose borderResizing is 1.
unsigned ZBFrameWindow::HitTest(int x, int y)
{
    QWidget* w = FrameWidget();
    const QPoint local = QPoint(x, y) - w->mapToGlobal(QPoint(0, 0));
    const bool sizable = thickFrame || (m_dialog && borderResizing == 1);
    return FrameHitTest(*this, local, w->size(), sizable, w->isMaximized());
}

// Press, move and release all translate through here, so their ids can be compared. The single
// maximize hit becomes restore or maximize by the window's present state; a code without a button
// of its own falls back to the user anchors.
int ZBFrameWindow::AnchorOfHit(unsigned hit, int x, int y)
{
    switch (hit) {
    case HTSYSMENU: return ZB_ANCHOR_SYSTEM;
    case HTMINBUTTON: return ZB_ANCHOR_MINIMIZE;
    case HTMAXBUTTON: return FrameWidget()->isMaximized() ? ZB_ANCHOR_RESTORE : ZB_ANCHOR_MAXIMIZE;
    case HTCLOSE: return ZB_ANCHOR_CLOSE;
    case HTHELP: return ZB_ANCHOR_HELP;
    default: return AnchorFromPoint(x, y);
    }
}

int ZBFrameWindow::AnchorFromPoint(int x, int y)
{
    if (anchors.empty())
        return 0;
    QWidget* w = FrameWidget();
    const QPoint pt = QPoint(x, y) - w->mapToGlobal(QPoint(0, 0));
    const RECT window{0, 0, w->width(), w->height()};
    return UserAnchorAt(pt, window, false);
}

void ZBFrameWindow::InvalidateCaptionButtons()
{
    if (!anchors.empty())
        Invalidate(&captionButtonsRect);
}

// Marks the anchor in all three states and tells whether the press is used up. On false,
// HandleFrameEvent goes on to start a move, a resize or the system menu of a window that isn't a
// dialog.
bool ZBFrameWindow::OnFrameLButtonDown(unsigned hit, int x, int y)
{
    if (anchors.empty())
        return false;
    switch (hit) {
    case HTSYSMENU: {
        pressedAnchor = hotAnchor = downAnchor = ZB_ANCHOR_SYSTEM;
        InvalidateCaptionButtons();
        if (!m_dialog)
            return false;  // the frame opens its system menu as any window does
        QWidget* w = FrameWidget();
        RECT s = Anchor(ZB_ANCHOR_SYSTEM)->hotspot;
        const QPoint origin = w->mapToGlobal(QPoint(0, 0));
        const RECT screenWindow{origin.x(), origin.y(), origin.x() + w->width(), origin.y() + w->height()};
        OffsetAnchorRect(&screenWindow, &s);
        QElapsedTimer clock;
        clock.start();
        // The call returns once the menu has closed, so the clock holds the time it was open. If
        // it was dismissed after 200 ms with nothing chosen, that is below 300, and a mouse still
        // on the button closes the dialog.
        ShowSystemMenu(QPoint(s.left, s.bottom));
        // A second click on the button that dismissed the menu at once closes the dialog.
        if (!m_inSystemMenu && clock.elapsed() < 300) {
            const QPoint now = QCursor::pos();
            if (HitTest(now.x(), now.y()) == HTSYSMENU)
                platform::PostWindowMessage(w, platform::WM_SYSCOMMAND, platform::SC_CLOSE,
                                            platform::LPARAM_T(platform::MakeLong(s.left, s.bottom)));
        }
        return true;
    }
    case HTHELP:
    case HTMINBUTTON:
    case HTMAXBUTTON:
    case HTCLOSE:
        pressedAnchor = hotAnchor = downAnchor = AnchorOfHit(hit, x, y);
        InvalidateCaptionButtons();
        return true;
    default: {
        const int id = AnchorFromPoint(x, y);
        if (id == 0)
            return false;
        pressedAnchor = hotAnchor = downAnchor = id;
        InvalidateCaptionButtons();
        return true;
    }
    }
}

// A click counts only if the release lands on the anchor still marked as pressed; OnFrameMouseMove
// clears that mark when the mouse slides off. With no anchor held there is nothing to end, and the
// event is not taken.
bool ZBFrameWindow::OnFrameLButtonUp(unsigned hit, int x, int y)
{
    if (anchors.empty() || downAnchor == 0)
        return false;
    const int id = AnchorOfHit(hit, x, y);
    const int pressed = pressedAnchor;
    // All states are cleared before the command or notification goes out, so a cancelled click
    // also redraws the button as released and a handler finds no press pending.
    pressedAnchor = hotAnchor = downAnchor = 0;
    InvalidateCaptionButtons();
    if (id != pressed)
        return true;
    QWidget* w = FrameWidget();
    if (id >= ZB_ANCHOR_SYSTEM && id <= ZB_ANCHOR_CLOSE) {
        platform::PostWindowMessage(w, platform::WM_SYSCOMMAND, SysCommandOf(id),
                                    platform::LPARAM_T(platform::MakeLong(x, y)));
    } else if (id >= ZB_ANCHOR_FIRST_USER && Anchor(id)) {
        platform::SendNotify(w, w, id);
    }
    return true;
}

// Sliding off a held button drops pressedAnchor but keeps downAnchor, and sliding back sets
// pressedAnchor again. Press close, move away and release: nothing happens. Move back before the
// release and the window closes.
void ZBFrameWindow::OnFrameMouseMove(unsigned hit, int x, int y, bool client)
{
    if (!anchors.empty()) {
        int id = AnchorOfHit(hit, x, y);
        const _ZB_ANCHOR* a = Anchor(id);
        if (!a)
            m_cursor.reset();
        // While one anchor is held, the others don't light up: id becomes 0 for them, so the hot
        // test below sees none.
        if (downAnchor != 0 && id != downAnchor) {
            id = 0;
            pressedAnchor = 0;
            InvalidateCaptionButtons();
            m_cursor.reset();
        }
        if (id != 0 && id == downAnchor) {
            pressedAnchor = id;
            InvalidateCaptionButtons();
            if (a && a->hasCursor)
                m_cursor = QCursor(a->cursor);
        }
        if (id != hotAnchor) {
            hotAnchor = id;
            InvalidateCaptionButtons();
            if (a) {
                if (a->hasCursor)
                    m_cursor = QCursor(a->cursor);
                else
                    m_cursor.reset();
            }
        }
    }
    (client ? m_clientTracking : m_ncTracking) = true;
}

// Leaving the window also forgets a held anchor, so a release that comes later is not taken as a
// click.
void ZBFrameWindow::OnFrameMouseLeave(bool client)
{
    m_cursor.reset();
    (client ? m_clientTracking : m_ncTracking) = false;
    if (hotAnchor || downAnchor || pressedAnchor) {
        hotAnchor = downAnchor = pressedAnchor = 0;
        InvalidateCaptionButtons();
    }
}

// The mapped point is hit-tested again so that client presses share the frame's code. A point that
// is still HTCLIENT reaches the default branch there, which looks for user anchors.
bool ZBFrameWindow::OnClientLButtonDown(unsigned, int x, int y)
{
    const QPoint g = FrameWidget()->mapToGlobal(QPoint(x, y));
    return OnFrameLButtonDown(HitTest(g.x(), g.y()), g.x(), g.y());
}

bool ZBFrameWindow::OnClientLButtonUp(unsigned, int x, int y)
{
    const QPoint g = FrameWidget()->mapToGlobal(QPoint(x, y));
    return OnFrameLButtonUp(HitTest(g.x(), g.y()), g.x(), g.y());
}

void ZBFrameWindow::OnClientMouseMove(unsigned, int x, int y)
{
    const QPoint g = FrameWidget()->mapToGlobal(QPoint(x, y));
    OnFrameMouseMove(HitTest(g.x(), g.y()), g.x(), g.y(), true);
}

void ZBFrameWindow::OnClientMouseLeave()
{
    OnFrameMouseLeave(true);
}

void ZBFrameWindow::Invalidate(const RECT* rc)
{
    QWidget* w = FrameWidget();
    if (!w)
        return;
    if (rc && !rc->IsEmpty())
        w->update(rc->ToQRect());
    else
        w->update();
}

// Returns the former value as it was passed in, not clamped. Type 1 sets the opacity of the window
// at once, where 51 gives 51 / 255 = 0.2; type 2 leaves the scaling to PaintFrame. With other
// types the value is just stored.
int ZBFrameWindow::SetTransparency(int value)
{
    const int previous = transparencyValue;
    transparencyValue = value;
    QWidget* w = FrameWidget();
    if (transparencyType == 2) {
        // Per-pixel alpha of the frame, scaled by the value when painting.
        w->setAttribute(Qt::WA_TranslucentBackground, true);
        w->update();
    } else if (transparencyType == 1) {
        w->setWindowOpacity(std::clamp(value, 0, 255) / 255.0);
    }
    return previous;
}

QRegion ZBFrameWindow::FrameRegion(const QSize& size) const
{
    QRegion region(0, 0, size.width(), size.height());
    const _ZB_IMAGEEX* pic = SkinPicture();
    if (!pic)
        return region;
    auto cut = [&](const char* name, int dx) {
        auto it = parts.find(QString::fromLatin1(name));
        if (it == parts.end() || !it->second)
            return;
        const RECT& p = it->second->source;
        // Both regions are in picture coordinates here, and the difference is moved to the window
        // afterwards. For a TopRight part 10 wide at x = 50 of the picture, in a window 400 wide,
        // dx is 390 and the shift 340, so column 50 lands on 390.
        const QRegion transparent = QRegion(p.ToQRect()) - pic->picture->CreateRegion(&p);
        region -= transparent.translated(dx - p.left, -p.top);
    };
    cut("TopLeft", 0);
    if (auto it = parts.find(QStringLiteral("TopRight")); it != parts.end() && it->second)
        cut("TopRight", size.width() - it->second->source.Width());
    return region;
}

void ZBFrameWindow::UpdateWindowRegion()
{
    QWidget* w = FrameWidget();
    if (!w)
        return;
    // A dialog shaped by its background picture takes its mask from that picture part alone, and
    // the corner cuts are skipped. The shift moves the part's corner to the window's origin.
    if (m_dialog && backgroundType == 1 && backgroundImage && backgroundImage->picture) {
        const RECT& s = backgroundImage->source;
        w->setMask(backgroundImage->picture->CreateRegion(&s).translated(-s.left, -s.top));
        return;
    }
    if (SkinPicture())
        w->setMask(FrameRegion(w->size()));
}

// The list is rebuilt from nothing because its rectangles hold for the current window size alone.
// It starts at ZB_ANCHOR_FIRST_USER, so ids below that get no entry, and gaps in the ids are
// skipped. An anchor with an empty tip is listed, but the tool tip event passes it over.
void ZBFrameWindow::UpdateToolTips()
{
    m_tools.clear();
    if (anchors.empty()) {
        m_toolTips = false;
        return;
    }
    QWidget* w = FrameWidget();
    const RECT window{0, 0, w->width(), w->height()};
    const int last = LastAnchorId();
    for (int id = ZB_ANCHOR_FIRST_USER; id <= last; ++id) {
        const _ZB_ANCHOR* a = Anchor(id);
        if (!a)
            continue;
        RECT r = a->rect;
        OffsetAnchorRect(&window, &r);
        m_tools.push_back({id, r.ToQRect(), a->tip});
    }
    m_toolTips = true;
}

void ZBFrameWindow::PaintFrame(QPainter& dc)
{
    QWidget* w = FrameWidget();
    const QSize size = w->size();
    const RECT rc{0, 0, size.width(), size.height()};
    dc.save();
    if (framePaintClip)
        dc.setClipRegion(QRegion(0, 0, size.width(), size.height()) - QRegion(clientRect.ToQRect()));
    if (transparencyType == 2) {
        // Whole-frame opacity replaces what lies below, so the frame is put together apart first.
        QImage frame(size, QImage::Format_ARGB32_Premultiplied);
        frame.fill(Qt::transparent);
        {
            // The inner painter must end with this block, before the image is drawn: an image
            // should not be read while a painter is still active on it.
            QPainter p(&frame);
            DrawFrame(p, &rc, w->windowTitle(), w->isActiveWindow(), w->isMaximized());
        }
        dc.setCompositionMode(QPainter::CompositionMode_Source);
        dc.setOpacity(std::clamp(transparencyValue, 0, 255) / 255.0);
        dc.drawImage(0, 0, frame);
    } else {
        // Drawn in place: a full-window buffer cost a fresh 8 MB at each paint of a maximized frame.
        // The pen and font an image painter starts with, so the parts look as they did.
        dc.setPen(QPen());
        dc.setBrush(Qt::NoBrush);
        dc.setFont(QFont());
        DrawFrame(dc, &rc, w->windowTitle(), w->isActiveWindow(), w->isMaximized());
    }
    dc.restore();
}

// The minimum applies only if both of its numbers are set, while maximum width and height apply
// separately. Margins are distances from the window's edges: with a width of 400 and
// clientRect.right at 392, the right margin is 8.
void ZBFrameWindow::ApplyFrameGeometry()
{
    QWidget* w = FrameWidget();
    if (minSize.cx != 0 && minSize.cy != 0)
        w->setMinimumSize(minSize.cx, minSize.cy);
    if (maxSize.cx != 0)
        w->setMaximumWidth(maxSize.cx);
    if (maxSize.cy != 0)
        w->setMaximumHeight(maxSize.cy);
    if (IsLoaded())
        w->setContentsMargins(clientRect.left, clientRect.top, w->width() - clientRect.right,
                              w->height() - clientRect.bottom);
}

void ZBFrameWindow::ShowSystemMenu(const QPoint& globalPos)
{
    QWidget* w = FrameWidget();
    QMenu menu(w);
    const bool maximized = w->isMaximized();
    // The skin's language, with the English words where a skin lacks them.
    auto text = [this](const char* key, const char* english) {
        const QString fallback = QString::fromLatin1(english);
        return loader ? loader->GetString(QString::fromLatin1(key), fallback) : fallback;
    };
    QAction* restore = menu.addAction(text("str_sys_restore", "Restore"));
    restore->setEnabled(maximized);
    QAction* minimize = menu.addAction(text("str_sys_minimize", "Minimize"));
    minimize->setEnabled(Anchor(ZB_ANCHOR_MINIMIZE) != nullptr);
    QAction* maximize = menu.addAction(text("str_sys_maximize", "Maximize"));
    maximize->setEnabled(!maximized && Anchor(ZB_ANCHOR_MAXIMIZE) != nullptr);
    menu.addSeparator();
    QAction* close = menu.addAction(text("str_sys_close", "Close"));
    // Reset before the menu opens and set again only after a choice, so OnFrameLButtonDown can
    // tell a choice from a dismissal.
    m_inSystemMenu = false;
    QAction* chosen = menu.exec(globalPos);
    // The menu can swallow the release that would end the press, so the states are cleared here;
    // otherwise the button could stay drawn as held.
    pressedAnchor = hotAnchor = downAnchor = 0;
    InvalidateCaptionButtons();
    if (!chosen)
        return;
    m_inSystemMenu = true;
    const unsigned command = chosen == restore    ? unsigned(platform::SC_RESTORE)
                             : chosen == minimize ? platform::SC_MINIMIZE
                             : chosen == maximize ? platform::SC_MAXIMIZE
                             : chosen == close    ? platform::SC_CLOSE
                                                  : 0u;
    if (command)
        platform::PostWindowMessage(w, platform::WM_SYSCOMMAND, command,
                                    platform::LPARAM_T(platform::MakeLong(globalPos.x(), globalPos.y())));
}

void ZBFrameWindow::OnContextHelp()
{
    QWhatsThis::enterWhatsThisMode();
}

bool ZBFrameWindow::HandleFrameMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam,
                                       platform::LRESULT_T* result)
{
    if (message == WM_SKIN_INVALIDATE) {
        *result = OnSkinMessage(message, wParam, lParam);
        return true;
    }
    if (message != platform::WM_SYSCOMMAND)
        return false;
    QWidget* w = FrameWidget();
    // The low four bits of a system command are kept for the system's own use and must be masked
    // off before comparing: 0xF032 is handled as 0xF030.
    switch (unsigned(wParam) & 0xFFF0u) {
    case platform::SC_CLOSE: w->close(); break;
    case platform::SC_MINIMIZE: w->showMinimized(); break;
    case platform::SC_MAXIMIZE: w->showMaximized(); break;
    case platform::SC_RESTORE: w->showNormal(); break;
    case platform::SC_CONTEXTHELP: OnContextHelp(); break;
    case platform::SC_MOUSEMENU:
        // The words are read as signed because a screen left of or above the main one has negative
        // coordinates: -100 packs as 0xFF9C and must not come back as 65436.
        ShowSystemMenu(QPoint(platform::SignedLowWord(std::uintptr_t(lParam)),
                              platform::SignedHighWord(std::uintptr_t(lParam))));
        break;
    default: return false;
    }
    *result = 0;
    return true;
}

bool ZBFrameWindow::HandleFrameEvent(QEvent* e)
{
    QWidget* w = FrameWidget();
    switch (e->type()) {
    case QEvent::Resize: {
        SIZE s;
        // Layout comes first: ApplyFrameGeometry below takes its margins from the new clientRect,
        // and later hit tests use the new zones.
        CalcFrameLayout(&s, w->width(), w->height());
        UpdateWindowRegion();
        Invalidate(nullptr);
        UpdateToolTips();
        ApplyFrameGeometry();
        return false;
    }
    case QEvent::ActivationChange:
    case QEvent::WindowStateChange:
        Invalidate(nullptr);
        return false;
    case QEvent::Paint: {
        if (!IsLoaded())
            return false;
        QPainter p(w);
        PaintFrame(p);
        return true;
    }
    case QEvent::ToolTip: {
        if (!m_toolTips)
            return false;
        auto* help = static_cast<QHelpEvent*>(e);
        for (const Tool& t : m_tools) {
            if (!t.tip.isEmpty() && t.rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), t.tip, w, t.rect);
                return true;
            }
        }
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    case QEvent::Leave:
        if (IsLoaded())
            OnClientMouseLeave();
        return false;
    default: break;
    }

    if (!IsLoaded())
        return false;
    if (e->type() != QEvent::MouseButtonPress && e->type() != QEvent::MouseButtonRelease &&
        e->type() != QEvent::MouseMove && e->type() != QEvent::MouseButtonDblClick)
        return false;
    auto* me = static_cast<QMouseEvent*>(e);
    const QPoint g = me->globalPosition().toPoint();
    const QPoint local = me->position().toPoint();
    const unsigned hit = HitTest(g.x(), g.y());
    switch (e->type()) {
    case QEvent::MouseMove: {
        if (hit == HTCLIENT)
            OnClientMouseMove(0, local.x(), local.y());
        else
            OnFrameMouseMove(hit, g.x(), g.y(), false);
        // This has to follow the handlers above, which set or clear m_cursor. An anchor's own
        // cursor goes before the sizing cursors.
        if (m_cursor)
            w->setCursor(*m_cursor);
        else if (IsSizingHit(hit))
            w->setCursor((hit == HTLEFT || hit == HTRIGHT)         ? Qt::SizeHorCursor
                         : (hit == HTTOP || hit == HTBOTTOM)       ? Qt::SizeVerCursor
                         : (hit == HTTOPLEFT || hit == HTBOTTOMRIGHT) ? Qt::SizeFDiagCursor
                                                                    : Qt::SizeBDiagCursor);
        else
            w->unsetCursor();
        return false;
    }
    case QEvent::MouseButtonPress: {
        if (me->button() != Qt::LeftButton)
            return hit != HTCLIENT;  // no menu from a right click on the frame
        const bool taken = hit == HTCLIENT ? OnClientLButtonDown(0, local.x(), local.y())
                                           : OnFrameLButtonDown(hit, g.x(), g.y());
        if (taken)
            return true;
        QWindow* handle = w->windowHandle();
        // From here the window system runs the move. The press is taken even when there is no
        // native window handle yet and no move can start.
        if (hit == HTCAPTION) {
            if (handle)
                handle->startSystemMove();
            return true;
        }
        if (IsSizingHit(hit)) {
            if (handle)
                handle->startSystemResize(HitEdges(hit));
            return true;
        }
        // Windows that aren't dialogs get here; for a dialog, OnFrameLButtonDown has already shown
        // the menu and taken the press.
        if (hit == HTSYSMENU) {
            RECT s = Anchor(ZB_ANCHOR_SYSTEM) ? Anchor(ZB_ANCHOR_SYSTEM)->hotspot : RECT{};
            const RECT window{0, 0, w->width(), w->height()};
            OffsetAnchorRect(&window, &s);
            ShowSystemMenu(w->mapToGlobal(QPoint(s.left, s.bottom)));
            return true;
        }
        return false;
    }
    case QEvent::MouseButtonRelease:
        if (me->button() != Qt::LeftButton)
            return false;
        return hit == HTCLIENT ? OnClientLButtonUp(0, local.x(), local.y()) : OnFrameLButtonUp(hit, g.x(), g.y());
    case QEvent::MouseButtonDblClick:
        // A double click is no second click: forget the press that came with it, so that its
        // release does nothing. On the caption it maximizes or restores.
        if (downAnchor != 0) {
            pressedAnchor = hotAnchor = downAnchor = 0;
            InvalidateCaptionButtons();
            return true;
        }
        // A skin without a maximize button also turns off maximizing by a double click on the
        // caption.
        if (hit == HTCAPTION && Anchor(ZB_ANCHOR_MAXIMIZE)) {
            platform::PostWindowMessage(w, platform::WM_SYSCOMMAND,
                                        w->isMaximized() ? platform::SC_RESTORE : platform::SC_MAXIMIZE);
            return true;
        }
        return hit != HTCLIENT || AnchorFromPoint(g.x(), g.y()) != 0;
    default: return false;
    }
}
