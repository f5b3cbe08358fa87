/*
 * Grabs a key combination on the X root window over Qt's own connection, so that its presses
 * arrive as native events. Grab and ungrab walk the same list of modifier masks, so both need the
 * same keysym and modifiers. IsGlobalKeyPress then picks the presses out of the events a native
 * event filter is given.
 */
#include "platform/qt/GlobalHotKey.h"

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>
#include <memory>

#include "platform/qt/X11InputWindow.h"

namespace platform {
namespace {

struct X11Root {
    xcb_connection_t* conn = nullptr;
    xcb_window_t root = 0;
};

X11Root QtX11Root() {
    xcb_connection_t* conn = X11Connection();
    if (!conn) return {};
    return {conn, xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root};
}

// The first key code that carries the keysym, or 0 when none does; X key codes start at 8, so 0 is
// free to mean failure.
xcb_keycode_t KeycodeOf(xcb_connection_t* conn, unsigned keysym) {
    std::unique_ptr<xcb_key_symbols_t, decltype(&xcb_key_symbols_free)> syms(xcb_key_symbols_alloc(conn),
                                                                              &xcb_key_symbols_free);
    std::unique_ptr<xcb_keycode_t, decltype(&std::free)> codes(xcb_key_symbols_get_keycode(syms.get(), keysym),
                                                               &std::free);
    return codes ? codes.get()[0] : 0;
}

}  // namespace

// Control+Alt with Num Lock on modifier 2 gives 12, 14, 28 and 30. The bare mask stays first:
// IsGlobalKeyPress reads element 0.
std::vector<std::uint16_t> HotKeyModifierMasks(unsigned modifiers, std::uint16_t numLockMask) {
    std::uint16_t base = 0;
    if (modifiers & HOTKEY_MOD_SHIFT) base |= XCB_MOD_MASK_SHIFT;
    if (modifiers & HOTKEY_MOD_CONTROL) base |= XCB_MOD_MASK_CONTROL;
    if (modifiers & HOTKEY_MOD_ALT) base |= XCB_MOD_MASK_1;
    // A grab matches the exact state: Caps Lock or Num Lock on would otherwise hide the key.
    return {base, std::uint16_t(base | XCB_MOD_MASK_LOCK), std::uint16_t(base | numLockMask),
            std::uint16_t(base | XCB_MOD_MASK_LOCK | numLockMask)};
}

bool GrabGlobalKey(unsigned keysym, unsigned modifiers) {
    const X11Root x = QtX11Root();
    if (!x.conn) return false;
    const xcb_keycode_t code = KeycodeOf(x.conn, keysym);
    if (!code) return false;
    bool ok = true;
    for (std::uint16_t mods : HotKeyModifierMasks(modifiers, XCB_MOD_MASK_2)) {
        // Waits for the server's answer to each grab; one that another client already holds comes
        // back as an error.
        xcb_generic_error_t* err = xcb_request_check(
            x.conn, xcb_grab_key_checked(x.conn, 1, x.root, mods, code, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
        ok = ok && !err;
        std::free(err);
    }
    // All four grabs or none: those that did succeed are given back.
    if (!ok)
        for (std::uint16_t mods : HotKeyModifierMasks(modifiers, XCB_MOD_MASK_2)) xcb_ungrab_key(x.conn, code, x.root, mods);
    xcb_flush(x.conn);
    return ok;
}

void UngrabGlobalKey(unsigned keysym, unsigned modifiers) {
    const X11Root x = QtX11Root();
    if (!x.conn) return;
    const xcb_keycode_t code = KeycodeOf(x.conn, keysym);
    if (!code) return;
    for (std::uint16_t mods : HotKeyModifierMasks(modifiers, XCB_MOD_MASK_2)) xcb_ungrab_key(x.conn, code, x.root, mods);
    xcb_flush(x.conn);
}

bool IsGlobalKeyPress(const QByteArray& eventType, void* message, unsigned keysym, unsigned modifiers) {
    if (eventType != "xcb_generic_event_t") return false;
    auto* ev = static_cast<xcb_generic_event_t*>(message);
    // The top bit only marks an event sent by another client.
    if ((ev->response_type & 0x7F) != XCB_KEY_PRESS) return false;
    auto* key = reinterpret_cast<xcb_key_press_event_t*>(ev);
    const X11Root x = QtX11Root();
    if (!x.conn || key->event != x.root) return false;
    // Caps Lock and Num Lock are left out here, so a press under any of the four grabs matches.
    const std::uint16_t held = key->state & (XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1);
    return held == HotKeyModifierMasks(modifiers, 0)[0] && KeycodeOf(x.conn, keysym) == key->detail;
}

}  // namespace platform
