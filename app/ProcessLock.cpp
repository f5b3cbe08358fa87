/*
 * Nests a file lock inside a recursive mutex; only the outermost lock() and unlock() touch the
 * file.
 */
#include "ProcessLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "RuntimeNames.h"

CProcessLock::CProcessLock(const QString& name) {
    const std::string path = RuntimeFilePath(name.toStdString() + "_PROCESSLOCK");
    if (!path.empty()) fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

CProcessLock::~CProcessLock() {
    if (fd_ >= 0) ::close(fd_);
}

void CProcessLock::lock() {
    // Mutex first: it guards depth_, and flock does not exclude threads sharing fd_.
    mutex_.lock();
    if (depth_++ == 0 && fd_ >= 0) {
        while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
    }
}

void CProcessLock::unlock() {
    // Released before the mutex, or it could drop the next thread's file lock.
    if (--depth_ == 0 && fd_ >= 0) ::flock(fd_, LOCK_UN);
    mutex_.unlock();
}
