#pragma once
// Video targets stand in for play windows: the program registers one per view and hands
// its handle to the engine, which presents BGRA frames to it from its draw thread.
#include <cstdint>

#include "platform/Export.h"
#include "platform/HandleTable.h"

namespace platform {

// The callbacks run on engine threads; they must not block on the UI thread.
struct VideoTarget {
    void* user = nullptr;
    // Client size in pixels; false when it cannot be read.
    bool (*clientSize)(void* user, int* width, int* height) = nullptr;
    // A finished BGRA32, top-down picture; the bits are valid during the call only.
    void (*present)(void* user, const std::uint8_t* bgra, int width, int height, int stride) = nullptr;
    // False once the window behind the target is gone.
    bool (*alive)(void* user) = nullptr;
};

PLATFORM_API Handle RegisterVideoTarget(const VideoTarget& target);
// Returns once no call into the target is in flight (a callback may unregister its own target);
// from then on no callback reaches it, also through a target found before, and alive is false.
// The owner may go right after.
PLATFORM_API bool UnregisterVideoTarget(Handle h);
// The target behind h, or null for a handle that was unregistered or never issued. Its
// callbacks stand in for the registered ones and are always set.
PLATFORM_API std::shared_ptr<const VideoTarget> FindVideoTarget(Handle h);

}  // namespace platform
