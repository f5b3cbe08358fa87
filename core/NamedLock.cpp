#include "NamedLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "RuntimeNames.h"

std::string StripObjectNamespace(const std::string& name) {
    const auto slash = name.find('\\');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

CNamedLock::CNamedLock(const std::string& name) {
    const std::string path = RuntimeFilePath(StripObjectNamespace(name));
    if (!path.empty()) fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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

void CNamedLock::unlock() {
    if (--depth_ == 0 && fd_ >= 0) ::flock(fd_, LOCK_UN);
    mutex_.unlock();
}
