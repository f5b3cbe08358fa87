#include "ZBImage.h"

#include <QFile>
#include <QPainter>

#include <vector>

bool ZBImage::LoadFromFile(const QString& path)
{
    if (!m_bitmap.isNull())
        return false;
    QImage file;
    if (!file.load(path))
        return false;
    m_bitmap = file.convertToFormat(QImage::Format_ARGB32);
    return !m_bitmap.isNull();
}

bool ZBImage::LoadFromResource(const QString& instance, unsigned id)
{
    if (!m_bitmap.isNull())
        return false;
    QFile resource(instance + u'/' + QString::number(id) + QStringLiteral(".png"));
    if (!resource.open(QIODevice::ReadOnly))
        return false;
    QImage picture;
    if (!picture.loadFromData(resource.readAll(), "PNG"))
        return false;
    m_bitmap = std::move(picture);
    return true;
}

bool ZBImage::LoadFromHBitmap(const QImage& bitmap)
{
    m_bitmap = bitmap;
    return !m_bitmap.isNull();
}

bool ZBImage::IsEmpty() const
{
    return m_bitmap.isNull() || m_bitmap.width() == 0 || m_bitmap.height() == 0;
}

unsigned ZBImage::GetWidth() const
{
    return m_bitmap.isNull() ? 0u : unsigned(m_bitmap.width());
}

unsigned ZBImage::GetHeight() const
{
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
    if (m_bitmap.isNull() || !dc.isActive())
        return false;
    const QRect target(x, y, cx, cy);
    const QRect source(srcX, srcY, srcCx, srcCy);
    const bool stretched = target.size() != source.size();
    const bool hinted = dc.testRenderHint(QPainter::SmoothPixmapTransform);
    if (stretched)
        dc.setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (keyLow != kNoColor && keyHigh != kNoColor) {
        QImage keyed = KeyedPart(m_bitmap, source, keyLow, keyHigh);
        dc.drawImage(target, keyed, QRect(QPoint(0, 0), source.size()));
    } else {
        dc.drawImage(target, m_bitmap, source);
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

QRegion ZBImage::CreateRegion(const RECT* part) const
{
    if (m_bitmap.isNull())
        return QRegion();
    QRect area = (part && !part->IsEmpty()) ? part->ToQRect() : m_bitmap.rect();
    // Pixels outside the picture cannot be read and count as opaque.
    const QRect readable = area.intersected(m_bitmap.rect());
    const bool alpha = m_bitmap.hasAlphaChannel();
    std::vector<QRect> holes;
    if (alpha && !readable.isEmpty()) {
        const QImage pixels = m_bitmap.convertToFormat(QImage::Format_ARGB32);
        for (int y = readable.top(); y <= readable.bottom(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(pixels.constScanLine(y));
            int x = readable.left();
            while (x <= readable.right()) {
                if (qAlpha(row[x]) != 0) {
                    ++x;
                    continue;
                }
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
        transparent.setRects(holes.data(), int(holes.size()));
        region -= transparent;
    }
    return region;
}

QImage ZBImage::CreateHBitmap() const
{
    if (m_bitmap.isNull())
        return QImage();
    QImage bitmap(m_bitmap.size(), QImage::Format_RGB32);
    bitmap.fill(Qt::black);
    QPainter painter(&bitmap);
    DrawWhole(painter);
    return bitmap;
}

bool ZBImage::SetAlpha(unsigned char alpha)
{
    if (m_bitmap.isNull() || !m_bitmap.hasAlphaChannel())
        return false;
    if (m_bitmap.format() != QImage::Format_ARGB32)
        m_bitmap = m_bitmap.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < m_bitmap.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(m_bitmap.scanLine(y));
        for (int x = 0; x < m_bitmap.width(); ++x)
            row[x] = (row[x] & 0x00FFFFFFu) | (QRgb(alpha) << 24);
    }
    return true;
}
