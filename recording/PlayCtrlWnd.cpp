#include "PlayCtrlWnd.h"

#include <QMouseEvent>
#include <QPainter>

#include <cstring>

#include "CameraPicture.h"
#include "QuendaWnd.h"
#include "platform/VideoTarget.h"
#include "platform/qt/WindowMessage.h"

CPlayCtrlWnd::CPlayCtrlWnd(QWidget* host, CCameraPicture* owner)
    : QWidget(host), m_targetHost(host), m_owner(owner) {
    setObjectName(QStringLiteral("CPlayCtrlWnd"));
    setProperty("id", int(kId));
    setAttribute(Qt::WA_OpaquePaintEvent);
    platform::VideoTarget t;
    t.user = this;
    t.clientSize = &ClientSizeProc;
    t.present = &PresentProc;
    m_handle = platform::RegisterVideoTarget(t);
    show();
}

CPlayCtrlWnd::~CPlayCtrlWnd() { platform::UnregisterVideoTarget(m_handle); }

bool CPlayCtrlWnd::ClientSizeProc(void* user, int* width, int* height) {
    auto* self = static_cast<CPlayCtrlWnd*>(user);
    *width = self->m_width.load();
    *height = self->m_height.load();
    return true;
}

void CPlayCtrlWnd::PresentProc(void* user, const std::uint8_t* bgra, int width, int height, int stride) {
    auto* self = static_cast<CPlayCtrlWnd*>(user);
    // Into the picture shown before this one unless a paint still holds it: a new one per
    // frame cost a fresh allocation of the whole view's size 25 times a second.
    QImage& frame = self->m_spare;
    if (frame.size() != QSize(width, height) || !frame.isDetached()) frame = QImage(width, height, QImage::Format_RGB32);
    const std::size_t row = std::size_t(width) * 4;
    for (int y = 0; y < height; ++y) std::memcpy(frame.scanLine(y), bgra + std::size_t(y) * stride, row);
    {
        std::lock_guard lock(self->m_mutex);
        self->m_frame.swap(frame);
    }
    ++self->m_frames;
    platform::PostCall(self, [self] { self->update(); });
}

QImage CPlayCtrlWnd::LastFrame() const {
    std::lock_guard lock(m_mutex);
    return m_frame;
}

void CPlayCtrlWnd::BlankFrame() {
    {
        std::lock_guard lock(m_mutex);
        if (m_frame.isNull()) return;
        // A new image: a paint may still hold the old one.
        QImage black(m_frame.size(), QImage::Format_RGB32);
        black.fill(Qt::black);
        m_frame.swap(black);
    }
    update();
}

void CPlayCtrlWnd::AttachToHost() {
    if (!m_targetHost) return;
    m_owner->SetHost(m_targetHost);
}

void CPlayCtrlWnd::paintEvent(QPaintEvent*) {
    // A shared copy: the scaling below must not hold up the draw thread's next present.
    const QImage frame = LastFrame();
    QPainter p(this);
    if (frame.isNull()) p.fillRect(rect(), QColor(0x31, 0x31, 0x31));
    else p.drawImage(rect(), frame);
}

void CPlayCtrlWnd::resizeEvent(QResizeEvent* e) {
    QWidget::resizeEvent(e);
    m_width = std::max(1, width());
    m_height = std::max(1, height());
}

void CPlayCtrlWnd::Forward(QMouseEvent* e, Button what) {
    if (!m_targetHost || !m_owner) return;
    const QPoint screen = e->globalPosition().toPoint();
    const QPoint hostPoint = m_targetHost->mapFromGlobal(screen);
    const unsigned flags = (e->buttons() & Qt::LeftButton) ? MK_LBUTTON_FLAG : 0;
    switch (what) {
    case Button::Move: m_owner->OnMouseMove(flags, m_owner->Host(), hostPoint, screen); break;
    case Button::Down:
        m_owner->OnLButtonDown(flags, m_owner->Host(), hostPoint, screen);
        // The view under the picture hears of the press as if it had landed on it.
        if (auto* view = dynamic_cast<CQuendaWnd*>(m_targetHost.data())) view->OnViewPress(hostPoint);
        break;
    case Button::Up: m_owner->OnLButtonUp(flags, m_owner->Host(), hostPoint, screen); break;
    }
}

void CPlayCtrlWnd::mousePressEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) Forward(e, Button::Down);
}
void CPlayCtrlWnd::mouseMoveEvent(QMouseEvent* e) { Forward(e, Button::Move); }
void CPlayCtrlWnd::mouseReleaseEvent(QMouseEvent* e) {
    if (e->button() == Qt::LeftButton) Forward(e, Button::Up);
}
