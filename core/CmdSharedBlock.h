#pragma once
// CMD_BLOCK and CCmdSharedBlock: the 4108-byte command block, a per-user file in the runtime
// folder, so that a channel reaches exactly the copies that share the program's instance lock.
#include <cstdint>
#include <mutex>
#include <string>

struct CMD_BLOCK {
    std::int32_t state;  // 1: a message is pending, 0: free (the whole block is zero when free)
    std::uint32_t pid;   // process id of the sender
    char text[4100];     // the command line, UTF-8, NUL-terminated, at most 4098 bytes
};
constexpr int CMD_BLOCK_SIZE = 4108;
constexpr int CMD_TEXT_MAX = 4098;
static_assert(sizeof(CMD_BLOCK) == CMD_BLOCK_SIZE, "the block's layout is shared between programs");

class CCmdSharedBlock {
public:
    CCmdSharedBlock() = default;
    ~CCmdSharedBlock() { Close(); }
    CCmdSharedBlock(const CCmdSharedBlock&) = delete;
    CCmdSharedBlock& operator=(const CCmdSharedBlock&) = delete;

    // Creates (zeroed) or opens the block of that name for this user; 0 or an errno value
    // (ENOENT without a runtime folder). A block that is not a plain file, that another user
    // made, or that others may open, is refused (EACCES).
    int Open(const std::string& name);
    void Close();
    bool IsMapped();
    // Zeroes the block.
    void Clear();
    // Copy out of / into the block under the object's own mutex; the bytes copied. A block
    // that another process resized is never read: it is set back to its size, zeroed, and
    // Read gives 0.
    int Read(void* dst, int size);
    int Write(const void* src, int size);

    // The file of a block or event name: RuntimeFilePath of the name without its namespace.
    static std::string Path(const std::string& name);

private:
    bool KeepSizeLocked();

    std::mutex mutex_;  // guards fd_
    // File I/O rather than a mapping: a mapping of a block shrunk by someone else faults
    // (SIGBUS) on access, a short read does not.
    int fd_ = -1;
};
