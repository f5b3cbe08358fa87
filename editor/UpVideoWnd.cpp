/*
 * Lays out a page as two skinned toolbars with a painted title band between them, and turns the
 * toolbars' notifications into calls to handlers given from outside. The constructor creates the
 * bars, Create puts the page into its parent, and resizeEvent and paintEvent share fixed
 * coordinates that must change together. Clicks arrive in OnWindowMessage, where an unset handler
 * makes the click do nothing.
 */
#include "UpVideoWnd.h"

#include <QPainter>

#include "SkinString.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

CUpVideoWnd::CUpVideoWnd(ZBSkinLoader* loader, QWidget* parent)
    : platform::WindowMessageTarget<QWidget>(parent), m_loader(loader)
{
    // Qt no longer clears the background, so paintEvent has to fill the whole rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (m_loader) {
        m_left.LoadSkin(m_loader, QStringLiteral("toolbar_up_login_top_left"));
        m_right.LoadSkin(m_loader, QStringLiteral("toolbar_up_login_top_right"));
    }
    m_left.Create(this, IDC_LEFT_BAR);
    m_right.Create(this, IDC_RIGHT_BAR);
}

bool CUpVideoWnd::Create(const QRect& rc, QWidget* parent, unsigned id)
{
    setWindowTitle(QStringLiteral("CUpVideoWnd"));
    setParent(parent);
    platform::SetControlId(this, id);
    setFocusPolicy(Qt::TabFocus);
    setGeometry(rc);
    // setParent hides a widget, so it has to be shown again.
    show();
    return true;
}

void CUpVideoWnd::resizeEvent(QResizeEvent*)
{
    if (rect().isEmpty())
        return;
    m_left.setGeometry(0, 6, 100, 42);
    m_right.setGeometry(width() - 100, 6, 100, 42);
}

void CUpVideoWnd::paintEvent(QPaintEvent*)
{
    QPainter dc(this);
    COLORREF back = 0x282828, band = 0x1C1C1C;
    if (m_loader) {
        m_loader->GetColor(QStringLiteral("main_back"), &back);
        m_loader->GetColor(QStringLiteral("bottom_isack"), &band);
    }
    dc.fillRect(rect(), platform::ColorRefToQColor(back));
    // QRect includes both corner points: at width 800 the band covers x 100 to 699, and the right
    // bar starts at 700.
    const QRect bandRect(QPoint(100, 6), QPoint(width() - 101, 47));
    dc.fillRect(bandRect, platform::ColorRefToQColor(band));
    std::shared_ptr<QFont> font;
    if (m_loader && m_loader->GetFont(QStringLiteral("font_songti16_bold"), &font) && font)
        dc.setFont(*font);
    dc.setPen(Qt::white);
    dc.drawText(bandRect.translated(0, 10), Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine,
                GetSkinString(QStringLiteral("str_up_vid")));
}

platform::LRESULT_T CUpVideoWnd::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                 platform::LPARAM_T lParam)
{
    if (message != platform::WM_NOTIFY || !lParam)
        return 0;
    const int code = platform::NotifyRecordOf(lParam).code;
    // Back and Upload share code 7, so only the bar's id tells them apart.
    if (wParam == IDC_LEFT_BAR && code == ANCHOR_BACK) {
        if (m_back)
            m_back();
    } else if (wParam == IDC_RIGHT_BAR && code == ANCHOR_UPLOAD) {
        if (m_upload)
            m_upload();
    } else if (wParam == IDC_RIGHT_BAR && code == ANCHOR_EXIT) {
        m_right.SetAnchorState(ANCHOR_UPLOAD, nullptr, ZB_ANCHOR_STATE_VISIBLE, 0);
        m_right.SetAnchorState(ANCHOR_EXIT, nullptr, 0, ZB_ANCHOR_STATE_VISIBLE);
    }
    return 0;
}
