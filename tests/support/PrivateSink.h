#pragma once
// A null sink of the test's own on the shared sound server, made the default sink of this
// process (PULSE_SINK), with its monitor read back by the server's own recorder. Other test
// processes may change the shared sink's level meanwhile; this one is left alone.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

extern "C" char** environ;

namespace testsupport {

class PrivateSink {
public:
    PrivateSink() {
        static int serial = 0;
        name_ = "km_test_" + std::to_string(getpid()) + "_" + std::to_string(++serial);
        module_ = Run("pactl load-module module-null-sink sink_name=" + name_);
        setenv("PULSE_SINK", name_.c_str(), 1);
    }
    ~PrivateSink() {
        unsetenv("PULSE_SINK");
        if (!module_.empty()) Run("pactl unload-module " + module_);
    }
    PrivateSink(const PrivateSink&) = delete;
    PrivateSink& operator=(const PrivateSink&) = delete;

    bool Ok() const { return !module_.empty() && module_.find_first_not_of("0123456789") == std::string::npos; }
    const std::string& Name() const { return name_; }
    void Suspend(bool on) { Run("pactl suspend-sink " + name_ + (on ? " 1" : " 0")); }

    // Records the monitor (16-bit stereo, 44100 Hz) on its own thread from the moment the
    // constructor returns (the recorder then delivers). Wait stops it once it holds at least
    // `seconds` and half a second more than when Wait was called, so that a sound that ended
    // before the call is in it however late it started; it returns the first channel.
    // TimeOf then tells when a sample passed the monitor, on the steady clock.
    class Recording {
    public:
        // A sink plays as soon as the most hurried of its players and readers asks: a recorder
        // that asks for more than the player leaves the sink at the player's pace.
        // server: another server than the process's own (empty: its own).
        Recording(const std::string& sink, double seconds, int latencyMs = 20, const std::string& server = {})
            : minSamples_(std::size_t(seconds * 44100)) {
            int fds[2];
            if (pipe2(fds, O_CLOEXEC) != 0) return;
            const std::string device = sink + ".monitor";
            const std::string latency = "--latency-msec=" + std::to_string(latencyMs);
            const std::string serverArg = "--server=" + server;
            const char* argv[] = {"parec", "-d", device.c_str(), "--raw", "--format=s16le", "--rate=44100",
                                  "--channels=2", latency.c_str(), server.empty() ? nullptr : serverArg.c_str(), nullptr};
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_adddup2(&fa, fds[1], 1);
            if (posix_spawnp(&pid_, "parec", &fa, nullptr, const_cast<char**>(argv), environ) != 0) pid_ = -1;
            posix_spawn_file_actions_destroy(&fa);
            close(fds[1]);
            if (pid_ <= 0) {
                close(fds[0]);
                return;
            }
            thread_ = std::thread([this, fd = fds[0]] {
                char buf[8192];
                std::size_t have = 0;  // bytes in buf; a frame is 4 of them
                ssize_t n;
                while ((n = read(fd, buf + have, sizeof buf - have)) > 0 || (n < 0 && errno == EINTR)) {
                    if (n < 0) continue;
                    have += std::size_t(n);
                    const std::size_t frames = have / 4;
                    const auto now = std::chrono::steady_clock::now();
                    {
                        std::lock_guard lock(mutex_);
                        for (std::size_t i = 0; i < frames; ++i) {
                            std::int16_t v;
                            std::memcpy(&v, buf + i * 4, 2);
                            left_.push_back(v);
                        }
                        reads_.push_back({left_.size(), now});
                        grew_.notify_all();
                    }
                    std::memmove(buf, buf + frames * 4, have - frames * 4);
                    have -= frames * 4;
                }
                close(fd);
                std::lock_guard lock(mutex_);
                ended_ = true;
                grew_.notify_all();
            });
            // The sound must not start before the recorder listens: its first bytes say it does.
            std::unique_lock lock(mutex_);
            grew_.wait_for(lock, std::chrono::seconds(20), [this] { return !left_.empty() || ended_; });
        }
        ~Recording() { Stop(); }
        const std::vector<std::int16_t>& Wait() {
            {
                std::unique_lock lock(mutex_);
                const std::size_t until = std::max(minSamples_, left_.size() + 22050);
                grew_.wait_for(lock, std::chrono::seconds(30), [&] { return left_.size() >= until || ended_; });
            }
            Stop();
            return left_;
        }

        // A late read makes a sample seem later, so the least delayed of the reads that hold
        // it or follow it tells; the monitor of a suspended sink pauses, so reads from before
        // the sample do not.
        std::chrono::steady_clock::time_point TimeOf(std::size_t sample) const {
            auto best = std::chrono::steady_clock::time_point::max();
            for (const Read& r : reads_) {
                if (r.end <= sample) continue;
                best = std::min(best, r.at - std::chrono::microseconds(std::int64_t(r.end - sample) * 1000000 / 44100));
            }
            return best;
        }

    private:
        void Stop() {
            if (pid_ > 0) {
                kill(pid_, SIGTERM);
                waitpid(pid_, nullptr, 0);
                pid_ = -1;
            }
            if (thread_.joinable()) thread_.join();
        }

        std::size_t minSamples_;
        pid_t pid_ = -1;
        std::thread thread_;
        std::mutex mutex_;
        std::condition_variable grew_;
        bool ended_ = false;               // guarded by mutex_
        std::vector<std::int16_t> left_;   // guarded by mutex_ until Stop
        struct Read {
            std::size_t end;  // samples held after it
            std::chrono::steady_clock::time_point at;
        };
        std::vector<Read> reads_;  // guarded as left_
    };

private:
    static std::string Run(const std::string& cmd) {
        std::string out;
        if (FILE* p = popen((cmd + " 2>/dev/null").c_str(), "r")) {
            char buf[256];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    std::string name_;
    std::string module_;
};

}  // namespace testsupport
