#include "HookMouseTransParentWnd.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>

#include "DrawWnd.h"

CHookMouseTransParentWnd::CHookMouseTransParentWnd() = default;
CHookMouseTransParentWnd::~CHookMouseTransParentWnd() = default;

bool CHookMouseTransParentWnd::Create(CDrawWnd* drawWnd, bool topmost, bool)
{
    if (!drawWnd) return false;
    m_drawWnd = drawWnd;
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint;
    if (topmost) flags |= Qt::WindowStaysOnTopHint;
    setWindowFlags(flags);
    setAttribute(Qt::WA_TranslucentBackground);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    const QScreen* screen = QGuiApplication::primaryScreen();
    setGeometry(QRect(QPoint(0, 0), screen ? screen->geometry().size() : QSize(1920, 1080)));
    return true;
}

void CHookMouseTransParentWnd::paintEvent(QPaintEvent*)
{
    // Nearly transparent, but every pixel is there, so every pixel takes the mouse.
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), QColor(255, 255, 255, 5));
}

void CHookMouseTransParentWnd::mousePressEvent(QMouseEvent* e)
{
    if (m_drawWnd && e->button() == Qt::LeftButton) m_drawWnd->OnLButtonDown(0, e->position().toPoint());
}

void CHookMouseTransParentWnd::mouseMoveEvent(QMouseEvent* e)
{
    if (m_drawWnd) m_drawWnd->OnMouseMove(0, e->position().toPoint());
}

void CHookMouseTransParentWnd::mouseReleaseEvent(QMouseEvent* e)
{
    if (m_drawWnd && e->button() == Qt::LeftButton) m_drawWnd->OnLButtonUp(0, e->position().toPoint());
}

void CHookMouseTransParentWnd::keyPressEvent(QKeyEvent* e)
{
    if (m_drawWnd && e->key() == Qt::Key_Delete) m_drawWnd->DeleteSelection();
    else QWidget::keyPressEvent(e);
}
