#pragma once
// The skin part of a window: the look one Skin entry of the skin document gives one window,
// and the drawing of it (background, nine-slice parts, border, anchors, text). Window classes
// combine their widget base with a skin part; ZBDirectUIBase binds a part to a host widget.
#include <QBrush>
#include <QFont>
#include <QPoint>
#include <QPointer>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "ZBLayout.h"
#include "ZBParseBase.h"
#include "ZBSkinRecords.h"
#include "platform/qt/WindowMessage.h"

class QPainter;
class QWidget;
class ZBSkinLoader;
class ZBXMLElement;
struct ZBMenu;

// Draw-state bits (the platform's owner-draw item-state values).
enum : unsigned {
    ZB_DRAW_PUSHED = 1,
    ZB_DRAW_DISABLED = 4,
    ZB_DRAW_CHECKED = 8,
    ZB_DRAW_FOCUS = 0x10,
    ZB_DRAW_DEFAULT = 0x20,
    ZB_DRAW_HOT = 0x40,
};

// A deferred repaint request a skin part posts to its host: wParam packs left and top,
// lParam right and bottom (16 bits each); all zero means the whole skin.
constexpr std::uint32_t WM_SKIN_INVALIDATE = 0x8888;

// Text alignments of the skin: horizontal 1 near, 2 centre, 4 far; vertical 16, 32, 64.
enum : unsigned { ZB_ALIGN_LEFT = 1, ZB_ALIGN_CENTER = 2, ZB_ALIGN_RIGHT = 4 };
enum : unsigned { ZB_VALIGN_TOP = 16, ZB_VALIGN_CENTER = 32, ZB_VALIGN_BOTTOM = 64 };

// The grey of disabled text.
constexpr COLORREF kGrayTextColor = MakeColorRef(109, 109, 109);

bool AnchorHasState(const _ZB_ANCHOR* anchor, unsigned bits);

// Anchors first..last of which at most one is pushed.
struct ZB_RADIO_GROUP {
    int first = 0;
    int last = 0;
    int current = -1;  // -1: none pushed
};

// Records that anchor `id` was pushed or popped in its group of `groups`; popUp(previous) is
// called for the member that must pop up (it may re-enter with pushed false).
void UpdateRadioGroup(std::vector<ZB_RADIO_GROUP>& groups, int id, bool pushed, const std::function<void(int)>& popUp);

// Right and bottom edges lie just outside the rectangle.
inline bool Contains(const RECT& r, const QPoint& p)
{
    return p.x() >= r.left && p.x() < r.right && p.y() >= r.top && p.y() < r.bottom;
}

// One piece of a span laid out by tiling: copies of `step` from `start`, the last cut at `end`.
struct ZBSpan {
    int pos;
    int length;
    friend bool operator==(const ZBSpan&, const ZBSpan&) = default;
};
std::vector<ZBSpan> TileSpans(int start, int end, int step);

// Where one nine-slice piece goes.
struct ZBPartPlacement {
    QString name;  // the entry used, with its Disable / Down / Hot suffix
    RECT dst;
    RECT src;
    enum Mode { OneToOne, Stretch, Tile } mode = OneToOne;
};
// Picks the entry drawn for a piece name; null when there is none.
using ZBPartPicker = std::function<const _ZB_PART*(const QString& name, QString* used)>;
// Edges that PlaceParts laid out.
enum : unsigned { ZB_EDGE_TOP = 1, ZB_EDGE_LEFT = 2, ZB_EDGE_RIGHT = 4, ZB_EDGE_BOTTOM = 8 };
// The nine-slice layout of `parts` over `rc` for a draw state, in drawing order.
std::vector<ZBPartPlacement> PlaceParts(const ZBPartTable& parts, const RECT& rc, unsigned drawState);
std::vector<ZBPartPlacement> PlaceParts(const ZBPartPicker& pick, const RECT& rc, unsigned* edgesDrawn = nullptr);
// The first of name+"Disable", +"Down", +"Hot", name that exists for the draw state.
const _ZB_PART* PickPart(const ZBPartTable& parts, const QString& name, unsigned drawState, QString* used = nullptr);

// Where an anchor's picture and text go inside its placed rectangle P.
struct ZBAnchorPlacement {
    int ix = 0;
    int iy = 0;
    RECT text;
};
ZBAnchorPlacement PlaceAnchor(const RECT& p, const RECT& source, int textWidth, bool hasText, unsigned style,
                              int align, int textAlign);

class ZBSkinBase : public ZBParseBase, public ZBLayout {
public:
    ZBSkinBase() = default;
    ~ZBSkinBase() override;
    ZBSkinBase(const ZBSkinBase&) = delete;
    ZBSkinBase& operator=(const ZBSkinBase&) = delete;

    virtual bool ParseAnchors(const ZBXMLElement* anchors);
    // Takes the Skin entry named `skinName` whose Class is this part's class string.
    virtual bool LoadSkin(ZBSkinLoader* loader, const QString& skinName);
    virtual bool ParseSkin(const ZBXMLElement* windowSkin, const QString& skinName);
    virtual bool OnSkinMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam);
    virtual void Invalidate(const RECT* rc);
    virtual bool DrawBackground(QPainter& dc, const RECT* rc);
    virtual bool DrawParts(QPainter& dc, const ZBPartTable* parts, const RECT* rc, unsigned drawState);
    virtual bool DrawBorder(QPainter& dc, const RECT* rc);
    virtual bool DrawText(QPainter& dc, const QString& text, const RECT* rc, const QFont* font, COLORREF colour,
                          unsigned align, unsigned valign, bool prefix);
    virtual bool DrawAnchor(QPainter& dc, _ZB_ANCHOR* anchor, const RECT* owner, unsigned drawState,
                            const QFont* font, COLORREF colour, unsigned textAlign, unsigned align);
    virtual bool FillBorders(QPainter& dc, const RECT* rc, const ZB_ANCHOR_BG* bg);
    virtual bool DrawAnchors(QPainter& dc, const RECT* owner);
    virtual void Reset();
    virtual bool Draw(QPainter& dc, const RECT* rc, unsigned drawState);

    bool ReadImage(const ZBXMLElement* element);
    bool ReadMenu(const ZBXMLElement* element);
    bool ReadPosition(const ZBXMLElement* element);
    bool ReadBackGround(const ZBXMLElement* element);
    bool ReadBorder(const ZBXMLElement* element);
    bool ReadTransparency(const ZBXMLElement* element);

    // The Skin child of `windowSkin` named `skinName` with this part's class (both without
    // regard to case, Class not empty); null when there is none.
    const ZBXMLElement* FindSkinEntry(const ZBXMLElement* windowSkin, const QString& skinName) const;
    _ZB_ANCHOR* Anchor(int id) const;
    // The visible, enabled, clickable user anchor under pt (owner coordinates of an owner
    // rectangle `owner`), 0 for none; of overlapping anchors the higher id wins when
    // highestFirst, else the lower.
    int UserAnchorAt(const QPoint& pt, const RECT& owner, bool highestFirst) const;
    // The union of the visible, non-empty anchors from ZB_ANCHOR_MINIMIZE on, placed in
    // `owner`; false (and an empty rectangle) when there is none.
    bool VisibleAnchorBounds(const RECT& owner, RECT* bounds) const;
    // Walks over all anchors visit ids up to this one.
    int LastAnchorId() const { return int(anchors.size()) + ZB_ANCHOR_FIRST_USER; }
    // The skin picture, when it has a picture that is not empty.
    const _ZB_IMAGEEX* SkinPicture() const;
    // Draw state, font and colour of an anchor as the anchor walk chooses them.
    unsigned AnchorDrawState(const _ZB_ANCHOR* anchor) const;
    void AnchorLook(unsigned drawState, const QFont** font, COLORREF* colour) const;
    static void PaintParts(QPainter& dc, const _ZB_IMAGEEX& picture, const std::vector<ZBPartPlacement>& placed);

    ZBSkinLoader* loader = nullptr;
    QString skinName;
    QString classString;
    std::shared_ptr<_ZB_IMAGEEX> image;
    std::shared_ptr<ZBMenu> menu;
    RECT position;
    int backgroundType = 0;  // 0 none, 1 picture, 2 colour
    COLORREF backgroundColor = kNoColor;
    std::shared_ptr<_ZB_IMAGEEX> backgroundImage;
    QBrush backgroundBrush;
    QBrush listBrush;
    ZBPartTable parts;
    int borderResizing = 0;
    COLORREF borderColor = kNoColor;
    int borderLeft = 0;
    int borderTop = 0;
    int borderRight = 0;
    int borderBottom = 0;
    int transparencyType = 0;  // 0 none, 1 "Integrated", 2 "Partial"
    int transparencyValue = 255;
    int titleAlign = 0;
    std::shared_ptr<QFont> titleFont;
    COLORREF titleColor = kNoColor;
    int textIndent = 8;
    unsigned ownState = 0;
    int anchorAlign = 0;
    int anchorTextAlign = 0;
    COLORREF anchorTextNormal = kNoColor;
    COLORREF anchorTextHover = kNoColor;
    COLORREF anchorTextDisable = kGrayTextColor;
    std::shared_ptr<QFont> anchorFontDefault;
    std::shared_ptr<QFont> anchorFontHot;
    int hotAnchor = 0;
    int pressedAnchor = 0;
    ZBAnchorTable anchors;
    bool framePaintClip = true;
};

// A skin part bound to a rectangle of a host widget: mouse messages become virtual calls,
// and repaint requests reach the host as WM_SKIN_INVALIDATE.
class ZBDirectUIBase : public ZBSkinBase {
public:
    ~ZBDirectUIBase() override;

    bool OnSkinMessage(std::uint32_t message, platform::WPARAM_T wParam, platform::LPARAM_T lParam) override;
    void Invalidate(const RECT* rc) override;
    virtual bool OnLButtonDown(const QPoint& pt);
    virtual bool OnLButtonUp(const QPoint& pt);
    virtual void OnMouseMove(const QPoint& pt);
    virtual void OnMouseLeave();
    virtual bool Attach(const QString& text, const RECT* rc, QWidget* host, unsigned ctrlId);
    virtual bool DrawSelf(QPainter& dc, unsigned drawState);

    RECT ownerRect;
    QPointer<QWidget> host;
    unsigned ctrlId = 0;
    QString skinText;  // the host's text, drawn by the parts that show one
};

// Packs a rectangle into WM_SKIN_INVALIDATE's parameters and back.
void PackSkinRect(const RECT* rc, platform::WPARAM_T* wParam, platform::LPARAM_T* lParam);
RECT UnpackSkinRect(platform::WPARAM_T wParam, platform::LPARAM_T lParam);
