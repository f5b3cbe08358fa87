#pragma once
// Another connection to the settings file holding an exclusive transaction for the holder's life
// (python3's sqlite3 in a process of its own, as a second copy of the program on another machine
// sharing the home folder would): every statement of ours meets "busy".
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "SkinString.h"

extern "C" char** environ;

namespace testsupport {

class SettingsBusyHolder {
public:
    explicit SettingsBusyHolder(const std::string& dbFile) {
        int out[2];
        if (pipe(out) != 0) return;
        // Above the standard descriptors, which a test runner may have left closed.
        const int readEnd = fcntl(out[0], F_DUPFD_CLOEXEC, 3), writeEnd = fcntl(out[1], F_DUPFD_CLOEXEC, 3);
        ::close(out[0]);
        ::close(out[1]);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&fa, writeEnd, 1);
        std::string program = "/usr/bin/python3", c = "-c", file = dbFile;
        std::string script =
            "import sqlite3,sys,time\n"
            "c=sqlite3.connect(sys.argv[1],isolation_level=None,timeout=30)\n"
            "c.execute('BEGIN EXCLUSIVE')\n"
            "print('held',flush=True)\n"
            "time.sleep(600)\n";
        char* argv[] = {program.data(), c.data(), script.data(), file.data(), nullptr};
        if (readEnd < 0 || writeEnd < 0 || posix_spawn(&pid_, program.c_str(), &fa, nullptr, argv, environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        if (writeEnd >= 0) ::close(writeEnd);
        // Held once it says so.
        pollfd p{readEnd, POLLIN, 0};
        char buf[8] = {};
        if (pid_ > 0 && poll(&p, 1, 20000) == 1 && ::read(readEnd, buf, sizeof buf - 1) > 0)
            held_ = std::string(buf).rfind("held", 0) == 0;
        out_ = readEnd;  // open for the holder's life: a late write must not kill it
    }
    ~SettingsBusyHolder() { Release(); }
    SettingsBusyHolder(const SettingsBusyHolder&) = delete;
    SettingsBusyHolder& operator=(const SettingsBusyHolder&) = delete;

    bool Held() const { return held_; }
    // Ends the holder (its transaction goes with it) and waits for it.
    void Release() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        if (out_ >= 0) ::close(out_);
        out_ = -1;
        pid_ = -1;
        held_ = false;
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    bool held_ = false;
};

// What the teacher is told while another connection keeps the database busy.
inline QString SettingsBusyText() {
    return GetSkinString(QStringLiteral("str_msg_settings_busy")).replace(QLatin1String("%d"), QStringLiteral("2"));
}

}  // namespace testsupport
