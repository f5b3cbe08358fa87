#pragma once
// The pen and text style that a surface's tool panels edit and every new annotation copies.
#include <QFont>
#include <QString>

#include "ZBSkinRecords.h"

// The font fields the overlay uses; height < 0 is the character height in pixels.
struct DrawFont {
    int height = 0;
    int weight = 0;
    bool italic = false;
    bool underline = false;
    int charSet = 0;
    QString faceName;  // at most kFaceMax characters

    static constexpr int kFaceMax = 31;
    QFont ToQFont() const;
    friend bool operator==(const DrawFont&, const DrawFont&) = default;
};

constexpr int kMinPolygonSides = 3;
constexpr int kMaxPolygonSides = 100;
// Sides outside the accepted range would break the n-gon painter.
int ClampPolygonSides(int sides);

struct DrawStyle {
    DrawStyle();

    int width = 5;
    COLORREF penColor = 0xFCA200;
    int fillFlag = 0;
    COLORREF fillColor = 0xFFFFFF;
    int alpha = 255;
    DrawFont font;
    int fontPointSize = 26;
    int polygonSides = 3;
};
