/*
 * Loads a named skin entry from an XML tree and paints it in layers: background, parts, border,
 * anchors. LoadSkin resets the object and tries the WindowSkin elements in turn; ParseSkin hands
 * the matching entry's children to readers that work through the loader. Layout is kept apart from
 * painting: PlaceParts and PlaceAnchor only compute rectangles, while PaintParts and DrawAnchor
 * copy pixels from the one shared skin picture. The state in the anchor table steers both hit
 * testing and the look that is drawn. The direct UI class at the end borrows a host widget and
 * sends its repaint requests there.
 */
#include "ZBSkinBase.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>

#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "ZBXMLElement.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

QColor Opaque(COLORREF c, int alpha = 255) { return platform::ColorRefToQColor(c, alpha); }

bool Named(const ZBXMLElement* e, const char* name) { return ZBXMLIsNamed(e, QString::fromLatin1(name)); }

Qt::Alignment HorizontalAlign(unsigned align)
{
    switch (align) {
    case ZB_ALIGN_CENTER: return Qt::AlignHCenter;
    case ZB_ALIGN_RIGHT: return Qt::AlignRight;
    default: return Qt::AlignLeft;
    }
}

Qt::Alignment VerticalAlign(unsigned valign)
{
    switch (valign) {
    case ZB_VALIGN_CENTER: return Qt::AlignVCenter;
    case ZB_VALIGN_BOTTOM: return Qt::AlignBottom;
    default: return Qt::AlignTop;
    }
}

}  // namespace

// All the given bits must be set, not just one of them; a null anchor has no state.
bool AnchorHasState(const _ZB_ANCHOR* anchor, unsigned bits)
{
    return anchor && (anchor->state & bits) == bits;
}

// Cuts [start, end) into steps and shortens the last one to fit: 0 to 25 with step 10 gives
// {0,10}, {10,10}, {20,5}. An empty range gives no spans.
std::vector<ZBSpan> TileSpans(int start, int end, int step)
{
    std::vector<ZBSpan> spans;
    // A part with zero width or height would otherwise keep the loop below from advancing.
    if (step <= 0)
        return spans;
    for (int x = start; x < end; x += step)
        spans.push_back({x, std::min(step, end - x)});
    return spans;
}

// Tries names from the strongest state to the plain one and takes the first that is in the table.
// "Top" drawn disabled and hot looks for "TopDisable", "TopHot", then "Top", so a skin need only
// supply the variants it wants. When nothing matches, the result is null and `used` is left
// untouched.
const _ZB_PART* PickPart(const ZBPartTable& parts, const QString& name, unsigned drawState, QString* used)
{
    QStringList names;
    if (drawState & ZB_DRAW_DISABLED)
        names << name + QStringLiteral("Disable");
    if (drawState & (ZB_DRAW_PUSHED | ZB_DRAW_CHECKED))
        names << name + QStringLiteral("Down");
    if (drawState & (ZB_DRAW_DEFAULT | ZB_DRAW_HOT))
        names << name + QStringLiteral("Hot");
    names << name;
    for (const QString& n : names) {
        auto it = parts.find(n);
        // A null entry counts as absent, so the search goes on to the next, plainer name.
        if (it != parts.end() && it->second) {
            if (used)
                *used = n;
            return it->second.get();
        }
    }
    return nullptr;
}

// Binds the table and draw state into a picker, so that the layout below does not depend on how
// parts are looked up.
std::vector<ZBPartPlacement> PlaceParts(const ZBPartTable& parts, const RECT& rc, unsigned drawState)
{
    return PlaceParts([&](const QString& name, QString* used) { return PickPart(parts, name, drawState, used); }, rc);
}

// Lays out a frame: corners first, then side pieces, then edges, then the middle. L, T, R and B
// start as the whole rectangle and shrink as pieces are placed, so each holds the strip still free
// on its side. The order of the calls matters because later pieces read what earlier ones left.
// The result is in painting order.
std::vector<ZBPartPlacement> PlaceParts(const ZBPartPicker& pick, const RECT& rc, unsigned* edgesDrawn)
{
    std::vector<ZBPartPlacement> out;
    unsigned edges = 0;
    RECT L = rc, T = rc, R = rc, B = rc;
    // Places a part at its natural size: x and y turn that size into a position, and `after` then
    // cuts the space it took out of the strips. If the part is missing the strips stay as they
    // are, so the edges run on into that corner.
    auto oneToOne = [&](const char* name, auto x, auto y, auto after) {
        QString used;
        const _ZB_PART* p = pick(QString::fromLatin1(name), &used);
        if (!p)
            return;
        const int w = p->source.Width(), h = p->source.Height();
        out.push_back({used, RECT::FromXYWH(x(w), y(h), w, h), p->source, ZBPartPlacement::OneToOne});
        after(w, h);
    };
    oneToOne("TopLeft", [&](int) { return rc.left; }, [&](int) { return rc.top; },
             [&](int w, int h) { L.top += h; T.left += w; });
    oneToOne("TopRight", [&](int w) { return rc.right - w; }, [&](int) { return rc.top; },
             [&](int w, int h) { T.right -= w; R.top += h; });
    oneToOne("BottomLeft", [&](int) { return rc.left; }, [&](int h) { return rc.bottom - h; },
             [&](int w, int h) { B.left += w; L.bottom -= h; });
    oneToOne("BottomRight", [&](int w) { return rc.right - w; }, [&](int h) { return rc.bottom - h; },
             [&](int w, int h) { R.bottom -= h; B.right -= w; });
    // The four side pieces stack against the corners, so they must come after them. With a TopLeft
    // 10 high and a LeftTop 6 high, LeftTop starts at rc.top + 10 and the left strip then starts
    // at rc.top + 16.
    oneToOne("LeftTop", [&](int) { return rc.left; }, [&](int) { return L.top; }, [&](int, int h) { L.top += h; });
    oneToOne("LeftBottom", [&](int) { return rc.left; }, [&](int h) { return L.bottom - h; },
             [&](int, int h) { L.bottom -= h; });
    oneToOne("RightTop", [&](int w) { return rc.right - w; }, [&](int) { return R.top; },
             [&](int, int h) { R.top += h; });
    oneToOne("RightBottom", [&](int w) { return rc.right - w; }, [&](int h) { return R.bottom - h; },
             [&](int, int h) { R.bottom -= h; });

    // Fills one strip with either a single stretched copy or a row of tiles, along x or along y.
    auto edge = [&](const char* name, const RECT& dst, bool alongX) {
        QString used;
        const _ZB_PART* p = pick(QString::fromLatin1(name), &used);
        if (!p)
            return (const _ZB_PART*)nullptr;
        if (p->stretch) {
            out.push_back({used, dst, p->source, ZBPartPlacement::Stretch});
        } else {
            // Tiles repeat along the strip's long axis, so the step is the part's width for Top
            // and Bottom and its height for Left and Right.
            const int step = alongX ? p->source.Width() : p->source.Height();
            for (const ZBSpan& s : TileSpans(alongX ? dst.left : dst.top, alongX ? dst.right : dst.bottom, step)) {
                RECT d = dst, src = p->source;
                if (alongX) {
                    d.left = s.pos;
                    d.right = s.pos + s.length;
                    // The source is cut together with the destination, so the last tile is cropped
                    // rather than squeezed: a 10 pixel tile on a 25 pixel strip ends with its
                    // leftmost 5 pixels.
                    src.right = src.left + s.length;
                } else {
                    d.top = s.pos;
                    d.bottom = s.pos + s.length;
                    src.bottom = src.top + s.length;
                }
                out.push_back({used, d, src, ZBPartPlacement::Tile});
            }
        }
        return p;
    };
    // Corners that meet or overlap leave no strip, and the edge is skipped. Top goes first because
    // it may move the start of Left and Right, and those two may in turn narrow Bottom.
    if (T.left < T.right) {
        // The part is picked once here to learn its thickness, which the strip's rectangle needs,
        // and again inside edge() to draw it. The picker must therefore give the same answer for
        // the same name.
        const _ZB_PART* p = pick(QStringLiteral("Top"), nullptr);
        if (p) {
            const int h = p->source.Height();
            edge("Top", RECT{T.left, rc.top, T.right, rc.top + h}, true);
            edges |= ZB_EDGE_TOP;
            T.bottom = rc.top + h;
            // The strip still starts at rc.top only if no corner or side piece claimed that end;
            // then Left has to begin below the Top edge. Otherwise it already starts lower and
            // must not be moved.
            if (L.top == rc.top)
                L.top = T.bottom;
            if (R.top == rc.top)
                R.top = T.bottom;
        }
    }
    if (L.top < L.bottom) {
        const _ZB_PART* p = pick(QStringLiteral("Left"), nullptr);
        if (p) {
            const int w = p->source.Width();
            edge("Left", RECT{rc.left, L.top, rc.left + w, L.bottom}, false);
            edges |= ZB_EDGE_LEFT;
            L.right = rc.left + w;
            // The same rule for the bottom strip: it gives way to the Left edge only where no
            // BottomLeft corner has already pushed it in.
            if (B.left == rc.left)
                B.left = L.right;
        }
    }
    if (R.top < R.bottom) {
        const _ZB_PART* p = pick(QStringLiteral("Right"), nullptr);
        if (p) {
            const int w = p->source.Width();
            edge("Right", RECT{rc.right - w, R.top, rc.right, R.bottom}, false);
            edges |= ZB_EDGE_RIGHT;
            R.left = rc.right - w;
            if (B.right == rc.right)
                B.right = R.left;
        }
    }
    if (B.left < B.right) {
        const _ZB_PART* p = pick(QStringLiteral("Bottom"), nullptr);
        if (p) {
            const int h = p->source.Height();
            edge("Bottom", RECT{B.left, rc.bottom - h, B.right, rc.bottom}, true);
            edges |= ZB_EDGE_BOTTOM;
        }
    }
    // The middle takes its x range from T and its y range from L. A 100 by 50 rectangle with four
    // 10 by 10 corners leaves (10, 10) to (90, 40), filled by stretching.
    if (T.left < T.right && L.top < L.bottom) {
        QString used;
        if (const _ZB_PART* p = pick(QStringLiteral("Middle"), &used))
            out.push_back({used, RECT{T.left, L.top, T.right, L.bottom}, p->source, ZBPartPlacement::Stretch});
    }
    // Reports which edges had both a part and room to draw it; callers that don't need this pass
    // null.
    if (edgesDrawn)
        *edgesDrawn = edges;
    return out;
}

// Works out where an anchor's image and text go inside p. `align` places the image (2 centres it,
// 4 puts it at the right) and `textAlign` decides how the text sits beside it. Pairs not listed
// below keep the image at the left and give the text the whole rectangle. With p 100 by 20, a 16
// by 16 image, both aligns 1 and text 30 wide, the image is at (0, 2) and the text runs from 26 to
// 64.
ZBAnchorPlacement PlaceAnchor(const RECT& p, const RECT& s, int textWidth, bool hasText, unsigned style, int align,
                              int textAlign)
{
    ZBAnchorPlacement out;
    out.text = p;
    const int pw = p.Width(), ph = p.Height(), sw = s.Width(), sh = s.Height();
    out.iy = p.top + (ph - sh) / 2;
    out.ix = p.left;
    // With no image for this state there is nothing to make room for, so the text keeps the whole
    // rectangle.
    if (s.IsEmpty())
        return out;
    RECT& x = out.text;
    if (hasText) {
        // Radio style is tested before the aligns and overrides them: the image stays at the left
        // with the text 4 pixels after it.
        if (style == ZB_ANCHOR_STYLE_RADIO) {
            x.left = p.left + sw + 4;
            x.right = x.left + textWidth + 8;
        } else if (align == 1 && textAlign == 1) {
            x.left = p.left + sw + 10;
            x.right = x.left + textWidth + 8;
        } else if (align == 2 && textAlign == 1) {
            // Text and image are centred as one group with the text first. In a width of 100 with
            // a 16 pixel image and 30 pixel text, the text runs from 27 to 65 and the image starts
            // at 65.
            x.left = p.left + (pw - sw - textWidth) / 2;
            x.right = x.left + textWidth + 8;
            out.ix = x.right;
        } else if (align == 2 && textAlign == 2) {
            out.ix = p.left + (pw - sw) / 2;
        } else if (align == 2 && textAlign == 4) {
            // The same centred group with the image first: with those sizes the image is at 27 and
            // the text runs from 43 to 81.
            out.ix = p.left + (pw - sw - textWidth) / 2;
            x.left = out.ix + sw;
            x.right = x.left + textWidth + 8;
        } else if (align == 4 && (textAlign == 1 || textAlign == 2)) {
            out.ix = p.right - sw;
        } else if (align == 4 && textAlign == 4) {
            out.ix = p.right - sw - textWidth;
            x.left = out.ix + sw;
            x.right = x.left + textWidth + 8;
        }
    } else {
        // Without text, textAlign plays no part and the image alone is placed by align.
        if (align == 2)
            out.ix = p.left + (pw - sw) / 2;
        else if (align == 4)
            out.ix = p.right - sw;
    }
    return out;
}

// Packs left and top into wParam, right and bottom into lParam, so a rectangle can travel in a
// posted message with no memory to free. Each coordinate has to fit in 16 bits. A null rectangle
// travels as an empty one.
void PackSkinRect(const RECT* rc, platform::WPARAM_T* wParam, platform::LPARAM_T* lParam)
{
    const RECT r = rc ? *rc : RECT{};
    *wParam = platform::WPARAM_T(platform::MakeLong(r.left, r.top));
    *lParam = platform::LPARAM_T(platform::MakeLong(r.right, r.bottom));
}

RECT UnpackSkinRect(platform::WPARAM_T wParam, platform::LPARAM_T lParam)
{
    return RECT{platform::LowWord(wParam), platform::HighWord(wParam), platform::LowWord(std::uintptr_t(lParam)),
                platform::HighWord(std::uintptr_t(lParam))};
}

// ---------------------------------------------------------------------------------------------

ZBSkinBase::~ZBSkinBase()
{
    // Virtual calls made from a destructor do not reach derived overrides, so this frees just the
    // base state; a derived class must release its own in its own destructor.
    ZBSkinBase::Reset();
}

// Returns null for an unknown id. The table keeps ownership, so the pointer must not be held
// across a Reset.
_ZB_ANCHOR* ZBSkinBase::Anchor(int id) const
{
    auto it = anchors.find(id);
    return it == anchors.end() ? nullptr : it->second.get();
}

// Returns the id of the first user anchor under pt that can be clicked, or 0. Anchors may overlap,
// so the scan direction decides which one wins; with highestFirst the one painted last is found
// first.
int ZBSkinBase::UserAnchorAt(const QPoint& pt, const RECT& owner, bool highestFirst) const
{
    const int last = LastAnchorId();
    for (int i = ZB_ANCHOR_FIRST_USER; i <= last; ++i) {
        // Mirrors the index: while i climbs from the first user id to last, id falls from last to
        // the first user id.
        const int id = highestFirst ? last - (i - ZB_ANCHOR_FIRST_USER) : i;
        const _ZB_ANCHOR* a = Anchor(id);
        if (!a)
            continue;
        const unsigned s = a->style;
        if (s != 0 && s != ZB_ANCHOR_STYLE_PUSHDOWN && s != ZB_ANCHOR_STYLE_TABBUTTON && s != ZB_ANCHOR_STYLE_RADIO &&
            s != ZB_ANCHOR_STYLE_FULL)
            continue;
        // Both bits are needed: a hidden or disabled anchor lets the point through to one that it
        // overlaps.
        if (!AnchorHasState(a, ZB_ANCHOR_STATE_VISIBLE | ZB_ANCHOR_STATE_ENABLED))
            continue;
        RECT r = a->rect;
        // An anchor outside the layout is hit by its hotspot, which is first adjusted to the
        // owner; an anchor placed by the layout is hit by its rect as it stands.
        if (a->layoutMode == ZB_LAYOUT_NONE) {
            r = a->hotspot;
            OffsetAnchorRect(&owner, &r);
        }
        if (Contains(r, pt))
            return id;
    }
    return 0;
}

// Unites the rectangles of the visible anchors from ZB_ANCHOR_MINIMIZE upwards; lower ids are left
// out. If none qualifies it returns false and sets `bounds` to an empty rectangle.
bool ZBSkinBase::VisibleAnchorBounds(const RECT& owner, RECT* bounds) const
{
    bool any = false;
    RECT united{};
    const int last = LastAnchorId();
    for (int id = ZB_ANCHOR_MINIMIZE; id <= last; ++id) {
        const _ZB_ANCHOR* a = Anchor(id);
        if (!a || !(a->state & ZB_ANCHOR_STATE_VISIBLE))
            continue;
        RECT r = a->rect;
        OffsetAnchorRect(&owner, &r);
        if (r.IsEmpty())
            continue;
        // The first rectangle is taken as it is; uniting it with the zero rectangle would stretch
        // the bounds to the origin.
        united = any ? RECT{std::min(united.left, r.left), std::min(united.top, r.top), std::max(united.right, r.right),
                            std::max(united.bottom, r.bottom)}
                     : r;
        any = true;
    }
    *bounds = united;
    return any;
}

// Keeps at most one pushed member in a group, with -1 meaning none. Take a group 10 to 12 with 10
// pushed: pushing 12 calls popUp(10), which re-enters with pushed false and clears current, and
// then 12 is stored. An id outside the groups changes nothing.
void UpdateRadioGroup(std::vector<ZB_RADIO_GROUP>& groups, int id, bool pushed, const std::function<void(int)>& popUp)
{
    for (auto& g : groups) {
        if (id < g.first || id > g.last)
            continue;
        if (pushed) {
            if (g.current == id)
                return;
            // Popping the previous member up re-enters here and clears current first.
            if (g.current != -1)
                popUp(g.current);
            g.current = id;
        } else if (g.current != -1) {
            const int previous = g.current;
            // Cleared before the callback, so that when popUp re-enters here it finds -1 and stops
            // instead of recursing.
            g.current = -1;
            popUp(previous);
        }
        return;
    }
}

// The common gate for drawing: the result is non-null only when there is an image record with a
// picture that is not empty, so callers can use `picture` without further checks.
const _ZB_IMAGEEX* ZBSkinBase::SkinPicture() const
{
    if (!image || !image->picture || image->picture->IsEmpty())
        return nullptr;
    return image.get();
}

// Class and name are compared without regard to case, and the first match wins. The result points
// into the tree under windowSkin and lives only as long as that tree.
const ZBXMLElement* ZBSkinBase::FindSkinEntry(const ZBXMLElement* windowSkin, const QString& name) const
{
    if (!windowSkin)
        return nullptr;
    for (const auto& child : windowSkin->Children()) {
        if (!Named(child.get(), "Skin"))
            continue;
        const QString cls = child->GetAttribute(QStringLiteral("Class"));
        if (cls.isEmpty() || cls.compare(classString, Qt::CaseInsensitive) != 0)
            continue;
        if (child->GetAttribute(QStringLiteral("Name")).compare(name, Qt::CaseInsensitive) == 0)
            return child.get();
    }
    return nullptr;
}

bool ZBSkinBase::LoadSkin(ZBSkinLoader* skinLoader, const QString& name)
{
    // Checked before Reset, so a call with bad arguments leaves the current skin in place.
    if (!skinLoader || name.isEmpty())
        return false;
    Reset();
    loader = skinLoader;
    // In file mode this owns the tree and frees it on return, so nothing that is read from it may
    // keep a pointer to its elements.
    std::unique_ptr<ZBXMLElement> fileTree;
    const ZBXMLElement* root = nullptr;
    if (skinLoader->FileMode()) {
        fileTree = LoadSkinXmlFile(GetSkinXmlPath(skinLoader->GetSkinDir(), skinLoader->Language()));
        root = fileTree.get();
    } else {
        root = skinLoader->Document();
    }
    // A failed load leaves the skin reset with its loader set, as after each failed entry.
    if (!root || !Named(root, "ZBSkin"))
        return false;
    // The last WindowSkin tried decides; a document without any asks nothing of the window.
    bool result = true;
    for (const auto& child : root->Children()) {
        if (!Named(child.get(), "WindowSkin"))
            continue;
        result = ParseSkin(child.get(), name);
        if (result)
            break;
        // Clears whatever the failed entry had already filled in. Reset also drops the loader,
        // which the next ParseSkin needs, so it is set again.
        Reset();
        loader = skinLoader;
    }
    if (!result)
        return false;
    // Set last, and only on success, because the Resets above clear both the flag and the name.
    m_loaded = true;
    skinName = name;
    return true;
}

// Reads the entry's children in document order and stops at the first that fails, leaving earlier
// fields filled; LoadSkin then resets them. Elements with unknown names are ignored, and an entry
// without children succeeds.
bool ZBSkinBase::ParseSkin(const ZBXMLElement* windowSkin, const QString& name)
{
    if (!Named(windowSkin, "WindowSkin"))
        return false;
    const ZBXMLElement* skin = FindSkinEntry(windowSkin, name);
    if (!skin)
        return false;
    bool result = true;
    for (const auto& c : skin->Children()) {
        const ZBXMLElement* e = c.get();
        if (Named(e, "Image"))
            result = ReadImage(e);
        else if (Named(e, "Menu"))
            result = ReadMenu(e);
        else if (Named(e, "Position"))
            result = ReadPosition(e);
        else if (Named(e, "BackGround"))
            result = ReadBackGround(e);
        else if (Named(e, "Parts"))
            result = loader && loader->ParseParts(e, &parts);
        else if (Named(e, "Border"))
            result = ReadBorder(e);
        else if (Named(e, "Transparency"))
            result = ReadTransparency(e);
        else if (Named(e, "Title"))
            result = loader && loader->ParseTitle(e, &titleAlign, &titleFont, &titleColor);
        else if (Named(e, "Anchors"))
            result = ParseAnchors(e);
        if (!result)
            return false;
    }
    return result;
}

bool ZBSkinBase::ParseAnchors(const ZBXMLElement* element)
{
    if (!loader)
        return false;
    return loader->ParseAnchors(element, &anchorAlign, &anchorTextAlign, &anchorTextNormal, &anchorTextHover,
                                &anchorTextDisable, &anchorFontDefault, &anchorFontHot, &anchors);
}

// A name that refers to another skin item is resolved by the loader; otherwise the element itself
// describes the image. ReadMenu and ReadPosition follow the same pattern.
bool ZBSkinBase::ReadImage(const ZBXMLElement* element)
{
    if (!loader || !Named(element, "Image"))
        return false;
    QString name = element->GetAttribute(QStringLiteral("Name"));
    if (IsSkinReference(name))
        return loader->GetImage(name, &image);
    return loader->ParseImage(element, &image);
}

bool ZBSkinBase::ReadMenu(const ZBXMLElement* element)
{
    if (!loader || !Named(element, "Menu"))
        return false;
    QString name = element->GetAttribute(QStringLiteral("Name"));
    if (IsSkinReference(name))
        return loader->GetMenu(name, &menu);
    return loader->ParseMenu(element, &menu);
}

bool ZBSkinBase::ReadPosition(const ZBXMLElement* element)
{
    if (!loader || !Named(element, "Position"))
        return false;
    QString rect = element->GetAttribute(QStringLiteral("Rect"));
    if (IsSkinReference(rect))
        return loader->GetRect(rect, &position);
    return ReadRectAttribute(element, &position);
}

// Sets backgroundType to 1 for an image or 2 for a colour. Another type is accepted and leaves it
// as it was, which is 0 after Reset, and DrawBackground then paints nothing.
bool ZBSkinBase::ReadBackGround(const ZBXMLElement* element)
{
    if (!loader || !Named(element, "BackGround"))
        return false;
    const QString type = element->GetAttribute(QStringLiteral("Type"));
    if (type.compare(QStringLiteral("Image"), Qt::CaseInsensitive) == 0) {
        backgroundType = 1;
        const ZBXMLElement* img = element->FindChild(QStringLiteral("Image"));
        if (!img)
            return true;
        QString name = img->GetAttribute(QStringLiteral("Name"));
        const bool ok = IsSkinReference(name) ? loader->GetImage(name, &backgroundImage)
                                              : loader->ParseImage(img, &backgroundImage);
        if (!ok)
            return false;
        if (backgroundImage && backgroundImage->picture)
            backgroundBrush = QBrush(backgroundImage->picture->CreateHBitmap());
        return true;
    }
    if (type.compare(QStringLiteral("Color"), Qt::CaseInsensitive) == 0) {
        backgroundType = 2;
        const ZBXMLElement* col = element->FindChild(QStringLiteral("Color"));
        if (!col)
            return true;
        QString value = col->GetAttribute(QStringLiteral("Value"));
        bool ok;
        if (IsSkinReference(value)) {
            ok = loader->GetColor(value, &backgroundColor);
        } else {
            backgroundColor = kNoColor;
            ok = ParseColorText(value, &backgroundColor);
        }
        if (!ok)
            return false;
        backgroundBrush = QBrush(Opaque(backgroundColor));
        // The list brush does not follow the skin's colour. A COLORREF holds red in its low byte,
        // so this is red 248, green 255, blue 255.
        listBrush = QBrush(Opaque(0xFFFFF8));
        return true;
    }
    return true;
}

bool ZBSkinBase::ReadBorder(const ZBXMLElement* element)
{
    if (!loader || !Named(element, "Border"))
        return false;
    return loader->ParseBorder(element, &borderResizing, &borderColor, &borderLeft, &borderTop, &borderRight,
                               &borderBottom);
}

// An unknown Type is accepted as 0, but Value is required: without it the read fails, and with it
// the whole entry.
bool ZBSkinBase::ReadTransparency(const ZBXMLElement* element)
{
    if (!loader || !Named(element, "Transparency"))
        return false;
    const QString type = element->GetAttribute(QStringLiteral("Type"));
    transparencyType = type.compare(QStringLiteral("Integrated"), Qt::CaseInsensitive) == 0 ? 1
                       : type.compare(QStringLiteral("Partial"), Qt::CaseInsensitive) == 0  ? 2
                                                                                              : 0;
    transparencyValue = 0;
    const QString value = element->GetAttribute(QStringLiteral("Value"));
    if (value.isEmpty())
        return false;
    transparencyValue = ScanInteger(value, 0);
    return true;
}

// Returns the object to its unloaded state and frees what the skin owned. It also clears the
// loader, so code that goes on to parse must set that again afterwards.
void ZBSkinBase::Reset()
{
    image.reset();
    backgroundImage.reset();
    menu.reset();
    backgroundBrush = QBrush();
    listBrush = QBrush();
    titleFont.reset();
    FreePartTable(&parts);
    FreeAnchorTable(&anchors);
    // Layout items point into anchor records that are gone now.
    RemoveAll();
    loader = nullptr;
    m_loaded = false;
    skinName.clear();
    position = RECT{};
    backgroundType = 0;
    backgroundColor = kNoColor;
    borderResizing = 0;
    borderColor = kNoColor;
    borderLeft = borderTop = borderRight = borderBottom = 0;
    transparencyType = 0;
    transparencyValue = 255;
    titleAlign = 0;
    titleColor = kNoColor;
    ownState = 0;
    anchorAlign = 0;
    anchorTextAlign = 0;
    anchorTextNormal = kNoColor;
    anchorTextHover = kNoColor;
    // Disabled text starts out grey rather than unset, so AnchorLook uses grey unless the skin
    // supplies another colour.
    anchorTextDisable = kGrayTextColor;
    anchorFontDefault.reset();
    anchorFontHot.reset();
}

bool ZBSkinBase::OnSkinMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam)
{
    if (message != WM_SKIN_INVALIDATE)
        return false;
    const RECT rc = UnpackSkinRect(wParam, lParam);
    // An empty rectangle is how PackSkinRect sends null, so it is turned back into null to ask for
    // a full repaint.
    Invalidate(rc.IsEmpty() ? nullptr : &rc);
    return true;
}

// The base has no window to repaint; classes that have one, or have a host, override this.
void ZBSkinBase::Invalidate(const RECT*) {}

// Paints from back to front, and a layer that fails stops those above it. A layer with nothing to
// draw must therefore return true.
bool ZBSkinBase::Draw(QPainter& dc, const RECT* rc, unsigned drawState)
{
    return DrawBackground(dc, rc) && DrawParts(dc, &parts, rc, drawState) && DrawBorder(dc, rc) &&
           DrawAnchors(dc, rc);
}

// Type 0 paints nothing and still succeeds, so a skin without a background does not stop Draw. A
// chosen type whose colour or picture is missing returns false.
bool ZBSkinBase::DrawBackground(QPainter& dc, const RECT* rc)
{
    if (backgroundType == 2) {
        if (backgroundColor == kNoColor)
            return false;
        dc.fillRect(rc->ToQRect(), Opaque(backgroundColor, 0xFE));
    } else if (backgroundType == 1) {
        if (!backgroundImage || !backgroundImage->picture)
            return false;
        backgroundImage->picture->DrawRect(dc, rc, &backgroundImage->source);
    }
    return true;
}

bool ZBSkinBase::DrawParts(QPainter& dc, const ZBPartTable* table, const RECT* rc, unsigned drawState)
{
    // Having no parts is a success even without a picture; having parts but no picture is a
    // failure.
    if (!table || table->empty())
        return true;
    const _ZB_IMAGEEX* pic = SkinPicture();
    if (!pic)
        return false;
    PaintParts(dc, *pic, PlaceParts(*table, *rc, drawState));
    return true;
}

void ZBSkinBase::PaintParts(QPainter& dc, const _ZB_IMAGEEX& picture, const std::vector<ZBPartPlacement>& placed)
{
    const _ZB_IMAGEEX* pic = &picture;
    for (const ZBPartPlacement& p : placed) {
        // Only stretched parts need the source size for scaling. One-to-one parts and tiles are
        // copied pixel for pixel, so the destination size and the source origin are enough.
        if (p.mode == ZBPartPlacement::Stretch)
            pic->picture->Draw(dc, p.dst.left, p.dst.top, p.dst.Width(), p.dst.Height(), p.src.left, p.src.top,
                               p.src.Width(), p.src.Height(), pic->minMask, pic->maxMask);
        else
            pic->picture->DrawPart(dc, p.dst.left, p.dst.top, p.dst.Width(), p.dst.Height(), p.src.left, p.src.top,
                                   pic->minMask, pic->maxMask);
    }
}

// The side strips run the full height and overlap the top and bottom ones at the corners; as they
// share one opaque colour, the order does not show.
bool ZBSkinBase::DrawBorder(QPainter& dc, const RECT* rc)
{
    if (borderColor == kNoColor)
        return true;
    const QColor c = Opaque(borderColor);
    if (borderLeft > 0)
        dc.fillRect(QRect(rc->left, rc->top, borderLeft, rc->Height()), c);
    if (borderTop > 0)
        dc.fillRect(QRect(rc->left, rc->top, rc->Width(), borderTop), c);
    if (borderRight > 0)
        dc.fillRect(QRect(rc->right - borderRight, rc->top, borderRight, rc->Height()), c);
    if (borderBottom > 0)
        dc.fillRect(QRect(rc->left, rc->bottom - borderBottom, rc->Width(), borderBottom), c);
    return true;
}

// Draws one line, cut short with an ellipsis when it is too wide. It returns false when there is
// no text or no font, and restores the painter's font and pen afterwards.
bool ZBSkinBase::DrawText(QPainter& dc, const QString& text, const RECT* rc, const QFont* font, COLORREF colour,
                          unsigned align, unsigned valign, bool prefix)
{
    if (text.isEmpty() || !font)
        return false;
    dc.save();
    dc.setFont(*font);
    dc.setPen(Opaque(colour, 0xFE));
    // The same flag goes into both measuring and drawing, so an ampersand that marks a mnemonic is
    // not counted as a visible character in one and hidden in the other.
    const int mnemonic = prefix ? Qt::TextShowMnemonic : 0;
    const QString shown = QFontMetrics(*font).elidedText(text, Qt::ElideRight, std::max(0, rc->Width()), mnemonic);
    dc.drawText(rc->ToQRect(), int(HorizontalAlign(align) | VerticalAlign(valign)) | Qt::TextSingleLine | mnemonic,
                shown);
    dc.restore();
    return true;
}

bool ZBSkinBase::FillBorders(QPainter& dc, const RECT* rc, const ZB_ANCHOR_BG* bg)
{
    if (!bg || bg->border == kNoColor)
        return true;
    const QColor c = Opaque(bg->border);
    if (bg->left > 0)
        dc.fillRect(QRect(rc->left, rc->top, bg->left, rc->Height()), c);
    if (bg->right > 0)
        dc.fillRect(QRect(rc->right - bg->right, rc->top, bg->right, rc->Height()), c);
    if (bg->top > 0)
        dc.fillRect(QRect(rc->left, rc->top, rc->Width(), bg->top), c);
    if (bg->bottom > 0)
        dc.fillRect(QRect(rc->left, rc->bottom - bg->bottom, rc->Width(), bg->bottom), c);
    return true;
}

// Paints one anchor from back to front: parts, fill, image, text, borders, mark. The skin picture
// is required even for an anchor that shows only text.
bool ZBSkinBase::DrawAnchor(QPainter& dc, _ZB_ANCHOR* anchor, const RECT* owner, unsigned drawState,
                            const QFont* font, COLORREF colour, unsigned textAlign, unsigned align)
{
    const _ZB_IMAGEEX* pic = SkinPicture();
    if (!pic || !anchor)
        return false;
    RECT p = anchor->rect;
    OffsetAnchorRect(owner, &p);
    if (!anchor->parts.empty())
        DrawParts(dc, &anchor->parts, &p, drawState);

    const RECT* s = &anchor->normal;
    const ZB_ANCHOR_BG* bg = &anchor->normalBG;
    // Disabled beats pushed or checked, which beats hot; PickPart uses the same order, so an
    // anchor's parts and its image show the same state.
    if (drawState & ZB_DRAW_DISABLED) {
        s = &anchor->disable;
        bg = &anchor->disableBG;
    } else if (drawState & (ZB_DRAW_PUSHED | ZB_DRAW_CHECKED)) {
        s = &anchor->down;
        bg = &anchor->downBG;
    } else if (drawState & ZB_DRAW_HOT) {
        s = &anchor->hover;
        bg = &anchor->hoverBG;
    }
    if (bg->fill != kNoColor)
        dc.fillRect(p.ToQRect(), Opaque(bg->fill));

    // Without a font the width counts as 0, but PlaceAnchor is still told whether there is text,
    // so the image stays where it would be beside it.
    const int textWidth = font && !anchor->text.isEmpty() ? QFontMetrics(*font).horizontalAdvance(anchor->text) : 0;
    const ZBAnchorPlacement place = PlaceAnchor(p, *s, textWidth, !anchor->text.isEmpty(), anchor->style, int(align),
                                                int(textAlign));
    // Full style stretches the state's image over the whole anchor and ignores the image position
    // in `place`; the text below still uses its rectangle.
    if (anchor->style == ZB_ANCHOR_STYLE_FULL)
        pic->picture->Draw(dc, p.left, p.top, p.Width(), p.Height(), s->left, s->top, s->Width(), s->Height(),
                           pic->minMask, pic->maxMask);
    else if (!s->IsEmpty())
        pic->picture->DrawPart(dc, place.ix, place.iy, s->Width(), s->Height(), s->left, s->top, pic->minMask,
                               pic->maxMask);
    // Mnemonics are off here, so an ampersand in the anchor's text is drawn as it is.
    if (!anchor->text.isEmpty())
        DrawText(dc, anchor->text, &place.text, font, colour, textAlign, ZB_VALIGN_CENTER, false);
    FillBorders(dc, &p, bg);
    // The mark is a square with sides of twice the radius, centred on the anchor: between 10 and
    // 30 with radius 3 it covers pixels 17 to 22.
    if (anchor->markRadius > 0) {
        const int r = anchor->markRadius;
        const int cx = (p.left + p.right) / 2, cy = (p.top + p.bottom) / 2;
        dc.fillRect(QRect(cx - r, cy - r, 2 * r, 2 * r), Opaque(anchor->markColor));
    }
    return true;
}

// Gives a single state, the strongest that applies: disabled, then pushed, then hot. The anchor
// must not be null.
unsigned ZBSkinBase::AnchorDrawState(const _ZB_ANCHOR* a) const
{
    if (!(a->state & ZB_ANCHOR_STATE_ENABLED))
        return ZB_DRAW_DISABLED;
    if ((a->state & ZB_ANCHOR_STATE_PUSHED) || a->id == pressedAnchor)
        return ZB_DRAW_PUSHED;
    if (a->id == hotAnchor)
        return ZB_DRAW_HOT;
    return 0;
}

// Pushed and hot share one look. A missing hot font falls back to the default font, and an unset
// hover or disabled colour to the normal one. The font may still come back null, in which case
// DrawText draws nothing.
void ZBSkinBase::AnchorLook(unsigned drawState, const QFont** font, COLORREF* colour) const
{
    if (drawState & ZB_DRAW_DISABLED) {
        *font = anchorFontDefault.get();
        *colour = anchorTextDisable != kNoColor ? anchorTextDisable : anchorTextNormal;
    } else if (drawState & (ZB_DRAW_PUSHED | ZB_DRAW_HOT)) {
        *font = anchorFontHot ? anchorFontHot.get() : anchorFontDefault.get();
        *colour = anchorTextHover != kNoColor ? anchorTextHover : anchorTextNormal;
    } else {
        *font = anchorFontDefault.get();
        *colour = anchorTextNormal;
    }
}

// Draws in rising id order, so a higher id covers a lower one where they overlap. Ids need not be
// contiguous; gaps and hidden anchors are skipped.
bool ZBSkinBase::DrawAnchors(QPainter& dc, const RECT* owner)
{
    if (anchors.empty())
        return true;
    if (!SkinPicture())
        return false;
    const int last = LastAnchorId();
    for (int id = 0; id <= last; ++id) {
        _ZB_ANCHOR* a = Anchor(id);
        if (!a || !(a->state & ZB_ANCHOR_STATE_VISIBLE))
            continue;
        const unsigned state = AnchorDrawState(a);
        const QFont* font = nullptr;
        COLORREF colour = kNoColor;
        AnchorLook(state, &font, &colour);
        DrawAnchor(dc, a, owner, state, font, colour, unsigned(anchorTextAlign), unsigned(anchorAlign));
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

ZBDirectUIBase::~ZBDirectUIBase()
{
    // The host is borrowed, so the pointer is dropped and the widget is not deleted.
    host = nullptr;
}

// Routes mouse messages to the handlers once a skin is loaded. Move and leave return false even
// after they are handled, while the button messages return the handler's answer.
bool ZBDirectUIBase::OnSkinMessage(std::uint32_t message, platform::WPARAM_T, platform::LPARAM_T lParam)
{
    if (!IsLoaded())
        return false;
    // The words are read as signed because client coordinates can be negative, for instance when
    // the pointer is left of or above the window.
    const QPoint pt(platform::SignedLowWord(std::uintptr_t(lParam)), platform::SignedHighWord(std::uintptr_t(lParam)));
    switch (message) {
    case platform::WM_MOUSEMOVE: OnMouseMove(pt); return false;
    case platform::WM_LBUTTONDOWN: return OnLButtonDown(pt);
    case platform::WM_LBUTTONUP: return OnLButtonUp(pt);
    case platform::WM_MOUSELEAVE: OnMouseLeave(); return false;
    default: return false;
    }
}

// Posts a request to the host instead of painting at once. A null rectangle stands for this
// control's own area, not the whole host, and without a host the call does nothing.
void ZBDirectUIBase::Invalidate(const RECT* rc)
{
    if (!host)
        return;
    platform::WPARAM_T w;
    platform::LPARAM_T l;
    PackSkinRect(rc ? rc : &ownerRect, &w, &l);
    platform::PostWindowMessage(host, WM_SKIN_INVALIDATE, w, l);
}

bool ZBDirectUIBase::OnLButtonDown(const QPoint&) { return false; }
bool ZBDirectUIBase::OnLButtonUp(const QPoint&) { return false; }
void ZBDirectUIBase::OnMouseMove(const QPoint&) {}
void ZBDirectUIBase::OnMouseLeave() {}

// Binds the control to a host widget that it does not own. A null host fails and leaves the
// earlier binding unchanged; a null rectangle gives an empty area.
bool ZBDirectUIBase::Attach(const QString& t, const RECT* rc, QWidget* h, unsigned id)
{
    if (!h)
        return false;
    ownerRect = rc ? *rc : RECT{};
    ctrlId = id;
    host = h;
    skinText = t;
    return true;
}

// Paints at ownerRect, so the painter must use the same coordinates as the rectangle given to
// Attach.
bool ZBDirectUIBase::DrawSelf(QPainter& dc, unsigned drawState)
{
    return Draw(dc, &ownerRect, drawState);
}
