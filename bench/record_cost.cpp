// What a recording costs: 20 s of the whole 1920x1080 screen (a window moving over it) at
// 15 frames per second with the microphone, recorded by the engine and by the ffmpeg command
// line with the same codecs, size, rate and bit rate. Each recorder runs in a child process
// so that its CPU time and peak memory come from the kernel's accounting.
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
constexpr int kFps = 15;
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
// The engine's ladder for 1920 x 1080 MP4: 2073600 / 2073600 x 3.5 Mbit/s.
constexpr int kBitRate = 3500000;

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
    xcb_create_window(c, XCB_COPY_FROM_PARENT, bg, s->root, 0, 0, kWidth, kHeight, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, bgValues);
    const uint32_t boxValues[] = {0xF0C020, 1};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, box, s->root, 0, 0, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      s->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, boxValues);
    xcb_map_window(c, bg);
    xcb_map_window(c, box);
    xcb_flush(c);
    for (int t = 0; !stop; ++t) {
        const uint32_t pos[] = {uint32_t((t * 13) % (kWidth - 400)), uint32_t((t * 7) % (kHeight - 300))};
        xcb_configure_window(c, box, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, pos);
        const uint32_t colour[] = {uint32_t(0x202020 + (t * 0x010305) % 0xC0C0C0)};
        xcb_change_window_attributes(c, bg, XCB_CW_BACK_PIXEL, colour);
        xcb_clear_area(c, 0, bg, 0, 0, 0, 0);
        xcb_flush(c);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    xcb_disconnect(c);
}

int RecordWithEngine(const char* path) {
    Tarquo_InitLib();
    TarquoInstance rec = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec) != 0) return 2;
    VideoFileParam p;
    p.width = kWidth;
    p.height = kHeight;
    p.frameRate = kFps;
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

void Report(const char* name, const Cost& cost, const std::string& file) {
    int frames = 0;
    double seconds = 0;
    Probe(file, &frames, &seconds);
    std::printf("%-8s exit %d  recorded %.2f s  frames %d of %d  CPU %.2f s  CPU per recorded second %.3f  peak %.1f MiB\n",
                name, cost.status, seconds, frames, kSeconds * kFps, cost.cpuSeconds,
                seconds > 0 ? cost.cpuSeconds / seconds : 0.0, cost.peakKb / 1024.0);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--engine") return RecordWithEngine(argv[2]);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "record_cost needs DISPLAY and a sound server (see bench/record_cost.sh)\n");
        return 1;
    }
    const auto dir = std::filesystem::temp_directory_path() / ("record_cost_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string ours = (dir / "engine.mp4").string(), theirs = (dir / "ffmpeg.mp4").string();

    std::atomic<bool> stop{false};
    std::thread mover(MoveContent, std::ref(stop));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const Cost engine = RunChild({self, "--engine", ours});
    const Cost ffmpeg = RunChild({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "x11grab", "-framerate",
                                  std::to_string(kFps), "-video_size", std::to_string(kWidth) + "x" + std::to_string(kHeight),
                                  "-i", std::getenv("DISPLAY"), "-f", "pulse", "-i", "default", "-t",
                                  std::to_string(kSeconds), "-c:v", "libx264", "-b:v", std::to_string(kBitRate), "-g",
                                  "12", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64000", "-ac", "1", "-ar",
                                  "44100", theirs});
    stop = true;
    mover.join();

    Report("engine", engine, ours);
    Report("ffmpeg", ffmpeg, theirs);
    int fe = 0, ff = 0;
    double se = 0, sf = 0;
    Probe(ours, &fe, &se);
    Probe(theirs, &ff, &sf);
    if (se > 0 && sf > 0 && ffmpeg.cpuSeconds > 0)
        std::printf("ratio engine/ffmpeg CPU per recorded second: %.2f\n", (engine.cpuSeconds / se) / (ffmpeg.cpuSeconds / sf));
    std::filesystem::remove_all(dir);
    return engine.status == 0 && ffmpeg.status == 0 ? 0 : 1;
}
