/*
 * Builds and runs the popup shared by the volume tips. ShowAt makes the window if needed, has the
 * derived class load its value, then places, shows and focuses the popup and arms the hide timer.
 * Thumb moves come back as WM_NOTIFY and go on to the derived OnSlide, while ShowValue keeps
 * slider and number in step.
 */
#include "VolumeSliderTip.h"

#include <QPainter>

#include <algorithm>

#include "ZBProgressBar.h"

CVolumeSliderTip::CVolumeSliderTip(ZBSkinLoader* loader) : m_loader(loader) {}

CVolumeSliderTip::~CVolumeSliderTip() = default;

bool CVolumeSliderTip::OnCreateWindow() {
    auto* slider = new ZBProgressBar(m_loader, QStringLiteral("slider_ver1"), this);
    if (!slider->Create(this, VOLUME_SLIDER_ID, QRect())) {
        delete slider;
        return false;
    }
    slider->SetRange(100, QStringLiteral("slider1_1"));
    slider->ShowThumb(QStringLiteral("thumb_1"), QStringLiteral("slider1_1"));
    m_slider = slider;
    return true;
}

bool CVolumeSliderTip::ShowAt(int x, int y, QWidget* owner) {
    if (!EnsureWindow(owner)) return false;
    // Read on every opening, the first one too.
    LoadValue();
    ShowValue(m_nValue);
    // For x 500 and y 900 the popup covers 479 to 520 across and ends just above 900.
    setGeometry(x - 21, y - 168, 42, 168);
    show();
    raise();
    // Opened with the focus: it stays while the teacher moves to it, until a click elsewhere
    // takes the focus away.
    activateWindow();
    setFocus();
    ArmHideTimer();
    return true;
}

void CVolumeSliderTip::ShowValue(int v) {
    // Clamped before use, so slider, thumb and number agree: 130 is kept and shown as 100.
    m_nValue = std::clamp(v, 0, 100);
    if (m_slider) {
        m_slider->SetPos(m_nValue);
        m_slider->SetThumbPos(m_nValue, QStringLiteral("thumb_1"), QStringLiteral("slider1_1"));
    }
    update();
}

platform::LRESULT_T CVolumeSliderTip::OnWindowMessage(std::uint32_t message, platform::WPARAM_T wParam,
                                                      platform::LPARAM_T lParam) {
    if (message != platform::WM_NOTIFY || wParam != VOLUME_SLIDER_ID) return 0;
    const auto* n = &platform::NotifyRecordOf<ZB_PROGRESS_NOTIFY>(lParam);
    if (n->code == ZBPN_THUMBTRACK || n->code == ZBPN_THUMBUP) OnSlide(n->code, n->value);
    return 0;
}

void CVolumeSliderTip::resizeEvent(QResizeEvent* e) {
    CAutoHidePopup::resizeEvent(e);
    // At width 42 the slider is 14 pixels wide and centred, with 4 free above and below it.
    if (m_slider && !rect().isEmpty()) m_slider->setGeometry(14, 4, width() - 28, 160);
}

bool CVolumeSliderTip::DrawBackground(QPainter& dc) {
    dc.setPen(QColor(0, 161, 233));
    dc.setBrush(QColor(34, 34, 34));
    // One less each way, since a one-pixel pen draws the right and bottom lines just outside the
    // rectangle.
    dc.drawRect(rect().adjusted(0, 0, -1, -1));
    dc.setPen(Qt::white);
    dc.drawText(QPoint(2, 4 + dc.fontMetrics().ascent()), QString::number(m_nValue));
    return true;
}
