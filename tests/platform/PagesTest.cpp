/*
 * Checks that touching a memory range brings every page it reaches into the process's page tables
 * without changing a byte. Each case takes a fresh anonymous mapping, whose pages are not yet
 * backed, and compares the kernel's page map before and after the touch.
 */
#include "platform/Pages.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

const std::size_t kPage = std::size_t(sysconf(_SC_PAGESIZE));

// Which pages of [base, base + pages * page) the process's page tables map now.
std::vector<bool> MappedPages(const unsigned char* base, std::size_t pages) {
    std::vector<bool> out(pages, false);
    const int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    // An unreadable page map counts as nothing mapped, so the check after the touch fails rather
    // than passing unnoticed.
    if (fd < 0) return out;
    for (std::size_t i = 0; i < pages; ++i) {
        std::uint64_t entry = 0;
        // The page map holds one 8-byte entry per virtual page, found by address divided by page
        // size; bit 63 says that the page is present in memory.
        const off_t at = off_t((reinterpret_cast<std::uintptr_t>(base) / kPage + i) * sizeof entry);
        if (pread(fd, &entry, sizeof entry, at) == ssize_t(sizeof entry)) out[i] = (entry >> 63) & 1;
    }
    close(fd);
    return out;
}

struct Unmap {
    std::size_t bytes;
    void operator()(unsigned char* p) const { munmap(p, bytes); }
};
using Mapping = std::unique_ptr<unsigned char, Unmap>;

Mapping FreshMapping(std::size_t pages) {
    void* p = mmap(nullptr, pages * kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // A failed mapping becomes null, for which the deleter is not run. The deleter carries the
    // length because munmap needs it.
    return Mapping(p == MAP_FAILED ? nullptr : static_cast<unsigned char*>(p), Unmap{pages * kPage});
}

}  // namespace

TEST(Pages, TouchingMapsEveryPageTheRangeReachesAndChangesNoByte) {
    struct Case {
        const char* what;
        std::size_t offset, bytes;  // within a fresh 8-page mapping
        std::size_t firstPage, lastPage;  // mapped afterwards, inclusive; the rest stays unmapped
    } cases[] = {
        {"whole pages", 0, 8 * kPage, 0, 7},
        {"from within a page to within another", kPage + 100, 3 * kPage, 1, 4},
        {"one byte", 5 * kPage + 7, 1, 5, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Mapping map = FreshMapping(8);
        ASSERT_TRUE(map);
        const std::vector<bool> before = MappedPages(map.get(), 8);
        for (std::size_t i = 0; i < 8; ++i) ASSERT_FALSE(before[i]) << "page " << i << " mapped before any touch";
        // The middle case starts 100 bytes into page 1 and is three pages long, so its last byte
        // is byte 99 of page 4. It reaches four pages, not three.
        platform::TouchPages(map.get() + c.offset, c.bytes);
        const std::vector<bool> after = MappedPages(map.get(), 8);
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(after[i], i >= c.firstPage && i <= c.lastPage) << "page " << i;
    }

    // What the pages hold stays as it was.
    Mapping map = FreshMapping(4);
    ASSERT_TRUE(map);
    for (std::size_t i = 0; i < 4 * kPage; ++i) map.get()[i] = static_cast<unsigned char>(i * 7 + 3);
    platform::TouchPages(map.get(), 4 * kPage);
    for (std::size_t i = 0; i < 4 * kPage; ++i)
        ASSERT_EQ(map.get()[i], static_cast<unsigned char>(i * 7 + 3)) << "byte " << i;

    // Nothing to touch.
    platform::TouchPages(nullptr, 4 * kPage);
    platform::TouchPages(map.get(), 0);
}
