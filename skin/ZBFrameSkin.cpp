/*
 * Reads a window frame from the skin, works out where its zones lie and paints it. ParseSkin fills
 * sizes, fonts and colours, CalcFrameLayout turns them into border, caption and client rectangles,
 * and DrawFrame paints from these. Drawing uses the zones as the last layout left them, so a
 * layout has to follow each change of skin or size before the next paint. Anchor states change
 * through SetAnchorState, which also keeps the radio groups up to date and asks for a repaint.
 */
#include "ZBFrameSkin.h"

#include <algorithm>

#include <QPainter>

#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "ZBXMLElement.h"
#include "platform/qt/ColorRect.h"

namespace {

bool Named(const ZBXMLElement* e, const char* name) { return ZBXMLIsNamed(e, QString::fromLatin1(name)); }

QColor Solid(COLORREF c) { return platform::ColorRefToQColor(c); }

}  // namespace

ZBFrameSkin::~ZBFrameSkin()
{
    // The class is named outright because a virtual call in a destructor does not reach a derived
    // class anyway.
    ZBFrameSkin::Reset();
}

void ZBFrameSkin::Reset()
{
    shadow = RECT{};
    clientRect = RECT{};
    minSize = SIZE{};
    maxSize = SIZE{};
    captionHeight = 0;
    icon.reset();
    clientFont.reset();
    radioGroups.clear();
    ZBSkinBase::Reset();
}

bool ZBFrameSkin::ParseSkin(const ZBXMLElement* windowSkin, const QString& name)
{
    if (!ZBSkinBase::ParseSkin(windowSkin, name))
        return false;
    // Looked up again to read the children that belong to a frame, after the base class has taken
    // its share.
    const ZBXMLElement* skin = FindSkinEntry(windowSkin, name);
    if (!skin)
        return false;
    for (const auto& c : skin->Children())
        if (!ReadFrameChild(c.get()))
            return false;
    return true;
}

bool ZBFrameSkin::ReadFrameChild(const ZBXMLElement* e)
{
    // Other names are accepted unread, even without a loader. The last part of this method takes
    // whatever is left over for Caption, so a name added to this list needs its own branch before
    // that point.
    const bool known = Named(e, "Icon") || Named(e, "Shadow") || Named(e, "Client") || Named(e, "MinSize") ||
                       Named(e, "MaxSize") || Named(e, "Caption") || Named(e, "AutoClose");
    if (!known)
        return true;
    if (!loader)
        return false;
    if (Named(e, "Icon")) {
        QString name = e->GetAttribute(QStringLiteral("Name"));
        if (IsSkinReference(name)) {
            auto it = loader->Icons().find(name);
            if (it == loader->Icons().end())
                return false;
            // Shared with the loader's table, so the icon lives on as long as either holds it.
            icon = it->second;
            return true;
        }
        return loader->ParseIcon(e, &icon);
    }
    if (Named(e, "Shadow")) {
        QString rect = e->GetAttribute(QStringLiteral("Rect"));
        if (IsSkinReference(rect))
            return loader->GetRect(rect, &shadow);
        return ReadRectAttribute(e, &shadow);
    }
    if (Named(e, "MinSize") || Named(e, "MaxSize")) {
        SIZE* target = Named(e, "MinSize") ? &minSize : &maxSize;
        QString size = e->GetAttribute(QStringLiteral("Size"));
        if (IsSkinReference(size))
            return loader->GetSize(size, target);
        return ReadSizeAttribute(e, target);
    }
    if (Named(e, "AutoClose")) {
        // Cleared first, so that an entry without Seconds leaves auto-close off besides failing
        // the parse.
        autoCloseTime = 0;
        const QString seconds = e->GetAttribute(QStringLiteral("Seconds"));
        if (seconds.isEmpty())
            return false;
        autoCloseTime = ScanInteger(seconds, 0);
        return true;
    }
    if (Named(e, "Client")) {
        for (const auto& cc : e->Children()) {
            const ZBXMLElement* c = cc.get();
            if (Named(c, "Rect")) {
                // The value is either a reference, which the loader resolves, or the numbers
                // themselves. CalcFrameLayout later writes its own client rectangle over what is
                // read here.
                QString value = c->GetAttribute(QStringLiteral("Value"));
                if (IsSkinReference(value)) {
                    if (!loader->GetRect(value, &clientRect))
                        return false;
                } else {
                    clientRect = RECT{};
                    if (!ParseRectText(value, &clientRect))
                        return false;
                }
            } else if (Named(c, "Font")) {
                QString name = c->GetAttribute(QStringLiteral("Name"));
                if (IsSkinReference(name)) {
                    if (!loader->GetFont(name, &clientFont))
                        return false;
                } else if (!loader->ParseFont(c, &clientFont)) {
                    return false;
                }
            } else if (Named(c, "Color")) {
                QString value = c->GetAttribute(QStringLiteral("Value"));
                if (IsSkinReference(value)) {
                    if (!loader->GetColor(value, &clientColor))
                        return false;
                } else {
                    clientColor = kNoColor;
                    if (!ParseColorText(value, &clientColor))
                        return false;
                }
            }
        }
        return true;
    }
    // Caption
    for (const auto& cc : e->Children()) {
        const ZBXMLElement* c = cc.get();
        if (Named(c, "Height")) {
            // An entry without a Value fails and leaves the frame with no caption band.
            captionHeight = 0;
            const QString value = c->GetAttribute(QStringLiteral("Value"));
            if (value.isEmpty())
                return false;
            captionHeight = ScanInteger(value, 0);
            QString colour = c->GetAttribute(QStringLiteral("Color"));
            if (!colour.isEmpty()) {
                if (IsSkinReference(colour)) {
                    if (!loader->GetColor(colour, &captionColor))
                        return false;
                } else {
                    captionColor = kNoColor;
                    // The result is not looked at: an unreadable caption colour does not fail the
                    // skin, while an unreadable client colour does.
                    ParseColorText(colour, &captionColor);
                }
            }
        } else if (Named(c, "Title")) {
            if (!loader->ParseTitle(c, &titleAlign, &titleFont, &titleColor))
                return false;
        } else if (Named(c, "Anchors")) {
            if (!ParseAnchors(c))
                return false;
        }
    }
    return true;
}

SIZE* ZBFrameSkin::CalcFrameLayout(SIZE* out, int cx, int cy)
{
    // A background picture decides the size before all else, then the size asked for, then the
    // skin's minimum, then 800 x 700. Both numbers of a pair must be set: asking for 0 x 600 with
    // a minimum of 400 x 300 gives 400 x 300.
    int W = 800, H = 700;
    if (backgroundType == 1 && backgroundImage && backgroundImage->picture) {
        W = backgroundImage->source.Width();
        H = backgroundImage->source.Height();
    } else if (cx > 0 && cy > 0) {
        W = cx;
        H = cy;
    } else if (minSize.cx != 0 && minSize.cy != 0) {
        W = minSize.cx;
        H = minSize.cy;
    }
    // The shadow's width and height are how much narrower and lower than the window the frame is.
    const RECT F{shadow.left, shadow.top, W - shadow.Width() + shadow.left, H - shadow.Height() + shadow.top};
    // A border's thickness is the skin's own number, else the size of the part picture for that
    // edge, else 3 pixels.
    auto band = [this](int borderWidth, const char* part, bool vertical) {
        if (borderWidth > 0)
            return borderWidth;
        auto it = parts.find(QString::fromLatin1(part));
        if (it != parts.end() && it->second)
            return vertical ? it->second->source.Height() : it->second->source.Width();
        return 3;
    };
    const int wl = band(borderLeft, "Left", false);
    const int wr = band(borderRight, "Right", false);
    const int wb = band(borderBottom, "Bottom", true);
    // The top edge does not ask its part picture; without a borderTop it is 3.
    const int wt = borderTop > 0 ? borderTop : 3;
    // The side zones take the full height and the top and bottom zones the full width, so they
    // overlap in the corners. A 400 x 300 window with a shadow of 4,4,12,12 and borders of 3 has
    // its frame at 4,4,396,296, the left zone from x 4 to 7 and the right one from 393 to 396.
    leftZone = RECT{F.left, F.top, F.left + wl, F.bottom};
    rightZone = RECT{F.right - wr, F.top, F.right, F.bottom};
    bottomZone = RECT{F.left, F.bottom - wb, F.right, F.bottom};
    topZone = RECT{F.left, F.top, F.right, F.top + wt};
    // The caption height counts from the frame's edge and so includes the top border: a frame top
    // of 4, a border of 3 and a height of 24 give a caption from y 7 to 28. Without a caption the
    // rectangle has no height and the client area begins right below the border.
    captionRect = RECT{leftZone.right, F.top + wt, rightZone.left,
                       captionHeight > 0 ? F.top + captionHeight : F.top + wt};
    clientRect = RECT{leftZone.right, captionRect.bottom, rightZone.left, bottomZone.top};

    const RECT window{0, 0, W, H};
    if (VisibleAnchorBounds(window, &captionButtonsRect)) {
        // The title ends at the first anchor in the caption band; anchors lower in the window
        // (a dialog's own commands) leave it whole.
        for (int id = ZB_ANCHOR_MINIMIZE; id <= LastAnchorId(); ++id) {
            const _ZB_ANCHOR* a = Anchor(id);
            if (!a || !(a->state & ZB_ANCHOR_STATE_VISIBLE))
                continue;
            // Worked on as a copy, so that the anchor keeps its own rectangle while this one is
            // moved to its place in the window. With anchors at x 340, 360 and 380 the title's
            // right end becomes 340, whatever order they come in.
            RECT r = a->rect;
            OffsetAnchorRect(&window, &r);
            if (!r.IsEmpty() && r.top < captionRect.bottom)
                captionRect.right = std::min(captionRect.right, r.left);
        }
    }
    out->cx = W;
    out->cy = H;
    return out;
}

bool ZBFrameSkin::DrawParts(QPainter& dc, const ZBPartTable* table, const RECT* rc, unsigned drawState)
{
    const _ZB_IMAGEEX* pic = SkinPicture();
    if (!pic)
        return false;
    // For a frame the hot bit means that the window is active; DrawFrame sets it so.
    const bool active = (drawState & ZB_DRAW_HOT) != 0;
    auto pick = [&](const QString& name, QString* used) -> const _ZB_PART* {
        if (!active && (name == QLatin1String("TopLeft") || name == QLatin1String("TopRight") ||
                        name == QLatin1String("Top"))) {
            // An inactive window takes TopLeftIA in place of TopLeft, and likewise for Top and
            // TopRight. A skin without such a part shows the usual one.
            auto ia = table->find(name + QStringLiteral("IA"));
            if (ia != table->end() && ia->second) {
                if (used)
                    *used = ia->first;
                return ia->second.get();
            }
        }
        auto it = table->find(name);
        if (it == table->end() || !it->second)
            return nullptr;
        if (used)
            *used = name;
        return it->second.get();
    };
    // PlaceParts reports here which edges have a part; only the others are filled with plain
    // colour below.
    unsigned edges = 0;
    PaintParts(dc, *pic, PlaceParts(pick, *rc, &edges));
    if (!(edges & ZB_EDGE_TOP)) {
        // Built from the zones and not from captionRect, whose right side the layout may have cut
        // back to the first anchor: the colour has to run behind the anchors too.
        if (captionHeight > 0 && captionColor != kNoColor)
            dc.fillRect(RECT{leftZone.right, topZone.bottom, rightZone.left, topZone.top + captionHeight}.ToQRect(),
                        Solid(captionColor));
        if (borderTop > 0 && borderColor != kNoColor)
            dc.fillRect(topZone.ToQRect(), Solid(borderColor));
    }
    // The skin must give both a width and a colour; the 3 pixels the layout falls back on are not
    // painted.
    if (!(edges & ZB_EDGE_LEFT) && borderLeft > 0 && borderColor != kNoColor)
        dc.fillRect(leftZone.ToQRect(), Solid(borderColor));
    if (!(edges & ZB_EDGE_RIGHT) && borderRight > 0 && borderColor != kNoColor)
        dc.fillRect(rightZone.ToQRect(), Solid(borderColor));
    if (!(edges & ZB_EDGE_BOTTOM) && borderBottom > 0 && borderColor != kNoColor)
        dc.fillRect(bottomZone.ToQRect(), Solid(borderColor));
    return true;
}

bool ZBFrameSkin::DrawCaptionAnchors(QPainter& dc, const RECT* rc, bool maximized)
{
    // Having no anchors is a success, while anchors without a picture to draw from make the whole
    // frame fail.
    if (anchors.empty())
        return true;
    if (!SkinPicture())
        return false;
    // 0 stands for not set; the title's alignment is taken over and kept for later paints.
    if (anchorTextAlign == 0)
        anchorTextAlign = titleAlign;
    const int last = LastAnchorId();
    for (int id = 0; id <= last; ++id) {
        _ZB_ANCHOR* a = Anchor(id);
        if (!a || !(a->state & ZB_ANCHOR_STATE_VISIBLE))
            continue;
        // Of these two anchors just one is drawn: restore in a maximized window, maximize in any
        // other.
        if ((id == ZB_ANCHOR_MAXIMIZE && maximized) || (id == ZB_ANCHOR_RESTORE && !maximized))
            continue;
        const unsigned state = AnchorDrawState(a);
        const QFont* font = nullptr;
        COLORREF colour = kNoColor;
        // What the anchor's look leaves open, font or colour, is taken from the title.
        AnchorLook(state, &font, &colour);
        if (!font)
            font = titleFont.get();
        if (colour == kNoColor)
            colour = titleColor;
        DrawAnchor(dc, a, rc, state, font, colour, unsigned(anchorTextAlign), unsigned(anchorAlign));
    }
    return true;
}

bool ZBFrameSkin::DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized)
{
    // The order is the stacking order, from the back to the front. A step that fails ends the
    // drawing, with neither icon nor title.
    if (!DrawBackground(dc, rc) || !DrawParts(dc, &parts, rc, active ? unsigned(ZB_DRAW_HOT) : 0u) || !DrawBorder(dc, rc) ||
        !DrawCaptionAnchors(dc, rc, maximized))
        return false;
    int x = captionRect.left;
    if (icon && !icon->isNull()) {
        // Centred in the caption: from y 7 to 28 there are 21 pixels, so the icon starts at 9.
        icon->paint(&dc, QRect(x + 6, captionRect.top + (captionRect.Height() - 16) / 2, 16, 16));
        x += 16;
    }
    x += textIndent;
    if (!title.isEmpty()) {
        // Ends at captionRect.right, which keeps the title clear of the anchors in the caption.
        const RECT r{x, captionRect.top, captionRect.right, captionRect.bottom};
        DrawText(dc, title, &r, titleFont.get(), titleColor, unsigned(titleAlign), ZB_VALIGN_CENTER, false);
    }
    return true;
}

void ZBFrameSkin::SetAnchorState(int id, unsigned setBits, unsigned clearBits)
{
    _ZB_ANCHOR* a = Anchor(id);
    if (!a)
        return;
    // Clearing comes last, so a bit given in both sets ends up cleared. The state is stored before
    // the radio group hears of it, because the group may call back into this method for another
    // anchor.
    a->state = (a->state | setBits) & ~clearBits;
    // Only these two styles take part in radio groups; other anchors just change their bits.
    if (a->style == ZB_ANCHOR_STYLE_PUSHDOWN || a->style == ZB_ANCHOR_STYLE_TABBUTTON) {
        if (setBits & ZB_ANCHOR_STATE_PUSHED)
            UpdateRadioGroup(id, true);
        else if (clearBits & ZB_ANCHOR_STATE_PUSHED)
            UpdateRadioGroup(id, false);
    }
    Invalidate(nullptr);
}

void ZBFrameSkin::PopUpAnchor(int id)
{
    const _ZB_ANCHOR* a = Anchor(id);
    // The test for the pushed bit stops the calls from going round: releasing leads through
    // SetAnchorState back to UpdateRadioGroup, and an anchor already released is left alone.
    if (a && (a->state & ZB_ANCHOR_STATE_PUSHED))
        SetAnchorState(id, 0, ZB_ANCHOR_STATE_PUSHED);
}

// Passes the work to the free function of the same name; the leading :: is needed because this
// member hides it. An anchor the group gives up is released through PopUpAnchor, so its state and
// the repaint are dealt with as for any other change.
void ZBFrameSkin::UpdateRadioGroup(int id, bool pushed)
{
    ::UpdateRadioGroup(radioGroups, id, pushed, [this](int previous) { PopUpAnchor(previous); });
}
