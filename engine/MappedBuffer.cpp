#include "MappedBuffer.h"

#include <sys/mman.h>

#include <cstdlib>
#include <cstring>

std::uint8_t* MapPages(std::size_t bytes) {
#ifdef __SANITIZE_ADDRESS__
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
    std::free(data);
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
