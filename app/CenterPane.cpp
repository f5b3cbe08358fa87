#include "CenterPane.h"

#include <QPainter>

#include <algorithm>

#include "SqliteDb.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

QSize NominalPictureSize(const QString& qingxiIndex) {
    const int index = qingxiIndex.isEmpty() ? 2 : qingxiIndex.trimmed().toInt();
    if (index == 1) return {1280, 720};
    if (index == 2) return {1920, 1280};
    return {720, 480};
}

CenterPaneLayout CalcCenterPaneLayout(const RECT& client, QSize nominal) {
    RECT r = client;
    r.top += 6;
    if (r.IsEmpty()) return {};
    CenterPaneLayout out;
    const int sideHeight = r.Height() - 72;
    out.left = RECT::FromXYWH(r.left, r.top, 162, sideHeight);
    out.right = RECT::FromXYWH(r.right - 162, r.top, 162, sideHeight);
    out.bottom = RECT::FromXYWH(r.left, r.bottom - 66, r.Width(), 66);
    out.paraTips = RECT{r.left + 168, r.bottom - 116, r.right - 168, r.bottom - 72};
    out.pictureArea = RECT{r.left + 168, r.top, r.right - 168, r.bottom - 122};
    const RECT& a = out.pictureArea;
    const int w = std::min(a.Width(), nominal.width() + 2);
    const int h = std::min(a.Height(), nominal.height() + 2);
    out.center = RECT::FromXYWH((a.left + a.right) / 2 - w / 2, (a.top + a.bottom) / 2 - h / 2, w, h);
    return out;
}

CCenterPane::CCenterPane(ZBSkinLoader* skinLoader, QWidget* parent) : QWidget(parent) {
    platform::SetControlId(this, IDC_CENTER_PANE);
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (skinLoader) skinLoader->GetColor(QStringLiteral("main_back"), &m_backColor);
}

int CCenterPane::LayoutChildren() {
    const CenterPaneLayout l = CalcCenterPaneLayout(platform::QRectToRect<RECT>(rect()),
                                                    NominalPictureSize(GetConfigDb().GetTotalConfigValue(
                                                        QStringLiteral("QINGXI_INDEX"))));
    if (l.left.IsEmpty() && l.bottom.IsEmpty()) return 0;
    if (m_wndLeft) m_wndLeft->setGeometry(l.left.ToQRect());
    if (m_wndRight) m_wndRight->setGeometry(l.right.ToQRect());
    if (m_wndBottom) m_wndBottom->setGeometry(l.bottom.ToQRect());
    m_rcPicture = l.pictureArea;
    if (m_wndCenter) m_wndCenter->setGeometry(l.center.ToQRect());
    return 1;
}

void CCenterPane::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    LayoutChildren();
}

void CCenterPane::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), platform::ColorRefToQColor(m_backColor));
}
