/*
 * Runs an input-only X window on Qt's own connection. Create makes it, selects its events and
 * installs a native event filter, which turns presses, releases, moves, Delete and Escape into
 * handler calls. Where XInput 2 is available, HandleXInput2 takes the pointer events and reports
 * pen pressure as well; otherwise the core events serve. The window starts unmapped, so SetVisible
 * has to follow Create. Free functions beside it change window shapes and look for a compositor.
 */
#include "platform/qt/X11InputWindow.h"

#include "platform/qt/X11PenPressure.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QString>

#include <xcb/xcb.h>
#include <xcb/shape.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <mutex>

namespace platform {
namespace {

// Null without a QGuiApplication, or when Qt runs on another platform than X11, such as Wayland.
xcb_connection_t* Connection()
{
    auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    auto* x11 = app ? app->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

// The server's first screen, whatever screen number the display name gave.
xcb_screen_t* DefaultScreen(xcb_connection_t* c)
{
    return xcb_setup_roots_iterator(xcb_get_setup(c)).data;
}

// The key codes that carry one of `keysyms` in any column of the keyboard map.
std::vector<std::uint8_t> KeyCodesOf(xcb_connection_t* c, std::initializer_list<std::uint32_t> keysyms)
{
    // Both ends of the range count: key codes 8 to 255 make 248, which still fits the request's
    // one-byte count.
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> map(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, std::uint8_t(first), std::uint8_t(count)), nullptr),
        &std::free);
    std::vector<std::uint8_t> codes;
    if (!map || map->keysyms_per_keycode == 0) return codes;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    // The reply is a flat table with `per` keysyms for each key: with 7 columns, the key code
    // first + 2 owns entries 14 to 20. The break lists a key once even if several columns match.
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

// A compositing manager owns the selection named after its screen, so an owner means that one is
// running. The name is fixed to screen 0.
bool X11CompositorActive()
{
    xcb_connection_t* c = Connection();
    if (!c) return false;
    const QByteArray name = "_NET_WM_CM_S0";
    // The 1 asks for the atom only if it exists already: a name that no client has used means no
    // compositor, and the question does not create it.
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, std::uint16_t(name.size()), name.constData()), nullptr), &std::free);
    if (!atom || atom->atom == XCB_ATOM_NONE) return false;
    std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr), &std::free);
    return owner && owner->owner != XCB_WINDOW_NONE;
}

namespace {
// Combines the region, in the window's own coordinates, with its bounding shape as `op` says. The
// flush is left to the caller, so that several changes can go out together.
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

// Replaces the whole shape; an empty region leaves nothing of the window to see or click.
void X11SetShape(std::uint32_t window, const QRegion& region)
{
    xcb_connection_t* c = Connection();
    if (!c || !window) return;
    ShapeRects(c, window, XCB_SHAPE_SO_SET, region);
    xcb_flush(c);
}

// Changes the shape inside `area` and keeps it elsewhere. The region should lie within the area,
// since the union adds all of it.
void X11ReshapeArea(std::uint32_t window, const QRect& area, const QRegion& region)
{
    xcb_connection_t* c = Connection();
    if (!c || !window) return;
    // Subtract has to come first: after the union it would cut the new region away again.
    ShapeRects(c, window, XCB_SHAPE_SO_SUBTRACT, QRegion(area));
    if (!region.isEmpty()) ShapeRects(c, window, XCB_SHAPE_SO_UNION, region);
    xcb_flush(c);
}

X11InputWindow::X11InputWindow(Handler handler) : m_handler(std::move(handler)) {}

// The filter goes first, so that no event reaches an object half destroyed. Once the application
// is gone, Connection gives null and the window is left to the closing connection.
X11InputWindow::~X11InputWindow()
{
    if (QCoreApplication::instance()) QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_t* c = Connection(); c && m_window) {
        xcb_destroy_window(c, m_window);
        xcb_flush(c);
    }
}

// Makes the window once; a second call while it exists returns false and changes nothing.
bool X11InputWindow::Create(const QRect& r)
{
    xcb_connection_t* c = Connection();
    if (!c || m_window) return false;
    xcb_screen_t* screen = DefaultScreen(c);
    m_window = xcb_generate_id(c);
    // The values follow the order of the mask bits: first override-redirect, which keeps the
    // window manager from placing or framing the window, then the events.
    const std::uint32_t values[] = {1, XCB_EVENT_MASK_BUTTON_PRESS | XCB_EVENT_MASK_BUTTON_RELEASE |
                                           XCB_EVENT_MASK_POINTER_MOTION | XCB_EVENT_MASK_KEY_PRESS};
    // An input-only window must have depth 0 and border 0, and X refuses a width or height of 0,
    // hence the minimum of 1.
    const xcb_void_cookie_t cookie = xcb_create_window_checked(
        c, 0, m_window, screen->root, std::int16_t(r.x()), std::int16_t(r.y()), std::uint16_t(std::max(1, r.width())),
        std::uint16_t(std::max(1, r.height())), 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
        XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values);
    // Waits for the server's verdict. Setting m_window back to 0 makes the other methods treat the
    // window as absent and lets Create be tried again.
    if (std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookie), &std::free); error) {
        m_window = 0;
        return false;
    }
    // Key events carry key codes, not keysyms, so the codes are looked up here for
    // nativeEventFilter to compare.
    m_deleteKeys = KeyCodesOf(c, {0xFFFF /* Delete */, 0xFF9F /* keypad Delete */});
    m_escapeKeys = KeyCodesOf(c, {0xFF1B /* Escape */});
    // Not a failure of Create: the core button and motion events selected above still drive the
    // handler. The note is logged once per process.
    if (!SelectXInput2()) {
        static std::once_flag said;
        std::call_once(said, [] { qInfo("X11: no XInput 2 on this display; over the desktop the pen draws without pressure"); });
    }
    // Installed last, so that a Create that failed leaves no filter behind.
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

// Sets m_pressure and m_xiOpcode only after every step has succeeded. nativeEventFilter calls
// HandleXInput2 only when m_xiOpcode is not 0, so m_pressure is set whenever it runs.
bool X11InputWindow::SelectXInput2()
{
    xcb_connection_t* c = Connection();
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_input_id);
    if (!ext || !ext->present) return false;
    std::unique_ptr<xcb_input_xi_query_version_reply_t, decltype(&std::free)> version(
        xcb_input_xi_query_version_reply(c, xcb_input_xi_query_version(c, 2, 2), nullptr), &std::free);
    if (!version || version->major_version < 2) return false;
    // The master pointer's buttons and moves; the classes of any device changing, or devices coming
    // and going, make the pressure valuators be looked up again.
    struct Mask {
        // The protocol wants each header followed directly by its mask words. The 1 in each header
        // is its length in 4-byte words, and the two structs back to back form the list that the
        // request sends.
        xcb_input_event_mask_t head;
        std::uint32_t bits;
    };
    const Mask masks[] = {
        {{XCB_INPUT_DEVICE_ALL_MASTER, 1},
         XCB_INPUT_XI_EVENT_MASK_BUTTON_PRESS | XCB_INPUT_XI_EVENT_MASK_BUTTON_RELEASE | XCB_INPUT_XI_EVENT_MASK_MOTION},
        {{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_DEVICE_CHANGED | XCB_INPUT_XI_EVENT_MASK_HIERARCHY},
    };
    const xcb_void_cookie_t cookie = xcb_input_xi_select_events_checked(c, m_window, 2, &masks[0].head);
    if (std::unique_ptr<xcb_generic_error_t, decltype(&std::free)> error(xcb_request_check(c, cookie), &std::free); error)
        return false;
    m_pressure = std::make_unique<X11PenPressure>(c);
    m_xiOpcode = ext->major_opcode;
    return true;
}

// Also raises the window to the top of the stack on each call. The values must stand in the order
// of the mask bits: x, y, width, height, stacking. A negative position survives the cast, as the
// server reads its low 16 bits as signed.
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

// A call that changes nothing returns early, so showing a window already shown does not raise it;
// SetGeometry does.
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

// Each button takes the keyboard focus, but only the first is passed on. A window manager gives an
// override-redirect window no focus, so it asks for it itself, to have Delete and Escape come
// here. The event's own time matters: the server ignores a request older than the last focus
// change. The request goes out before the handler runs, so a window shown by the handler can still
// take the focus afterwards.
void X11InputWindow::Pressed(std::uint32_t button, QPoint at, std::uint32_t time)
{
    xcb_connection_t* c = Connection();
    xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, m_window, time);
    xcb_flush(c);
    if (button == XCB_BUTTON_INDEX_1) m_handler(Event::Press, at);
}

// True keeps the event from Qt. Device changes return false, so that Qt can follow them too.
bool X11InputWindow::HandleXInput2(const void* message)
{
    const auto* ge = static_cast<const xcb_ge_generic_event_t*>(message);
    switch (ge->event_type) {
    case XCB_INPUT_DEVICE_CHANGED: {
        const auto* changed = static_cast<const xcb_input_device_changed_event_t*>(message);
        // The event names both the device that changed and the one behind it; what is held for
        // either may be out of date.
        m_pressure->Forget(changed->deviceid);
        m_pressure->Forget(changed->sourceid);
        return false;
    }
    case XCB_INPUT_HIERARCHY:
        m_pressure->ForgetAll();
        return false;
    case XCB_INPUT_BUTTON_PRESS:
    case XCB_INPUT_BUTTON_RELEASE:
    case XCB_INPUT_MOTION:
        break;
    default:
        return false;
    }
    // Button and motion events share one layout in XInput 2, so one cast serves all three.
    const auto* d = static_cast<const xcb_input_button_press_event_t*>(message);
    if (d->event != m_window) return false;
    // Positions are 16.16 fixed point: 6586368 stands for 100.5. The shift rounds it down to pixel
    // 100, while the division for the pressure handler below keeps the half.
    const QPoint at(d->event_x >> 16, d->event_y >> 16);
    // The pressure first, as a tablet's event comes before the mouse event it moves.
    if (m_pressureHandler)
        if (const std::optional<double> pressure = m_pressure->Of(d))
            m_pressureHandler(QPointF(d->root_x / 65536.0, d->root_y / 65536.0), *pressure);
    switch (ge->event_type) {
    case XCB_INPUT_BUTTON_PRESS:
        // Qt does not see this press; a window it shows after it still asks for the focus with a
        // fresh time, taken from the property changes of its own showing.
        Pressed(d->detail, at, d->time);
        break;
    case XCB_INPUT_BUTTON_RELEASE:
        // Releases of other buttons call no handler, yet are still kept from Qt by the true below.
        if (d->detail == XCB_BUTTON_INDEX_1) m_handler(Event::Release, at);
        break;
    // Only motion gets here, as the first switch has returned for all other types.
    default:
        m_handler(Event::Move, at);
        break;
    }
    return true;
}

// Sorts out the events meant for this window; those of other windows go on to Qt untouched. Core
// presses, releases and keys are acted on and still passed to Qt, while core moves stop here.
bool X11InputWindow::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || !m_window) return false;
    auto* e = static_cast<xcb_generic_event_t*>(message);
    // Every extension's generic events share one type, so the major opcode tells those of XInput 2
    // apart. The mask takes off the bit that marks an event sent by another client.
    if (m_xiOpcode && (e->response_type & 0x7F) == XCB_GE_GENERIC &&
        static_cast<const xcb_ge_generic_event_t*>(message)->extension == m_xiOpcode)
        return HandleXInput2(message);
    switch (e->response_type & 0x7F) {
    case XCB_BUTTON_PRESS:
    case XCB_BUTTON_RELEASE: {
        auto* b = reinterpret_cast<xcb_button_press_event_t*>(e);
        if (b->event != m_window) return false;
        const bool press = (e->response_type & 0x7F) == XCB_BUTTON_PRESS;
        if (press) Pressed(b->detail, QPoint(b->event_x, b->event_y), b->time);
        else if (b->detail == XCB_BUTTON_INDEX_1) m_handler(Event::Release, QPoint(b->event_x, b->event_y));
        // Qt goes on to take the event's time and button state, and finds no window of its own for
        // it; a window it activates later then asks for the focus with a time that is not stale.
        return false;
    }
    // Keys come as core events even with XInput 2, since SelectXInput2 asks only for pointer and
    // device events.
    case XCB_KEY_PRESS: {
        auto* k = reinterpret_cast<xcb_key_press_event_t*>(e);
        if (k->event != m_window) return false;
        // One keysym can sit on several keys, so the pressed key is looked up in a list.
        const auto has = [k](const std::vector<std::uint8_t>& codes) {
            return std::find(codes.begin(), codes.end(), k->detail) != codes.end();
        };
        if (has(m_deleteKeys)) m_handler(Event::Delete, QPoint(k->event_x, k->event_y));
        // Qt knows no window of this key: Escape would be lost.
        else if (has(m_escapeKeys)) m_handler(Event::Escape, QPoint(k->event_x, k->event_y));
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
