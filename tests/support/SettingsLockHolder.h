#pragma once
// The settings lock held by another process for the holder's life: flock(1) on the program's
// lock file, in a process group of its own that goes with the holder.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "SkinString.h"
#include "Settings.h"

extern "C" char** environ;

namespace testsupport {

class SettingsLockHolder {
public:
    explicit SettingsLockHolder(const std::string& lockFile = GetSettings().LockFile()) {
        // The child says so once flock(1) has the lock: a refused try of our own could be any
        // other test process of the run holding the same file for a moment.
        int ready[2];
        if (::pipe2(ready, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ready[1], STDOUT_FILENO);
        posix_spawnattr_t attr;
        posix_spawnattr_init(&attr);
        posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attr, 0);
        std::string file = lockFile;
        char program[] = "flock", exclusive[] = "-x", shell[] = "sh", dashC[] = "-c",
             script[] = "echo held; exec sleep 600";
        char* argv[] = {program, exclusive, file.data(), shell, dashC, script, nullptr};
        if (posix_spawnp(&pid_, "flock", &actions, &attr, argv, environ) != 0) pid_ = -1;
        posix_spawnattr_destroy(&attr);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ready[1]);
        pollfd pfd{ready[0], POLLIN, 0};
        char line[8] = {};
        if (pid_ > 0 && ::poll(&pfd, 1, 10000) == 1) held_ = ::read(ready[0], line, sizeof line) > 0;
        ::close(ready[0]);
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

// A shorter wait for the settings lock for a scope.
class ShortSettingsWait {
public:
    explicit ShortSettingsWait(int ms) : old_(GetSettings().LockWait()) { GetSettings().SetLockWait(ms); }
    ~ShortSettingsWait() { GetSettings().SetLockWait(old_); }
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
