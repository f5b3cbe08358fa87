#include "RuntimeNames.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

std::string PerUserName(const std::string& base) { return base + "-" + std::to_string(getuid()); }

std::string RuntimeDir() {
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') return xdg;
    // Without a session runtime folder: our own folder in /tmp, refused when someone else
    // made it or it is open to others.
    const std::string dir = "/tmp/" + PerUserName("KorvanMorla");
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != getuid() || (st.st_mode & 077) != 0)
        return {};
    return dir;
}

std::string RuntimeFilePath(const std::string& base) {
    const std::string dir = RuntimeDir();
    return dir.empty() ? std::string() : dir + "/" + PerUserName(base);
}
