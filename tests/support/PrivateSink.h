#pragma once
// A null sink of the test's own on the shared sound server, made the default sink of this
// process (PULSE_SINK), with its monitor read back by the server's own recorder. Other test
// processes may change the shared sink's level meanwhile; this one is left alone.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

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

    // Records `seconds` of the monitor (16-bit stereo, 44100 Hz) on its own thread; Wait
    // returns the samples of the first channel.
    class Recording {
    public:
        Recording(const std::string& sink, double seconds) {
            const long bytes = long(seconds * 44100) * 4;
            const std::string cmd = "parec -d " + sink +
                                    ".monitor --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 "
                                    "2>/dev/null | head -c " +
                                    std::to_string(bytes);
            thread_ = std::thread([this, cmd] {
                FILE* p = popen(cmd.c_str(), "r");
                if (!p) return;
                std::int16_t buf[2048];
                std::size_t n;
                while ((n = fread(buf, 2, 2048, p)) > 0)
                    for (std::size_t i = 0; i + 1 < n; i += 2) left_.push_back(buf[i]);
                pclose(p);
            });
            // The recorder must be listening before the sound starts.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
        }
        ~Recording() {
            if (thread_.joinable()) thread_.join();
        }
        const std::vector<std::int16_t>& Wait() {
            if (thread_.joinable()) thread_.join();
            return left_;
        }

    private:
        std::thread thread_;
        std::vector<std::int16_t> left_;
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
