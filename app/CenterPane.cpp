/*
 * Fills its background with one skin colour and, on each resize, works out its children's
 * rectangles from its own size and the picture size setting, then moves those that exist.
 */
#include "CenterPane.h"

#include <QPainter>

#include "Settings.h"
#include "ZBSkinLoader.h"
#include "platform/qt/ColorRect.h"
#include "platform/qt/WindowNotify.h"

CCenterPane::CCenterPane(ZBSkinLoader* skinLoader, QWidget* parent) : QWidget(parent) {
    platform::SetControlId(this, IDC_CENTER_PANE);
    // Qt no longer clears the background first, so paintEvent has to cover the whole widget.
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (skinLoader) skinLoader->GetColor(QStringLiteral("main_back"), &m_backColor);
}

int CCenterPane::LayoutChildren() {
    const CenterPaneLayout l = CalcCenterPaneLayout(platform::QRectToRect<RECT>(rect()),
                                                    NominalPictureSize(GetSettings().Read(setting::PictureSize).Value()));
    // Nothing moves then: the children and m_rcPicture keep the last layout that fitted.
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
