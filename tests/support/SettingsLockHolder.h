#pragma once
// The settings lock held by another process for the holder's life: flock(1) on the program's
// lock file, in a process group of its own that goes with the holder.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "SkinString.h"
#include "SqliteDb.h"

extern "C" char** environ;

namespace testsupport {

class SettingsLockHolder {
public:
    explicit SettingsLockHolder(const std::string& lockFile = GetConfigDb().ProcessLock().Path()) {
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        std::string file = lockFile;
        char program[] = "flock", exclusive[] = "-x", sleep[] = "sleep", seconds[] = "600";
        char* argv[] = {program, exclusive, file.data(), sleep, seconds, nullptr};
        if (posix_spawnp(&pid_, "flock", nullptr, &attr, argv, environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attr);
        // Held once a try of our own is refused.
        const int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (pid_ > 0 && fd >= 0 && !held_ && std::chrono::steady_clock::now() < deadline) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                ::flock(fd, LOCK_UN);
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            } else {
                held_ = errno == EWOULDBLOCK;
            }
        }
        if (fd >= 0) ::close(fd);
    }
    ~SettingsLockHolder() {
        if (pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    SettingsLockHolder(const SettingsLockHolder&) = delete;
    SettingsLockHolder& operator=(const SettingsLockHolder&) = delete;

    bool Held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

// A shorter wait for the settings lock of GetConfigDb for a scope.
class ShortSettingsWait {
public:
    explicit ShortSettingsWait(int ms) : old_(GetConfigDb().LockWait()) { GetConfigDb().SetLockWait(ms); }
    ~ShortSettingsWait() { GetConfigDb().SetLockWait(old_); }
    ShortSettingsWait(const ShortSettingsWait&) = delete;
    ShortSettingsWait& operator=(const ShortSettingsWait&) = delete;

private:
    int old_;
};

// What the teacher is told while the lock is held with that wait.
inline QString SettingsLockedText(int waitMs) {
    return GetSkinString(QStringLiteral("str_msg_settings_locked"))
        .replace(QLatin1String("%d"), QString::number((waitMs + 999) / 1000));
}

}  // namespace testsupport
