/*
 * Reads, lays out and paints slider tracks with their thumbs and spots, and reports mouse actions
 * on them to the parent window. ParseSkin fills the tracks, LayoutTracks gives them rectangles,
 * and painting and hit testing both turn values into pixels through the same scale. The mouse
 * handlers change only the look of a thumb and send notifications. Positions change through SetPos
 * and SetThumbPos, so an owner that wants a thumb to follow the mouse must call back.
 */
#include "ZBProgressBar.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "ZBXMLElement.h"
#include "platform/qt/ColorRect.h"

namespace {

bool Named(const ZBXMLElement* e, const char* name) { return ZBXMLIsNamed(e, QString::fromLatin1(name)); }
QString Attr(const ZBXMLElement* e, const char* name) { return e->GetAttribute(QString::fromLatin1(name)); }
bool Has(const QString& text, const char* word) { return text.contains(QLatin1String(word), Qt::CaseInsensitive); }

// Negative amounts shrink the rectangle: 0,0,200,30 with -7 and -5 becomes 7,5,193,25.
RECT Inflate(RECT r, int dx, int dy)
{
    return RECT{r.left - dx, r.top - dy, r.right + dx, r.bottom + dy};
}

// A w x h mark centred across the track and on the value along it.
RECT MarkRect(const _ZB_PROGRESS& t, int value, int w, int h)
{
    const int o = TrackOffsetOf(t, value);
    if (t.Vertical()) {
        // Vertical tracks count upwards, so the offset is taken off the bottom edge. With the
        // bottom at 210, offset 100 and a mark 16 high, the mark spans 102 to 118, centred on 110.
        const int bottom = h / 2 + t.rect.bottom - o;
        const int left = t.rect.left + (t.rect.Width() - w) / 2;
        return RECT{left, bottom - h, left + w, bottom};
    }
    const int left = o + t.rect.left - w / 2;
    const int top = t.rect.top + (t.rect.Height() - h) / 2;
    return RECT{left, top, left + w, top + h};
}

// The picture of a thumb in its state.
const RECT& ThumbSource(const _ZB_THUMB& th)
{
    // The order matters: disabled beats everything, and hot beats pressed. The pressed picture
    // shows only while the hot bit is clear, which is why the press handler clears it.
    return !(th.state & ZB_THUMB_ENABLED) ? th.disable
           : (th.state & ZB_THUMB_HOT)    ? th.hover
           : (th.state & ZB_THUMB_PRESSED) ? th.down
                                            : th.normal;
}

}  // namespace

_ZB_THUMB* _ZB_PROGRESS::Thumb(const QString& thumbName) const
{
    if (thumbs.empty())
        return nullptr;
    // An empty name means the first thumb, just as Track treats an empty track name.
    if (thumbName.isEmpty())
        return thumbs.front().get();
    for (const auto& t : thumbs)
        if (t->name == thumbName)
            return t.get();
    return nullptr;
}

// Gives pixels per unit of value, measured along the track: 200 pixels for 0 to 100 give 2. An
// empty range or rectangle gives 0, which also protects the divisions by the range and by the
// scale.
float TrackScale(const _ZB_PROGRESS& t)
{
    if (t.min >= t.max || t.rect.IsEmpty())
        return 0.0f;
    const int length = t.Vertical() ? t.rect.Height() : t.rect.Width();
    return float(length) / float(t.max - t.min);
}

// The inverse of TrackOffsetOf, rounded by adding a half. With the left edge at 10, scale 2 and
// min 0, x = 61 gives 25.5 and so 26. The result is not clamped, so a point beyond an end gives a
// value outside the range.
int TrackValueAt(const _ZB_PROGRESS& t, int x, int y)
{
    const float scale = TrackScale(t);
    // An empty range or rectangle has no values but its start.
    if (scale <= 0.0f)
        return t.min;
    const int d = t.Vertical() ? t.rect.bottom - y : x - t.rect.left;
    return int(float(d) / scale + 0.5f) + t.min;
}

int TrackOffsetOf(const _ZB_PROGRESS& t, int value)
{
    // With scale 0 this gives offset 0, whatever the value.
    return int(float(value - t.min) * TrackScale(t) + 0.5f);
}

// ---------------------------------------------------------------------------------------------

ZBProgressBarSkin::~ZBProgressBarSkin()
{
    // Virtual dispatch in a destructor reaches no further than this class, and the qualified name
    // says so.
    ZBProgressBarSkin::Reset();
}

void ZBProgressBarSkin::Reset()
{
    // This frees the tracks with their thumbs and spots, so pointers obtained from Track or Thumb
    // must not be used afterwards.
    tracks.clear();
    ZBSkinBase::Reset();
}

// Tracks are kept, laid out, drawn and hit-tested in document order, and "the first track" is the
// first one written. A hash map's order would depend on the names' hashes, which no skin could
// rely on; with one track, as every built-in slider has, the two are the same.
_ZB_PROGRESS* ZBProgressBarSkin::Track(const QString& name) const
{
    if (tracks.empty())
        return nullptr;
    if (name.isEmpty())
        return tracks.front().get();
    for (const auto& t : tracks)
        if (t->name == name)
            return t.get();
    return nullptr;
}

// Returns false at the first entry that cannot be read, while child elements with other names are
// skipped. The base goes first because ParseTrack takes titleColor and titleFont as defaults for
// each track.
bool ZBProgressBarSkin::ParseSkin(const ZBXMLElement* windowSkin, const QString& name)
{
    if (!ZBSkinBase::ParseSkin(windowSkin, name))
        return false;
    const ZBXMLElement* skin = FindSkinEntry(windowSkin, name);
    if (!skin)
        return false;
    for (const auto& c : skin->Children()) {
        const ZBXMLElement* e = c.get();
        if (Named(e, "Progresses")) {
            for (const auto& p : e->Children())
                if (Named(p.get(), "Progress") && !ParseTrack(p.get()))
                    return false;
        } else if (Named(e, "Spot")) {
            const QString normal = Attr(e, "Normal");
            // Normal is required for a spot. Active may be absent, but when given it must be
            // readable.
            if (normal.isEmpty() || !loader || !loader->ReadRectValue(normal, &spotNormal))
                return false;
            const QString active = Attr(e, "Active");
            if (!active.isEmpty() && !loader->ReadRectValue(active, &spotActive))
                return false;
        } else if (Named(e, "Tip")) {
            // Only the skin name is kept here; Create builds the tip window from it.
            tipFrame = Attr(e, "Frame");
        }
    }
    return true;
}

// Reads one fill, either a picture (type 1) or a colour (type 2). Any other type leaves the
// outputs alone and still succeeds, as does a known type without its child element. ParseTrack has
// already checked `loader`, which is used here without a test.
bool ZBProgressBarSkin::ParseFill(const ZBXMLElement* e, int* type, COLORREF* colour,
                                  std::shared_ptr<_ZB_IMAGEEX>* image)
{
    const QString t = Attr(e, "Type");
    if (t.compare(QStringLiteral("Image"), Qt::CaseInsensitive) == 0) {
        *type = 1;
        const ZBXMLElement* img = e->FindChild(QStringLiteral("Image"));
        if (!img)
            return true;
        QString name = Attr(img, "Name");
        // A bracketed name refers to a picture the loader looks up; otherwise the element itself
        // describes the picture.
        return IsSkinReference(name) ? loader->GetImage(name, image) : loader->ParseImage(img, image);
    }
    if (t.compare(QStringLiteral("Color"), Qt::CaseInsensitive) == 0) {
        *type = 2;
        const ZBXMLElement* col = e->FindChild(QStringLiteral("Color"));
        if (!col)
            return true;
        return loader->ReadColorValue(Attr(col, "Value"), colour);
    }
    return true;
}

// Builds one track from its element. It fails on a missing or repeated name and on any colour,
// font or fill that cannot be read. Defaults are stored before the optional attributes are looked
// at, so an absent attribute keeps them.
bool ZBProgressBarSkin::ParseTrack(const ZBXMLElement* e)
{
    if (!loader)
        return false;
    const QString name = Attr(e, "Name");
    if (name.isEmpty() || Track(name))
        return false;
    tracks.push_back(std::make_unique<_ZB_PROGRESS>());
    _ZB_PROGRESS& t = *tracks.back();
    t.name = name.left(kAnchorTextMax);
    const QString style = Attr(e, "Style");
    // Every style other than "Vert" makes a horizontal track.
    t.style = style.compare(QStringLiteral("Vert"), Qt::CaseInsensitive) == 0 ? ZB_PROGRESS_VERT : ZB_PROGRESS_HORZ;
    const QString state = Attr(e, "State");
    // The words are searched for anywhere in the text, so one State can carry several. InVisible
    // and Disable clear a bit and the Show words set one; bits that are not mentioned keep the
    // record's defaults.
    if (Has(state, "InVisible"))
        t.state &= ~unsigned(ZB_PROGRESS_VISIBLE);
    if (Has(state, "Disable"))
        t.state &= ~unsigned(ZB_PROGRESS_ENABLED);
    if (Has(state, "ShowTitle"))
        t.state |= ZB_PROGRESS_SHOWTITLE;
    if (Has(state, "ShowText"))
        t.state |= ZB_PROGRESS_SHOWTEXT;
    if (Has(state, "ShowTip"))
        t.state |= ZB_PROGRESS_SHOWTIP;
    if (Has(style, "ShowPercent"))
        t.state |= ZB_PROGRESS_SHOWPERCENT;
    t.title = Attr(e, "Title").left(kAnchorTextMax);
    t.text = Attr(e, "Text").left(kAnchorTextMax);
    const QString textColor = Attr(e, "TextClr");
    t.textColor = titleColor;
    if (!textColor.isEmpty() && !loader->ReadColorValue(textColor, &t.textColor))
        return false;
    QString textFont = Attr(e, "TextFont");
    t.textFont = titleFont;
    // Only a bracketed font name is looked up. Any other text keeps the title font.
    if (IsSkinReference(textFont) && !loader->GetFont(textFont, &t.textFont))
        return false;
    for (const auto& c : e->Children()) {
        const ZBXMLElement* ce = c.get();
        if (Named(ce, "Background")) {
            if (!ParseFill(ce, &t.backgroundType, &t.backgroundColor, &t.backgroundImage))
                return false;
        } else if (Named(ce, "Foreground")) {
            if (!ParseFill(ce, &t.foregroundType, &t.foregroundColor, &t.foregroundImage))
                return false;
        } else if (Named(ce, "Thumbs")) {
            for (const auto& th : ce->Children()) {
                const ZBXMLElement* te = th.get();
                if (!Named(te, "Thumb"))
                    continue;
                const QString thumbName = Attr(te, "Name");
                const QString normal = Attr(te, "Normal");
                // A thumb needs a name not yet used on this track and a Normal rectangle.
                if (thumbName.isEmpty() || normal.isEmpty() || t.Thumb(thumbName))
                    return false;
                auto thumb = std::make_unique<_ZB_THUMB>();
                thumb->name = thumbName.left(kAnchorTextMax);
                bool ok = loader->ReadRectValue(normal, &thumb->normal);
                bool anyLater = false;
                // Reads an optional state picture, using `fallback` when the attribute is absent
                // or unreadable. `anyLater` records that the attribute was given at all.
                auto later = [&](const char* attr, RECT* out, const RECT& fallback) {
                    const QString v = Attr(te, attr);
                    if (!v.isEmpty())
                        anyLater = true;
                    if (v.isEmpty() || !loader->ReadRectValue(v, out))
                        *out = fallback;
                };
                // Hover has to be read before Down, which falls back on it. A thumb with just
                // Normal and Hover therefore shows Hover while pressed and Normal while disabled.
                later("Hover", &thumb->hover, thumb->normal);
                later("Down", &thumb->down, thumb->hover);
                later("Disable", &thumb->disable, thumb->normal);
                t.thumbs.push_back(std::move(thumb));
                // An unreadable Normal fails the skin only if none of the other three attributes
                // was given.
                if (!ok && !anyLater)
                    return false;
            }
        }
    }
    return true;
}

// Finds the track's rectangle inside `r`, before any shift for its place among the tracks. A
// background picture sets the thickness and is centred: a picture 10 high in 0,0,200,30 gives
// 7,10,193,20. Without one, the track is `r` less 7 pixels at each end and 5 at each side. A shown
// title then takes room at the start and a shown text at the end.
RECT ZBProgressBarSkin::CalcTrackRect(const _ZB_PROGRESS& t, const RECT& r) const
{
    RECT out = r;
    const bool vertical = t.Vertical();
    if (t.backgroundImage && t.backgroundType == 1) {
        const RECT& s = t.backgroundImage->source;
        if (vertical) {
            out.left = r.left + (r.Width() - s.Width()) / 2;
            out.right = out.left + s.Width();
            out.top += 7;
            out.bottom -= 7;
        } else {
            out.top = r.top + (r.Height() - s.Height()) / 2;
            out.bottom = out.top + s.Height();
            out.left += 7;
            out.right -= 7;
        }
    } else {
        out = vertical ? Inflate(r, -5, -7) : Inflate(r, -7, -5);
    }
    const QFontMetrics fm(titleFont ? *titleFont : QFont());
    auto measure = [&](const QString& text) {
        // The large box only keeps the measurement from being limited; the 6 added pixels are
        // spare room around the text.
        const QRect b = fm.boundingRect(QRect(0, 0, 10000, 10000), Qt::TextSingleLine, text);
        return QSize(b.width() + 6, b.height() + 6);
    };
    if ((t.state & ZB_PROGRESS_SHOWTITLE) && !t.title.isEmpty()) {
        const QSize m = measure(t.title);
        // In a vertical track the title stands above and the text below, where DrawProgress later
        // draws them.
        if (vertical)
            out.top += m.height();
        else
            out.left += m.width();
    }
    if ((t.state & ZB_PROGRESS_SHOWTEXT) && !t.text.isEmpty()) {
        const QSize m = measure(t.text);
        if (vertical)
            out.bottom -= m.height();
        else
            out.right -= m.width();
    }
    return out;
}

// Horizontal tracks are stacked downwards and vertical ones run to the right. Each starts its own
// thickness plus 10 pixels after the one before: a first track 10 high shifts the second by 20. A
// track with an empty range keeps its old rectangle but still counts in the shift. DrawProgress
// repeats this rule, so change both together.
void ZBProgressBarSkin::LayoutTracks(const RECT& r)
{
    int offset = 0;
    for (auto& t : tracks) {
        if (t->min < t->max) {
            RECT rc = CalcTrackRect(*t, r);
            if (t->Vertical())
                rc.Offset(offset, 0);
            else
                rc.Offset(0, offset);
            t->rect = rc;
        }
        offset += (t->Vertical() ? t->rect.Width() : t->rect.Height()) + 10;
    }
}

void ZBProgressBarSkin::DrawFill(QPainter& dc, const RECT& r, int type, COLORREF colour,
                                 const std::shared_ptr<_ZB_IMAGEEX>& img)
{
    if (r.IsEmpty())
        return;
    // A colour of kNoColor paints nothing, and neither does a fill whose type was never set.
    if (type == 2 && colour != kNoColor)
        dc.fillRect(r.ToQRect(), platform::ColorRefToQColor(colour));
    else if (type == 1 && img && img->picture)
        img->picture->DrawRect(dc, &r, &img->source);
}

bool ZBProgressBarSkin::DrawAll(QPainter& dc, const RECT* rc)
{
    // A skin step that returns false ends the frame drawing, but the tracks are still painted on
    // top.
    if (DrawBackground(dc, rc) && DrawParts(dc, &parts, rc, 0) && DrawBorder(dc, rc))
        DrawAnchors(dc, rc);
    if (!tracks.empty())
        DrawProgress(dc, rc);
    return true;
}

bool ZBProgressBarSkin::DrawProgress(QPainter& dc, const RECT* rc)
{
    int offset = 0;
    for (auto& tp : tracks) {
        _ZB_PROGRESS& t = *tp;
        if (t.min < t.max) {
            // LayoutTracks passes over tracks without a range, and SetRange lays nothing out. A
            // track that got its range since then receives its rectangle here, at its first paint.
            if (t.rect.IsEmpty()) {
                RECT r = CalcTrackRect(t, *rc);
                if (t.Vertical())
                    r.Offset(offset, 0);
                else
                    r.Offset(0, offset);
                t.rect = r;
            }
            const bool vertical = t.Vertical();
            // Gives the stretch of track from its start to `length`, which grows upwards from the
            // bottom in a vertical track and rightwards in a horizontal one.
            auto along = [&](int length) {
                RECT r = t.rect;
                if (vertical)
                    r.top = r.bottom - length;
                else
                    r.right = r.left + length;
                return r;
            };
            const RECT back = along(TrackOffsetOf(t, t.max));
            DrawFill(dc, back, t.backgroundType, t.backgroundColor, t.backgroundImage);
            // At the minimum there is no filled part to draw.
            if (t.position > t.min)
                DrawFill(dc, along(TrackOffsetOf(t, t.position)), t.foregroundType, t.foregroundColor,
                         t.foregroundImage);
            QString value;
            // The tip bit wins over the percent bit and shows the raw position. The percentage is
            // relative to the range and cut to a whole number: position 30 in 20 to 60 gives 25%.
            if (t.state & ZB_PROGRESS_SHOWTIP)
                value = QString::number(t.position);
            else if (t.state & ZB_PROGRESS_SHOWPERCENT)
                value = QString::number((t.position - t.min) * 100 / (t.max - t.min)) + QLatin1Char('%');
            if (!value.isEmpty())
                DrawText(dc, value, &back, t.textFont.get(), t.textColor, ZB_ALIGN_CENTER, ZB_VALIGN_CENTER, false);
            // Spots are painted after the thumbs and so cover them where they overlap.
            DrawThumbs(dc, &t);
            DrawSpots(dc, &t);
            if ((t.state & ZB_PROGRESS_SHOWTITLE) && !t.title.isEmpty()) {
                // The title ends 5 pixels before the track. For a vertical track its box is
                // widened by 100 pixels on both sides, as the track itself may be far narrower
                // than the words.
                const RECT r = vertical ? Inflate(RECT{t.rect.left, rc->top, t.rect.right, t.rect.top - 5}, 100, 0)
                                        : Inflate(RECT{rc->left, t.rect.top, t.rect.left - 5, t.rect.bottom}, 0, 5);
                DrawText(dc, t.title, &r, titleFont.get(), titleColor, unsigned(titleAlign), ZB_VALIGN_CENTER, false);
            }
            if ((t.state & ZB_PROGRESS_SHOWTEXT) && !t.text.isEmpty()) {
                const RECT r = vertical
                                   ? Inflate(RECT{t.rect.left, t.rect.bottom + 5, t.rect.right, rc->bottom}, 100, 0)
                                   : Inflate(RECT{t.rect.right + 5, t.rect.top, rc->right, t.rect.bottom}, 0, 5);
                DrawText(dc, t.text, &r, titleFont.get(), titleColor, unsigned(titleAlign), ZB_VALIGN_CENTER, false);
            }
        }
        offset += (t.Vertical() ? t.rect.Width() : t.rect.Height()) + 10;
    }
    return true;
}

RECT ZBProgressBarSkin::ThumbRect(const _ZB_PROGRESS& t, const _ZB_THUMB& th)
{
    // Position -1 means the thumb has not been placed. Together with a cleared visible bit it
    // gives an empty rectangle, which painting and hit testing both skip.
    if (th.position == -1 || !(th.state & ZB_THUMB_VISIBLE))
        return RECT{};
    const RECT& s = ThumbSource(th);
    return MarkRect(t, th.position, s.Width(), s.Height());
}

RECT ZBProgressBarSkin::SpotRect(const _ZB_PROGRESS& t, const _ZB_SPOT& spot) const
{
    // Spots follow the same rule as thumbs, with -1 for no value.
    if (spot.value == -1 || !(spot.state & ZB_SPOT_VISIBLE))
        return RECT{};
    const RECT& s = (spot.state & ZB_SPOT_ACTIVE) ? spotActive : spotNormal;
    return MarkRect(t, spot.value, s.Width(), s.Height());
}

bool ZBProgressBarSkin::DrawThumbs(QPainter& dc, _ZB_PROGRESS* t)
{
    const _ZB_IMAGEEX* pic = SkinPicture();
    if (!pic || !t)
        return false;
    for (auto& th : t->thumbs) {
        // The rectangle is stored even when empty, so a hidden thumb does not keep its old place.
        th->rect = ThumbRect(*t, *th);
        if (!th->rect.IsEmpty())
            pic->picture->DrawRect(dc, &th->rect, &ThumbSource(*th));
    }
    return true;
}

bool ZBProgressBarSkin::DrawSpots(QPainter& dc, _ZB_PROGRESS* t)
{
    const _ZB_IMAGEEX* pic = SkinPicture();
    if (!pic || !t)
        return false;
    for (auto& [key, spot] : t->spots) {
        spot.rect = SpotRect(*t, spot);
        if (!spot.rect.IsEmpty())
            pic->picture->DrawRect(dc, &spot.rect, (spot.state & ZB_SPOT_ACTIVE) ? &spotActive : &spotNormal);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

ZBProgressBar::ZBProgressBar(ZBSkinLoader* skinLoader, const QString& name, QWidget* parent)
    : platform::WindowMessageTarget<QWidget>(parent)
{
    // Without tracking, Qt delivers moves only while a button is down, and the hover effects need
    // the others too.
    setMouseTracking(true);
    // Each move over a track restarts this timer, so a hover is reported once the mouse has rested
    // for 300 ms.
    m_hoverTimer.setSingleShot(true);
    m_hoverTimer.setInterval(300);
    QObject::connect(&m_hoverTimer, &QTimer::timeout, this, [this] { OnMouseHover(m_lastMove); });
    LoadSkin(skinLoader, name);
}

ZBProgressBar::~ZBProgressBar() = default;

bool ZBProgressBar::Create(QWidget* parent, unsigned id, const QRect& rc)
{
    setParent(parent);
    platform::SetControlId(this, id);
    setGeometry(rc);
    if (!tipFrame.isEmpty()) {
        // The tip is both a Qt child and held by m_tip. Members are destroyed before the QWidget
        // base, so the tip has left the child list by the time the base deletes its children.
        m_tip = std::make_unique<ZBProgressTip>(this);
        m_tip->LoadSkin(loader, tipFrame);
    }
    // setParent hides a widget, so it has to be shown again.
    show();
    return true;
}

void ZBProgressBar::SetRange(int max, const QString& progress)
{
    _ZB_PROGRESS* t = Track(progress);
    // The range always starts at 0 after this call. The positions of the track and its thumbs are
    // not adjusted to the new range.
    if (!t || (t->min == 0 && t->max == max))
        return;
    t->min = 0;
    t->max = max;
    Repaint();
}

int ZBProgressBar::SetPos(int pos)
{
    _ZB_PROGRESS* t = Track();
    if (!t)
        return -1;
    // std::clamp needs its lower bound first, and a track's min may exceed its max, so the two are
    // ordered here. With 0 to 100, a request for 150 becomes 100.
    pos = std::clamp(pos, std::min(t->min, t->max), std::max(t->min, t->max));
    // The result is the previous position, or -1 when nothing changed or there is no track. No
    // notification is sent.
    if (pos == t->position)
        return -1;
    const int previous = t->position;
    t->position = pos;
    Repaint();
    return previous;
}

void ZBProgressBar::SetProgressRect(const RECT* rc)
{
    // This does not repaint, and the next resize computes the rectangle afresh if the track has a
    // range.
    if (_ZB_PROGRESS* t = Track(); t && rc)
        t->rect = *rc;
}

void ZBProgressBar::SetProgressText(const QString& text)
{
    _ZB_PROGRESS* t = Track();
    if (!t)
        return;
    t->text = text.left(kAnchorTextMax);
    // The text takes its room from the track, so a new text changes the rectangle. The first track
    // has no shift, so CalcTrackRect alone is enough.
    t->rect = CalcTrackRect(*t, RECT{0, 0, width(), height()});
    Repaint();
}

// Returns 1 if the thumb was already visible, and 0 both when it has just been shown and when it
// does not exist. It stays undrawn until SetThumbPos has given it a position.
int ZBProgressBar::ShowThumb(const QString& thumb, const QString& progress)
{
    _ZB_PROGRESS* t = Track(progress);
    _ZB_THUMB* th = t ? t->Thumb(thumb) : nullptr;
    if (!th)
        return 0;
    if (th->state & ZB_THUMB_VISIBLE)
        return 1;
    th->state |= ZB_THUMB_VISIBLE;
    Repaint();
    return 0;
}

int ZBProgressBar::SetThumbPos(int pos, const QString& thumb, const QString& progress)
{
    // A thumb's position is separate from the track's: this moves the thumb but not the filled
    // part, which follows SetPos.
    _ZB_PROGRESS* t = Track(progress);
    _ZB_THUMB* th = t ? t->Thumb(thumb) : nullptr;
    if (!th)
        return -1;
    pos = std::clamp(pos, std::min(t->min, t->max), std::max(t->min, t->max));
    if (pos == th->position)
        return -1;
    const int previous = th->position;
    th->position = pos;
    Repaint();
    return previous;
}

void ZBProgressBar::SetThumbState(_ZB_THUMB* thumb, unsigned setBits, unsigned clearBits)
{
    if (!thumb)
        return;
    // A bit named in both masks ends up cleared.
    thumb->state = (thumb->state | setBits) & ~clearBits;
    Repaint();
}

_ZB_PROGRESS* ZBProgressBar::HitTrack(const QPoint& pt) const
{
    for (const auto& t : tracks) {
        if (!(t->state & ZB_PROGRESS_VISIBLE) || !(t->state & ZB_PROGRESS_ENABLED) || t->rect.IsEmpty())
            continue;
        // Thin tracks get 3 extra pixels across, and vertical ones also at their ends. Where these
        // zones overlap, the earlier track wins. The mouse handlers ask for thumbs and spots only
        // after a hit here.
        const RECT r = t->Vertical() ? Inflate(t->rect, 3, 3) : Inflate(t->rect, 0, 3);
        if (Contains(r, pt))
            return t.get();
    }
    return nullptr;
}

_ZB_THUMB* ZBProgressBar::HitThumb(const _ZB_PROGRESS* t, const QPoint& pt)
{
    for (const auto& th : t->thumbs) {
        // The rectangle is worked out anew, because the stored one dates from the last paint and
        // may lag behind SetThumbPos.
        const RECT r = ThumbRect(*t, *th);
        if ((th->state & ZB_THUMB_ENABLED) && !r.IsEmpty() && Contains(r, pt))
            return th.get();
    }
    return nullptr;
}

_ZB_SPOT* ZBProgressBar::HitSpot(_ZB_PROGRESS* t, const QPoint& pt) const
{
    for (auto& [key, s] : t->spots) {
        const RECT r = SpotRect(*t, s);
        if ((s.state & ZB_SPOT_ENABLED) && !r.IsEmpty() && Contains(r, pt))
            return &s;
    }
    return nullptr;
}

void ZBProgressBar::Notify(int code, int value, const QPoint& pt, void* item)
{
    // The record lives on the stack, so its address is good only during the call. What `item`
    // points to depends on the code: the thumb for the thumb codes, the track for clicks, spot
    // clicks and hovers, and null for leaving.
    ZB_PROGRESS_NOTIFY n;
    n.hwndFrom = this;
    n.idFrom = platform::ControlId(this);
    n.code = code;
    n.value = value;
    n.x = pt.x();
    n.y = pt.y();
    n.item = item;
    platform::SendNotifyRecord(parentWidget(), &n);
}

void ZBProgressBar::ForgetThumb()
{
    if (m_currentThumb) {
        m_currentThumb->state &= ~unsigned(ZB_THUMB_HOT | ZB_THUMB_PRESSED);
        Repaint();
    }
    m_currentThumb = nullptr;
    m_currentTrack = nullptr;
}

// Only a press on a thumb starts a drag. A press elsewhere on a track does nothing yet, and the
// release reports it as a click.
void ZBProgressBar::mousePressEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    _ZB_PROGRESS* t = e->button() == Qt::LeftButton ? HitTrack(pt) : nullptr;
    _ZB_THUMB* th = t ? HitThumb(t, pt) : nullptr;
    if (th) {
        // Another thumb may still be lit from an earlier move, so its bits are cleared before this
        // one takes over.
        if (m_currentThumb && m_currentThumb != th) {
            m_currentThumb->state &= ~unsigned(ZB_THUMB_HOT | ZB_THUMB_PRESSED);
            Repaint();
        }
        th->state = (th->state | ZB_THUMB_PRESSED) & ~unsigned(ZB_THUMB_HOT);
        m_currentThumb = th;
        m_currentTrack = t;
        m_dragging = true;
        m_thumbHeld = true;
        Notify(ZBPN_THUMBDOWN, TrackValueAt(*t, pt.x(), pt.y()), pt, th);
    }
    QWidget::mousePressEvent(e);
}

void ZBProgressBar::mouseReleaseEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    if (e->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    if (m_dragging) {
        // The drag is over before the parent hears of it, so a handler that causes further mouse
        // events does not find one running.
        m_dragging = false;
        if (m_currentThumb && m_currentTrack) {
            const _ZB_PROGRESS& t = *m_currentTrack;
            // Qt keeps sending the mouse to the pressed widget, so the release may lie far
            // outside. Past an end the value becomes that end: on a track from 10 to 210 with
            // range 0 to 100, x = 300 would give 145 and is reported as 100.
            int value = TrackValueAt(t, pt.x(), pt.y());
            if (t.Vertical()) {
                if (pt.y() > t.rect.bottom)
                    value = t.min;
                else if (pt.y() < t.rect.top)
                    value = t.max;
            } else {
                if (pt.x() < t.rect.left)
                    value = t.min;
                else if (pt.x() > t.rect.right)
                    value = t.max;
            }
            m_thumbHeld = false;
            Notify(ZBPN_THUMBUP, value, pt, m_currentThumb);
        }
        // The hit test comes after the notification, as the parent may have moved the thumb in
        // answer. If the mouse is still on it, the hot bit brings back the hover picture;
        // otherwise the thumb is dropped.
        _ZB_PROGRESS* t = HitTrack(pt);
        _ZB_THUMB* th = t ? HitThumb(t, pt) : nullptr;
        if (th && th == m_currentThumb) {
            th->state |= ZB_THUMB_HOT;
            Repaint();
        } else {
            ForgetThumb();
        }
    } else if (_ZB_PROGRESS* t = HitTrack(pt)) {
        // Spots lie on the track, so they are tested before a plain click is reported.
        if (_ZB_SPOT* spot = HitSpot(t, pt))
            Notify(ZBPN_SPOTCLICK, spot->value, pt, t);
        else
            Notify(ZBPN_CLICK, TrackValueAt(*t, pt.x(), pt.y()), pt, t);
    }
    QWidget::mouseReleaseEvent(e);
}

void ZBProgressBar::mouseMoveEvent(QMouseEvent* e)
{
    const QPoint pt = e->position().toPoint();
    m_lastMove = pt;
    if (m_dragging) {
        if (m_currentThumb && m_currentTrack) {
            const RECT& r = m_currentTrack->rect;
            // During a drag only the place along the track counts, so the mouse may stray
            // sideways. Beyond the ends nothing is sent, and the release then reports the end
            // value.
            const bool inside = m_currentTrack->Vertical() ? (pt.y() >= r.top && pt.y() <= r.bottom)
                                                           : (pt.x() >= r.left && pt.x() <= r.right);
            if (inside)
                Notify(ZBPN_THUMBTRACK, TrackValueAt(*m_currentTrack, pt.x(), pt.y()), pt, m_currentThumb);
        }
    } else if (_ZB_PROGRESS* t = HitTrack(pt)) {
        _ZB_THUMB* th = HitThumb(t, pt);
        if (th && th != m_currentThumb) {
            // The highlight moves straight from one thumb to the other, so two are never lit at
            // once.
            if (m_currentThumb)
                m_currentThumb->state &= ~unsigned(ZB_THUMB_HOT | ZB_THUMB_PRESSED);
            th->state |= ZB_THUMB_HOT;
            m_currentThumb = th;
            m_currentTrack = t;
            Repaint();
        } else if (!th && m_currentThumb) {
            ForgetThumb();
        }
        // This notes that the parent is owed a leave notification, which is sent once when the
        // mouse leaves the tracks or the widget.
        m_hoverTracking = true;
        m_hoverTimer.start();
    } else {
        if (m_currentThumb)
            ForgetThumb();
        m_hoverTimer.stop();
        if (m_hoverTracking) {
            m_hoverTracking = false;
            Notify(ZBPN_LEAVE, -1, QPoint(0, 0), nullptr);
        }
    }
    QWidget::mouseMoveEvent(e);
}

void ZBProgressBar::OnMouseHover(const QPoint& pt)
{
    _ZB_PROGRESS* t = HitTrack(pt);
    if (!t)
        return;
    const int value = TrackValueAt(*t, pt.x(), pt.y());
    if (m_tip) {
        // The tip gets the value counted from the start of the range, the parent the value itself:
        // with min 20, a hover at 50 puts 30 in the tip and sends 50. The tip is filled first, so
        // the parent can show it while handling the notification.
        m_tip->value = value - t->min;
        m_tip->point = pt;
    }
    Notify(ZBPN_HOVER, value, pt, t);
}

void ZBProgressBar::leaveEvent(QEvent* e)
{
    // Without this stop, a hover could still be reported after the mouse has gone.
    m_hoverTimer.stop();
    if (m_currentThumb) {
        m_currentThumb->state &= ~unsigned(ZB_THUMB_HOT | ZB_THUMB_PRESSED);
        m_currentThumb = nullptr;
        Repaint();
    }
    // The flag keeps the notice from being sent twice when the mouse had already left the track
    // inside the widget.
    if (m_hoverTracking) {
        m_hoverTracking = false;
        Notify(ZBPN_LEAVE, -1, QPoint(0, 0), nullptr);
    }
    QWidget::leaveEvent(e);
}

void ZBProgressBar::resizeEvent(QResizeEvent*)
{
    LayoutTracks(RECT{0, 0, width(), height()});
}

void ZBProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const RECT rc{0, 0, width(), height()};
    DrawAll(p, &rc);
}

platform::LRESULT_T ZBProgressBar::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                   platform::LPARAM_T lParam)
{
    switch (message) {
    case platform::WM_NOTIFY:
    case platform::WM_COMMAND:
        // Reports from child controls are passed on to the parent, whose answer is returned; other
        // messages get 0.
        return platform::SendWindowMessage(parentWidget(), message, wParam, lParam);
    default: return 0;
    }
}
