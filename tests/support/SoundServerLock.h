#pragma once
// ctest runs test cases as parallel processes that share one sound server and one X server.
// Cases that set or depend on a microphone's level, mute switch or device list, or that
// drive the pointer, hold the matching lock for their whole run.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace testsupport {

// A lock shared by the test processes of one run, by name.
class RunLock {
public:
    explicit RunLock(const char* name) {
        const char* dir = std::getenv("XDG_RUNTIME_DIR");
        const std::string path = std::string(dir ? dir : "/tmp") + "/km-" + name + ".lock";
        fd_ = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd_ >= 0) flock(fd_, LOCK_EX);
    }
    ~RunLock() {
        if (fd_ >= 0) close(fd_);
    }
    RunLock(const RunLock&) = delete;
    RunLock& operator=(const RunLock&) = delete;

private:
    int fd_ = -1;
};

class SoundServerLock : public RunLock {
public:
    SoundServerLock() : RunLock("sound-tests") {}
};

// For cases that move the pointer or press its buttons on the shared X server.
class PointerLock : public RunLock {
public:
    PointerLock() : RunLock("pointer-tests") {}
};

// For cases that draw windows on the shared X server and record them: windows of two such
// cases would lie over each other.
class ScreenLock : public RunLock {
public:
    ScreenLock() : RunLock("screen-tests") {}
};

}  // namespace testsupport
