/*
 * Maps a per-user POSIX shared memory object and copies bytes to and from its start. Open has to
 * succeed first: without a mapping, Clear does nothing and Read and Write return 0. The mutex
 * guards the mapping between threads of this process; it does not order access between processes.
 */
#include "CmdSharedBlock.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "NamedLock.h"
#include "RuntimeNames.h"

std::string CCmdSharedBlock::ShmName(const std::string& name) { return "/" + PerUserName(StripObjectNamespace(name)); }

int CCmdSharedBlock::Open(const std::string& name) {
    std::lock_guard<std::mutex> guard(mutex_);
    // A mapping already held is kept, whatever name is passed.
    if (view_) return 0;
    const int fd = ::shm_open(ShmName(name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int err = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        err = errno;
    } else if (st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        // O_CREAT leaves an existing object's mode alone, so it is checked: 0600 & 077 is 0, but
        // 0644 & 077 is 044 and is refused.
        err = EACCES;
    } else if (st.st_size < CMD_BLOCK_SIZE && ::ftruncate(fd, CMD_BLOCK_SIZE) != 0) {
        err = errno;  // a new object grows zero-filled
    }
    if (err == 0) {
        void* view = ::mmap(nullptr, CMD_BLOCK_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (view == MAP_FAILED) {
            err = errno;
        } else {
            view_ = view;
            size_ = CMD_BLOCK_SIZE;
        }
    }
    ::close(fd);  // the mapping stays
    return err;
}

void CCmdSharedBlock::Close() {
    std::lock_guard<std::mutex> guard(mutex_);
    // Unmaps without unlinking the name.
    if (view_) ::munmap(view_, static_cast<size_t>(size_));
    view_ = nullptr;
    size_ = 0;
}

bool CCmdSharedBlock::IsMapped() {
    std::lock_guard<std::mutex> guard(mutex_);
    return view_ != nullptr;
}

void CCmdSharedBlock::Clear() {
    std::lock_guard<std::mutex> guard(mutex_);
    if (view_) std::memset(view_, 0, static_cast<size_t>(size_));
}

int CCmdSharedBlock::Read(void* dst, int size) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!view_ || !dst || size <= 0) return 0;
    const int n = std::min(size, size_);
    std::memcpy(dst, view_, static_cast<size_t>(n));
    return n;
}

int CCmdSharedBlock::Write(const void* src, int size) {
    std::lock_guard<std::mutex> guard(mutex_);
    if (!view_ || !src || size <= 0) return 0;
    const int n = std::min(size, size_);
    // Bytes past n keep what an earlier, longer write left there.
    std::memcpy(view_, src, static_cast<size_t>(n));
    return n;
}
