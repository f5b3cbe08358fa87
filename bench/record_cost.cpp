// What a recording costs: 20 s of the screen (a window moving over it) at 1280x720@15,
// 1920x1080@15 and 1920x1080@25 with the microphone, recorded by the engine and by the
// ffmpeg command line doing the same job with the engine's x264 settings: codecs, size,
// rate, bit rate and its limits, key frame interval, encoder threads, a lookahead of a
// quarter of the key-frame interval without the lookahead thread's queue, mono 44.1 kHz
// sound, no cursor, the same input queue and fragmented MP4 of quarter-second fragments
// written as it goes; pictures it could not grab in time are left out, as the engine does,
// rather than repeated. Each recorder runs in a child process
// so that its CPU time and peak memory come from the kernel's accounting.
// --load keeps every core busy with a spinning thread meanwhile.
// Needs DISPLAY and PULSE_SERVER (bench/record_cost.sh starts private ones).
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Tarquo.h"

extern char** environ;

namespace {

constexpr int kSeconds = 20;
constexpr int kScreenWidth = 1920;
constexpr int kScreenHeight = 1080;

struct Job {
    int width, height, fps;
    int bitRate;  // the engine's ladder for MP4 at this size
    int threads;  // the engine's encoder threads: 2 up to 1920 x 1080
    int queue;    // the engine's queue: 32 MiB of YUV 4:2:0 pictures, 2 to one second's worth
};
const Job kJobs[] = {
    {1280, 720, 15, 1300000, 2, 15},   // 921600 / 921600 x 2 x 650 kbit/s
    {1920, 1080, 15, 3500000, 2, 10},  // 2073600 / 2073600 x 3.5 Mbit/s
    {1920, 1080, 25, 3500000, 2, 10},
};

struct Cost {
    double cpuSeconds = 0;
    long peakKb = 0;
    int status = -1;
};

Cost RunChild(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    Cost cost;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return cost;
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    cost.cpuSeconds = double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
    cost.peakKb = ru.ru_maxrss;
    cost.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return cost;
}

std::string Shell(const std::string& cmd) {
    std::string out;
    std::unique_ptr<FILE, decltype(&pclose)> p(popen(cmd.c_str(), "r"), &pclose);
    char buf[256];
    while (p && fgets(buf, sizeof buf, p.get())) out += buf;
    return out;
}

// Frames and duration of the video stream, by ffprobe.
void Probe(const std::string& file, int* frames, double* seconds) {
    *frames = std::atoi(Shell("ffprobe -v error -select_streams v -count_packets -show_entries stream=nb_read_packets "
                              "-of csv=p=0 '" + file + "'").c_str());
    *seconds = std::atof(Shell("ffprobe -v error -show_entries format=duration -of csv=p=0 '" + file + "'").c_str());
}

// Moves a coloured window across the screen until stopped, so every frame differs.
void MoveContent(std::atomic<bool>& stop) {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) return;
    xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t bg = xcb_generate_id(c), box = xcb_generate_id(c);
    const uint32_t bgValues[] = {0x204060, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, bg, s->root, 0, 0, kScreenWidth, kScreenHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, bgValues);
    const uint32_t boxValues[] = {0xF0C020, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, box, s->root, 0, 0, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, boxValues);
    xcb_map_window(c, bg);
    xcb_map_window(c, box);
    xcb_flush(c);
    for (int t = 0; !stop; ++t) {
        const uint32_t pos[] = {uint32_t((t * 13) % (kScreenWidth - 400)), uint32_t((t * 7) % (kScreenHeight - 300))};
        xcb_configure_window(c, box, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
        const uint32_t colour[] = {uint32_t(0x202020 + (t * 0x010305) % 0xC0C0C0)};
        xcb_change_window_attributes(c, bg, XCB_CW_BACK_PIXEL, colour);
        xcb_clear_area(c, 0, bg, 0, 0, 0, 0);
        xcb_flush(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    xcb_disconnect(c);
}

int RecordWithEngine(const char* path, int width, int height, int fps) {
    Tarquo_InitLib();
    TarquoInstance rec = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec) != 0) return 2;
    VideoFileParam p;
    p.width = width;
    p.height = height;
    p.frameRate = fps;
    p.recordAudio = true;
    Tarquo_SetOutputFile(rec, path);
    Tarquo_SetOutputType(rec, 1);
    if (Tarquo_SetVideoFileParam(rec, &p) != 0) return 3;
    const int run = Tarquo_Run(rec, nullptr, false, 0, false, false);
    if (run != 0) {
        std::fprintf(stderr, "Tarquo_Run: %d\n", run);
        return 4;
    }
    std::this_thread::sleep_for(std::chrono::seconds(kSeconds));
    const int stop = Tarquo_Stop(rec);
    Tarquo_FreeInstance(rec);
    Tarquo_FiniLib();
    return stop == 0 ? 0 : 5;
}

void Report(const char* name, const Cost& cost, const std::string& file, int fps) {
    int frames = 0;
    double seconds = 0;
    Probe(file, &frames, &seconds);
    std::printf("  %-7s exit %d  recorded %.2f s  frames %d of %d (%.1f%%)  CPU %.2f s  CPU per recorded second %.3f  "
                "peak %.1f MiB\n",
                name, cost.status, seconds, frames, kSeconds * fps, 100.0 * frames / (kSeconds * fps), cost.cpuSeconds,
                seconds > 0 ? cost.cpuSeconds / seconds : 0.0, cost.peakKb / 1024.0);
}

// Every core busy while it lives.
class Load {
public:
    explicit Load(bool on) {
        for (unsigned i = 0; on && i < std::thread::hardware_concurrency(); ++i)
            spinners_.emplace_back([this] {
                volatile unsigned long n = 0;
                while (!stop_) n = n + 1;
            });
    }
    ~Load() {
        stop_ = true;
        for (auto& t : spinners_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::vector<std::thread> spinners_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc == 6 && std::string(argv[1]) == "--engine")
        return RecordWithEngine(argv[2], std::atoi(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]));
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "record_cost needs DISPLAY and a sound server (see bench/record_cost.sh)\n");
        return 1;
    }
    const bool loaded = argc == 2 && std::string(argv[1]) == "--load";
    const auto dir = std::filesystem::temp_directory_path() / ("record_cost_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string ours = (dir / "engine.mp4").string(), theirs = (dir / "ffmpeg.mp4").string();

    std::atomic<bool> stop{false};
    std::thread mover(MoveContent, std::ref(stop));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::printf("%s, load average before: %s", loaded ? "every core busy" : "no added load",
                Shell("cat /proc/loadavg").c_str());
    bool ok = true;
    for (const Job& job : kJobs) {
        const std::string size = std::to_string(job.width) + "x" + std::to_string(job.height);
        std::printf("%s@%d\n", size.c_str(), job.fps);
        Load load(loaded);
        const Cost engine = RunChild({self, "--engine", ours, std::to_string(job.width), std::to_string(job.height),
                                      std::to_string(job.fps)});
        const Cost ffmpeg = RunChild(
            {"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-thread_queue_size", std::to_string(job.queue),
             "-draw_mouse", "0", "-framerate", std::to_string(job.fps), "-video_size", size, "-i",
             std::string(std::getenv("DISPLAY")) + "+0,0", "-f", "pulse", "-thread_queue_size", "64", "-channels", "1",
             "-sample_rate", "44100", "-i", "default", "-t", std::to_string(kSeconds), "-c:v", "libx264", "-threads",
             std::to_string(job.threads), "-rc-lookahead", "3", "-x264-params", "sync-lookahead=0", "-b:v",
             std::to_string(job.bitRate), "-maxrate",
             std::to_string(job.bitRate * 6 / 5), "-minrate", std::to_string(job.bitRate * 4 / 5), "-g", "12",
             "-pix_fmt", "yuv420p", "-fps_mode", "passthrough", "-c:a", "aac", "-b:a", "64000", "-ac", "1", "-ar", "44100", "-movflags",
             "frag_keyframe+empty_moov+delay_moov+default_base_moof", "-frag_duration", "250000", "-flush_packets", "1",
             theirs});
        Report("engine", engine, ours, job.fps);
        Report("ffmpeg", ffmpeg, theirs, job.fps);
        int fe = 0, ff = 0;
        double se = 0, sf = 0;
        Probe(ours, &fe, &se);
        Probe(theirs, &ff, &sf);
        if (se > 0 && sf > 0 && ffmpeg.cpuSeconds > 0)
            std::printf("  ratio engine/ffmpeg CPU per recorded second: %.2f\n",
                        (engine.cpuSeconds / se) / (ffmpeg.cpuSeconds / sf));
        ok = ok && engine.status == 0 && ffmpeg.status == 0;
    }
    stop = true;
    mover.join();
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}
