/*
 * Parses, draws and runs a skinned horizontal or vertical scroll bar. A skin supplies the button
 * and thumb pictures. Each paint places the buttons, fits the thumb between them and records the
 * rectangles, and hit tests, paging and dragging then work from what was painted last. Mouse input
 * becomes WM_HSCROLL or WM_VSCROLL messages to the parent widget. The scroll position itself
 * changes only through SetScrollInfo and SetScrollPos, so the parent has to answer a message with
 * one of them for the bar to move.
 */
#include "ZBScrollBar.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "ZBXMLElement.h"
#include "platform/qt/WindowNotify.h"

namespace {

bool Named(const ZBXMLElement* e, const char* name) { return ZBXMLIsNamed(e, QString::fromLatin1(name)); }
QString Attr(const ZBXMLElement* e, const char* name) { return e->GetAttribute(QString::fromLatin1(name)); }

}  // namespace

// Maps the scroll range onto the pixels a to b. With range 0 to 100, page 20, position 40 and a
// track from 16 to 216, one unit is 2 pixels, so the thumb starts at 16 + 80 = 96 and is 200 - 160
// = 40 long. At position 80, the last one that leaves a full page, it starts at 176 and ends
// exactly at 216.
void ScrollThumbGeometry(const SCROLLINFO& si, int a, int b, int* start, int* length)
{
    const int s = si.nMax - int(si.nPage) - si.nMin;
    *start = 0;
    *length = 0;
    // A page that covers the whole range, an empty range or a track without room leaves the length
    // at 0, which DrawThumb takes as no thumb. The test also keeps the division below from meeting
    // a zero range.
    if (s <= 0 || si.nMax - si.nMin <= 0 || b <= a)
        return;
    const double x = double(b - a) / double(si.nMax - si.nMin);
    // Positions count from the range's minimum, which need not be 0.
    *start = a + int(double(si.nPos - si.nMin) * x);
    *length = (b - a) - int(double(s) * x);
}

// Turns a drag of d pixels into a position, counted from where the drag began. With range 0 to
// 100, page 20 and a span of 200 pixels, 30 pixels from position 40 give 40 + 15 = 55, while 150
// pixels give 115, which is cut to 80. One pixel is worth half a unit and truncates to 0.
int ScrollDragPosition(const SCROLLINFO& si, int startPos, int spanLength, int d, bool* changed)
{
    int p = 0;
    if (spanLength > 0)
        p = int(double(si.nMax - si.nMin) / double(spanLength) * double(d));
    // This reflects the movement before clamping, so it is also true when the drag pushes against
    // an end of the range.
    if (changed)
        *changed = p != 0;
    // A page larger than the range would put the upper bound below nMin, and std::clamp requires
    // ordered bounds.
    const int high = std::max(si.nMin, si.nMax - int(si.nPage));
    return std::clamp(startPos + p, si.nMin, high);
}

// ---------------------------------------------------------------------------------------------

ZBScrollBarSkin::~ZBScrollBarSkin()
{
    ZBScrollBarSkin::Reset();
}

// Forgets the painted rectangles and frees the thumb parts before the base class clears its own
// state. With empty button rectangles, TrackSpan falls back to the edges of the bar.
void ZBScrollBarSkin::Reset()
{
    firstButton = secondButton = thumbRect = RECT{};
    FreePartTable(&thumbParts);
    ZBSkinBase::Reset();
}

// Fails without a Style of Horz or Vert, on the first Button or Thumb that does not parse, and
// when the skin has neither of them. Other child elements are skipped.
bool ZBScrollBarSkin::ParseSkin(const ZBXMLElement* windowSkin, const QString& name)
{
    if (!ZBSkinBase::ParseSkin(windowSkin, name))
        return false;
    const ZBXMLElement* skin = FindSkinEntry(windowSkin, name);
    if (!skin)
        return false;
    const QString s = Attr(skin, "Style");
    if (s.compare(QStringLiteral("Horz"), Qt::CaseInsensitive) == 0)
        barStyle = 1;
    else if (s.compare(QStringLiteral("Vert"), Qt::CaseInsensitive) == 0)
        barStyle = 2;
    else
        return false;
    // Thickness is measured across the bar, hence Width for a vertical one and Height for a
    // horizontal one. A value of 0 takes the scroll bar extent of the application's style.
    thickness = DecimalValue(Attr(skin, barStyle == 2 ? "Width" : "Height"));
    if (thickness == 0)
        thickness = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    // This assignment also drops the hot, pressed and scrollable bits. Invalidate works out the
    // scrollable bit again.
    flags = FlagParsed;
    bool result = false;
    for (const auto& c : skin->Children()) {
        if (Named(c.get(), "Button"))
            result = ParseButton(c.get());
        else if (Named(c.get(), "Thumb"))
            result = ParseThumb(c.get());
        else
            continue;
        if (!result)
            return false;
    }
    return result;
}

// Reads the four pictures of one button in the order normal, hover, down, disabled, which is the
// order DrawButtons indexes. Only Normal is required. An element with an unknown Name is accepted
// but stored nowhere.
bool ZBScrollBarSkin::ParseButton(const ZBXMLElement* e)
{
    if (!loader)
        return false;
    RECT r[4];
    const QString normal = Attr(e, "Normal");
    if (normal.isEmpty() || !loader->ReadRectValue(normal, &r[0]))
        return false;
    auto optional = [&](const char* attr, RECT* out, const RECT& fallback) {
        const QString v = Attr(e, attr);
        if (v.isEmpty()) {
            *out = fallback;
            return true;
        }
        return loader->ReadRectValue(v, out);
    };
    // The order matters because each fallback must already be filled: Down falls back to Hover,
    // which may itself have come from Normal. Disable falls back to Normal.
    if (!optional("Hover", &r[1], r[0]) || !optional("Down", &r[2], r[1]) || !optional("Disable", &r[3], r[0]))
        return false;
    const QString name = Attr(e, "Name");
    RECT* target = nullptr;
    if (name.compare(QStringLiteral("Left"), Qt::CaseInsensitive) == 0 ||
        name.compare(QStringLiteral("Top"), Qt::CaseInsensitive) == 0)
        target = firstSources;
    else if (name.compare(QStringLiteral("Right"), Qt::CaseInsensitive) == 0 ||
             name.compare(QStringLiteral("Bottom"), Qt::CaseInsensitive) == 0)
        target = secondSources;
    if (target)
        for (int i = 0; i < 4; ++i)
            target[i] = r[i];
    return true;
}

// Collects the thumb pictures by name. DrawThumb looks them up as Left, Top, Middle, Right or
// Bottom, with Hot or Down appended for those states, so the names here must follow that pattern.
// An empty or repeated name, or a missing or unreadable Rect, fails the whole skin.
bool ZBScrollBarSkin::ParseThumb(const ZBXMLElement* e)
{
    if (!loader)
        return false;
    for (const auto& c : e->Children()) {
        if (!Named(c.get(), "Part"))
            continue;
        const QString name = Attr(c.get(), "Name");
        if (name.isEmpty() || thumbParts.count(name))
            return false;
        auto part = std::make_unique<_ZB_PART>();
        const QString rect = Attr(c.get(), "Rect");
        if (rect.isEmpty() || !loader->ReadRectValue(rect, &part->source))
            return false;
        // Anything but Tile, including no Mode at all, means stretching.
        part->stretch = Attr(c.get(), "Mode").compare(QStringLiteral("Tile"), Qt::CaseInsensitive) != 0;
        thumbParts[name] = std::move(part);
    }
    return true;
}

// Gives the stretch along the bar that the thumb can move in, between the buttons as they were
// last painted. A button that has not been placed gives way to the edge of c.
void ZBScrollBarSkin::TrackSpan(const RECT& c, int* a, int* b) const
{
    if (barStyle == 2) {
        *a = firstButton.IsEmpty() ? c.top : firstButton.bottom;
        *b = secondButton.IsEmpty() ? c.bottom : secondButton.top;
    } else {
        *a = firstButton.IsEmpty() ? c.left : firstButton.right;
        *b = secondButton.IsEmpty() ? c.right : secondButton.left;
    }
}

// Tests against the rectangles of the last paint, buttons before the thumb. What remains of the
// track counts as page up before the thumb and page down from its far edge on.
int ZBScrollBarSkin::HitTestPart(const QPoint& pt) const
{
    if (Contains(firstButton, pt))
        return ZB_SB_FIRSTBUTTON;
    if (Contains(secondButton, pt))
        return ZB_SB_SECONDBUTTON;
    if (Contains(thumbRect, pt))
        return ZB_SB_THUMB;
    // Without a thumb there is no before or after, so a press on the track does nothing.
    if (thumbRect.IsEmpty())
        return ZB_SB_NONE;
    if (barStyle == 2)
        return pt.y() < thumbRect.top ? ZB_SB_PAGEUP : pt.y() >= thumbRect.bottom ? ZB_SB_PAGEDOWN : ZB_SB_NONE;
    return pt.x() < thumbRect.left ? ZB_SB_PAGEUP : pt.x() >= thumbRect.right ? ZB_SB_PAGEDOWN : ZB_SB_NONE;
}

bool ZBScrollBarSkin::DrawAll(QPainter& dc, const RECT* rc)
{
    if (DrawBackground(dc, rc) && DrawParts(dc, &parts, rc, 0) && DrawBorder(dc, rc))
        DrawAnchors(dc, rc);
    // The buttons must come first: DrawThumb fits the thumb between the rectangles that
    // DrawButtons records. Both run even when a background step above has failed.
    DrawButtons(dc, rc);
    DrawThumb(dc, rc);
    return true;
}

bool ZBScrollBarSkin::DrawButtons(QPainter& dc, const RECT* rc)
{
    const _ZB_IMAGEEX* pic = SkinPicture();
    if (!pic)
        return false;
    if (!(flags & FlagParsed))
        return true;
    // Not scrollable outranks pressed, and pressed outranks hot. The one result serves both
    // buttons.
    const int look = !(flags & FlagScrollable) ? 3 : (flags & FlagThumbPressed) ? 2 : (flags & FlagHot) ? 1 : 0;
    auto place = [&](const RECT& s, bool first, RECT* out) {
        // A button without a picture leaves its rectangle untouched.
        if (s.IsEmpty())
            return;
        RECT r;
        if (barStyle == 2) {
            // The picture is centred across the bar and sits flush with its end: 15 pixels wide in
            // a bar of 17, it starts 1 pixel in.
            const int left = rc->left + (rc->Width() - s.Width()) / 2;
            const int top = first ? rc->top : rc->bottom - s.Height();
            r = RECT{left, top, left + s.Width(), top + s.Height()};
        } else {
            const int top = rc->top + (rc->Height() - s.Height()) / 2;
            const int left = first ? rc->left : rc->right - s.Width();
            r = RECT{left, top, left + s.Width(), top + s.Height()};
        }
        *out = r;
        pic->picture->DrawRect(dc, &r, &s);
    };
    place(firstSources[look], true, &firstButton);
    place(secondSources[look], false, &secondButton);
    return true;
}

// Draws the thumb as two end caps with a middle filling the rest, and records its rectangle for
// hit tests. A 40 pixel thumb at 96 with caps of 6 gets the first cap at 96, the last at 130 and a
// middle of 28 pixels from 102.
bool ZBScrollBarSkin::DrawThumb(QPainter& dc, const RECT* rc)
{
    const _ZB_IMAGEEX* pic = SkinPicture();
    if (!pic)
        return false;
    if (!(flags & FlagParsed) || !(flags & FlagScrollable))
        return true;
    int start = 0, length = 0;
    // During a drag the thumb stays where mouseMoveEvent put it, following the pointer rather than
    // si.nPos.
    if (dragging) {
        start = barStyle == 2 ? thumbRect.top : thumbRect.left;
        length = barStyle == 2 ? thumbRect.Height() : thumbRect.Width();
    } else {
        int a, b;
        TrackSpan(*rc, &a, &b);
        ScrollThumbGeometry(si, a, b, &start, &length);
    }
    if (length <= 0)
        return true;
    const QString suffix = (flags & FlagThumbPressed) ? QStringLiteral("Down")
                           : (flags & FlagHot)         ? QStringLiteral("Hot")
                                                       : QString();
    // A part missing for the current state is left out; there is no fallback to the plain name.
    auto part = [&](const char* name) -> const _ZB_PART* {
        auto it = thumbParts.find(QString::fromLatin1(name) + suffix);
        return it == thumbParts.end() ? nullptr : it->second.get();
    };
    const bool vertical = barStyle == 2;
    const _ZB_PART* head = part(vertical ? "Top" : "Left");
    const _ZB_PART* tail = part(vertical ? "Bottom" : "Right");
    const _ZB_PART* middle = part("Middle");
    const int firstStart = start, firstLength = length;
    int pos = start, remaining = length;
    auto drawAt = [&](const _ZB_PART* p, int along) {
        const RECT& s = p->source;
        if (vertical)
            pic->picture->DrawPart(dc, rc->left + (rc->Width() - s.Width()) / 2, along, s.Width(), s.Height(), s.left,
                                   s.top, pic->minMask, pic->maxMask);
        else
            pic->picture->DrawPart(dc, along, rc->top + (rc->Height() - s.Height()) / 2, s.Width(), s.Height(), s.left,
                                   s.top, pic->minMask, pic->maxMask);
    };
    if (head) {
        const int h = vertical ? head->source.Height() : head->source.Width();
        // A cap is drawn only if it takes less than half the thumb, so the two can never overlap
        // and some length is left for the middle.
        if (2 * h < length) {
            drawAt(head, pos);
            pos += h;
            remaining -= h;
        }
    }
    if (tail) {
        const int h = vertical ? tail->source.Height() : tail->source.Width();
        // This compares with the full length, since remaining may already have lost the first cap.
        if (2 * h < firstLength) {
            drawAt(tail, firstStart + firstLength - h);
            remaining -= h;
        }
    }
    if (middle && remaining > 0) {
        const RECT& s = middle->source;
        const int across = vertical ? s.Width() : s.Height();
        const int crossStart = vertical ? rc->left + (rc->Width() - across) / 2 : rc->top + (rc->Height() - across) / 2;
        if (middle->stretch) {
            if (vertical)
                pic->picture->Draw(dc, crossStart, pos, across, remaining, s.left, s.top, s.Width(), s.Height(),
                                   pic->minMask, pic->maxMask);
            else
                pic->picture->Draw(dc, pos, crossStart, remaining, across, s.left, s.top, s.Width(), s.Height(),
                                   pic->minMask, pic->maxMask);
        } else {
            const int step = vertical ? s.Height() : s.Width();
            for (const ZBSpan& span : TileSpans(pos, pos + remaining, step)) {
                if (vertical)
                    pic->picture->DrawPart(dc, crossStart, span.pos, across, span.length, s.left, s.top, pic->minMask,
                                           pic->maxMask);
                else
                    pic->picture->DrawPart(dc, span.pos, crossStart, span.length, across, s.left, s.top, pic->minMask,
                                           pic->maxMask);
            }
        }
    }
    // The rectangle covers the full thickness of the bar, whatever the size of the pictures. It is
    // left alone during a drag, when mouseMoveEvent owns it.
    if (!dragging)
        thumbRect = vertical ? RECT{rc->left, firstStart, rc->right, firstStart + firstLength}
                             : RECT{firstStart, rc->top, firstStart + firstLength, rc->bottom};
    return true;
}

// ---------------------------------------------------------------------------------------------

ZBScrollBar::ZBScrollBar(ZBSkinLoader* skinLoader, const QString& name, QWidget* parent)
    : platform::WindowMessageTarget<QWidget>(parent), m_timers([this](unsigned id) {
          // While a button is held, each tick repeats its line step. m_repeatPart is set by the
          // press and cleared on release or hide.
          if (id != m_repeatTimer)
              return;
          if (m_repeatPart == ZB_SB_FIRSTBUTTON)
              Send(SB_LINEUP);
          else if (m_repeatPart == ZB_SB_SECONDBUTTON)
              Send(SB_LINEDOWN);
      })
{
    // Without tracking, Qt delivers moves only while a button is down, and the hot look would not
    // appear on plain hovering.
    setMouseTracking(true);
    LoadSkin(skinLoader, name);
}

bool ZBScrollBar::Create(QWidget* parent, unsigned id, const QRect& rc)
{
    setParent(parent);
    platform::SetControlId(this, id);
    setGeometry(rc);
    // setParent hides a widget, so it has to be shown again.
    show();
    return true;
}

// Reports to the parent in the form of a scroll bar control's message, with this bar's QObject
// address as the last argument to identify the sender.
void ZBScrollBar::Send(int code, int pos)
{
    const std::uint32_t message = barStyle == 2 ? platform::WM_VSCROLL : platform::WM_HSCROLL;
    platform::SendObjectMessage(parentWidget(), message, platform::MakeWParam(code, pos),
                                static_cast<const QObject*>(this));
}

// Takes over only the fields named in fMask and rejects a null record or one with the wrong
// cbSize.
bool ZBScrollBar::SetScrollInfo(const SCROLLINFO* info)
{
    if (!info || info->cbSize != sizeof(SCROLLINFO))
        return false;
    if (info->fMask & SIF_PAGE)
        si.nPage = info->nPage;
    if (info->fMask & SIF_POS)
        si.nPos = info->nPos;
    if (info->fMask & SIF_RANGE) {
        si.nMin = info->nMin;
        si.nMax = info->nMax;
    }
    if (info->fMask & SIF_TRACKPOS)
        si.nTrackPos = info->nTrackPos;
    // Disabled only while there is nothing to scroll, and enabled again once there is.
    if (info->fMask & SIF_DISABLENOSCROLL) {
        // Range and page must be stored by now, because the answer depends on the new values.
        setEnabled(Scrollable());
        Invalidate(nullptr);
    }
    // In a drag the new values are stored without a redraw; the release invalidates the bar and
    // shows them.
    if (!dragging)
        Invalidate(nullptr);
    return true;
}

// Returns the previous position. A position outside nMin to nMax is refused with 0, which can also
// be a genuine previous position. The parent is not notified.
int ZBScrollBar::SetScrollPos(int pos)
{
    if (pos < si.nMin || pos > si.nMax)
        return 0;
    const int previous = si.nPos;
    si.nPos = pos;
    if (!dragging)
        Invalidate(nullptr);
    return previous;
}

// Ignores the rectangle and schedules a full repaint. It first brings FlagScrollable up to date,
// and the drawing code reads that flag, so changes to si have to pass through here to show
// correctly.
void ZBScrollBar::Invalidate(const RECT*)
{
    if (Scrollable())
        flags |= FlagScrollable;
    else
        flags &= ~unsigned(FlagScrollable);
    update();
}

void ZBScrollBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const RECT rc{0, 0, width(), height()};
    DrawAll(p, &rc);
}

int ZBScrollBar::SpanLength() const
{
    int a, b;
    TrackSpan(RECT{0, 0, width(), height()}, &a, &b);
    return b - a;
}

// Measures from the point of the press, not from the last move, so rounding errors do not add up
// over a drag.
int ZBScrollBar::DragDelta(const QPoint& pt) const
{
    return barStyle == 2 ? pt.y() - m_dragStart.y() : pt.x() - m_dragStart.x();
}

void ZBScrollBar::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        const QPoint pt = e->position().toPoint();
        const int part = HitTestPart(pt);
        if (part == ZB_SB_PAGEUP || part == ZB_SB_PAGEDOWN) {
            // A press on the track pages once and does not repeat.
            Send(part == ZB_SB_PAGEUP ? SB_PAGEUP : SB_PAGEDOWN);
        } else if (part == ZB_SB_FIRSTBUTTON || part == ZB_SB_SECONDBUTTON) {
            Send(part == ZB_SB_FIRSTBUTTON ? SB_LINEUP : SB_LINEDOWN);
            m_repeatPart = part;
            // The first step has been sent already; the timer supplies the following ones. A timer
            // that is still running is kept rather than doubled.
            if (m_repeatTimer == 0)
                m_repeatTimer = m_timers.SetTimer(ZB_TIMER_SCROLL_REPEAT, 50);
        } else if (part == ZB_SB_THUMB) {
            flags |= FlagThumbPressed;
            Invalidate(nullptr);
            // The position, thumb rectangle and pointer at the press are the base from which each
            // later move is calculated.
            si.nTrackPos = si.nPos;
            m_dragStartPos = si.nPos;
            m_dragStartThumb = thumbRect;
            m_dragStart = pt;
            dragging = true;
        }
    }
    QWidget::mousePressEvent(e);
}

void ZBScrollBar::mouseDoubleClickEvent(QMouseEvent* e)
{
    // A fast second click is one more press of the same part.
    mousePressEvent(e);
}

void ZBScrollBar::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (dragging) {
        const int d = DragDelta(pt);
        if (d != 0) {
            int a, b;
            TrackSpan(RECT{0, 0, width(), height()}, &a, &b);
            RECT t = m_dragStartThumb;
            if (barStyle == 2) {
                const int h = t.Height();
                // Keeps the thumb inside the track: 40 pixels long in a track from 16 to 216, it
                // stops at 176. The inner max keeps the bounds ordered if the thumb is longer than
                // the track.
                t.top = std::clamp(t.top + d, a, std::max(a, b - h));
                t.bottom = t.top + h;
            } else {
                const int w = t.Width();
                t.left = std::clamp(t.left + d, a, std::max(a, b - w));
                t.right = t.left + w;
            }
            thumbRect = t;
            Invalidate(nullptr);
            // Paints at once, so the thumb has moved before the parent starts handling
            // SB_THUMBTRACK, however long that takes.
            repaint();
            bool changed = false;
            const int pos = ScrollDragPosition(si, m_dragStartPos, b - a, d, &changed);
            if (changed) {
                si.nTrackPos = pos;
                Send(SB_THUMBTRACK, pos);
            }
        }
    } else if (!(flags & FlagHot)) {
        flags |= FlagHot;
        Invalidate(nullptr);
    }
    m_tracking = true;
    QWidget::mouseMoveEvent(e);
}

// Ends either a drag or a button repeat. A drag that moved by at least one unit sends
// SB_THUMBPOSITION first, and SB_ENDSCROLL follows in any case.
void ZBScrollBar::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() == Qt::LeftButton) {
        if (dragging) {
            const int d = DragDelta(e->position().toPoint());
            bool changed = false;
            const int pos = ScrollDragPosition(si, m_dragStartPos, SpanLength(), d, &changed);
            if (d != 0 && changed) {
                si.nTrackPos = pos;
                Send(SB_THUMBPOSITION, pos);
            }
            Send(SB_ENDSCROLL);
            // Cleared only after the messages, so a position the parent sets in reply is stored
            // first and drawn by the Invalidate below. If the parent sets none, the thumb returns
            // to si.nPos.
            dragging = false;
            m_dragStart = QPoint();
            m_dragStartPos = 0;
            m_dragStartThumb = RECT{};
            flags &= ~unsigned(FlagThumbPressed);
            Invalidate(nullptr);
        } else {
            if (m_repeatTimer)
                m_timers.KillTimer(m_repeatTimer);
            m_repeatTimer = 0;
            m_repeatPart = 0;
        }
    }
    QWidget::mouseReleaseEvent(e);
}

void ZBScrollBar::leaveEvent(QEvent* e)
{
    m_tracking = false;
    // Only the hot look ends here; a drag in progress keeps its pressed look.
    flags &= ~unsigned(FlagHot);
    Invalidate(nullptr);
    QWidget::leaveEvent(e);
}

// A hidden bar may not receive the release that normally stops the repeat, and the timer would go
// on scrolling the parent.
void ZBScrollBar::hideEvent(QHideEvent* e)
{
    m_timers.KillAll();
    m_repeatTimer = 0;
    m_repeatPart = 0;
    QWidget::hideEvent(e);
}
