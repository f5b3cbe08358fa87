#pragma once
// The time scale across the top of the layer window: the zoom, the conversion between window x
// and timeline milliseconds that every part of the timeline uses, the play cursor and the two
// selection handles of the Cut command. The layer window embeds it and forwards mouse events.
#include <QString>

#include <iterator>

#include "ZBSkinRecords.h"

class CTimelineModel;
class QPainter;
class ZBSkinLoader;

struct RulerZoom {
    int msPerStep;
    int pixelsPerStep;
    int minorEvery;
    int majorEvery;
    const char* label;  // the layer toolbar's zoom label
};

inline constexpr RulerZoom kRulerZooms[] = {
    {60000, 20, 2, 4, "1%"},  {30000, 30, 2, 4, "25%"}, {10000, 50, 2, 4, "50%"},
    {500, 10, 5, 10, "75%"},  {100, 10, 5, 10, "100%"},
};
inline constexpr int kRulerZoomCount = int(std::size(kRulerZooms));

enum RulerDragMode {
    RULER_IDLE = 0,
    RULER_LEFT_HANDLE = 1,
    RULER_CURSOR = 2,
    RULER_RIGHT_HANDLE = 3,
};

// "00:00:00" for -1, else hours (modulo 24), minutes and seconds of ms.
QString FormatRulerTime(int ms);

class CRulerBar {
public:
    static constexpr int kLeft = 150;        // ruler left in the layer window
    static constexpr int kHeight = 40;
    static constexpr int kZeroOffset = 36;   // time zero lies this far right of the ruler's left
    static constexpr int kHandleGap = 12;    // px a handle keeps from the cursor

    explicit CRulerBar(CTimelineModel* owner);

    int TimeAtX(int x) const;
    int XAtTime(int ms) const;
    const RulerZoom& Zoom() const { return kRulerZooms[m_nZoom]; }
    void SetZoom(int index);

    void SetCursorX(int x, bool byUser);
    void SetCursorTime(int ms, bool byUser) { SetCursorX(XAtTime(ms), byUser); }
    int CursorTime() const { return TimeAtX(m_nCursorX); }
    void EnsureCursorVisible();
    void ClearHandles();

    // Paints the ruler, cursor, handles, the selection band and the cursor line.
    void Draw(QPainter& dc, const ZBSkinLoader* loader);
    // Mouse events offered to the ruler first; true when it took them.
    bool OnLButtonDown(int x, int y);
    bool OnMouseMove(int x);
    bool OnLButtonUp();
    bool OnLButtonDblClk(int x, int y);

    int m_nZoom = 0;
    RECT m_rcRuler{kLeft, 0, kLeft, kHeight};
    int m_nSelStartX = -1;
    int m_nCursorX = kLeft + kZeroOffset;
    int m_nSelEndX = -1;
    RECT m_rcStartHandle;
    RECT m_rcCursor;
    RECT m_rcEndHandle;
    int m_nDragMode = RULER_IDLE;
    int m_nLastX = 0;
    CTimelineModel* m_pOwner;
};
