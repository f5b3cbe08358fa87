#pragma once
// Global hot keys on X11: a key with its modifiers grabbed on the root window, so that its presses
// reach this program whichever window has the focus. A grab matches the exact modifier state, so
// every key is grabbed once more for each Caps Lock / Num Lock combination.
#include <QByteArray>

#include <cstdint>
#include <vector>

namespace platform {

enum : unsigned { HOTKEY_MOD_SHIFT = 1, HOTKEY_MOD_CONTROL = 2, HOTKEY_MOD_ALT = 4 };

// The X modifier masks one hot key is grabbed with: the modifiers plus every lock combination.
std::vector<std::uint16_t> HotKeyModifierMasks(unsigned modifiers, std::uint16_t numLockMask);

// False off X11, for a key the keyboard lacks, or when another client holds the key (what this
// call grabbed is then released again).
bool GrabGlobalKey(unsigned keysym, unsigned modifiers);
void UngrabGlobalKey(unsigned keysym, unsigned modifiers);
// For native event filters: whether the event is a press of the grabbed key with exactly these
// modifiers (lock keys aside).
bool IsGlobalKeyPress(const QByteArray& eventType, void* message, unsigned keysym, unsigned modifiers);

}  // namespace platform
