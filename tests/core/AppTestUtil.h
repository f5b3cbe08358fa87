/*
 * Lets a test run against throwaway folders and talk to a second, real process. TempHomeTest
 * points the home and runtime variables at a fresh tree, and a Child started after that inherits
 * them, so both processes see the same folders. The test keeps in step with the child by reading
 * its output line by line, and the child ends with the object at the latest. ScopedEnv objects for
 * the same variable must end in reverse order, because each puts back the value it found.
 */
#pragma once
// Shared fixtures of the application core tests.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

extern "C" char** environ;

namespace apptest {

inline std::string ReadFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Runs a command line through the shell and returns its standard output and exit status.
inline std::string RunCommand(const std::string& cmd, int* status = nullptr) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    // The caller's status stays untouched here, so it needs a starting value of its own.
    if (!f) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    const int rc = pclose(f);
    if (status) *status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return out;
}

inline std::string HelperPath() { return std::string(KM_BINARY_DIR) + "/bin/app_test_helper"; }

// The helper program as a child process whose standard output the test reads line by line.
class Child {
public:
    explicit Child(const std::vector<std::string>& args, const std::string& program = HelperPath()) {
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
        posix_spawn_file_actions_addclose(&fa, fds[0]);
        std::vector<std::string> all{program};
        all.insert(all.end(), args.begin(), args.end());
        // These pointers lead into the strings of "all", which must stay unchanged until
        // posix_spawn has returned.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        // While this process held the write end open, ReadLine would see no end of file after the
        // child's exit and would wait out its whole time.
        close(fds[1]);
        out_ = fds[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0) close(out_);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t pid() const { return pid_; }

    // The next line of output, or nullopt when none comes within the time.
    std::optional<std::string> ReadLine(int timeoutMs = 10000) {
        // One deadline covers the whole call, so output that trickles in without a newline does
        // not extend it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            // The buffer is searched before the pipe: if one read brings "a\nb\n", this call
            // returns "a" and the next returns "b" without polling.
            const auto nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char b[512];
            const ssize_t n = read(out_, b, sizeof b);
            // At end of file an unfinished last line stays in the buffer and is not returned.
            if (n <= 0) return std::nullopt;
            buf_.append(b, static_cast<size_t>(n));
        }
    }

    // Exit status, 128 + signal for a killed child, -1 on time-out.
    int Wait(int timeoutMs = 20000) {
        if (pid_ <= 0) return -1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        int st = 0;
        for (;;) {
            const pid_t r = waitpid(pid_, &st, WNOHANG);
            if (r == pid_) break;
            // After a time-out pid_ is kept, so the child can still be killed and waited for.
            if (r < 0 || std::chrono::steady_clock::now() > deadline) return -1;
            usleep(10000);
        }
        // The system may reuse the number of a reaped process, so later Kill calls and the
        // destructor must not signal it. A second Wait returns -1.
        pid_ = -1;
        return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    }

    // Only sends the signal; Wait must still follow to collect the child.
    void Kill(int sig = SIGKILL) {
        if (pid_ > 0) kill(pid_, sig);
    }

private:
    pid_t pid_ = -1;
    int out_ = -1;
    std::string buf_;
};

// Sets an environment variable for the test's lifetime.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        // Copied before setenv, which may invalidate the pointer. An unset variable leaves old_
        // empty and is unset again at the end, unlike one set to an empty string.
        if (const char* old = std::getenv(name)) old_ = old;
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_) setenv(name_.c_str(), old_->c_str(), 1);
        else unsetenv(name_.c_str());
    }

private:
    std::string name_;
    std::optional<std::string> old_;
};

// A private home (documents folder below it) and a private runtime folder per test.
class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Process id and test name keep test processes running side by side out of each other's
        // folders.
        root_ = std::filesystem::temp_directory_path() /
                ("km_app_" + std::to_string(getpid()) + "_" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_ / "home");
        std::filesystem::create_directories(root_ / "run");
        std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
        home_.emplace("HOME", (root_ / "home").string());
        config_.emplace("XDG_CONFIG_HOME", (root_ / "home" / ".config").string());
        run_.emplace("XDG_RUNTIME_DIR", (root_ / "run").string());
    }
    void TearDown() override {
        // The variables are restored before the tree they point to is deleted.
        run_.reset();
        config_.reset();
        home_.reset();
        std::filesystem::remove_all(root_);
    }
    std::filesystem::path Docs() const { return root_ / "home" / "Documents"; }

    std::filesystem::path root_;
    std::optional<ScopedEnv> home_, config_, run_;
};

}  // namespace apptest
