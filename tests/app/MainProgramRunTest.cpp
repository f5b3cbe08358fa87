// The real program under the test run's X server: it shows its skinned main window; a second
// start hands its command line to it and ends at once; the quit command ends the first copy.
#include <fcntl.h>
#include <sched.h>

#include <atomic>
#include <optional>
#include <thread>

#include "AppTestUtil.h"

namespace fs = std::filesystem;
using apptest::RunCommand;

namespace {

// The exit status of a program that a sanitizer ended.
constexpr int kSanitizerExit = 86;

// Every test starts the real program under the test run's X server, without the shared sound
// server (which keeps its levels).
class MainProgramRunTest : public apptest::TempHomeTest {
protected:
    void SetUp() override {
        apptest::TempHomeTest::SetUp();
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs the test X server (scripts/test)";
        pulse_.emplace("PULSE_SERVER", "unix:/nonexistent/km/native");
        platform_.emplace("QT_QPA_PLATFORM", "xcb");
        // The X keyboard library hands strndup a source without a terminator, which strndup allows.
        // A sanitizer that ends the program ends it with a status of its own, never the
        // program's 0 or 1.
        const char* asan = std::getenv("ASAN_OPTIONS");
        sanitizer_.emplace("ASAN_OPTIONS", std::string(asan ? asan : "") + ":strict_string_checks=0:exitcode=" +
                                               std::to_string(kSanitizerExit));
    }
    void TearDown() override {
        sanitizer_.reset();
        platform_.reset();
        pulse_.reset();
        apptest::TempHomeTest::TearDown();
    }

private:
    std::optional<apptest::ScopedEnv> pulse_, platform_, sanitizer_;
};

// Spawns the program with the test's environment; stdout and stderr go to `log`.
pid_t StartProgram(const std::vector<std::string>& args, const fs::path& log) {
    std::vector<std::string> all{std::string(KM_BINARY_DIR) + "/bin/KorvanMorla"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, 1, 2);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&fa);
    return pid;
}

// Exit status, or -1 when the process is still there after the time.
int WaitExit(pid_t pid, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int st = 0;
    while (std::chrono::steady_clock::now() < end) {
        const pid_t r = waitpid(pid, &st, WNOHANG);
        if (r == pid) return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// The leak checker runs at the program's exit, and on a loaded machine its own thread that
// stops the others can crash: the program ended, and the run says nothing of its leaks. Only
// that process's own ending counts: the log gathers every copy a test starts, and a crash or a
// hang of the program ends otherwise.
bool LeakCheckerCrashed(pid_t pid, int status, const fs::path& log) {
    return status == kSanitizerExit &&
           apptest::ReadFile(log).find("==" + std::to_string(pid) + "==LeakSanitizer has encountered a fatal error") !=
               std::string::npos;
}

// Waits for the program `pid` to end; one still there after `ms` is killed, and -1 is returned.
int WaitExitOrKill(pid_t pid, int ms) {
    const int status = WaitExit(pid, ms);
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return status;
}

}  // namespace

// The program `pid` ends with `code` within `ms`; a run whose leak checker crashed is skipped.
#define EXPECT_PROGRAM_EXIT(pid, ms, code, log)                                                                    \
    do {                                                                                                           \
        const pid_t pid_ = (pid);                                                                                  \
        const int status_ = WaitExitOrKill(pid_, ms);                                                              \
        if (status_ != (code) && LeakCheckerCrashed(pid_, status_, log)) GTEST_SKIP() << apptest::ReadFile(log);  \
        EXPECT_EQ(status_, code) << apptest::ReadFile(log);                                                        \
    } while (0)

TEST_F(MainProgramRunTest, ShowsItsWindowAndQuitsOnTheChannelsCommand) {
    const fs::path log = root_ / "program.log";

    const pid_t first = StartProgram({}, log);
    ASSERT_GT(first, 0);
    std::string window;
    for (int i = 0; i < 300 && window.empty(); ++i) {
        window = RunCommand("xdotool search --onlyvisible --pid " + std::to_string(first) + " 2>/dev/null");
        if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_FALSE(window.empty()) << apptest::ReadFile(log);
    window = window.substr(0, window.find('\n'));
    EXPECT_NE(RunCommand("xdotool getwindowname " + window).find("KorvanMorla"), std::string::npos);
    const std::string geometry = RunCommand("xdotool getwindowgeometry " + window);
    EXPECT_NE(geometry.find("Geometry:"), std::string::npos);
    EXPECT_TRUE(fs::exists(Docs() / "KorvanMorla" / "config.db"));

    // A second start of this user: forwards "-x" and ends at once with 0, showing nothing.
    const pid_t second = StartProgram({"-x"}, log);
    ASSERT_GT(second, 0);
    EXPECT_PROGRAM_EXIT(second, 20000, 0, log);
    EXPECT_PROGRAM_EXIT(first, 20000, 0, log);
}

// The program's first moments on a processor it shares with busy threads: the threads it
// starts before its application object may run before that object is made, and Qt must still
// take the program's own main thread for its main thread, or the window takes no input.
TEST_F(MainProgramRunTest, OnABusyProcessorQtKeepsTheProgramsMainThread) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int cpu = CPU_SETSIZE - 1;
    while (cpu > 0 && !CPU_ISSET(cpu, &all)) --cpu;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE("start " + std::to_string(run));
        const fs::path log = root_ / ("start" + std::to_string(run) + ".log");
        std::atomic<bool> stop{false};
        std::vector<std::thread> busy;
        for (int i = 0; i < 4; ++i)
            busy.emplace_back([&] {
                sched_setaffinity(0, sizeof one, &one);
                while (!stop) {
                }
            });
        // The copy starts on that processor (the affinity goes over to it) and stays there.
        ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
        const pid_t pid = StartProgram({}, log);
        sched_setaffinity(0, sizeof all, &all);
        std::string window;
        for (int i = 0; i < 1200 && window.empty() && pid > 0; ++i) {
            window = RunCommand("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
            if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        stop = true;
        for (std::thread& t : busy) t.join();
        ASSERT_GT(pid, 0);
        EXPECT_FALSE(window.empty()) << apptest::ReadFile(log);
        EXPECT_EQ(apptest::ReadFile(log).find("was not created in the main() thread"), std::string::npos)
            << apptest::ReadFile(log);
        EXPECT_PROGRAM_EXIT(StartProgram({"-x"}, log), 20000, 0, log);
        EXPECT_PROGRAM_EXIT(pid, 20000, 0, log);
    }
}

// Two copies of one user in two sessions (two runtime folders): "-x" in one session ends the
// copy of that session only.
TEST_F(MainProgramRunTest, MinusXEndsOnlyTheCopyOfItsOwnRuntimeFolder) {
    const fs::path log = root_ / "program.log";
    const fs::path otherRun = root_ / "run2";
    fs::create_directories(otherRun);
    fs::permissions(otherRun, fs::perms::owner_all);
    auto startIn = [&](const fs::path& run, const std::vector<std::string>& args) {
        apptest::ScopedEnv runtime("XDG_RUNTIME_DIR", run.string());
        return StartProgram(args, log);
    };
    auto waitWindow = [&](pid_t pid) {
        std::string window;
        for (int i = 0; i < 600 && window.empty(); ++i) {
            window = RunCommand("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
            if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return !window.empty();
    };

    const pid_t here = startIn(root_ / "run", {});
    const pid_t there = startIn(otherRun, {});
    ASSERT_GT(here, 0);
    ASSERT_GT(there, 0);
    ASSERT_TRUE(waitWindow(here)) << apptest::ReadFile(log);
    ASSERT_TRUE(waitWindow(there)) << apptest::ReadFile(log);

    EXPECT_PROGRAM_EXIT(startIn(root_ / "run", {"-x"}), 20000, 0, log);
    EXPECT_PROGRAM_EXIT(here, 20000, 0, log);
    EXPECT_EQ(waitpid(there, nullptr, WNOHANG), 0) << "the other session's copy ended";

    EXPECT_PROGRAM_EXIT(startIn(otherRun, {"-x"}), 20000, 0, log);
    EXPECT_PROGRAM_EXIT(there, 20000, 0, log);
}

// A start that can neither hold the instance lock nor find a copy holding it (the file is a
// planted link, another user's, or in a folder others may write) and a start whose hand-over
// fails: each says why on standard error and ends with a failure, showing nothing.
TEST_F(MainProgramRunTest, StartsThatCannotTakeTheInstanceOrHandOverFailLoudly) {
    const std::string lockName = "KORVANMORLA_593AFE6B-FD11-4bd6-9D75-DEFE14291CDB-" + std::to_string(getuid());
    const fs::path lockFile = root_ / "run" / lockName;
    const auto endsLoudly = [&](const std::vector<std::string>& args, const std::string& said) {
        const fs::path log = root_ / "refused.log";
        fs::remove(log);
        const pid_t pid = StartProgram(args, log);
        ASSERT_GT(pid, 0);
        const int status = WaitExit(pid, 30000);
        if (status == -1) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        EXPECT_GT(status, 0) << apptest::ReadFile(log);
        EXPECT_NE(apptest::ReadFile(log).find(said), std::string::npos) << apptest::ReadFile(log);
    };
    {
        SCOPED_TRACE("a link at the instance file");
        fs::create_symlink(root_ / "elsewhere", lockFile);
        endsLoudly({}, "cannot take the instance lock " + lockFile.string());
        endsLoudly({"-x"}, "cannot take the instance lock");
        EXPECT_FALSE(fs::exists(root_ / "elsewhere")) << "the link was followed";
        fs::remove(lockFile);
    }
    {
        SCOPED_TRACE("a copy that holds the instance but takes no message");
        apptest::Child holder({"instance", "Global\\" + lockName.substr(0, lockName.rfind('-'))});
        ASSERT_EQ(holder.ReadLine(), "first");
        endsLoudly({"-x"}, "did not get \"-x\"");
    }
}

// Another process holds the settings lock. A start that needs the settings waits a few seconds,
// then says why (standard error and the box) and ends with a failure; a start that only hands
// its command line over never waits for the lock, and the quit it hands over ends the running
// copy while the lock is still held.
TEST_F(MainProgramRunTest, ASettingsLockHeldElsewhereHangsNeitherAStartNorAQuit) {
    const fs::path log = root_ / "program.log";
    // Every copy this test starts is gone at its end, whatever failed.
    std::vector<pid_t> started;
    struct Reaper {
        std::vector<pid_t>& pids;
        ~Reaper() {
            for (pid_t p : pids)
                if (waitpid(p, nullptr, WNOHANG) == 0) {
                    kill(p, SIGKILL);
                    waitpid(p, nullptr, 0);
                }
        }
    } reaper{started};
    const auto start = [&](const std::vector<std::string>& args) {
        const pid_t pid = StartProgram(args, log);
        if (pid > 0) started.push_back(pid);
        return pid;
    };
    const auto windowOf = [](pid_t pid, int ms) {
        std::string window;
        for (int i = 0; i < ms / 50 && window.empty(); ++i) {
            window = RunCommand("xdotool search --onlyvisible --pid " + std::to_string(pid) + " 2>/dev/null");
            if (window.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return window.substr(0, window.find('\n'));
    };

    {
        SCOPED_TRACE("a first start");
        apptest::Child holder({"holdlock", "KorvanMorla_Lock"});
        ASSERT_EQ(holder.ReadLine(), "locked");
        const pid_t pid = start({});
        ASSERT_GT(pid, 0);
        const std::string box = windowOf(pid, 30000);
        ASSERT_FALSE(box.empty()) << "no box while the lock is held\n" << apptest::ReadFile(log);
        RunCommand("xdotool windowfocus --sync " + box + " key Escape 2>/dev/null");
        EXPECT_PROGRAM_EXIT(pid, 20000, 1, log);
        EXPECT_NE(apptest::ReadFile(log).find("the settings lock " + (root_ / "run").string()), std::string::npos)
            << apptest::ReadFile(log);
        EXPECT_FALSE(fs::exists(Docs() / "KorvanMorla" / "config.db")) << "the start went on without the lock";
    }

    const pid_t first = start({});
    ASSERT_GT(first, 0);
    ASSERT_FALSE(windowOf(first, 30000).empty()) << apptest::ReadFile(log);
    {
        SCOPED_TRACE("a hand-over and the quit it brings");
        apptest::Child holder({"holdlock", "KorvanMorla_Lock"});
        ASSERT_EQ(holder.ReadLine(), "locked");
        const pid_t second = start({"-x"});
        ASSERT_GT(second, 0);
        EXPECT_PROGRAM_EXIT(second, 20000, 0, log);
        EXPECT_PROGRAM_EXIT(first, 30000, 0, log);
    }
}
