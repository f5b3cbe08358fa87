/*
 * Insets the rectangle by half the pen width so the stroke stays within the bounds: width 1 from 0
 * to 10 runs along 0.5 and 9.5.
 */
#include "DrawRectFrame.h"

#include <QPainter>

#include "platform/qt/ColorRect.h"

void DrawRectFrame(QPainter* dc, COLORREF colour, int width, int left, int top, int right, int bottom) {
    dc->save();
    QPen pen(platform::ColorRefToQColor(colour), width);
    pen.setJoinStyle(Qt::MiterJoin);
    dc->setPen(pen);
    dc->setBrush(Qt::NoBrush);
    const double half = width / 2.0;
    dc->drawRect(QRectF(left + half, top + half, right - left - width, bottom - top - width));
    dc->restore();
}
