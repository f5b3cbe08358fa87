#pragma once
// A skinned control of one or more tracks side by side (progress bars or sliders): a range and
// a position drawn as a filled foreground over a background, thumbs the user drags, spots the
// user clicks, a title before and a text after the track, and an optional value text. It never
// moves a thumb or a position itself: it reports hover, clicks and drags to its parent as
// WM_NOTIFY with a ZB_PROGRESS_NOTIFY record, and the parent sets positions.
#include <QTimer>
#include <QWidget>

#include <map>
#include <memory>
#include <vector>

#include "ZBPanel.h"
#include "ZBSkinBase.h"
#include "platform/qt/WindowNotify.h"

enum : unsigned {
    ZB_PROGRESS_VISIBLE = 1,
    ZB_PROGRESS_ENABLED = 2,
    ZB_PROGRESS_SHOWTITLE = 4,
    ZB_PROGRESS_SHOWTEXT = 8,
    ZB_PROGRESS_SHOWTIP = 0x10,
    ZB_PROGRESS_SHOWPERCENT = 0x20,
};
enum : unsigned { ZB_PROGRESS_HORZ = 1, ZB_PROGRESS_VERT = 2 };
enum : unsigned { ZB_THUMB_VISIBLE = 1, ZB_THUMB_ENABLED = 2, ZB_THUMB_HOT = 4, ZB_THUMB_PRESSED = 8 };
enum : unsigned { ZB_SPOT_VISIBLE = 1, ZB_SPOT_ENABLED = 2, ZB_SPOT_ACTIVE = 4 };

enum : int {
    ZBPN_HOVER = 1,
    ZBPN_LEAVE = 2,
    ZBPN_CLICK = 3,
    ZBPN_THUMBDOWN = 4,
    ZBPN_THUMBTRACK = 5,
    ZBPN_THUMBUP = 6,
    ZBPN_SPOTCLICK = 7,
};

struct _ZB_THUMB {
    QString name;
    unsigned state = ZB_THUMB_ENABLED;  // hidden until shown
    int position = -1;                  // -1: not placed
    RECT rect;                          // where it was painted last
    RECT normal;
    RECT hover;
    RECT down;
    RECT disable;
};

struct _ZB_SPOT {
    int value = -1;
    unsigned state = 0;
    RECT rect;  // where it was painted last
};

struct _ZB_PROGRESS {
    QString name;
    unsigned state = ZB_PROGRESS_VISIBLE | ZB_PROGRESS_ENABLED | ZB_PROGRESS_SHOWTEXT;
    unsigned style = ZB_PROGRESS_HORZ;
    int min = -1;
    int max = -1;
    int position = -1;
    RECT rect;
    int backgroundType = 0;
    COLORREF backgroundColor = kNoColor;
    std::shared_ptr<_ZB_IMAGEEX> backgroundImage;
    int foregroundType = 0;
    COLORREF foregroundColor = kNoColor;
    std::shared_ptr<_ZB_IMAGEEX> foregroundImage;
    COLORREF textColor = kNoColor;
    std::shared_ptr<QFont> textFont;
    QString title;
    QString text;
    std::vector<std::unique_ptr<_ZB_THUMB>> thumbs;  // in document order
    std::map<int, _ZB_SPOT> spots;                   // filled by the owner

    _ZB_THUMB* Thumb(const QString& thumbName) const;
    bool Vertical() const { return style == ZB_PROGRESS_VERT; }
};

struct ZB_PROGRESS_NOTIFY : platform::NotifyHeader {
    int value = 0;
    int x = 0;
    int y = 0;
    void* item = nullptr;
};

// Length per unit of a track: 0 for an empty range or rectangle.
float TrackScale(const _ZB_PROGRESS& track);
// The track value at a point (the range's minimum when the scale is 0).
int TrackValueAt(const _ZB_PROGRESS& track, int x, int y);
// Offset of a value from the track's start (left edge, or bottom edge of a vertical track).
int TrackOffsetOf(const _ZB_PROGRESS& track, int value);

class ZBProgressBarSkin : public ZBSkinBase {
public:
    ZBProgressBarSkin() { classString = QStringLiteral("ZBProgressBar"); }
    ~ZBProgressBarSkin() override;

    bool ParseSkin(const ZBXMLElement* windowSkin, const QString& skinName) override;
    void Reset() override;
    virtual bool DrawProgress(QPainter& dc, const RECT* rc);
    virtual bool DrawThumbs(QPainter& dc, _ZB_PROGRESS* track);
    virtual bool DrawSpots(QPainter& dc, _ZB_PROGRESS* track);
    virtual bool DrawAll(QPainter& dc, const RECT* rc);

    // The named track; the first one for an empty name.
    _ZB_PROGRESS* Track(const QString& name = QString()) const;
    // A track's bar rectangle inside `r`, leaving room for the thumb ends, its title and text.
    RECT CalcTrackRect(const _ZB_PROGRESS& track, const RECT& r) const;
    // Lays every track out in `r`, 10 pixels apart.
    void LayoutTracks(const RECT& r);
    // Where a thumb or a spot lies: centred across its track and on its value along it, at
    // the size of the picture its state shows; empty while it is hidden or not placed.
    // Painting and hit tests both take them from here.
    static RECT ThumbRect(const _ZB_PROGRESS& track, const _ZB_THUMB& thumb);
    RECT SpotRect(const _ZB_PROGRESS& track, const _ZB_SPOT& spot) const;

    std::vector<std::unique_ptr<_ZB_PROGRESS>> tracks;
    RECT spotNormal;
    RECT spotActive;
    QString tipFrame;

private:
    bool ParseTrack(const ZBXMLElement* element);
    bool ParseFill(const ZBXMLElement* element, int* type, COLORREF* colour, std::shared_ptr<_ZB_IMAGEEX>* image);
    void DrawFill(QPainter& dc, const RECT& r, int type, COLORREF colour, const std::shared_ptr<_ZB_IMAGEEX>& image);
};

class ZBProgressBar : public platform::WindowMessageTarget<QWidget>, public ZBProgressBarSkin {
public:
    ZBProgressBar(ZBSkinLoader* skinLoader, const QString& name, QWidget* parent = nullptr);
    ~ZBProgressBar() override;

    // Makes the control a child of `parent` with control id `id`; creates the value tip when
    // the skin names a tip frame.
    bool Create(QWidget* parent, unsigned id, const QRect& rc);

    void SetRange(int max, const QString& progress = QString());
    int SetPos(int pos);
    void SetProgressRect(const RECT* rc);
    void SetProgressText(const QString& text);
    int ShowThumb(const QString& thumb = QString(), const QString& progress = QString());
    int SetThumbPos(int pos, const QString& thumb = QString(), const QString& progress = QString());
    void SetThumbState(_ZB_THUMB* thumb, unsigned setBits, unsigned clearBits);

    bool ThumbHeld() const { return m_thumbHeld; }
    ZBProgressTip& Tip() { return *m_tip; }

    platform::LRESULT_T OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                        platform::LPARAM_T lParam) override;

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void OnMouseHover(const QPoint& pt);

private:
    _ZB_PROGRESS* HitTrack(const QPoint& pt) const;
    static _ZB_THUMB* HitThumb(const _ZB_PROGRESS* track, const QPoint& pt);
    _ZB_SPOT* HitSpot(_ZB_PROGRESS* track, const QPoint& pt) const;
    void Notify(int code, int value, const QPoint& pt, void* item);
    void ForgetThumb();
    void Repaint() { update(); }

    std::unique_ptr<ZBProgressTip> m_tip;
    bool m_hoverTracking = false;
    bool m_dragging = false;
    bool m_thumbHeld = false;
    _ZB_PROGRESS* m_currentTrack = nullptr;
    _ZB_THUMB* m_currentThumb = nullptr;
    QTimer m_hoverTimer;
    QPoint m_lastMove;
};
