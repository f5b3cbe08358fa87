#include "platform/qt/X11InputWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace platform {
namespace {

xcb_connection_t* Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_screen_t* DefaultScreen(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

}  // namespace

xcb_connection_t* X11Connection() { return Connection(); }

bool X11CompositorActive()
{
    xcb_connection_t* c = Connection();
    if (!c) return false;
    const QByteArray name = "_NET_WM_CM_S0";
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(name.size()), name.constData()), nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

X11InputWindow::X11InputWindow(Handler handler) : m_handler(std::move(handler)) {}

X11InputWindow::~X11InputWindow()
{
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_t* c = Connection(); c && m_window) {
        xcb_destroy_window(c, m_window);
        xcb_flush(c);
    }
}

bool X11InputWindow::Create(const QRect& r)
{
    xcb_connection_t* c = Connection();
    if (!c || m_window) return false;
    xcb_screen_t* screen = DefaultScreen(c);
    m_window = xcb_generate_id(c);
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                           XCB_EVENT_MASK_POINTER_MOTION};
    const xcb_void_cookie_t cookie = xcb_create_window_checked(
        c, 0, m_window, screen->root, std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(std::max(1, r.width())),
        std::uint16_t(std::max(1, r.height())), 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
        XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookie), &std::free); error) {
        m_window = 0;
        return false;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void X11InputWindow::SetGeometry(const QRect& r)
{
    xcb_connection_t* c = Connection();
    if (!c || !m_window) return;
    const std::uint32_t values[] = {std::uint32_t(r.x()), std::uint32_t(r.y()), std::uint32_t(std::max(1, r.width())),
                                    std::uint32_t(std::max(1, r.height())), XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, m_window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                             XCB_CONFIG_WINDOW_STACK_MODE,
                         values);
    xcb_flush(c);
}

void X11InputWindow::SetVisible(bool visible)
{
    xcb_connection_t* c = Connection();
    if (!c || !m_window || visible == m_visible) return;
    if (visible) {
        xcb_map_window(c, m_window);
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c, m_window, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    } else {
        xcb_unmap_window(c, m_window);
    }
    xcb_flush(c);
    m_visible = visible;
}

bool X11InputWindow::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !m_window) return false;
    auto* e = static_cast<xcb_generic_event_t*>(message);
    switch (e->response_type & 0x7F) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        if (b->event != m_window) return false;
        if (b->detail == XCB_BUTTON_INDEX_1)
            m_handler((e->response_type & 0x7F) == XCB_BUTTON_PRESS ? Event::Press : Event::Release,
                      QPoint(b->event_x, b->event_y));
        return true;
    }
    case XCB_MOTION_NOTIFY: {
        auto* m = reinterpret_cast<xcb_motion_notify_event_t*>(e);
        if (m->event != m_window) return false;
        m_handler(Event::Move, QPoint(m->event_x, m->event_y));
        return true;
    }
    default:
        return false;
    }
}

}  // namespace platform
