#pragma once
// The allocator's thresholds, fixed before anything allocates. glibc raises its threshold for
// mapping large blocks each time one is freed; after the first preview a player's picture
// buffers (decoder frames, queue, presenting picture) then come from the short-lived threads'
// pools instead of the system, and those pools keep the memory after the threads end: the
// program grows by a dozen megabytes with every preview. Fixed thresholds keep large blocks
// mapped and return them when freed.
#include <malloc.h>

inline void FixAllocatorThresholds() {
    // Above this, a block is mapped on its own and unmapped when freed.
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Free memory above this at the top of a pool goes back to the system.
    mallopt(M_TRIM_THRESHOLD, 1024 * 1024);
}
