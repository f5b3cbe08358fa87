#include "NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>

#include "RuntimeNames.h"

std::string StripObjectNamespace(const std::string& name) {
    const auto slash = name.find('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

CNamedLock::CNamedLock(const std::string& name) : path_(RuntimeFilePath(StripObjectNamespace(name))) {
    if (!path_.empty()) fd_ = OpenRuntimeFile(path_, O_RDWR | O_CREAT);
}

CNamedLock::~CNamedLock() {
    if (fd_ >= 0) ::close(fd_);
}

void CNamedLock::lock() {
    mutex_.lock();
    if (depth_++ == 0 && fd_ >= 0) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

bool CNamedLock::TryLockFor(int ms) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(ms, 0));
    // Tries a millisecond apart instead of a timed wait: that wait (pthread_mutex_clocklock) is
    // invisible to the thread checker, which then sees no hand-over between the holders.
    while (!mutex_.try_lock()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (depth_++ > 0 || fd_ < 0) return true;
    // flock has no time-out of its own: a try every few milliseconds until the deadline.
    for (;;) {
        // Another failure than a holder: as lock(), the lock guards this process only.
        if (::flock(fd_, LOCK_EX | LOCK_NB) == 0 || (errno != EWOULDBLOCK && errno != EINTR)) return true;
        if (Clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    --depth_;
    mutex_.unlock();
    return false;
}

void CNamedLock::unlock() {
    if (--depth_ == 0 && fd_ >= 0) ::flock(fd_, LOCK_UN);
    mutex_.unlock();
}
