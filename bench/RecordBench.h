#pragma once
// Pieces of the recording benchmarks that time picture and sound from outside the engine: a
// microphone of their own (a pipe source fed in real time, 10 ms blocks on a fixed clock), a
// rectangle of the screen painted in one colour, busy threads, and readings of a file's first
// picture and of where its flashes and beeps lie. Needs DISPLAY and PULSE_SERVER.
#include <fcntl.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "../tests/support/StateFolder.h"
#include "Tarquo.h"
#include "platform/SoundDevices.h"

namespace recordbench {

// The recording benchmarks' arguments: a number of runs and "--load" (three busy threads per
// core beside them) or "--load=N" (N per core).
struct BenchArgs {
    int runs;
    bool loaded = false;
    int perCore = 0;  // busy threads per core
};
inline BenchArgs ParseBenchArgs(int argc, char** argv, int defaultRuns) {
    BenchArgs a{defaultRuns};
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--load") {
            a.loaded = true;
            a.perCore = 3;
        } else if (arg.rfind("--load=", 0) == 0) {
            a.perCore = std::max(0, std::atoi(arg.c_str() + 7));
            a.loaded = a.perCore > 0;
        } else {
            a.runs = std::max(1, std::atoi(argv[i]));
        }
    }
    return a;
}

// What the summary says of the busy threads.
inline std::string LoadText(const BenchArgs& a) {
    return a.loaded ? ", " + std::to_string(a.perCore) + " busy threads per core" : "";
}

// A recording benchmark's own folder, with the engine started on the private display and sound
// server; empty, after saying why, when either is missing or the engine does not start.
inline std::filesystem::path StartRecordBench(const std::string& name) {
    if (!std::getenv("DISPLAY") || !std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "%s needs DISPLAY and a sound server (see bench/%s.sh)\n", name.c_str(), name.c_str());
        return {};
    }
    const auto dir = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    if (Tarquo_InitLib() != 0) return {};
    return dir;
}

// Ends what StartRecordBench began: the engine finished, its folder removed.
inline void EndRecordBench(const std::filesystem::path& dir) {
    Tarquo_FiniLib();
    testsupport::RemoveStateFolder(dir);
}

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int kBlock = kRate / 100;  // one 10 ms block

inline std::string Shell(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, decltype(&pclose)> p(popen(cmd.c_str(), "r"), &pclose);
    char buf[4096];
    std::size_t n;
    while (p && (n = fread(buf, 1, sizeof buf, p.get())) > 0) out.append(buf, n);
    return out;
}

inline std::string LoadAverage() {
    std::string s = Shell("cut -d' ' -f1-3 /proc/loadavg");
    while (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

inline double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// A pipe source of the sound server; block n (441 mono samples) is written at start + n x 10 ms
// after atBlock(n) ran, so that the screen can change in the same breath.
class PipeMic {
public:
    explicit PipeMic(const std::string& dir) : fifo_(dir + "/mic.pipe") {
        const std::string name = "bench_pipe_" + std::to_string(getpid());
        module_ = Shell("pactl load-module module-pipe-source source_name=" + name + " file=" + fifo_ +
                        " format=s16le rate=44100 channels=1 2>/dev/null");
        while (!module_.empty() && module_.back() == '\n') module_.pop_back();
        std::vector<platform::SoundSourceInfo> list;
        if (module_.empty() || platform::ListSoundSources(list) != platform::SoundStatus::Ok) return;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].name == name) device_ = int(i);
    }
    ~PipeMic() {
        Stop();
        if (!module_.empty()) Shell("pactl unload-module " + module_);
    }
    PipeMic(const PipeMic&) = delete;
    PipeMic& operator=(const PipeMic&) = delete;

    int DeviceId() const { return device_; }
    // Blocks the full pipe refused since the last Start: sound the microphone never had.
    int Dropped() const { return dropped_; }

    // sample(n, i): sample i of block n; atBlock(n) runs before block n is written.
    void Start(std::function<int16_t(int, int)> sample, std::function<void(int)> atBlock) {
        Stop();
        stop_ = false;
        dropped_ = 0;
        feeder_ = std::thread([this, sample, atBlock] {
            const int fd = open(fifo_.c_str(), O_WRONLY);
            if (fd < 0) return;
            // What the pipe holds is unknown to the sound server: keep it to one page, and drop
            // blocks rather than wait when it is full.
            fcntl(fd, F_SETPIPE_SZ, 4096);
            fcntl(fd, F_SETFL, O_NONBLOCK);
            std::vector<int16_t> block(kBlock);
            const auto t0 = Clock::now();
            for (int n = 0; !stop_; ++n) {
                std::this_thread::sleep_until(t0 + n * std::chrono::milliseconds(10));
                atBlock(n);
                for (int i = 0; i < kBlock; ++i) block[std::size_t(i)] = sample(n, i);
                if (write(fd, block.data(), sizeof(int16_t) * block.size()) < 0) {
                    if (errno != EAGAIN) break;
                    ++dropped_;
                }
            }
            close(fd);
        });
    }
    void Stop() {
        stop_ = true;
        if (feeder_.joinable()) feeder_.join();
    }

private:
    std::string fifo_, module_;
    int device_ = -1;
    std::atomic<bool> stop_{true};
    std::atomic<int> dropped_{0};
    std::thread feeder_;
};

inline int16_t Beep(int sampleInBeep) { return int16_t(12000 * std::sin(2 * M_PI * 1000 * sampleInBeep / double(kRate))); }

// A rectangle of the screen in one colour; Paint returns once the X server has done it.
class Painter {
public:
    Painter(int x, int y, int w, int h) {
        conn_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(conn_)) return;
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        win_ = xcb_generate_id(conn_);
        const uint32_t values[] = {0, 1};
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, win_, s->root, int16_t(x), int16_t(y), uint16_t(w), uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT,
                          values);
        xcb_map_window(conn_, win_);
        Sync();
    }
    ~Painter() {
        if (win_) xcb_destroy_window(conn_, win_);
        Sync();
        xcb_disconnect(conn_);
    }
    Painter(const Painter&) = delete;
    Painter& operator=(const Painter&) = delete;
    bool ok() const { return win_ != 0; }
    void Paint(uint32_t rgb) {
        xcb_change_window_attributes(conn_, win_, XCB_CW_BACK_PIXEL, &rgb);
        xcb_clear_area(conn_, 0, win_, 0, 0, 0, 0);
        Sync();
    }

private:
    void Sync() { free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr)); }
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t win_ = 0;
};

// Threads that keep the processors busy while they live.
class Spinners {
public:
    explicit Spinners(unsigned count) {
        for (unsigned i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                volatile unsigned long n = 0;
                while (!stop_) n = n + 1;
            });
    }
    ~Spinners() {
        stop_ = true;
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> threads_;
};

// Each picture of the file: its time by the decoder's stamps and its mean luma.
inline std::vector<std::pair<double, int>> PictureLevels(const std::string& file) {
    const std::string text = Shell("ffmpeg -v info -nostats -i '" + file +
                                   "' -map 0:v -vf showinfo -f null - 2>&1 | grep 'mean:'");
    std::vector<std::pair<double, int>> out;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        const std::size_t t = line.find("pts_time:"), m = line.find("mean:[");
        if (t != std::string::npos && m != std::string::npos)
            out.emplace_back(std::atof(line.c_str() + t + 9), std::atoi(line.c_str() + m + 6));
    }
    return out;
}

// The peak level of the sound in 64-sample windows: (time, dB).
inline std::vector<std::pair<double, double>> SoundLevels(const std::string& file) {
    const std::string text = Shell("ffmpeg -v info -nostats -i '" + file +
                                   "' -map 0:a -af asetnsamples=n=64,astats=metadata=1:reset=1,"
                                   "ametadata=print:key=lavfi.astats.Overall.Peak_level -f null - 2>&1");
    std::vector<std::pair<double, double>> out;
    double at = -1;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        if (const std::size_t t = line.find("pts_time:"); t != std::string::npos) at = std::atof(line.c_str() + t + 9);
        if (const std::size_t v = line.find("Peak_level="); v != std::string::npos)
            out.emplace_back(at, std::atof(line.c_str() + v + 11));
    }
    return out;
}

// Where a stream's first packet lies in the file ("v" or "a"), by ffprobe; -1 without one.
inline double FirstPacket(const std::string& file, const char* stream) {
    const std::string s = Shell(std::string("ffprobe -v error -select_streams ") + stream +
                                " -show_entries packet=pts_time -of csv=p=0 -read_intervals '%+#1' '" + file + "'");
    return s.empty() ? -1 : std::atof(s.c_str());
}

// The colour of the first picture's centre, 0xRRGGBB; ~0u when there is none.
inline uint32_t FirstPictureCentre(const std::string& file) {
    const std::string raw = Shell("ffmpeg -v error -i '" + file +
                                  "' -frames:v 1 -vf 'crop=8:8:iw/2-4:ih/2-4,scale=1:1' -f rawvideo -pix_fmt rgb24 -");
    if (raw.size() < 3) return ~0u;
    return uint32_t(uint8_t(raw[0])) << 16 | uint32_t(uint8_t(raw[1])) << 8 | uint8_t(raw[2]);
}

}  // namespace recordbench
