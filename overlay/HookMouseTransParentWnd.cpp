/*
 * Passes left-button, move, Delete and pen input to a drawing window along one of two paths chosen
 * in Create: this widget's own Qt events, or an X11 input-only window whose callback makes the
 * same calls. When m_input exists, SetShown, Shown and Place act on it and leave the widget alone,
 * so callers must use those three rather than show or move the widget directly. The widget
 * forwards mouse points in its own coordinates without converting them, so they fit the drawing
 * window only while both cover the same rectangle.
 */
#include "HookMouseTransParentWnd.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTabletEvent>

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
    // Without tracking, Qt reports moves only while a button is held, and hovering would not reach
    // OnMouseMove. The next line does the same for the pen.
    setMouseTracking(true);
    setAttribute(Qt::WA_TabletTracking);
    // Lets the widget take keyboard focus by click or Tab; Delete arrives through keyPressEvent
    // only while it has the focus.
    setFocusPolicy(Qt::StrongFocus);
    const QScreen* screen = QGuiApplication::primaryScreen();
    const QRect whole(QPoint(0, 0), screen ? screen->geometry().size() : QSize(1920, 1080));
    // The path is picked once, here; a compositor that starts or stops later does not change it.
    if (QGuiApplication::platformName() == QLatin1String("xcb") && !platform::X11CompositorActive()) {
        m_input = std::make_unique<platform::X11InputWindow>([this](platform::X11InputWindow::Event e, QPoint p) {
            switch (e) {
            case platform::X11InputWindow::Event::Press: m_drawWnd->OnLButtonDown(0, p); break;
            case platform::X11InputWindow::Event::Move: m_drawWnd->OnMouseMove(0, p); break;
            case platform::X11InputWindow::Event::Release: m_drawWnd->OnLButtonUp(0, p); break;
            case platform::X11InputWindow::Event::Delete: m_drawWnd->DeleteSelection(); break;
            case platform::X11InputWindow::Event::Escape: {
                // The key reaches the program as this window's own, as it would with a compositor.
                QKeyEvent key(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QCoreApplication::sendEvent(this, &key);
                break;
            }
            }
        });
        // A failed Create drops the object, so the null m_input makes all the other methods fall
        // back to the widget.
        if (!m_input->Create(whole)) m_input.reset();
        else m_input->SetPressureHandler([this](QPointF globalPos, double pressure) { m_drawWnd->FeedTablet(globalPos, pressure); });
    }
    setGeometry(whole);
    return true;
}

void CHookMouseTransParentWnd::SetShown(bool shown)
{
    if (m_input) m_input->SetVisible(shown);
    else setVisible(shown);
}

bool CHookMouseTransParentWnd::Shown() const { return m_input ? m_input->IsVisible() : isVisible(); }

void CHookMouseTransParentWnd::Place(const QRect& screenRect)
{
    if (m_input) m_input->SetGeometry(screenRect);
    else setGeometry(screenRect);
}

void CHookMouseTransParentWnd::paintEvent(QPaintEvent*)
{
    // Nearly transparent, but every pixel is there, so every pixel takes the mouse.
    QPainter p(this);
    // Source mode replaces pixels instead of blending, so the alpha stays at 5 of 255 however
    // often the window repaints.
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
    // The base class ignores keys it does not handle, so they can travel on to a parent.
    if (m_drawWnd && e->key() == Qt::Key_Delete) m_drawWnd->DeleteSelection();
    else QWidget::keyPressEvent(e);
}

void CHookMouseTransParentWnd::tabletEvent(QTabletEvent* e)
{
    // The pen's pressure reaches the drawing window, which lets all input through; left
    // unaccepted, the pen's moves also come as mouse events, which draw the strokes.
    if (m_drawWnd) m_drawWnd->FeedTablet(e->globalPosition(), e->pressure());
    e->ignore();
}
