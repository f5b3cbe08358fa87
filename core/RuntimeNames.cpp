#include "RuntimeNames.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

// A folder itself (not a link to one), of this user's, that the mode bits in `deny` leave shut.
bool IsOwnFolder(const std::string& dir, mode_t deny) {
    struct stat st {};
    return ::lstat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() && (st.st_mode & deny) == 0;
}

}  // namespace

std::string PerUserName(const std::string& base) { return base + "-" + std::to_string(getuid()); }

std::string RuntimeDir() {
    // Another user who may write in the folder could plant or hold our lock files there.
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/' && IsOwnFolder(xdg, S_IWGRP | S_IWOTH)) return xdg;
    // Our own folder in /tmp, refused when someone else made it or it is open to others.
    const std::string dir = "/tmp/" + PerUserName("KorvanMorla");
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    return IsOwnFolder(dir, 077) ? dir : std::string();
}

std::string RuntimeFilePath(const std::string& base) {
    const std::string dir = RuntimeDir();
    return dir.empty() ? std::string() : dir + "/" + PerUserName(base);
}

int OpenRuntimeFile(const std::string& path, int flags) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        ::close(fd);
        errno = EACCES;
        return -1;
    }
    return fd;
}
