#pragma once
// The program keeps colours as 0x00BBGGRR numbers (-1 = no colour) and rectangles as edges
// whose right and bottom lie just outside; these convert them to and from Qt's types.
#include <QColor>
#include <QRect>

#include <cstdint>

namespace platform {

constexpr std::uint32_t kNoColorRef = 0xFFFFFFFFu;

// An invalid QColor for kNoColorRef; otherwise opaque unless `alpha` says otherwise.
QColor ColorRefToQColor(std::uint32_t colour, int alpha = 255);
// kNoColorRef for an invalid colour; the alpha channel is dropped.
std::uint32_t QColorToColorRef(const QColor& colour);

// Any record with int left, top, right, bottom.
template <class Rect>
QRect RectToQRect(const Rect& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}
template <class Rect>
Rect QRectToRect(const QRect& r) {
    Rect out{};
    out.left = r.x();
    out.top = r.y();
    out.right = r.x() + r.width();
    out.bottom = r.y() + r.height();
    return out;
}

}  // namespace platform
