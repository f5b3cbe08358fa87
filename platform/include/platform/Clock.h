#pragma once
#include <cstdint>

#include "platform/Export.h"

namespace platform {

// Milliseconds since the first call in this process, from the monotonic clock.
// The first call may come from any thread.
PLATFORM_API std::int64_t MilliClock();

}  // namespace platform
