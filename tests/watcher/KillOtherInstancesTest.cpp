// A leftover watcher is ended only when the recorded process still is that watcher.
#include <QTemporaryDir>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "KillOtherInstances.h"

// Each case starts a real sleep child, writes its process record to a pid file, and lets
// KillOtherInstances compare that record and an executable path with the live process. A
// non-blocking wait then shows whether the child ended, which works because the child belongs to
// this test process.
extern char** environ;

namespace {

// Polls /proc up to 200 times, 10 ms apart, so about two seconds at most. The error_code overload
// turns a failed link read into an empty path, and the loop simply tries again.
pid_t SpawnSleep() {
    pid_t pid = 0;
    char prog[] = "/bin/sleep";
    char arg[] = "30";
    char* argv[] = {prog, arg, nullptr};
    EXPECT_EQ(::posix_spawn(&pid, prog, nullptr, nullptr, argv, environ), 0);
    // Until exec has happened the child still runs this test's image.
    for (int i = 0; i < 200; ++i) {
        std::error_code ec;
        if (std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).filename() == "sleep") break;
        ::usleep(10000);
    }
    return pid;
}

// With WNOHANG, waitpid returns 0 while the child still runs. A true result also reaps the child,
// so a second call for the same pid would return false.
bool Exited(pid_t pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

std::string SleepExe(pid_t pid) {
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe").string();
}

TEST(KillOtherInstances, OnlyTheVerifiedRecordedProcessIsEnded) {
    QTemporaryDir dir;
    const std::string pidFile = dir.filePath(QStringLiteral("pid")).toStdString();
    struct Case {
        const char* name;
        bool sameExe;
        long long startShift;
        bool ended;
    };
    const Case cases[] = {
        {"the recorded watcher", true, 0, true},
        {"another program under the recorded pid", false, 0, false},
        {"a later process that reuses the pid", true, 1, false},
    };
    for (const Case& c : cases) {
        const pid_t child = SpawnSleep();
        INSTANCE_RECORD r;
        ASSERT_TRUE(GetProcessRecord(child, &r));
        // A shift of 1 leaves pid and executable matching, so only the start time can tell the
        // processes apart.
        r.startTime += c.startShift;
        ASSERT_TRUE(WriteInstanceRecord(pidFile, r));
        const std::string exe = c.sameExe ? SleepExe(child) : std::string("/usr/bin/Sentrel");
        EXPECT_EQ(KillOtherInstances(pidFile, exe, 2000), c.ended ? 1 : 0) << c.name;
        ::usleep(50000);
        EXPECT_EQ(Exited(child), c.ended) << c.name;
        INSTANCE_RECORD self;
        ASSERT_TRUE(ReadInstanceRecord(pidFile, &self));
        EXPECT_EQ(self.pid, ::getpid()) << c.name;  // the caller is recorded now
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    // No record, or one naming the caller: nothing is ended.
    std::filesystem::remove(pidFile);
    EXPECT_EQ(KillOtherInstances(pidFile, "/x"), 0);
    // The first call left the caller's own pid in the file, so this one meets that record.
    EXPECT_EQ(KillOtherInstances(pidFile, "/x"), 0);
}

}  // namespace
