#include "DialogBackground.h"

#include <QPainter>

#include "DrawRectFrame.h"
#include "Program.h"
#include "SkinMessageBox.h"
#include "SkinString.h"
#include "platform/qt/ColorRect.h"

namespace {

std::function<void(const QString&, bool)>& Hook() {
    static std::function<void(const QString&, bool)> hook;
    return hook;
}

void Line(QPainter& dc, COLORREF colour, int x1, int y1, int x2, int y2) {
    // GDI lines leave out their last point.
    dc.setPen(QPen(platform::ColorRefToQColor(colour), 1));
    if (y1 == y2)
        dc.drawLine(QPointF(x1 + 0.5, y1 + 0.5), QPointF(x2 - 0.5, y2 + 0.5));
    else
        dc.drawLine(QPointF(x1 + 0.5, y1 + 0.5), QPointF(x2 + 0.5, y2 - 0.5));
}

void Show(QWidget* owner, ZBSkinLoader* loader, const QString& key, bool error) {
    if (Hook()) {
        Hook()(key, error);
        return;
    }
    // The program's boxes: titled like every other, over the main window rather than over the
    // popup or dialog that asked, which may sit anywhere (a popup above the bottom bar).
    const QString text = GetSkinString(key, key);
    if (IProgram* program = Program()) {
        if (error) program->ShowError(text);
        else program->ShowMessage(MB_OK, "%s", qUtf8Printable(text));
        return;
    }
    // A subsystem run on its own has no main window: the box stands over the window that asked.
    SkinMessageBox(owner, text, GetSkinString(QStringLiteral("str_title")),
                   error ? unsigned(MB_TOPMOST_ICONERROR) : unsigned(MB_OK), loader);
}

}  // namespace

void DrawDialogBackground(QPainter& dc, const QRect& r, int h, COLORREF background) {
    const int left = r.left(), top = r.top(), right = r.right() + 1, bottom = r.bottom() + 1;
    dc.save();
    dc.setRenderHint(QPainter::Antialiasing, false);
    if (background != kNoColor) dc.fillRect(r, platform::ColorRefToQColor(background));
    constexpr COLORREF kEdge = 0xAD7B0A, kOutline = 0xE9A100;
    Line(dc, kEdge, left + 1, top + 1, right - 1, top + 1);
    Line(dc, kEdge, left + 1, top + h + 4, right - 1, top + h + 4);
    Line(dc, kEdge, left + 1, bottom - 2, right - 1, bottom - 2);
    Line(dc, kEdge, left + 1, top + 1, left + 1, bottom - 1);
    Line(dc, kEdge, right - 2, top + 1, right - 2, bottom - 1);
    DrawRectFrame(&dc, kOutline, 1, left, top, right, bottom);
    Line(dc, kOutline, left + 2, top + h + 3, right - 2, top + h + 3);
    dc.restore();
}

void ShowSkinError(QWidget* owner, ZBSkinLoader* loader, const QString& key) { Show(owner, loader, key, true); }

void ShowSkinMessage(QWidget* owner, ZBSkinLoader* loader, const QString& key) { Show(owner, loader, key, false); }

void SetSkinMessageHook(std::function<void(const QString&, bool)> hook) { Hook() = std::move(hook); }
