/*
 * Paints a shared picture in a frameless popup and works out where the popup stands. ShowPreview
 * stores the picture and starts a timer that watches the owner list; HidePreview drops the
 * picture, stops the timer and hides the window.
 */
#include "ListCtrlFileTip.h"

#include <QMouseEvent>
#include <QPainter>

#include "ZBImage.h"
#include "platform/qt/ColorRect.h"

CListCtrlFileTip::CListCtrlFileTip(QWidget* ownerList)
    : QWidget(ownerList ? ownerList->window() : nullptr, Qt::ToolTip | Qt::FramelessWindowHint),
      m_owner(ownerList)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    m_check.setInterval(200);
    connect(&m_check, &QTimer::timeout, this, [this] {
        if (m_owner && !m_owner->isVisible()) HidePreview();
    });
}

void CListCtrlFileTip::ShowPreview(const QRect& rect, std::shared_ptr<_ZB_IMAGEEX> picture)
{
    m_picture = std::move(picture);
    setGeometry(rect);
    show();
    m_check.start();
    update();
}

void CListCtrlFileTip::HidePreview()
{
    m_picture.reset();
    m_check.stop();
    if (isVisible()) hide();
}

void CListCtrlFileTip::paintEvent(QPaintEvent*)
{
    if (!m_picture || !m_picture->picture) return;
    QPainter dc(this);
    // The fill stays visible as a 2 px frame, since the picture is drawn inset by 2 on each side.
    dc.fillRect(rect(), platform::ColorRefToQColor(0xDE751D));
    const RECT& src = m_picture->source;
    if (!m_picture->picture->Draw(dc, 2, 2, width() - 4, height() - 4, src.left, src.top, src.Width(), src.Height()))
        update();
}

void CListCtrlFileTip::mousePressEvent(QMouseEvent*) { HidePreview(); }

QRect PreviewRect(const RECT& tile, int w, int h, const QRect& screen)
{
    // A 640 x 320 picture gives cy = 320 * 320 / 640 = 160, so the popup measures 324 x 164.
    int cx = 320, cy = 320;
    if (w > h && w > 0) cy = h * 320 / w;
    if (h > w && h > 0) cx = w * 320 / h;
    const int top = (tile.top + tile.bottom - cy) / 2;
    QRect rc(tile.right + 4 - 2, top - 2, cx + 4, cy + 4);
    if (screen.isEmpty()) return rc;
    // A tile at the screen's right edge (the right panel's) gets its picture on its left side.
    if (rc.right() > screen.right()) rc.moveLeft(tile.left - 4 - cx - 2);
    if (rc.left() < screen.left()) rc.moveLeft(screen.left());
    // Bottom before top: a preview taller than the screen ends with its top edge in view.
    if (rc.bottom() > screen.bottom()) rc.moveBottom(screen.bottom());
    if (rc.top() < screen.top()) rc.moveTop(screen.top());
    return rc;
}
