#pragma once
#include <cstddef>

#include "platform/Export.h"

namespace platform {

// Gives the whole pages inside [data, data + bytes) their memory now, in one call, contents
// untouched. Touching a large new buffer page by page costs a fault for each page, many times
// the price of this on a virtual machine, and a busy machine multiplies both; safe while
// other threads use the buffer. Does nothing where the system cannot.
PLATFORM_API void PrefaultPages(void* data, std::size_t bytes);

}  // namespace platform
