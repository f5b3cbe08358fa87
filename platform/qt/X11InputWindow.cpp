#include "platform/qt/X11InputWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/shape.h>

#include <algorithm>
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

// The key codes that carry one of `keysyms` in any column of the keyboard map.
std::vector<std::uint8_t> KeyCodesOf(xcb_connection_t* c, std::initializer_list<std::uint32_t> keysyms)
{
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, std::uint8_t(first), std::uint8_t(count)), nullptr),
        &std::free);
    std::vector<std::uint8_t> codes;
    if (!map || map->keysyms_per_keycode == 0) return codes;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    for (int k = 0; k < count; ++k)
        for (int col = 0; col < per; ++col)
            if (std::find(keysyms.begin(), keysyms.end(), syms[k * per + col]) != keysyms.end()) {
                codes.push_back(std::uint8_t(first + k));
                break;
            }
    return codes;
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

namespace {
void ShapeRects(xcb_connection_t* c, std::uint32_t window, std::uint8_t op, const QRegion& region)
{
    std::vector<xcb_rectangle_t> rects;
    rects.reserve(size_t(region.rectCount()));
    for (const QRect& r : region)
        rects.push_back({std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(r.width()), std::uint16_t(r.height())});
    xcb_shape_rectangles(c, op, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window, 0, 0,
                         std::uint32_t(rects.size()), rects.data());
}
}  // namespace

void X11SetShape(std::uint32_t window, const QRegion& region)
{
    xcb_connection_t* c = Connection();
    if (!c || !window) return;
    ShapeRects(c, window, XCB_SHAPE_SO_SET, region);
    xcb_flush(c);
}

void X11ReshapeArea(std::uint32_t window, const QRect& area, const QRegion& region)
{
    xcb_connection_t* c = Connection();
    if (!c || !window) return;
    ShapeRects(c, window, XCB_SHAPE_SO_SUBTRACT, QRegion(area));
    if (!region.isEmpty()) ShapeRects(c, window, XCB_SHAPE_SO_UNION, region);
    xcb_flush(c);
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
                                           XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS};
    const xcb_void_cookie_t cookie = xcb_create_window_checked(
        c, 0, m_window, screen->root, std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(std::max(1, r.width())),
        std::uint16_t(std::max(1, r.height())), 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
        XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    if (std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookie), &std::free); error) {
        m_window = 0;
        return false;
    }
    m_deleteKeys = KeyCodesOf(c, {0xFFFF /* Delete */, 0xFF9F /* keypad Delete */});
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
        const bool press = (e->response_type & 0x7F) == XCB_BUTTON_PRESS;
        if (press) {
            xcb_set_input_focus(Connection(), XCB_INPUT_FOCUS_PARENT, m_window, b->time);
            xcb_flush(Connection());
        }
        if (b->detail == XCB_BUTTON_INDEX_1) m_handler(press ? Event::Press : Event::Release, QPoint(b->event_x, b->event_y));
        // Qt goes on to take the event's time and button state, and finds no window of its own for
        // it; a window it activates later then asks for the focus with a time that is not stale.
        return false;
    }
    case XCB_KEY_PRESS: {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        if (k->event != m_window) return false;
        if (std::find(m_deleteKeys.begin(), m_deleteKeys.end(), k->detail) != m_deleteKeys.end())
            m_handler(Event::Delete, QPoint(k->event_x, k->event_y));
        return false;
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
