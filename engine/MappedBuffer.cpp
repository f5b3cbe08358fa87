#include "MappedBuffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>

#ifdef __SANITIZE_ADDRESS__
namespace {

// Tests may ask (KM_TEST_FENCED_BUFFERS=1) for every buffer to end where a page that cannot be
// touched begins: a read past the end made inside a library the sanitizer does not see (FFmpeg)
// then stops the test as it would stop the release program. The blocks are remembered, so that
// each is given back the way it was made.
bool FencedWanted() {
    const char* v = std::getenv("KM_TEST_FENCED_BUFFERS");
    return v && v[0] == '1';
}

std::mutex g_fencedLock;
std::map<std::uint8_t*, std::pair<std::uint8_t*, std::size_t>> g_fenced;  // data -> mapping, length

std::uint8_t* MapFenced(std::size_t bytes) {
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t span = (bytes + page - 1) / page * page + page;
    void* p = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    auto* base = static_cast<std::uint8_t*>(p);
    std::uint8_t* guard = base + span - page;
    if (mprotect(guard, page, PROT_NONE) != 0) {
        munmap(p, span);
        return nullptr;
    }
    // Aligned for vector code: the end lies within 63 bytes of the guard.
    auto* data = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(guard - bytes) & ~std::uintptr_t{63});
    std::lock_guard lock(g_fencedLock);
    g_fenced[data] = {base, span};
    return data;
}

bool UnmapFenced(std::uint8_t* data) {
    std::pair<std::uint8_t*, std::size_t> mapping;
    {
        std::lock_guard lock(g_fencedLock);
        const auto it = g_fenced.find(data);
        if (it == g_fenced.end()) return false;
        mapping = it->second;
        g_fenced.erase(it);
    }
    munmap(mapping.first, mapping.second);
    return true;
}

}  // namespace
#endif

std::uint8_t* MapPages(std::size_t bytes) {
#ifdef __SANITIZE_ADDRESS__
    if (FencedWanted()) return MapFenced(bytes);
    void* p = nullptr;
    if (posix_memalign(&p, 64, bytes) != 0) return nullptr;
    return static_cast<std::uint8_t*>(std::memset(p, 0, bytes));
#else
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
#endif
}

void UnmapPages(std::uint8_t* data, std::size_t bytes) {
#ifdef __SANITIZE_ADDRESS__
    (void)bytes;
    if (!UnmapFenced(data)) std::free(data);
#else
    munmap(data, bytes);
#endif
}

bool CMappedBuffer::Resize(std::size_t bytes) {
    if (m_data && bytes == m_size) return true;
    Free();
    if (bytes == 0) return false;
    m_data = MapPages(bytes);
    if (!m_data) return false;
    m_size = bytes;
    return true;
}

void CMappedBuffer::Free() {
    if (m_data) UnmapPages(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}
