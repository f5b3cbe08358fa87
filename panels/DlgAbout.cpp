/*
 * Paints the about box and opens the product's page when its link is clicked. OnInitDialog loads
 * the four texts that DrawFrame paints over the frame's own drawing. The link is an anchor of the
 * base frame, and its click comes back as WM_NOTIFY with the anchor's number as the code.
 */
#include "DlgAbout.h"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPainter>
#include <QUrl>

#include "DialogBackground.h"
#include "SkinString.h"
#include "ZBParseBase.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

const char* const kProductWebAddress = "https://korvanmorla.example.com";

CDlgAbout::CDlgAbout(ZBSkinLoader* loader, QWidget*) : ZBDialogFrame(loader, QStringLiteral("dlg_about")) {
    setModal(true);
    resize(450, 242);
}

bool CDlgAbout::OnInitDialog() {
    ZBDialogFrame::OnInitDialog();
    setWindowTitle(GetSkinString(QStringLiteral("str_aboutus")));
    m_strWelcome = GetSkinString(QStringLiteral("str_about_welcome"));
    m_strRights = GetSkinString(QStringLiteral("str_about_copyright"));
    m_strWeb = GetSkinString(QStringLiteral("str_about_net"));
    m_strTel = GetSkinString(QStringLiteral("str_about_tel"));
    return true;
}

bool CDlgAbout::DrawFrame(QPainter& dc, const RECT* rc, const QString& title, bool active, bool maximized) {
    // The base draws first, since the lines and texts go on top of it; when it reports false
    // nothing is added.
    if (!ZBDialogFrame::DrawFrame(dc, rc, title, active, maximized)) return false;
    DrawDialogBackground(dc, rc->ToQRect(), captionHeight, kNoColor);
    dc.save();
    if (clientFont) dc.setFont(*clientFont);
    dc.setPen(platform::ColorRefToQColor(clientColor != kNoColor ? clientColor : 0xFFFFFF));
    // The web line is a label: the address beside it is the skin's link, shown once.
    QString web = m_strWeb;
    int webRight = rc->right - 20;
    if (const _ZB_ANCHOR* link = Anchor(ANCHOR_WEB_SITE); link && (link->state & ZB_ANCHOR_STATE_VISIBLE)) {
        RECT at = link->rect;
        // The anchor's rectangle is shifted for this frame on a copy, so the skin's record stays
        // as it is.
        OffsetAnchorRect(rc, &at);
        webRight = std::min(webRight, int(at.left) - 4);
        if (!link->text.isEmpty() && web.endsWith(link->text)) web.chop(link->text.size());
        web = web.trimmed();
    }
    const QString texts[4] = {m_strWelcome, m_strRights, web, m_strTel};
    const int tops[4] = {60, 104, 148, 192};
    for (int i = 0; i < 4; ++i) {
        const QRect band(20, tops[i], 780, 24);
        // The 780-wide band is cut to the box: with rc->right at 450 a line runs from 20 to 430,
        // 410 pixels, and longer text ends in an ellipsis. The web line stops 4 pixels before the
        // link.
        const QRect visible = band.intersected(QRect(0, 0, (i == 2 ? webRight : rc->right - 20), rc->bottom));
        dc.drawText(visible, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                    dc.fontMetrics().elidedText(texts[i], Qt::ElideRight, visible.width()));
    }
    dc.restore();
    return true;
}

platform::LRESULT_T CDlgAbout::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                               platform::LPARAM_T lParam) {
    if (message == platform::WM_NOTIFY) {
        const auto* h = &platform::NotifyRecordOf(lParam);
        if (h->hwndFrom == this && h->code == ANCHOR_WEB_SITE) {
            // Qt stacks override cursors, so this needs the matching restore below or the wait
            // cursor would stay.
            QGuiApplication::setOverrideCursor(Qt::WaitCursor);
            QDesktopServices::openUrl(QUrl(QString::fromLatin1(kProductWebAddress)));
            QGuiApplication::restoreOverrideCursor();
            return 0;
        }
    }
    return ZBDialogFrame::OnWindowMessage(message, wParam, lParam);
}
