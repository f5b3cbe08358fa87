#include "DrawStyle.h"

#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

#include "SkinString.h"

QFont DrawFont::ToQFont() const
{
    QFont f(faceName);
    // A positive height includes the internal leading; near enough to take it as the em size.
    f.setPixelSize(std::max(1, std::abs(height)));
    f.setWeight(weight >= 700 ? QFont::Bold : weight > 0 ? QFont::Weight(std::clamp(weight, 100, 900)) : QFont::Normal);
    f.setItalic(italic);
    f.setUnderline(underline);
    return f;
}

int ClampPolygonSides(int sides) { return std::clamp(sides, kMinPolygonSides, kMaxPolygonSides); }

namespace {
int DesktopDpiY()
{
    const QScreen* screen = qobject_cast<QGuiApplication*>(QCoreApplication::instance())
                                ? QGuiApplication::primaryScreen() : nullptr;
    return screen ? int(std::lround(screen->logicalDotsPerInchY())) : 96;
}
}  // namespace

DrawStyle::DrawStyle()
{
    // -MulDiv(26, dpi, 72), rounded half away from zero.
    font.height = -int(std::lround(26.0 * DesktopDpiY() / 72.0));
    font.weight = 700;
    font.charSet = 1;
    font.faceName = GetSkinString(QStringLiteral("font_default")).left(DrawFont::kFaceMax);
}
