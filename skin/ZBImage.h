#pragma once
// The program's picture: one owned image, drawn whole or in parts, stretched or one to one,
// with an optional transparent colour range; windows take their shape from its alpha.
#include <QImage>
#include <QRegion>
#include <QSize>
#include <QString>

#include <future>

#include "SkinPictureCache.h"
#include "ZBSkinRecords.h"

class QPainter;

class ZBImage {
public:
    virtual ~ZBImage() = default;

    // Each loader refuses when a picture is already held. Files are held as 32-bit ARGB.
    bool LoadFromFile(const QString& path);
    // The "png" resource `id` below a resource root (":/skinres" for the built-in pictures).
    // Its size is read at once; its pixels are mapped from the entry the build left in
    // `cacheFolder` when that entry was made from these very bytes, else decoded in the
    // background until first used, so the large atlas does not hold up start-up.
    bool LoadFromResource(const QString& instance, unsigned id,
                          const QString& cacheFolder = SkinPictureCache::DefaultFolder());
    // Replaces any held picture by a copy of `bitmap`, keeping its pixel format.
    bool LoadFromHBitmap(const QImage& bitmap);

    bool IsEmpty() const;
    unsigned GetWidth() const;
    unsigned GetHeight() const;
    const QImage& Image() const;

    // Source (srcX, srcY, srcCx, srcCy) stretched into (x, y, cx, cy). Pixels whose every
    // channel lies in [keyLow, keyHigh] stay transparent unless either key is kNoColor.
    bool Draw(QPainter& dc, int x, int y, int cx, int cy, int srcX, int srcY, int srcCx, int srcCy,
              COLORREF keyLow = kNoColor, COLORREF keyHigh = kNoColor) const;
    bool DrawPart(QPainter& dc, int x, int y, int cx, int cy, int srcX, int srcY,
                  COLORREF keyLow = kNoColor, COLORREF keyHigh = kNoColor) const;
    bool DrawRect(QPainter& dc, const RECT* dst, const RECT* src) const;
    bool DrawStretch(QPainter& dc, int x, int y, int cx, int cy) const;
    bool DrawStretchRect(QPainter& dc, const RECT* dst) const;
    bool DrawWhole(QPainter& dc) const;

    // `part` (the whole picture when empty) minus its fully transparent pixels, in the
    // picture's coordinates. Empty without a picture.
    QRegion CreateRegion(const RECT* part) const;
    // The picture drawn one to one onto an opaque black bitmap of its size; null without one.
    QImage CreateHBitmap() const;
    // Every pixel's alpha becomes `alpha`, colours unchanged. False without a picture or when
    // its format has no alpha channel.
    bool SetAlpha(unsigned char alpha);

private:
    bool Held() const { return m_pending.valid() || !m_bitmap.isNull(); }
    // Waits for a background decode, if one is running.
    const QImage& Pixels() const;

    mutable QImage m_bitmap;
    mutable std::shared_future<QImage> m_pending;
    QSize m_pendingSize;
};
