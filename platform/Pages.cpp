#include "platform/Pages.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>

namespace platform {

void PrefaultPages(void* data, std::size_t bytes) {
#ifdef MADV_POPULATE_WRITE
    if (!data || bytes == 0) return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto begin = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    // Older kernels refuse the advice (EINVAL): the pages then come at their first touch.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)data;
    (void)bytes;
#endif
}

void TouchPages(const void* data, std::size_t bytes) {
    if (!data || bytes == 0) return;
    const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
    const auto first = reinterpret_cast<std::uintptr_t>(data);
    const auto end = first + bytes;
    // Volatile: the reads are the point, though nothing uses what they read.
    for (std::uintptr_t p = first; p < end; p = (p / page + 1) * page)
        (void)*reinterpret_cast<const volatile unsigned char*>(p);
}

}  // namespace platform
