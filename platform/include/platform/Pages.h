#pragma once
#include <cstddef>

#include "platform/Export.h"

namespace platform {

// Gives the whole pages inside [data, data + bytes) their memory now, in one call, contents
// untouched. Touching a large new buffer page by page costs a fault for each page, many times
// the price of this on a virtual machine, and a busy machine multiplies both; safe while
// other threads use the buffer. Does nothing where the system cannot.
PLATFORM_API void PrefaultPages(void* data, std::size_t bytes);

// Reads one byte of each page of [data, data + bytes), contents untouched. A virtual machine that
// keeps page tables of its own for the process fills them at the process's first touch of each
// page, even once the kernel has given the page its memory; a helper thread that touches a buffer
// first takes that cost off the thread that draws into it. The buffer must stay mapped until it
// returns.
PLATFORM_API void TouchPages(const void* data, std::size_t bytes);

}  // namespace platform
