#pragma once
// Small helpers every engine class shares: the millisecond clock and its locks.
#include <cstdint>
#include <mutex>

#include "platform/Clock.h"

// Milliseconds since the first call in the process (capture time stamps, pause accounting).
inline std::int64_t EngineMilliClock() { return platform::MilliClock(); }

// The engine's object locks may be re-entered by the thread that holds them.
using EngineLock = std::recursive_mutex;
// Scoped guard with an early unlock().
using EngineGuard = std::unique_lock<EngineLock>;
