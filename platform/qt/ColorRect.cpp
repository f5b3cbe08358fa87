/*
 * Converts both ways between QColor and an integer colour that holds red in its lowest byte;
 * kNoColorRef pairs with an invalid QColor, and alpha is lost on the way back.
 */
#include "platform/qt/ColorRect.h"

namespace platform {

QColor ColorRefToQColor(std::uint32_t colour, int alpha) {
    if (colour == kNoColorRef) return QColor();
    return QColor(int(colour & 0xFF), int((colour >> 8) & 0xFF), int((colour >> 16) & 0xFF), alpha);
}

std::uint32_t QColorToColorRef(const QColor& colour) {
    if (!colour.isValid()) return kNoColorRef;
    return std::uint32_t(colour.red()) | (std::uint32_t(colour.green()) << 8) | (std::uint32_t(colour.blue()) << 16);
}

}  // namespace platform
