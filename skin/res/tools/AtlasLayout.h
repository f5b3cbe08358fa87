#pragma once
// The table of every named cell of the skin pictures, and the rendering of the pictures from it.

#include <QImage>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class ArtPainter;
class QPainter;

using CellPainter = std::function<void(QPainter&, const QRectF&)>;

struct AtlasPicture {
    int id;
    QSize size;
};

struct AtlasCell {
    int picture;
    QString name;
    QRect rect;
    CellPainter paint;
};

class AtlasLayout {
public:
    void AddPicture(int id, QSize size) { m_pictures.push_back({id, size}); }
    void Add(int picture, const QString& name, const QRect& rect, CellPainter paint);

    const std::vector<AtlasPicture>& Pictures() const { return m_pictures; }
    const std::vector<AtlasCell>& Cells() const { return m_cells; }
    const AtlasCell* Find(const QString& name) const;

    // Names unique, every cell inside its picture, no two cells of one picture overlapping.
    bool Check(QString* problem) const;
    // Each cell is painted clipped to its own rectangle on a transparent picture.
    QImage Render(int picture, ArtPainter& art) const;

private:
    std::vector<AtlasPicture> m_pictures;
    std::vector<AtlasCell> m_cells;
};

// Fills the layout with every picture and cell of the skin.
bool BuildLayout(ArtPainter& art, AtlasLayout* layout);

// 8-bit RGBA PNG bytes of the picture.
bool WritePng(const QImage& image, QByteArray* png);
