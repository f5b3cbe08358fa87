/*
 * Paints the watermark straight into the engine's frame buffer. SetImage fixes the picture's
 * rectangle beforehand; MarkingCallBack then checks a frame's format and size and passes the
 * buffer to Draw, which lays the text over the picture.
 */
#include "ExportWatermark.h"

#include <QPainter>

#include <cmath>

#include "platform/qt/ColorRect.h"

QFont WatermarkTextFont(const CFontDesc& desc, double scale)
{
    CFontDesc scaled = desc;
    scaled.height = int(desc.height * scale);
    // The cast cuts towards zero, so a height of -12 at scale 0.05 gives 0; a height of 1 with the
    // old sign is used instead.
    if (scaled.height == 0)
        scaled.height = desc.height < 0 ? -1 : 1;
    const QFont* font = GetCachedFont(scaled);
    return font ? *font : QFont();
}

void CExportWatermark::SetImage(const QImage& picture, int x, int y, double scale, int transparencyPercent)
{
    image = picture;
    imageRect = picture.isNull() ? QRect()
                                 : QRect(x, y, int(picture.width() * scale), int(picture.height() * scale));
    transparency = transparencyPercent;
}

void CExportWatermark::Draw(std::uint8_t* data, int width, int height) const
{
    if (!data || width <= 0 || height <= 0 || IsEmpty())
        return;
    // Wrapped in place: the engine encodes the same buffer afterwards.
    QImage frame(data, width, height, width * 3, QImage::Format_BGR888);
    // The explicit stride of width x 3 matters because Qt otherwise expects rows padded to 4
    // bytes: 101 pixels take 303 bytes here, not 304.
    QPainter dc(&frame);
    // The frame is bottom-up: picture row y is memory row height - 1 - y.
    dc.setTransform(QTransform(1, 0, 0, -1, 0, height));
    if (!image.isNull() && !imageRect.isEmpty() && transparency < 100) {
        // A transparency of 30 gives opacity 0.7; it goes back to 1.0 after the picture so that
        // the text is drawn opaque.
        dc.setOpacity(1.0 - transparency / 100.0);
        dc.setRenderHint(QPainter::SmoothPixmapTransform);
        dc.drawImage(imageRect, image);
        dc.setOpacity(1.0);
    }
    if (!text.isEmpty()) {
        dc.setFont(WatermarkTextFont(textFont, 1.0));
        dc.setPen(platform::ColorRefToQColor(textColor));
        dc.drawText(QRectF(textPos, QSizeF(1e6, 1e6)), Qt::AlignLeft | Qt::AlignTop, text);
    }
}

void CExportWatermark::MarkingCallBack(TarquoInstance, int pixelFormat, std::uint8_t* data, int len, int width,
                                       int height, int, void* user)
{
    if (!user || pixelFormat != TARQUO_PIX_RGB24 || len < width * height * 3)
        return;
    static_cast<const CExportWatermark*>(user)->Draw(data, width, height);
}
