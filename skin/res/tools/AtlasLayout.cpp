/*
 * Holds the placement table of the skin pictures and turns it into images. Cells are added with a
 * paint function that is stored and not run until Render. Check belongs between filling and
 * rendering, because Add accepts any rectangle, name or picture id.
 */
#include "AtlasLayout.h"

#include "ArtPainter.h"

#include <QBuffer>
#include <QImageWriter>
#include <QPainter>
#include <QSet>

void AtlasLayout::Add(int picture, const QString& name, const QRect& rect, CellPainter paint)
{
    m_cells.push_back({picture, name, rect, std::move(paint)});
}

// The pointer refers into the cell vector, so a later Add may invalidate it.
const AtlasCell* AtlasLayout::Find(const QString& name) const
{
    for (const AtlasCell& c : m_cells)
        if (c.name == name)
            return &c;
    return nullptr;
}

// Stops at the first problem and writes *problem only when it returns false.
bool AtlasLayout::Check(QString* problem) const
{
    QSet<QString> names;
    for (size_t i = 0; i < m_cells.size(); ++i) {
        const AtlasCell& c = m_cells[i];
        if (names.contains(c.name)) {
            *problem = "cell name used twice: " + c.name;
            return false;
        }
        names.insert(c.name);
        const AtlasPicture* pic = nullptr;
        for (const AtlasPicture& p : m_pictures)
            if (p.id == c.picture)
                pic = &p;
        if (!pic) {
            *problem = QString("cell %1 names unknown picture %2").arg(c.name).arg(c.picture);
            return false;
        }
        if (c.rect.isEmpty() || !QRect(QPoint(0, 0), pic->size).contains(c.rect)) {
            *problem = QString("cell %1 lies outside picture %2").arg(c.name).arg(c.picture);
            return false;
        }
        // Comparing with the earlier cells only is enough, since each pair is then met once.
        for (size_t j = 0; j < i; ++j) {
            const AtlasCell& o = m_cells[j];
            if (o.picture == c.picture && o.rect.intersects(c.rect)) {
                *problem = QString("cells %1 and %2 overlap").arg(o.name, c.name);
                return false;
            }
        }
    }
    return true;
}

// An unknown id leaves the size empty, which gives a null image.
QImage AtlasLayout::Render(int picture, ArtPainter& art) const
{
    QSize size;
    for (const AtlasPicture& p : m_pictures)
        if (p.id == picture)
            size = p.size;
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    for (const AtlasCell& c : m_cells) {
        if (c.picture != picture || !c.paint)
            continue;
        // Save and restore let a paint function leave its pen, brush, clip or transform changed
        // without affecting the next cell.
        p.save();
        p.setClipRect(c.rect);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        c.paint(p, QRectF(c.rect));
        p.restore();
    }
    p.end();
    (void)art;
    // Painting uses premultiplied alpha; the result is handed out with straight alpha, as PNG
    // stores it.
    return image.convertToFormat(QImage::Format_ARGB32);
}

bool WritePng(const QImage& image, QByteArray* png)
{
    png->clear();
    QBuffer buffer(png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    writer.setQuality(0); // smallest file (zlib level 9)
    return writer.write(image.convertToFormat(QImage::Format_ARGB32));
}
