#pragma once
// Small helpers every engine class shares: the millisecond clock and its locks.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <mutex>

#include "platform/Clock.h"

// Milliseconds since the first call in the process (capture time stamps, pause accounting).
inline std::int64_t EngineMilliClock() { return platform::MilliClock(); }

// Microseconds of the steady clock (waits, deadlines and sound stamps within the process).
inline std::int64_t EngineMicroClock() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The engine's object locks may be re-entered by the thread that holds them.
using EngineLock = std::recursive_mutex;
// Scoped guard with an early unlock().
using EngineGuard = std::unique_lock<EngineLock>;

// Nearest multiple of 16 (halves up, towards zero for negatives), kept within int.
inline int RoundTo16(int v) {
    const std::int64_t r = (std::int64_t{v} + 8) / 16 * 16;
    return static_cast<int>(std::clamp<std::int64_t>(r, INT_MIN / 16 * 16, INT_MAX / 16 * 16));
}

// A picture side for the encoders: rounded to 16 and never below it, so that pictures
// smaller than 8 pixels keep a size instead of rounding to nothing.
inline int EncodedSide(int v) { return std::max(16, RoundTo16(v)); }
