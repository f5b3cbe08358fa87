#pragma once
// ctest runs test cases as parallel processes that share one sound server. Cases that set
// or depend on a microphone's level or mute switch hold this lock for their whole run.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

class SoundServerLock {
public:
    SoundServerLock() {
        const char* dir = std::getenv("XDG_RUNTIME_DIR");
        const std::string path = std::string(dir ? dir : "/tmp") + "/km-sound-tests.lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~SoundServerLock() {
        if (fd_ >= 0) close(fd_);
    }
    SoundServerLock(const SoundServerLock&) = delete;
    SoundServerLock& operator=(const SoundServerLock&) = delete;

private:
    int fd_ = -1;
};

}  // namespace testsupport
