/*
 * Gives milliseconds since its own first call, on the steady clock, so changes of the system time
 * do not move it.
 */
#include "platform/Clock.h"

#include <chrono>

namespace platform {

std::int64_t MilliClock() {
    using clock = std::chrono::steady_clock;
    static const clock::time_point start = clock::now();  // initialised once, thread-safe
    return std::chrono::duration_cast<std::chrono::milliseconds>(clock::now() - start).count();
}

}  // namespace platform
