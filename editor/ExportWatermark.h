#pragma once
// The watermark of a file-list export: a picture and a text drawn into every frame the engine
// hands to its marking callback. Filled on the UI thread before the export starts and only read
// while it runs, so the decoder thread draws without a lock.
#include <QImage>
#include <QPointF>
#include <QRect>
#include <QString>

#include <cstdint>

#include "FontCache.h"
#include "Tarquo.h"
#include "ZBSkinRecords.h"

// The font of a watermark text at `scale` (preview pixels per frame pixel): the dialog's preview
// and the export take the text's metrics from this one place.
QFont WatermarkTextFont(const CFontDesc& desc, double scale);

struct CExportWatermark {
    QImage image;            // null: no picture
    QRect imageRect;         // in frame pixels
    int transparency = 0;    // percent
    QString text;            // empty: no text
    CFontDesc textFont;
    COLORREF textColor = 0x0000FF;
    QPointF textPos;         // top-left of the text in frame pixels

    // The picture at (x, y), its sides multiplied by scale.
    void SetImage(const QImage& picture, int x, int y, double scale, int transparencyPercent);
    bool IsEmpty() const { return image.isNull() && text.isEmpty(); }

    // Draws into an RGB24 frame of the engine (B,G,R bytes, rows of width x 3, bottom row first).
    void Draw(std::uint8_t* data, int width, int height) const;
    static void MarkingCallBack(TarquoInstance inst, int pixelFormat, std::uint8_t* data, int len, int width,
                                int height, int ptsMs, void* user);
};
