#pragma once
// A stand-alone scroll bar drawn from the skin: two optional arrow buttons, a track and a
// three-part thumb. It keeps the scroll state and talks to its parent like a system scroll bar
// (WM_HSCROLL / WM_VSCROLL with the scroll request codes, lParam = the bar); it never moves its
// own position: the parent answers with SetScrollPos or SetScrollInfo. A held arrow repeats
// its line command every 50 ms.
#include <QWidget>

#include "ZBSkinBase.h"
#include "platform/qt/WindowMessage.h"
#include "platform/qt/WindowTimers.h"

struct SCROLLINFO {
    unsigned cbSize = sizeof(SCROLLINFO);
    unsigned fMask = 0;
    int nMin = 0;
    int nMax = 0;
    unsigned nPage = 0;
    int nPos = 0;
    int nTrackPos = 0;
};
static_assert(sizeof(SCROLLINFO) == 28);

enum : unsigned { SIF_RANGE = 1, SIF_PAGE = 2, SIF_POS = 4, SIF_DISABLENOSCROLL = 8, SIF_TRACKPOS = 0x10 };
enum : int {
    SB_LINEUP = 0,
    SB_LINEDOWN = 1,
    SB_PAGEUP = 2,
    SB_PAGEDOWN = 3,
    SB_THUMBPOSITION = 4,
    SB_THUMBTRACK = 5,
    SB_ENDSCROLL = 8,
};
constexpr unsigned ZB_TIMER_SCROLL_REPEAT = 123;

// Parts of a scroll bar under a point.
enum : int {
    ZB_SB_NONE = 0,
    ZB_SB_PAGEUP = 1,
    ZB_SB_PAGEDOWN = 2,
    ZB_SB_FIRSTBUTTON = 3,
    ZB_SB_SECONDBUTTON = 4,
    ZB_SB_THUMB = 5,
};

// The thumb's start and length on the track span [a, b]; length 0 when nothing scrolls.
void ScrollThumbGeometry(const SCROLLINFO& si, int a, int b, int* start, int* length);
// The track position after the thumb moved `d` pixels along a span of `spanLength` from
// `startPos`: within [nMin, nMax - nPage]; no change over an empty span.
int ScrollDragPosition(const SCROLLINFO& si, int startPos, int spanLength, int d, bool* changed = nullptr);

class ZBScrollBarSkin : public ZBSkinBase {
public:
    enum : unsigned { FlagParsed = 1, FlagScrollable = 2, FlagHot = 4, FlagThumbPressed = 8 };

    ZBScrollBarSkin() { classString = QStringLiteral("ZBScrollBar"); }
    ~ZBScrollBarSkin() override;

    bool ParseSkin(const ZBXMLElement* windowSkin, const QString& skinName) override;
    void Reset() override;
    virtual bool DrawButtons(QPainter& dc, const RECT* rc);
    virtual bool DrawThumb(QPainter& dc, const RECT* rc);
    virtual bool DrawAll(QPainter& dc, const RECT* rc);

    // The track between the buttons, along the bar's axis.
    void TrackSpan(const RECT& client, int* a, int* b) const;
    int HitTestPart(const QPoint& pt) const;
    bool Scrollable() const { return si.nMax - int(si.nPage) - si.nMin > 0; }

    int barStyle = 0;  // 1 horizontal, 2 vertical
    int thickness = 0;
    RECT firstButton;
    RECT secondButton;
    RECT thumbRect;
    unsigned flags = 0;
    SCROLLINFO si;
    RECT firstSources[4];   // normal, hover, down, disable
    RECT secondSources[4];
    ZBPartTable thumbParts;
    bool dragging = false;

private:
    bool ParseButton(const ZBXMLElement* e);
    bool ParseThumb(const ZBXMLElement* e);
};

class ZBScrollBar : public platform::WindowMessageTarget<QWidget>, public ZBScrollBarSkin {
public:
    ZBScrollBar(ZBSkinLoader* skinLoader, const QString& name, QWidget* parent = nullptr);

    bool Create(QWidget* parent, unsigned id, const QRect& rc);
    bool SetScrollInfo(const SCROLLINFO* info);
    int SetScrollPos(int pos);
    void Invalidate(const RECT* rc) override;

    platform::LRESULT_T OnWindowMessage(std::uint32_t, platform::WPARAM_T, platform::LPARAM_T) override { return 0; }

protected:
    void paintEvent(QPaintEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void hideEvent(QHideEvent* e) override;

private:
    void Send(int code, int pos = 0);
    int DragDelta(const QPoint& pt) const;
    int SpanLength() const;

    platform::WindowTimerSet m_timers;
    bool m_tracking = false;
    QPoint m_dragStart;
    int m_dragStartPos = 0;
    RECT m_dragStartThumb;
    unsigned m_repeatTimer = 0;
    int m_repeatPart = 0;
};
