/*
 * Paints the backdrop in layers, the skin's fill first and the lines after it, because the fill
 * would cover them.
 */
#include "EditDialogBackground.h"

#include <QPainter>

#include "Helpers.h"
#include "ZBFrameSkin.h"
#include "platform/qt/ColorRect.h"

namespace {
// COLORREF keeps red in the low byte, so this is red 0x0A, green 0x7B, blue 0xAD.
constexpr COLORREF kEdgeLineColor = 0xAD7B0A;
constexpr COLORREF kAccentColor = 0xE9A100;
}  // namespace

void DrawEditDialogBackground(QPainter& dc, const RECT* rc, ZBFrameSkin& frame, bool withCaptionLine)
{
    // The qualified name bypasses virtual dispatch; a virtual call would return to the dialog's
    // override, which calls this function, without end.
    frame.ZBSkinBase::DrawBackground(dc, rc);
    const int l = rc->left, t = rc->top, r = rc->right, b = rc->bottom, h = frame.captionHeight;
    DrawSolidLine(&dc, kEdgeLineColor, l + 1, t + 1, r - 1, t + 1);
    if (withCaptionLine)
        DrawSolidLine(&dc, kEdgeLineColor, l + 1, t + h + 4, r - 1, t + h + 4);
    DrawSolidLine(&dc, kEdgeLineColor, l + 1, b - 2, r - 1, b - 2);
    DrawSolidLine(&dc, kEdgeLineColor, l + 1, t + 1, l + 1, b - 1);
    DrawSolidLine(&dc, kEdgeLineColor, r - 2, t + 1, r - 2, b - 1);
    DrawSolidLine(&dc, kAccentColor, l, t, r - 1, t);
    DrawSolidLine(&dc, kAccentColor, l, b - 1, r - 1, b - 1);
    DrawSolidLine(&dc, kAccentColor, l, t, l, b - 1);
    DrawSolidLine(&dc, kAccentColor, r - 1, t, r - 1, b - 1);
    DrawSolidLine(&dc, kAccentColor, l + 2, t + h + 3, r - 2, t + h + 3);
}
