/*
 * Qt events on the bar are turned into window-style messages and handed to OnSkinMessage, which
 * unpacks the point and calls the press, release, move and leave handlers. These share two ids,
 * pressedAnchor and hotAnchor, where 0 means none, and repaint after changing them. A completed
 * click goes to the parent first and only then changes the anchor's pushed state, which radio
 * groups may pass on to other anchors. The caption and tool tip rectangles are derived from
 * ownerRect and the anchors, so they have to be computed again after either changes.
 */
#include "ZBToolBar.h"

#include <QAbstractItemView>
#include <QChildEvent>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "ZBSkinLoader.h"
#include "ZBXMLElement.h"
#include "platform/qt/WindowNotify.h"

namespace {

// The two styles whose pushed bit is reported to the radio groups; other anchors can carry the bit
// without affecting a group.
bool PushStyle(const _ZB_ANCHOR* a)
{
    return a->style == ZB_ANCHOR_STYLE_PUSHDOWN || a->style == ZB_ANCHOR_STYLE_TABBUTTON;
}

// OnSkinMessage reads both halves back as signed words, so a drag that ends left of the bar at x =
// -5 arrives as -5 and not as a large positive number.
platform::LPARAM_T PackPoint(const QPoint& p)
{
    return platform::LPARAM_T(platform::MakeLong(p.x(), p.y()));
}

}  // namespace

ZBToolBarSkin::~ZBToolBarSkin()
{
    ZBToolBarSkin::Reset();
}

void ZBToolBarSkin::Reset()
{
    radioGroups.clear();
    hotCursor.reset();
    ZBDirectUIBase::Reset();
}

bool ZBToolBarSkin::LoadSkin(ZBSkinLoader* skinLoader, const QString& name)
{
    const bool ok = ZBDirectUIBase::LoadSkin(skinLoader, name);
    // The tool list holds copies of anchor rectangles and tip texts, so it has to be rebuilt from
    // the new skin's anchors.
    if (ok)
        UpdateToolTips();
    return ok;
}

bool ZBToolBarSkin::ParseSkin(const ZBXMLElement* windowSkin, const QString& name)
{
    if (!ZBDirectUIBase::ParseSkin(windowSkin, name))
        return false;
    const ZBXMLElement* skin = FindSkinEntry(windowSkin, name);
    if (!skin || !loader)
        return false;
    // A Layout child that cannot be parsed fails the whole skin; a skin without one passes.
    for (const auto& c : skin->Children())
        if (ZBXMLIsNamed(c.get(), QStringLiteral("Layout")) && !loader->ParseLayout(c.get(), &designSize))
            return false;
    return true;
}

bool ZBToolBarSkin::ParseAnchors(const ZBXMLElement* element)
{
    if (!ZBDirectUIBase::ParseAnchors(element))
        return false;
    // Only anchors with a layout mode and a value above 0 take part in the layout. Both rectangle
    // arguments point at the anchor's own rect.
    for (auto& [id, a] : anchors)
        if (a->layoutMode != ZB_LAYOUT_NONE && a->layoutValue > 0)
            AddItem(id, a->layoutMode, a->layoutValue, &a->rect, &a->rect);
    return true;
}

bool ZBToolBarSkin::Attach(const QString& t, const RECT* rc, QWidget* h, unsigned id)
{
    if (!ZBDirectUIBase::Attach(t, rc, h, id))
        return false;
    // Needs the owner rectangle and the anchors, so it waits until the base attach has succeeded.
    CalcTextRect();
    return true;
}

int ZBToolBarSkin::HitTest(const QPoint& pt) const
{
    return UserAnchorAt(pt, ownerRect, true);
}

// The result tells the caller whether the message was consumed. Move and leave are handled but
// still return false, and without a loaded skin nothing is handled at all.
bool ZBToolBarSkin::OnSkinMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T lParam)
{
    if (!IsLoaded())
        return false;
    const QPoint pt(platform::SignedLowWord(std::uintptr_t(lParam)), platform::SignedHighWord(std::uintptr_t(lParam)));
    switch (message) {
    case platform::WM_SETCURSOR:
        if (host)
            host->setCursor(hotCursor ? *hotCursor : QCursor(Qt::ArrowCursor));
        return false;
    case platform::WM_MOUSEMOVE: OnMouseMove(pt); return false;
    case platform::WM_LBUTTONDOWN: return OnLButtonDown(pt);
    case platform::WM_LBUTTONUP:
        // Focus is taken before OnLButtonUp because the notification sent there can destroy the
        // bar. A release outside the bar leaves the focus where it was.
        if (Contains(ownerRect, pt) && host)
            host->setFocus(Qt::MouseFocusReason);
        return OnLButtonUp(pt);
    case platform::WM_MOUSELEAVE: OnMouseLeave(); return false;
    default: return false;
    }
}

bool ZBToolBarSkin::OnLButtonDown(const QPoint& pt)
{
    if (anchors.empty())
        return false;
    // The host keeps the mouse until the release (the press grabs it implicitly).
    pressedAnchor = 0;
    const int h = HitTest(pt);
    if (h == 0)
        return false;
    pressedAnchor = h;
    SetHotAnchor(h);
    Invalidate(nullptr);
    return true;
}

// A release has three outcomes. Over the pressed anchor it is a click; over another anchor it only
// cancels the press, so pressing 101 and releasing on 102 notifies nobody; over no anchor it
// clears the hot and the pressed anchor.
bool ZBToolBarSkin::OnLButtonUp(const QPoint& pt)
{
    if (anchors.empty())
        return false;
    const int h = HitTest(pt);
    if (h != 0 && h == pressedAnchor) {
        // The press is over before the parent hears of it, so a handler that re-enters the bar
        // finds no anchor held down.
        pressedAnchor = 0;
        Invalidate(nullptr);
        if (h < ZB_ANCHOR_FIRST_USER || !Anchor(h))
            return true;
        if (host) {
            // The parent's handler may destroy the bar or load another skin into it: only
            // touch the bar again when it still exists, and only an anchor it still has.
            QPointer<QWidget> guard = host;
            QWidget* to = host->parentWidget() ? host->parentWidget() : host.data();
            platform::SendNotify(to, host, h);
            if (!guard)
                return true;
        }
        _ZB_ANCHOR* a = Anchor(h);
        if (!a)
            return true;
        // The parent's handler has already run and saw the state from before the click. A
        // push-down anchor toggles, while a tab button only goes down here and comes up through
        // its group or an explicit call.
        if (a->style == ZB_ANCHOR_STYLE_PUSHDOWN) {
            if (a->state & ZB_ANCHOR_STATE_PUSHED)
                PopUpAnchor(h);
            else
                PushDownAnchor(h);
        } else if (a->style == ZB_ANCHOR_STYLE_TABBUTTON && !(a->state & ZB_ANCHOR_STATE_PUSHED)) {
            PushDownAnchor(h);
        }
        return true;
    }
    if (h != 0) {
        if (pressedAnchor != 0) {
            pressedAnchor = 0;
            Invalidate(nullptr);
        }
        return true;
    }
    if (hotAnchor != 0 || pressedAnchor != 0) {
        hotAnchor = 0;
        pressedAnchor = 0;
        Invalidate(nullptr);
    }
    return true;
}

void ZBToolBarSkin::OnMouseMove(const QPoint& pt)
{
    // While an anchor is held, the hot anchor and its cursor stay frozen until the release.
    if (pressedAnchor == 0 && !anchors.empty()) {
        const int h = HitTest(pt);
        if (h != 0 && h != hotAnchor) {
            SetHotAnchor(h);
            Invalidate(nullptr);
            const _ZB_ANCHOR* a = Anchor(h);
            if (a && a->hasCursor)
                hotCursor = QCursor(a->cursor);
            else
                hotCursor.reset();
        } else if (h == 0 && hotAnchor != 0) {
            SetHotAnchor(0);
            Invalidate(nullptr);
            hotCursor.reset();
        }
    }
    if (!tracking && host)
        tracking = true;
}

void ZBToolBarSkin::OnMouseLeave()
{
    tracking = false;
    // A leave during a press changes nothing visible; OnLButtonUp settles the state when the
    // button comes up.
    if (pressedAnchor != 0)
        return;
    hotCursor.reset();
    if (hotAnchor != 0) {
        SetHotAnchor(0);
        Invalidate(nullptr);
    }
}

// Virtual so that ZBToolBar4Tip can report the change. It does not repaint; the callers do that
// themselves.
void ZBToolBarSkin::SetHotAnchor(int id)
{
    hotAnchor = id;
}

// Both ends belong to the group. Anchors that are already pushed are not searched for here.
void ZBToolBarSkin::AddRadioGroup(int firstId, int lastId)
{
    radioGroups.push_back(ZB_RADIO_GROUP{firstId, lastId, -1});
}

void ZBToolBarSkin::PushDownAnchor(int id)
{
    _ZB_ANCHOR* a = Anchor(id);
    if (!a || (a->state & ZB_ANCHOR_STATE_PUSHED))
        return;
    // The bit is set before the group is told, so a repeated call for this anchor stops at the
    // test above.
    a->state |= ZB_ANCHOR_STATE_PUSHED;
    if (PushStyle(a))
        UpdateRadioGroup(id, true);
    Invalidate(nullptr);
}

void ZBToolBarSkin::PopUpAnchor(int id)
{
    _ZB_ANCHOR* a = Anchor(id);
    if (!a || !(a->state & ZB_ANCHOR_STATE_PUSHED))
        return;
    // Cleared before the group update for the same reason: popping up can be triggered from inside
    // another anchor's push, and a second call for this id must end at once.
    a->state &= ~unsigned(ZB_ANCHOR_STATE_PUSHED);
    if (PushStyle(a))
        UpdateRadioGroup(id, false);
    Invalidate(nullptr);
}

// The group code calls back into PopUpAnchor for the member that has to come up, so pushing one
// anchor can re-enter this function with another id.
void ZBToolBarSkin::UpdateRadioGroup(int id, bool pushed)
{
    ::UpdateRadioGroup(radioGroups, id, pushed, [this](int previous) { PopUpAnchor(previous); });
}

// Walks the whole range instead of relying on the group's record of its pushed member. With a
// group 10 to 13 and id 12, anchors 10, 11 and 13 come up and 12 goes down. Ids in the range
// without an anchor are skipped, and if id itself has none the others are still released. An id
// outside every group does nothing.
void ZBToolBarSkin::SelectInGroup(int id)
{
    const ZB_RADIO_GROUP* group = nullptr;
    for (const auto& g : radioGroups)
        if (id >= g.first && id <= g.last) {
            group = &g;
            break;
        }
    if (!group)
        return;
    const int first = group->first, last = group->last;
    for (int i = first; i <= last; ++i) {
        if (i == id) {
            PushDownAnchor(i);
            continue;
        }
        _ZB_ANCHOR* a = Anchor(i);
        if (!a || !(a->state & ZB_ANCHOR_STATE_PUSHED))
            continue;
        a->state &= ~unsigned(ZB_ANCHOR_STATE_PUSHED);
        if (PushStyle(a))
            UpdateRadioGroup(i, false);
        Invalidate(nullptr);
    }
}

// A given anchor saves the lookup, but id is still what the radio group is told, so both must name
// the same anchor.
void ZBToolBarSkin::SetAnchorState(int id, _ZB_ANCHOR* anchor, unsigned setBits, unsigned clearBits)
{
    _ZB_ANCHOR* a = anchor ? anchor : Anchor(id);
    if (!a)
        return;
    // Clearing comes last and wins: state 1 with setBits 6 and clearBits 2 becomes 5.
    a->state = (a->state | setBits) & ~clearBits;
    if (PushStyle(a)) {
        if (setBits & ZB_ANCHOR_STATE_PUSHED)
            UpdateRadioGroup(id, true);
        else if (clearBits & ZB_ANCHOR_STATE_PUSHED)
            UpdateRadioGroup(id, false);
    }
    Invalidate(nullptr);
}

void ZBToolBarSkin::SetAnchorText(int id, const QString& t)
{
    _ZB_ANCHOR* a = Anchor(id);
    if (!a)
        return;
    a->text = t.left(kAnchorTextMax);
    Invalidate(nullptr);
}

// A null rectangle leaves that picture as it is. The hot picture serves both the hover and the
// held-down look.
void ZBToolBarSkin::SetAnchorImages(int id, const RECT* normal, const RECT* hot)
{
    _ZB_ANCHOR* a = Anchor(id);
    if (!a)
        return;
    if (normal)
        a->normal = *normal;
    if (hot)
        a->hover = a->down = *hot;
    Invalidate(nullptr);
}

// The rectangle is stored unplaced, before any offset by ownerRect. The tool list holds its own
// copies, which UpdateToolTips refreshes.
void ZBToolBarSkin::SetAnchorRect(int id, const RECT* rc)
{
    _ZB_ANCHOR* a = Anchor(id);
    if (!a || !rc)
        return;
    a->rect = *rc;
    a->hotspot = *rc;
}

void ZBToolBarSkin::GetAnchorRect(int id, RECT* out) const
{
    const _ZB_ANCHOR* a = Anchor(id);
    if (!a) {
        *out = RECT{};
        return;
    }
    *out = a->rect;
    // The caller gets the rectangle as placed in the bar, which can differ from the one passed to
    // SetAnchorRect.
    OffsetAnchorRect(&ownerRect, out);
}

// The caption takes what the anchors leave free, with a 10 pixel gap on each side. On a bar 400
// wide it runs from 10 to 390; visible anchors starting at 300 pull the right end to 290, and a
// system anchor ending at 24 moves the left end to 34. When nothing is left, DrawToolBar finds the
// rectangle empty and skips the caption.
void ZBToolBarSkin::CalcTextRect()
{
    RECT r{ownerRect.left + 10, ownerRect.top, ownerRect.right - 10, ownerRect.bottom};
    RECT united;
    if (VisibleAnchorBounds(ownerRect, &united))
        r.right = united.left - 10;
    if (const _ZB_ANCHOR* system = Anchor(ZB_ANCHOR_SYSTEM)) {
        RECT p = system->rect;
        OffsetAnchorRect(&ownerRect, &p);
        r.left = p.right + 10;
    }
    textRect = r;
}

void ZBToolBarSkin::UpdateToolTips()
{
    tools.clear();
    if (!host || anchors.empty()) {
        toolTipsActive = false;
        return;
    }
    const int last = LastAnchorId();
    for (int id = ZB_ANCHOR_FIRST_USER; id <= last; ++id) {
        const _ZB_ANCHOR* a = Anchor(id);
        if (!a || !(a->state & ZB_ANCHOR_STATE_VISIBLE) || a->tip.isEmpty())
            continue;
        RECT r = a->rect;
        OffsetAnchorRect(&ownerRect, &r);
        // Tools are numbered from 1 in the order they are found, so this id is not the anchor id.
        tools.push_back({int(tools.size()) + 1, r.ToQRect(), a->tip});
    }
    toolTipsActive = true;
}

bool ZBToolBarSkin::DrawToolBar(QPainter& dc)
{
    // Each step runs only if the one before it succeeded, which puts the anchors on top. The
    // caption below does not depend on this chain.
    if (DrawBackground(dc, &ownerRect) && DrawParts(dc, &parts, &ownerRect, 0) && DrawBorder(dc, &ownerRect))
        DrawAnchors(dc, &ownerRect);
    if (showText && !textRect.IsEmpty() && !skinText.isEmpty())
        DrawText(dc, skinText, &textRect, titleFont.get(), titleColor, unsigned(titleAlign), ZB_VALIGN_CENTER, false);
    return true;
}

// ---------------------------------------------------------------------------------------------

ZBToolBar::ZBToolBar(QWidget* parent) : platform::WindowMessageTarget<QWidget>(parent)
{
    showText = true;
    // Without tracking, Qt delivers moves only while a button is held, and no anchor would turn
    // hot under a free mouse.
    setMouseTracking(true);
}

bool ZBToolBar::Create(QWidget* parent, unsigned id, const QRect& rc)
{
    setParent(parent);
    platform::SetControlId(this, id);
    setGeometry(rc);
    ownerRect = RECT{0, 0, width(), height()};
    // UpdateToolTips gives up without a host, so this has to be set before it is called.
    host = this;
    ctrlId = id;
    skinText = windowTitle();
    CalcTextRect();
    UpdateToolTips();
    // Qt hides a widget when its parent changes, so it must be shown again.
    show();
    return true;
}

// With a host the repaint is only scheduled, so several calls in one handler end in a single
// paint.
void ZBToolBar::Invalidate(const RECT* rc)
{
    if (!host) {
        ZBToolBarSkin::Invalidate(rc);
        return;
    }
    if (rc)
        update(rc->ToQRect());
    else
        update();
}

platform::LRESULT_T ZBToolBar::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                               platform::LPARAM_T lParam)
{
    // Goes straight to ZBSkinBase because the bar's own OnSkinMessage would drop this message in
    // its default case.
    if (message == WM_SKIN_INVALIDATE)
        return ZBSkinBase::OnSkinMessage(message, wParam, lParam);
    // Controls placed on the bar report to the bar's parent, the same window that receives the
    // anchor clicks.
    switch (message) {
    case platform::WM_NOTIFY:
    case platform::WM_COMMAND:
    case platform::WM_HSCROLL:
    case platform::WM_VSCROLL:
        return parentWidget() ? platform::SendWindowMessage(parentWidget(), message, wParam, lParam) : 1;
    default: return 0;
    }
}

bool ZBToolBar::event(QEvent* e)
{
    if (e->type() == QEvent::ToolTip && toolTipsActive) {
        auto* help = static_cast<QHelpEvent*>(e);
        for (const Tool& t : tools)
            if (t.rect.contains(help->pos())) {
                QToolTip::showText(help->globalPos(), t.tip, this, t.rect);
                return true;
            }
        // Between the anchors an open tip is closed, and the event counts as handled.
        QToolTip::hideText();
        return true;
    }
    // ChildPolished arrives when the child is fully constructed; at ChildAdded the cast below
    // could not yet recognise a list view.
    if (e->type() == QEvent::ChildPolished && listBrush.style() != Qt::NoBrush) {
        // List boxes on a bar with a colour background stand on the skin's list brush; their item
        // texts are drawn without a background of their own.
        if (auto* list = qobject_cast<QAbstractItemView*>(static_cast<QChildEvent*>(e)->child())) {
            QPalette palette = list->palette();
            palette.setBrush(QPalette::Base, listBrush);
            list->setPalette(palette);
        }
    }
    return platform::WindowMessageTarget<QWidget>::event(e);
}

void ZBToolBar::resizeEvent(QResizeEvent*)
{
    // A collapsed bar keeps its last rectangle and layout.
    if (width() <= 0 || height() <= 0)
        return;
    const RECT rc{0, 0, width(), height()};
    if (!(rc == ownerRect)) {
        ownerRect = rc;
        Invalidate(nullptr);
    }
    CalcTextRect();
    const SIZE size{width(), height()};
    Relayout(&size);
    // Relayout can move anchors, so the tip rectangles are copied after it.
    UpdateToolTips();
}

void ZBToolBar::paintEvent(QPaintEvent* e)
{
    if (!IsLoaded()) {
        QWidget::paintEvent(e);
        return;
    }
    QPainter p(this);
    DrawToolBar(p);
}

void ZBToolBar::mousePressEvent(QMouseEvent* e)
{
    // A press that hits no anchor goes to QWidget, which ignores it, so Qt offers it to the
    // parent.
    if (e->button() != Qt::LeftButton || !OnSkinMessage(platform::WM_LBUTTONDOWN, 0, PackPoint(e->position().toPoint())))
        QWidget::mousePressEvent(e);
}

void ZBToolBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton)
        return QWidget::mouseReleaseEvent(e);
    // The parent may delete the bar while handling the click; the base handler must then not run
    // on it.
    QPointer<QWidget> guard(this);
    const bool taken = OnSkinMessage(platform::WM_LBUTTONUP, 0, PackPoint(e->position().toPoint()));
    if (guard && !taken)
        QWidget::mouseReleaseEvent(e);
}

void ZBToolBar::mouseMoveEvent(QMouseEvent* e)
{
    // The move goes first because it chooses the cursor that WM_SETCURSOR then applies.
    OnSkinMessage(platform::WM_MOUSEMOVE, 0, PackPoint(e->position().toPoint()));
    OnSkinMessage(platform::WM_SETCURSOR, 0, 0);
    QWidget::mouseMoveEvent(e);
}

// The base handler is left out on purpose: QWidget's version calls mousePressEvent, which would
// set pressedAnchor again.
void ZBToolBar::mouseDoubleClickEvent(QMouseEvent*)
{
    // The second click of a double click is no click: it arrives as a press and this event,
    // and its release must not notify again.
    if (pressedAnchor != 0) {
        pressedAnchor = 0;
        Invalidate(nullptr);
    }
}

void ZBToolBar::leaveEvent(QEvent* e)
{
    OnSkinMessage(platform::WM_MOUSELEAVE, 0, 0);
    QWidget::leaveEvent(e);
}

// Posted rather than sent, so the parent reacts after the mouse handling is done. A press on the
// anchor that is already hot posts again, and id 0 reports that no anchor is hot. The control id
// tells several bars of one parent apart.
void ZBToolBar4Tip::SetHotAnchor(int id)
{
    ZBToolBar::SetHotAnchor(id);
    if (parentWidget())
        platform::PostWindowMessage(parentWidget(), WM_TOOLBAR_HOT_ANCHOR, platform::WPARAM_T(id),
                                    platform::LPARAM_T(ctrlId));
}
