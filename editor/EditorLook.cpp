/*
 * Gives the edit dialogs their common look: a cached text font, an OK and Cancel pair that is
 * skinned when a loader is given, and a background painted as the base skin with two sets of lines
 * over it. The functions share no state.
 */
#include "EditorLook.h"

#include <QDialog>
#include <QPainter>

#include "FontCache.h"
#include "Helpers.h"
#include "SkinString.h"
#include "ZBButton.h"
#include "ZBFrameSkin.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {
constexpr COLORREF kEdgeLineColor = 0xAD7B0A;
constexpr COLORREF kAccentColor = 0xE9A100;
}  // namespace

QFont EditorTextFont()
{
    CFontDesc desc(GetSkinString(QStringLiteral("font_default")), -12, 400);
    desc.charSet = 134;
    const QFont* font = GetCachedFont(desc);
    return font ? *font : QFont();
}

// In a client area of 400 x 300, OK covers x 204 to 290 and Cancel x 298 to 384, which leaves 8
// pixels between them and 16 to the right and bottom edges.
void CreateDialogButtons(QWidget* dlg, ZBSkinLoader* loader, int clientWidth, int clientHeight,
                         std::unique_ptr<ZBButton>* ok, std::unique_ptr<ZBButton>* cancel, const char* okKey)
{
    *ok = std::make_unique<ZBButton>();
    *cancel = std::make_unique<ZBButton>();
    if (loader) {
        (*ok)->LoadSkin(loader, QStringLiteral("button_ok"));
        (*cancel)->LoadSkin(loader, QStringLiteral("button_cancel"));
    }
    (*ok)->Create(GetSkinString(QString::fromLatin1(okKey)), QRect(clientWidth - 196, clientHeight - 44, 86, 28), dlg, 1);
    (*cancel)->Create(GetSkinString(QStringLiteral("str_msg_cancel")),
                      QRect(clientWidth - 102, clientHeight - 44, 86, 28), dlg, 2);
}

void DrawEditDialogBackground(QPainter& dc, const RECT* rc, ZBFrameSkin& frame, bool withCaptionLine)
{
    frame.ZBSkinBase::DrawBackground(dc, rc);
    // The right and bottom edges are exclusive: for 0, 0, 300, 200 the accent outline uses columns
    // 0 and 299, and the dark lines run one pixel inside it, at 1 and 298.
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
