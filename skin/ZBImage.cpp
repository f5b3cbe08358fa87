/*
 * Holds one skin picture and draws parts of it or derives window regions from it. The picture
 * comes from a file, a resource or a ready image; a resource the cache can't supply is decoded on
 * another thread, and Pixels collects the result when the pixels are first needed. Width and
 * height are known earlier, from the PNG header, so asking for them doesn't wait. The other
 * drawing methods all end in Draw, which does the checks, the colour key and the scaling.
 */
#include "ZBImage.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QResource>

#include <vector>

// Waits for a running decode and keeps its image. A shared future stays valid after get(), so
// clearing it is what stops later calls from fetching again. Code that reads the pixels of
// m_bitmap must call this first.
const QImage& ZBImage::Pixels() const
{
    if (m_pending.valid()) {
        m_bitmap = m_pending.get();
        m_pending = {};
    }
    return m_bitmap;
}

const QImage& ZBImage::Image() const
{
    return Pixels();
}

bool ZBImage::LoadFromFile(const QString& path)
{
    if (Held())
        return false;
    QImage file;
    if (!file.load(path))
        return false;
    // ARGB32 has an alpha channel even when the file is opaque, so SetAlpha accepts the picture.
    m_bitmap = file.convertToFormat(QImage::Format_ARGB32);
    return !m_bitmap.isNull();
}

bool ZBImage::LoadFromResource(const QString& instance, unsigned id, const QString& cacheFolder)
{
    if (Held())
        return false;
    const QString path = instance + u'/' + QString::number(id) + QStringLiteral(".png");
    QByteArray bytes;
    // A built-in picture stored uncompressed is used where it lies, without a copy.
    QResource builtIn(path);
    if (path.startsWith(u':') && builtIn.isValid() && builtIn.compressionAlgorithm() == QResource::NoCompression)
        bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(builtIn.data()), qsizetype(builtIn.size()));
    if (bytes.isEmpty()) {
        QFile resource(path);
        if (!resource.open(QIODevice::ReadOnly))
            return false;
        bytes = resource.readAll();
    }
    // An entry made from these very bytes needs no image reader: its first use loads every
    // image format plugin, a few milliseconds of the start.
    QImage mapped = SkinPictureCache::Map(SkinPictureCache::EntryPath(cacheFolder, id), bytes);
    if (!mapped.isNull()) {
        m_bitmap = std::move(mapped);
        return true;
    }
    // Only the header is read here, for the size and to refuse unreadable data at once. A true
    // result therefore promises a readable header, not decoded pixels.
    QBuffer header;
    header.setData(bytes);
    QImageReader reader(&header, "PNG");
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid())
        return false;
    m_pendingSize = size;
    // The task holds its own reference to the bytes, so they outlast this call.
    m_pending = std::async(std::launch::async, [bytes] { return SkinPictureCache::Decode(bytes); }).share();
    return true;
}

bool ZBImage::LoadFromHBitmap(const QImage& bitmap)
{
    // Without this, the next Pixels call would replace the new bitmap with the old decode.
    m_pending = {};
    m_bitmap = bitmap;
    return !m_bitmap.isNull();
}

bool ZBImage::IsEmpty() const
{
    return GetWidth() == 0 || GetHeight() == 0;
}

unsigned ZBImage::GetWidth() const
{
    if (m_pending.valid())
        return unsigned(m_pendingSize.width());
    return m_bitmap.isNull() ? 0u : unsigned(m_bitmap.width());
}

unsigned ZBImage::GetHeight() const
{
    if (m_pending.valid())
        return unsigned(m_pendingSize.height());
    return m_bitmap.isNull() ? 0u : unsigned(m_bitmap.height());
}

namespace {

// The part with every pixel inside the key range made transparent. Only the part is copied,
// so keyed parts of the large atlas stay cheap.
QImage KeyedPart(const QImage& picture, const QRect& src, COLORREF low, COLORREF high)
{
    QImage part = picture.copy(src).convertToFormat(QImage::Format_ARGB32);
    const int lr = ColorRefRed(low), lg = ColorRefGreen(low), lb = ColorRefBlue(low);
    const int hr = ColorRefRed(high), hg = ColorRefGreen(high), hb = ColorRefBlue(high);
    for (int y = 0; y < part.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(part.scanLine(y));
        for (int x = 0; x < part.width(); ++x) {
            const int r = qRed(row[x]), g = qGreen(row[x]), b = qBlue(row[x]);
            // Both bounds are included and the channels are tested separately: with low (250, 0,
            // 250) and high (255, 5, 255), pixel (252, 3, 255) turns clear and (252, 6, 255)
            // stays.
            if (r >= lr && r <= hr && g >= lg && g <= hg && b >= lb && b <= hb)
                row[x] = 0;
        }
    }
    return part;
}

}  // namespace

bool ZBImage::Draw(QPainter& dc, int x, int y, int cx, int cy, int srcX, int srcY, int srcCx, int srcCy,
                   COLORREF keyLow, COLORREF keyHigh) const
{
    const QImage& bitmap = Pixels();
    if (bitmap.isNull() || !dc.isActive())
        return false;
    // Qt reads an empty source as "to the picture's end": a 0x0 part would stretch the whole atlas.
    if (cx <= 0 || cy <= 0 || srcCx <= 0 || srcCy <= 0)
        return false;
    const QRect target(x, y, cx, cy);
    const QRect source(srcX, srcY, srcCx, srcCy);
    // Smoothing is turned on just for scaled draws, so a part at its own size stays sharp; the
    // painter's former hint is put back afterwards.
    const bool stretched = target.size() != source.size();
    const bool hinted = dc.testRenderHint(QPainter::SmoothPixmapTransform);
    if (stretched)
        dc.setRenderHint(QPainter::SmoothPixmapTransform, true);
    // Keying needs both bounds. The keyed copy begins at (0, 0), hence its different source
    // rectangle.
    if (keyLow != kNoColor && keyHigh != kNoColor) {
        QImage keyed = KeyedPart(bitmap, source, keyLow, keyHigh);
        dc.drawImage(target, keyed, QRect(QPoint(0, 0), source.size()));
    } else {
        dc.drawImage(target, bitmap, source);
    }
    if (stretched)
        dc.setRenderHint(QPainter::SmoothPixmapTransform, hinted);
    return true;
}

bool ZBImage::DrawPart(QPainter& dc, int x, int y, int cx, int cy, int srcX, int srcY, COLORREF keyLow,
                       COLORREF keyHigh) const
{
    return Draw(dc, x, y, cx, cy, srcX, srcY, cx, cy, keyLow, keyHigh);
}

bool ZBImage::DrawRect(QPainter& dc, const RECT* dst, const RECT* src) const
{
    if (!dst || !src)
        return false;
    return Draw(dc, dst->left, dst->top, dst->Width(), dst->Height(), src->left, src->top, src->Width(),
                src->Height());
}

bool ZBImage::DrawStretch(QPainter& dc, int x, int y, int cx, int cy) const
{
    return Draw(dc, x, y, cx, cy, 0, 0, int(GetWidth()), int(GetHeight()));
}

bool ZBImage::DrawStretchRect(QPainter& dc, const RECT* dst) const
{
    if (!dst)
        return false;
    return DrawStretch(dc, dst->left, dst->top, dst->Width(), dst->Height());
}

bool ZBImage::DrawWhole(QPainter& dc) const
{
    return Draw(dc, 0, 0, int(GetWidth()), int(GetHeight()), 0, 0, int(GetWidth()), int(GetHeight()));
}

// Gives the part minus its pixels of alpha 0; alpha 1 already counts as opaque. A null or empty
// part means the whole picture. The result stays in picture coordinates, so callers shift it
// themselves.
QRegion ZBImage::CreateRegion(const RECT* part) const
{
    const QImage& bitmap = Pixels();
    if (bitmap.isNull())
        return QRegion();
    QRect area = (part && !part->IsEmpty()) ? part->ToQRect() : bitmap.rect();
    // Pixels outside the picture cannot be read and count as opaque.
    const QRect readable = area.intersected(bitmap.rect());
    const bool alpha = bitmap.hasAlphaChannel();
    std::vector<QRect> holes;
    if (alpha && !readable.isEmpty()) {
        const QImage pixels = bitmap.convertToFormat(QImage::Format_ARGB32);
        for (int y = readable.top(); y <= readable.bottom(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            int x = readable.left();
            while (x <= readable.right()) {
                if (qAlpha(row[x]) != 0) {
                    ++x;
                    continue;
                }
                // A run of clear pixels becomes one rectangle: alphas 255, 0, 0, 255 from x = 0
                // give a hole at x = 1, 2 wide.
                int start = x;
                while (x <= readable.right() && qAlpha(row[x]) == 0)
                    ++x;
                holes.emplace_back(start, y, x - start, 1);
            }
        }
    }
    QRegion region(area);
    if (!holes.empty()) {
        QRegion transparent;
        // setRects needs separate rectangles sorted by row and then from left to right, which is
        // the order the scan yields.
        transparent.setRects(holes.data(), int(holes.size()));
        region -= transparent;
    }
    return region;
}

// Flattens the picture onto black, since RGB32 carries no alpha: half-clear pixels come out darker
// and clear ones black.
QImage ZBImage::CreateHBitmap() const
{
    if (Pixels().isNull())
        return QImage();
    QImage bitmap(m_bitmap.size(), QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    QPainter painter(&bitmap);
    DrawWhole(painter);
    return bitmap;
}

bool ZBImage::SetAlpha(unsigned char alpha)
{
    if (Pixels().isNull() || !m_bitmap.hasAlphaChannel())
        return false;
    // In a premultiplied format the colours would have to change with the alpha; in ARGB32 the top
    // byte can be replaced alone.
    if (m_bitmap.format() != QImage::Format_ARGB32)
        m_bitmap = m_bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < m_bitmap.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_bitmap.scanLine(y));
        // The old alpha is replaced, not scaled: 0x00123456 with alpha 128 becomes 0x80123456, so
        // clear pixels become visible.
        for (int x = 0; x < m_bitmap.width(); ++x)
            row[x] = (row[x] & 0x00FFFFFFu) | (QRgb(alpha) << 24);
    }
    return true;
}
