/*
 * Draws named SVG glyphs in a requested colour. The first use of a glyph reads its file into a
 * cache of uncoloured text, and each draw recolours a copy of that text and renders it. Failures
 * draw nothing and are kept as an error text that later successes do not clear, so a caller can
 * check once after many draws.
 */
#include "ArtPainter.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <QSvgRenderer>

void ArtPainter::Glyph(QPainter& p, const QString& name, const QRectF& r, const QColor& c)
{
    auto it = m_sources.find(name);
    if (it == m_sources.end()) {
        QFile f(m_dir + "/icons/" + name + ".svg");
        if (!f.open(QIODevice::ReadOnly)) {
            m_error = "missing glyph " + name;
            return;
        }
        it = m_sources.insert(name, QString::fromUtf8(f.readAll()));
    }
    QString svg = *it;
    svg.replace("currentColor", c.name(QColor::HexRgb));
    QSvgRenderer renderer(svg.toUtf8());
    if (!renderer.isValid()) {
        m_error = "glyph " + name + " is not valid SVG";
        return;
    }
    const qreal side = qMin(r.width(), r.height());
    const QRectF square(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    p.save();
    // The hex colour put into the SVG has no alpha, so alpha is applied as opacity: 80 becomes
    // 80/255, about 0.31.
    p.setOpacity(p.opacity() * c.alphaF());
    renderer.render(&p, square);
    p.restore();
}

QStringList ArtPainter::GlyphNames() const
{
    QStringList names;
    for (const QString& file : QDir(m_dir + "/icons").entryList({"*.svg"}, QDir::Files, QDir::Name))
        names << file.chopped(4);
    return names;
}

bool ArtPainter::HasGlyph(const QString& name) const
{
    return QFile::exists(m_dir + "/icons/" + name + ".svg");
}
