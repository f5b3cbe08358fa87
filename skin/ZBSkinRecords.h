#pragma once
// The records every skin reader fills and every skinned window draws from, and the plain
// geometry and colour types they are written in.
#include <QString>
#include <QRect>
#include <Qt>

#include <climits>
#include <cstdint>
#include <map>
#include <memory>

// 0x00BBGGRR; kNoColor (-1) means no colour.
using COLORREF = std::uint32_t;
constexpr COLORREF kNoColor = 0xFFFFFFFFu;

constexpr COLORREF MakeColorRef(int r, int g, int b)
{
    return COLORREF(r & 0xFF) | (COLORREF(g & 0xFF) << 8) | (COLORREF(b & 0xFF) << 16);
}
constexpr int ColorRefRed(COLORREF c) { return int(c & 0xFF); }
constexpr int ColorRefGreen(COLORREF c) { return int((c >> 8) & 0xFF); }
constexpr int ColorRefBlue(COLORREF c) { return int((c >> 16) & 0xFF); }

// Sums and differences of skin numbers, held within int: a skin may write any 32-bit value.
constexpr int ClampedInt(std::int64_t v)
{
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
}
constexpr int SaturatedAdd(int a, int b) { return ClampedInt(std::int64_t(a) + b); }

// Edges as the skin writes them: right and bottom lie just outside the rectangle.
struct RECT {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    int Width() const { return ClampedInt(std::int64_t(right) - left); }
    int Height() const { return ClampedInt(std::int64_t(bottom) - top); }
    bool IsEmpty() const { return right <= left || bottom <= top; }
    void Offset(int dx, int dy)
    {
        left = SaturatedAdd(left, dx);
        right = SaturatedAdd(right, dx);
        top = SaturatedAdd(top, dy);
        bottom = SaturatedAdd(bottom, dy);
    }
    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
    static RECT FromXYWH(int x, int y, int w, int h) { return RECT{x, y, SaturatedAdd(x, w), SaturatedAdd(y, h)}; }
    friend bool operator==(const RECT&, const RECT&) = default;
};

struct SIZE {
    int cx = 0;
    int cy = 0;
    friend bool operator==(const SIZE&, const SIZE&) = default;
};

// Anchor ids: the caption buttons have fixed ids, every other anchor counts from 7.
enum : int {
    ZB_ANCHOR_SYSTEM = 1,
    ZB_ANCHOR_MINIMIZE = 2,
    ZB_ANCHOR_MAXIMIZE = 3,
    ZB_ANCHOR_RESTORE = 4,
    ZB_ANCHOR_HELP = 5,
    ZB_ANCHOR_CLOSE = 6,
    ZB_ANCHOR_FIRST_USER = 7,
};

enum : unsigned {
    ZB_ANCHOR_STATE_VISIBLE = 1,
    ZB_ANCHOR_STATE_ENABLED = 2,
    ZB_ANCHOR_STATE_PUSHED = 4,
};

enum : unsigned {
    ZB_ANCHOR_STYLE_PUSHDOWN = 1,
    ZB_ANCHOR_STYLE_TABBUTTON = 2,
    ZB_ANCHOR_STYLE_LABEL = 4,
    ZB_ANCHOR_STYLE_SEPARATOR = 8,
    ZB_ANCHOR_STYLE_RADIO = 0x10,
    ZB_ANCHOR_STYLE_FULL = 0x20,
};

enum : int {
    ZB_LAYOUT_NONE = -1,
    ZB_LAYOUT_AUTO = 0,
    ZB_LAYOUT_OFFSETX = 1,
    ZB_LAYOUT_OFFSETY = 2,
    ZB_LAYOUT_STRETCHX = 16,
    ZB_LAYOUT_STRETCHY = 32,
};

// Texts of an anchor keep at most this many characters.
constexpr int kAnchorTextMax = 79;

class ZBImage;

struct _ZB_IMAGEEX {
    std::shared_ptr<ZBImage> picture;  // shared through the loader's picture cache
    RECT source;                       // the whole picture when the document gives no Rect
    COLORREF minMask = kNoColor;
    COLORREF maxMask = kNoColor;
};

struct _ZB_PART {
    RECT source;
    bool stretch = true;  // false for Mode "Tile"
};

using ZBPartTable = std::map<QString, std::unique_ptr<_ZB_PART>>;

struct ZB_ANCHOR_BG {
    RECT source;
    COLORREF fill = kNoColor;
    COLORREF border = kNoColor;
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

struct _ZB_ANCHOR {
    QString name;
    int id = 0;
    unsigned style = 0;
    unsigned state = 0;
    RECT placed;
    RECT rect;
    COLORREF markColor = 0;
    int markRadius = 0;
    ZB_ANCHOR_BG normalBG;
    ZB_ANCHOR_BG hoverBG;
    ZB_ANCHOR_BG downBG;
    ZB_ANCHOR_BG disableBG;
    RECT hotspot;
    RECT normal;
    RECT hover;
    RECT down;
    RECT disable;
    QString text;
    QString tip;
    bool hasCursor = false;
    Qt::CursorShape cursor = Qt::ArrowCursor;
    ZBPartTable parts;
    int layoutMode = ZB_LAYOUT_NONE;
    int layoutValue = 0;
    int reserved = 0;
};

using ZBAnchorTable = std::map<int, std::unique_ptr<_ZB_ANCHOR>>;
