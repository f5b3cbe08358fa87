/*
 * Keeps a fixed-size message block in a runtime file, reached through positioned reads and writes
 * on one descriptor. The object's mutex orders threads that share this object, but not other
 * processes. Read, Write and Clear therefore check the file size first, since another process can
 * change it between calls.
 */
#include "CmdSharedBlock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "NamedLock.h"
#include "RuntimeNames.h"

std::string CCmdSharedBlock::Path(const std::string& name) { return RuntimeFilePath(StripObjectNamespace(name)); }

int CCmdSharedBlock::Open(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ >= 0) return 0;
    const std::string path = Path(name);
    if (path.empty()) return ENOENT;
    const int fd = OpenRuntimeFile(path, O_RDWR | O_CREAT);
    if (fd < 0) return errno;
    fd_ = fd;
    KeepSizeLocked();  // a new object grows zero-filled
    return 0;
}

// Needs mutex_ held and fd_ open. False means the size was wrong and a reset was tried, so the
// caller must not expect a message from before.
bool CCmdSharedBlock::KeepSizeLocked() {
    struct stat st {};
    if (::fstat(fd_, &st) == 0 && st.st_size == CMD_BLOCK_SIZE) return true;
    // Whatever a block of another size holds is not a message: start it over, zeroed.
    if (::ftruncate(fd_, 0) == 0) (void)::ftruncate(fd_, CMD_BLOCK_SIZE);
    return false;
}

void CCmdSharedBlock::Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool CCmdSharedBlock::IsMapped() {
    std::lock_guard<std::mutex> guard(mutex_);
    return fd_ >= 0;
}

void CCmdSharedBlock::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ < 0) return;
    static const CMD_BLOCK zero{};
    // Growing the file from length 0 already fills it with zeros, so they are written only when
    // the size was right.
    if (KeepSizeLocked()) (void)::pwrite(fd_, &zero, CMD_BLOCK_SIZE, 0);
}

int CCmdSharedBlock::Read(void* dst, int size) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ < 0 || !dst || size <= 0 || !KeepSizeLocked()) return 0;
    const int n = std::min(size, CMD_BLOCK_SIZE);
    const ssize_t got = ::pread(fd_, dst, static_cast<size_t>(n), 0);
    // A short read counts as nothing, though dst may already be partly filled.
    if (got == n) return n;
    KeepSizeLocked();  // shrunk between the check and the read
    return 0;
}

int CCmdSharedBlock::Write(const void* src, int size) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (fd_ < 0 || !src || size <= 0) return 0;
    KeepSizeLocked();
    const int n = std::min(size, CMD_BLOCK_SIZE);
    const ssize_t put = ::pwrite(fd_, src, static_cast<size_t>(n), 0);
    return put < 0 ? 0 : static_cast<int>(put);
}
