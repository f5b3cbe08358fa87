/*
 * Converts between window x and timeline time, paints the scale and handles the mouse on the
 * cursor and selection handles. Cursor and handles are stored as window x, with -1 for an unset
 * handle, so their times depend on the current zoom and the owner's scroll position. Draw stores
 * the rectangles that OnLButtonDown later tests; a hit sets the drag mode, OnMouseMove applies the
 * movement and OnLButtonUp ends it. Cursor moves by the user seek the preview, others scroll the
 * cursor into view.
 */
#include "RulerBar.h"

#include <QPainter>

#include <algorithm>
#include <cmath>
#include <memory>

#include "MediaCacheFolder.h"
#include "TimelineModel.h"
#include "ZBImage.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"

QString FormatRulerTime(int ms)
{
    if (ms == -1)
        return QStringLiteral("00:00:00");
    return FormatDuration(ms / 1000 % (24 * 3600));
}

CRulerBar::CRulerBar(CTimelineModel* owner) : m_pOwner(owner) {}

void CRulerBar::SetZoom(int index)
{
    // Zoom() indexes the table unchecked, so the range is enforced here. Cursor and handles keep
    // their x and thus stand for other times afterwards.
    m_nZoom = std::clamp(index, 0, kRulerZoomCount - 1);
}

// At zoom 0 a pixel is 60000 / 20 = 3000 ms: with the ruler's left at 150 and no scroll, x 206 is
// 20 px past zero and gives 60000.
int CRulerBar::TimeAtX(int x) const
{
    const RulerZoom& z = Zoom();
    const float scrollMs = float(m_pOwner->ScrollSeconds()) * 1000.0f;
    const float t = float(x - m_rcRuler.left - kZeroOffset) * float(z.msPerStep) / float(z.pixelsPerStep) + scrollMs;
    return int(double(t) + 0.5);
}

// Rounding to whole pixels loses time: at zoom 0, 1000 ms is a third of a pixel and reads back
// through TimeAtX as 0 when unscrolled.
int CRulerBar::XAtTime(int ms) const
{
    const RulerZoom& z = Zoom();
    const float scrollMs = float(m_pOwner->ScrollSeconds()) * 1000.0f;
    const float x = (float(ms) - scrollMs) * float(z.pixelsPerStep) / float(z.msPerStep) +
                    float(m_rcRuler.left + kZeroOffset);
    return int(double(x) + 0.5);
}

void CRulerBar::ClearHandles()
{
    m_nSelStartX = -1;
    m_nSelEndX = -1;
}

void CRulerBar::SetCursorX(int x, bool byUser)
{
    // Playback does not fight the user's drag.
    if (!byUser && m_nDragMode == RULER_CURSOR)
        return;
    m_nCursorX = x;
    // A handle closer than kHandleGap to the new cursor is dropped: with the start at 300, a
    // cursor at 312 keeps it and 311 clears it.
    if (m_nSelStartX != -1 && x < m_nSelStartX + kHandleGap)
        m_nSelStartX = -1;
    if (m_nSelEndX != -1 && m_nSelEndX - kHandleGap < x)
        m_nSelEndX = -1;
    if (!byUser)
        EnsureCursorVisible();
    m_pOwner->RepaintRuler();
    if (byUser)
        m_pOwner->SeekPreview(TimeAtX(x));
}

void CRulerBar::EnsureCursorVisible()
{
    if (m_nCursorX <= m_rcRuler.right)
        return;
    // Scrolling works in whole seconds and asks for the cursor's second to lie at the zero
    // position on the left; beyond the scroll limit nothing moves.
    const int s = TimeAtX(m_nCursorX) / 1000;
    if (s >= 0 && s <= m_pOwner->ScrollMaxSeconds()) {
        m_pOwner->SetScrollSeconds(s);
        m_pOwner->RepaintRuler();
    }
}

namespace {

std::shared_ptr<_ZB_IMAGEEX> SkinImage(const ZBSkinLoader* loader, const char* name)
{
    std::shared_ptr<_ZB_IMAGEEX> image;
    if (loader)
        loader->GetImage(QString::fromLatin1(name), &image);
    return image && image->picture ? image : nullptr;
}

void DrawSkinImage(QPainter& dc, const _ZB_IMAGEEX* image, const RECT& at)
{
    if (!image)
        return;
    const RECT& s = image->source;
    image->picture->Draw(dc, at.left, at.top, at.Width(), at.Height(), s.left, s.top, s.Width(), s.Height(),
                         image->minMask, image->maxMask);
}

SIZE ImageSize(const _ZB_IMAGEEX* image)
{
    // Without the skin the hit areas keep a usable size.
    return image ? SIZE{image->source.Width(), image->source.Height()} : SIZE{11, 16};
}

}  // namespace

void CRulerBar::Draw(QPainter& dc, const ZBSkinLoader* loader)
{
    const RulerZoom& z = Zoom();
    dc.save();
    COLORREF back = 0x373737;
    if (loader)
        loader->GetColor(QStringLiteral("bottom_istn_back"), &back);
    dc.fillRect(m_rcRuler.ToQRect(), platform::ColorRefToQColor(back));
    dc.setPen(QPen(Qt::white, 1));
    std::shared_ptr<QFont> font;
    if (loader && loader->GetFont(QStringLiteral("font_songti12_normal"), &font) && font)
        dc.setFont(*font);

    const int scrollMs = m_pOwner->ScrollSeconds() * 1000;
    const int offset = int(std::lround(double(z.pixelsPerStep) * scrollMs / z.msPerStep));
    const int width = m_rcRuler.Width();
    for (int i = 0; i <= width - 35; ++i) {
        // f counts pixels from time zero, so ticks stay tied to their times when scrolled. At zoom
        // 0 a tick falls every 20 px, a longer one every 40 and a labelled one every 80, which is
        // 4 minutes.
        const int f = i + offset;
        if (f % z.pixelsPerStep != 0)
            continue;
        const int x = m_rcRuler.left + i + kZeroOffset;
        int length = 5;
        if (f % (z.pixelsPerStep * z.majorEvery) == 0) {
            length = 15;
            const int ms = int(std::lround(double(z.msPerStep) * i / z.pixelsPerStep)) + scrollMs;
            dc.drawText(QRect(x, m_rcRuler.bottom - 20, 200, 20), Qt::AlignLeft | Qt::TextSingleLine,
                        FormatRulerTime(ms));
        } else if (f % (z.pixelsPerStep * z.minorEvery) == 0) {
            length = 10;
        }
        dc.drawLine(x, m_rcRuler.top, x, m_rcRuler.top + length - 1);
    }

    const auto mid = SkinImage(loader, "cursor_mid");
    const auto left = SkinImage(loader, "cursor_left");
    const auto right = SkinImage(loader, "cursor_right");
    const SIZE ms = ImageSize(mid.get()), ls = ImageSize(left.get()), rs = ImageSize(right.get());
    m_rcCursor = RECT::FromXYWH(m_nCursorX - ms.cx / 2, m_rcRuler.top, ms.cx, ms.cy);
    DrawSkinImage(dc, mid.get(), m_rcCursor);
    // An unset handle is parked against the edge of the cursor image, where it can be grabbed.
    const int startRight = m_nSelStartX != -1 ? m_nSelStartX : m_rcCursor.left;
    m_rcStartHandle = RECT::FromXYWH(startRight - ls.cx, m_rcRuler.top, ls.cx, ls.cy);
    DrawSkinImage(dc, left.get(), m_rcStartHandle);
    const int endLeft = m_nSelEndX != -1 ? m_nSelEndX : m_rcCursor.right;
    m_rcEndHandle = RECT::FromXYWH(endLeft, m_rcRuler.top, rs.cx, rs.cy);
    DrawSkinImage(dc, right.get(), m_rcEndHandle);

    const RECT area = m_pOwner->TrackArea();
    if (m_nSelStartX != -1 || m_nSelEndX != -1) {
        // An unset end lies kHandleGap from the cursor: start 200 and cursor 300 give a band from
        // 200 to 312, or to 301 while the left handle is dragged.
        int from = m_nSelStartX != -1 ? m_nSelStartX : m_nCursorX - kHandleGap;
        int to = m_nSelEndX != -1 ? m_nSelEndX : m_nCursorX + kHandleGap;
        if (m_nDragMode == RULER_LEFT_HANDLE)
            to -= 11;
        if (m_nDragMode == RULER_RIGHT_HANDLE)
            from += 11;
        dc.fillRect(QRect(from, area.top, to - from, area.Height()), QColor(0, 161, 233, 100));
    }
    const int lineX = (m_rcCursor.left + m_rcCursor.right) / 2;
    dc.setPen(QPen(Qt::white, 1));
    dc.drawLine(lineX, m_rcCursor.bottom, lineX, area.bottom);
    dc.restore();
}

namespace {
bool Inside(const RECT& rc, int x, int y)
{
    // Right and bottom edges are excluded, so a parked handle and the cursor never share a pixel
    // column.
    return x >= rc.left && x < rc.right && y >= rc.top && y < rc.bottom;
}
}  // namespace

bool CRulerBar::OnLButtonDown(int x, int y)
{
    if (Inside(m_rcCursor, x, y))
        m_nDragMode = RULER_CURSOR;
    else if (Inside(m_rcStartHandle, x, y))
        m_nDragMode = RULER_LEFT_HANDLE;
    else if (Inside(m_rcEndHandle, x, y))
        m_nDragMode = RULER_RIGHT_HANDLE;
    else
        return false;
    m_nLastX = x;
    return true;
}

bool CRulerBar::OnMouseMove(int x)
{
    if (m_nDragMode == RULER_IDLE)
        return false;
    const RECT area = m_pOwner->TrackArea();
    // m_nLastX stays put while the pointer is out of range, so the next accepted move covers the
    // whole distance.
    const int dx = x - m_nLastX;
    const int minX = m_rcRuler.left + kZeroOffset;
    switch (m_nDragMode) {
    case RULER_LEFT_HANDLE:
        if (x >= m_rcRuler.left && x <= area.right - 72) {
            // A drag of an unset handle starts at the gap: with the cursor at 300, moving 20 px
            // left gives 268, and moving back to 288 unsets it again.
            const int c = std::max((m_nSelStartX != -1 ? m_nSelStartX : m_nCursorX - kHandleGap) + dx, minX);
            m_nSelStartX = c < m_nCursorX - kHandleGap ? c : -1;
            m_pOwner->RepaintRuler();
            m_nLastX = x;
        }
        break;
    case RULER_CURSOR:
        if (x >= m_rcRuler.left && x <= area.right - kZeroOffset) {
            SetCursorX(std::max(m_nCursorX + dx, minX), true);
            m_nLastX = x;
        }
        break;
    case RULER_RIGHT_HANDLE:
        if (x >= minX && x <= area.right) {
            const int b = (m_nSelEndX != -1 ? m_nSelEndX : m_nCursorX + kHandleGap) + dx;
            m_nSelEndX = b > m_nCursorX + kHandleGap ? b : -1;
            m_pOwner->RepaintRuler();
            m_nLastX = x;
        }
        break;
    default: break;
    }
    return true;
}

bool CRulerBar::OnLButtonUp()
{
    if (m_nDragMode == RULER_IDLE)
        return false;
    // While the mode stays RULER_CURSOR, SetCursorX ignores moves that are not the user's.
    m_nDragMode = RULER_IDLE;
    m_pOwner->RepaintRuler();
    return true;
}

bool CRulerBar::OnLButtonDblClk(int x, int y)
{
    const RECT area = m_pOwner->TrackArea();
    if (x < m_rcRuler.left || x > area.right || y < m_rcRuler.top || y > m_rcRuler.bottom)
        return false;
    // Cleared first, so the seek and repaint that follow already find no selection.
    ClearHandles();
    SetCursorX(x, true);
    return true;
}
