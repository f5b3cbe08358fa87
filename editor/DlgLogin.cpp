/*
 * Offers two upload targets on one toolbar and acts on the anchor that is clicked. OnInitDialog
 * loads the bar's skin and places it below the caption and the headline that DrawFrame paints. A
 * click comes back as WM_NOTIFY in OnWindowMessage, which calls OpenUrl or RunCustomUrlDialog;
 * both are virtual, so a subclass can replace what happens. Neither choice closes the dialog.
 */
#include "DlgLogin.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPainter>

#include "DlgUrl.h"
#include "EditorLook.h"
#include "SkinString.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

namespace {

// The client area in pixels (300 x 180 dialog units).
constexpr int kClientWidth = 450;
constexpr int kClientHeight = 292;
constexpr COLORREF kAccentColor = 0xE9A100;

}  // namespace

QUrl CDlgLogin::SiteUrl() { return QUrl(QStringLiteral("https://korvanmorla.example.com/")); }

CDlgLogin::CDlgLogin(ZBSkinLoader* loader, QWidget* parent)
    : ZBDialogFrame(loader, QStringLiteral("child_login_dlg"), parent)
{
    setModal(true);
    setWindowFlag(Qt::Tool, true);
    resize(kClientWidth, kClientHeight);
}

bool CDlgLogin::OnInitDialog()
{
    ZBDialogFrame::OnInitDialog();
    setWindowTitle(GetSkinString(QStringLiteral("str_title_login")));
    if (loader)
        m_bar.LoadSkin(loader, QStringLiteral("toolbar_login_style"));
    const int c = captionHeight;
    // The caption height cancels out at the bottom edge: with c = 28 the bar starts at 122 and is
    // 292 - 126 = 166 high, ending at 288, which leaves 4 pixels as at the sides.
    m_bar.Create(this, IDC_STYLE_BAR, QRect(4, c + 94, width() - 8, height() - c - 98));
    m_bar.show();
    return true;
}

bool CDlgLogin::DrawBackground(QPainter& dc, const RECT* rc)
{
    DrawEditDialogBackground(dc, rc, *this, false);
    return true;
}

bool CDlgLogin::DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized)
{
    if (!ZBDialogFrame::DrawFrame(dc, rc, title, active, maximized))
        return false;
    dc.save();
    std::shared_ptr<QFont> font;
    if (loader && loader->GetFont(QStringLiteral("font_songti14_normal"), &font) && font)
        dc.setFont(*font);
    dc.setPen(platform::ColorRefToQColor(kAccentColor));
    dc.drawText(QRect(rc->left + 150, rc->top + 60, 150, 30), Qt::AlignCenter | Qt::TextSingleLine,
                GetSkinString(QStringLiteral("str_upto")));
    dc.restore();
    return true;
}

platform::LRESULT_T CDlgLogin::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                               platform::LPARAM_T lParam)
{
    // lParam carries the notify record, so a zero one goes to the base class before it is read, as
    // do other controls and codes.
    if (message == platform::WM_NOTIFY && wParam == IDC_STYLE_BAR && lParam) {
        const int code = platform::NotifyRecordOf(lParam).code;
        if (code == ANCHOR_SITE) {
            // Override cursors form a stack, so each set needs its restore, or the wait cursor
            // would stay on for the whole application.
            QApplication::setOverrideCursor(Qt::WaitCursor);
            OpenUrl(SiteUrl());
            QApplication::restoreOverrideCursor();
            return 0;
        }
        if (code == ANCHOR_CUSTOM) {
            RunCustomUrlDialog();
            return 0;
        }
    }
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}

void CDlgLogin::OpenUrl(const QUrl& url) { QDesktopServices::openUrl(url); }

void CDlgLogin::RunCustomUrlDialog()
{
    CDlgUrl dlg(loader);
    dlg.DoModal();
}
