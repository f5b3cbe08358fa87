#pragma once
// A picture buffer whose last byte is followed by a page that cannot be touched: any read past
// its end stops the test, also inside FFmpeg, which the sanitizer does not watch.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace enginetest {

class FencedPicture {
public:
    FencedPicture(const std::uint8_t* bytes, std::size_t len) : m_len(len) {
        const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        m_span = (len + page - 1) / page * page + page;
        void* p = mmap(nullptr, m_span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        m_base = static_cast<std::uint8_t*>(p);
        std::uint8_t* guard = m_base + m_span - page;
        mprotect(guard, page, PROT_NONE);
        m_data = guard - len;
        std::memcpy(m_data, bytes, len);
    }
    ~FencedPicture() {
        if (m_base) munmap(m_base, m_span);
    }
    FencedPicture(const FencedPicture&) = delete;
    FencedPicture& operator=(const FencedPicture&) = delete;

    std::uint8_t* Data() const { return m_data; }
    int Len() const { return static_cast<int>(m_len); }

private:
    std::uint8_t* m_base = nullptr;
    std::uint8_t* m_data = nullptr;
    std::size_t m_span = 0;
    std::size_t m_len = 0;
};

}  // namespace enginetest
