/*
 * Draws a strip with two skinned tool bars and passes their clicks to the courseware container:
 * page turns from one bar, closing from the other. The bars exist once Create has run; the
 * container is handed in separately, and clicks are ignored while there is none. The destructor
 * also closes the document if the container is still alive.
 */
#include "KeJianParaTip.h"

#include <QPainter>

#include "OfficeContainer.h"
#include "Program.h"
#include "ZBSkinLoader.h"
#include "ZBToolBar.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

CKeJianParaTip::CKeJianParaTip(QWidget* parent) : platform::WindowMessageTarget<QWidget>(parent) {}

CKeJianParaTip::~CKeJianParaTip() {
    if (m_container) m_container->CloseDocument();
}

bool CKeJianParaTip::Create(const QRect& rect, QWidget* parent, int id) {
    if (!m_loader && Program()) m_loader = Program()->SkinLoader();
    setParent(parent);
    setObjectName(QStringLiteral("CKeJianParaTip"));
    setProperty("id", id);
    setGeometry(rect);
    m_pageBar = new ZBToolBar(this);
    if (m_loader) m_pageBar->LoadSkin(m_loader, QStringLiteral("toolbar_kejianpara"));
    m_pageBar->Create(this, IDC_PAGE_BAR);
    m_closeBar = new ZBToolBar(this);
    if (m_loader) m_closeBar->LoadSkin(m_loader, QStringLiteral("toolbar_close"));
    m_closeBar->Create(this, IDC_CLOSE_BAR);
    m_pageBar->hide();
    show();
    return true;
}

void CKeJianParaTip::ShowPageBar(bool show) {
    if (m_pageBar) m_pageBar->setVisible(show);
}

platform::LRESULT_T CKeJianParaTip::OnWindowMessage(std::uint32_t message, platform::WPARAM_T,
                                                    platform::LPARAM_T lParam) {
    if (message != platform::WM_NOTIFY || !m_container) return 0;
    const auto* h = &platform::NotifyRecordOf(lParam);
    const unsigned from = platform::ControlId(h->hwndFrom);
    // The sender has to be tested too, because PAGE_PREV and CLOSE are both 7 and only the bar
    // tells them apart.
    if (from == IDC_PAGE_BAR && h->code == PAGE_PREV) m_container->PrevPage();
    else if (from == IDC_PAGE_BAR && h->code == PAGE_NEXT) m_container->NextPage();
    else if (from == IDC_CLOSE_BAR && h->code == CLOSE) m_container->CloseDocument();
    return 0;
}

void CKeJianParaTip::paintEvent(QPaintEvent*) {
    COLORREF back = 0x222222;
    if (m_loader) m_loader->GetColor(QStringLiteral("bottom_isack"), &back);
    QPainter(this).fillRect(rect(), platform::ColorRefToQColor(back));
}

void CKeJianParaTip::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    // Create makes both bars, so the page bar's pointer stands for both; an earlier resize has
    // nothing to place.
    if (!m_pageBar || rect().isEmpty()) return;
    // In a strip 800 wide the 94-pixel page bar starts at 353 and the close bar at 700.
    m_pageBar->setGeometry(width() / 2 - 47, 1, 94, height() - 2);
    m_closeBar->setGeometry(width() - 100, 0, 100, height());
}
