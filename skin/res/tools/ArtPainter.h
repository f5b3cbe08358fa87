#pragma once
// Draws the vector art of skin/res/art: glyphs are 24x24 SVG files drawn with "currentColor",
// which is replaced by the colour asked for.

#include <QColor>
#include <QHash>
#include <QRectF>
#include <QString>
#include <QStringList>

class QPainter;

class ArtPainter {
public:
    explicit ArtPainter(QString artDir) : m_dir(std::move(artDir)) {}

    // Glyph art/icons/<name>.svg scaled into r (kept square and centred) in colour c.
    void Glyph(QPainter& p, const QString& name, const QRectF& r, const QColor& c);
    // Names of every glyph file, sorted.
    QStringList GlyphNames() const;
    bool HasGlyph(const QString& name) const;

    bool Ok() const { return m_error.isEmpty(); }
    QString Error() const { return m_error; }

private:
    QString m_dir;
    QHash<QString, QString> m_sources;
    QString m_error;
};
