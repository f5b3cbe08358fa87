#include "MappedBuffer.h"

#include <sys/mman.h>

bool CMappedBuffer::Resize(std::size_t bytes) {
    if (m_data && bytes == m_size) return true;
    Free();
    if (bytes == 0) return false;
    void* p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    m_data = static_cast<std::uint8_t*>(p);
    m_size = bytes;
    return true;
}

void CMappedBuffer::Free() {
    if (m_data) munmap(m_data, m_size);
    m_data = nullptr;
    m_size = 0;
}
