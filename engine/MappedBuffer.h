#pragma once
// A large buffer in pages of its own: mapped when made and given back to the system when
// freed, whatever the allocator's thresholds. Once glibc has raised its threshold for mapping
// large blocks, it serves them from the pools of the threads that asked, and those pools keep
// the memory after the threads end; a player's picture buffers, made anew on every play's
// short-lived threads, would pile up there.
#include <cstddef>
#include <cstdint>

// bytes of zeros in pages of their own, aligned for the widest vector code; null when the
// memory cannot be had. Under AddressSanitizer they come from the ordinary allocator, whose
// blocks it checks: an overrun past the end is reported there, where a mapping hides it up to
// the end of its page. A test that sets KM_TEST_FENCED_BUFFERS=1 gets mappings instead whose
// end meets a page that cannot be touched, for reads past the end that the sanitizer cannot see.
std::uint8_t* MapPages(std::size_t bytes);
void UnmapPages(std::uint8_t* data, std::size_t bytes);

class CMappedBuffer {
public:
    CMappedBuffer() = default;
    ~CMappedBuffer() { Free(); }
    CMappedBuffer(const CMappedBuffer&) = delete;
    CMappedBuffer& operator=(const CMappedBuffer&) = delete;

    // Makes the buffer bytes long; one of that length already is kept as it is (its contents
    // too). False, with no buffer, when the memory cannot be had or bytes is 0.
    bool Resize(std::size_t bytes);
    void Free();

    std::uint8_t* Data() const { return m_data; }
    std::size_t Size() const { return m_size; }
    explicit operator bool() const { return m_data != nullptr; }

private:
    std::uint8_t* m_data = nullptr;
    std::size_t m_size = 0;
};
