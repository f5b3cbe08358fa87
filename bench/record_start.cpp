// The first second of a recording: how long after the countdown's end the recorder's first
// picture and first sound were taken. The countdown's end is the moment the screen starts
// counting: from then on a rectangle of it changes colour every 10 ms (the colour says when),
// and the recorder is started at once, as the recording frame does after its last tick. The
// microphone is a pipe source fed in real time that beeps 2 s after the countdown's end; where
// that beep lies in the file after its first sound says when that first sound was taken.
// Usage: record_start [runs] [--load]; --load keeps three threads per core busy meanwhile.
// Needs DISPLAY and PULSE_SERVER (bench/record_start.sh starts private ones).
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include "RecordBench.h"
#include "Tarquo.h"

using namespace recordbench;

namespace {

// About the centre window of the program on a 1920 x 1080 screen.
constexpr int kX = 320, kY = 180, kW = 1280, kH = 720;
constexpr int kCountFrom = 40;    // the block of the countdown's end
constexpr int kBeepAfter = 200;   // blocks after it: 2 s
constexpr int kBeepBlocks = 5;
constexpr int kCodes = 256;       // 2.56 s of 10 ms colours

// Colour k: red and green in steps of 16 say k, blue marks a counted colour.
uint32_t Code(int k) { return uint32_t(8 + 16 * (k & 15)) << 16 | uint32_t(8 + 16 * ((k >> 4) & 15)) << 8 | 0xF0; }
int Decode(uint32_t rgb) {
    if ((rgb & 0xFF) < 0x80) return -1;
    const int r = int(rgb >> 16 & 0xFF), g = int(rgb >> 8 & 0xFF);
    return std::clamp(r / 16, 0, 15) + 16 * std::clamp(g / 16, 0, 15);
}

struct Result {
    double pictureMs = -1, soundMs = -1, runMs = -1;
};

Result RunOnce(const std::string& file, PipeMic& mic, Painter& painter) {
    Result result;
    painter.Paint(0);
    TarquoInstance rec = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec) != 0) return result;
    VideoFileParam p;
    p.x = kX, p.y = kY, p.width = kW, p.height = kH, p.frameRate = 15, p.recordAudio = true;
    p.micDevice = mic.DeviceId();
    Tarquo_SetOutputFile(rec, file.c_str());
    Tarquo_SetOutputType(rec, 1);
    Tarquo_SetVideoFileParam(rec, &p);

    std::mutex m;
    std::condition_variable cv;
    Clock::time_point end{};
    bool counted = false;
    mic.Start(
        [](int n, int i) {
            const int b = n - kCountFrom - kBeepAfter;
            return b >= 0 && b < kBeepBlocks ? Beep(b * kBlock + i) : int16_t(0);
        },
        [&](int n) {
            const int k = n - kCountFrom;
            if (k < 0 || k >= kCodes) return;
            painter.Paint(Code(k));
            if (k == 0) {
                std::lock_guard g(m);
                end = Clock::now();
                counted = true;
                cv.notify_all();
            }
        });
    {
        std::unique_lock g(m);
        cv.wait_for(g, std::chrono::seconds(10), [&] { return counted; });
    }
    const int run = counted ? Tarquo_Run(rec, nullptr, false, 0, false, false) : -1;
    result.runMs = Ms(Clock::now() - end);
    if (run == 0) {
        std::this_thread::sleep_until(end + std::chrono::milliseconds(10 * kBeepAfter + 1000));
        Tarquo_Stop(rec);
    }
    mic.Stop();
    Tarquo_FreeInstance(rec);
    if (run != 0) {
        std::fprintf(stderr, "Tarquo_Run: %d\n", run);
        return result;
    }

    const int k = Decode(FirstPictureCentre(file));
    if (k >= 0) result.pictureMs = k * 10 + 5;
    const auto levels = SoundLevels(file);
    const auto beep = std::find_if(levels.begin(), levels.end(), [](const auto& l) { return l.second > -20; });
    if (!levels.empty() && beep != levels.end())
        result.soundMs = 10.0 * kBeepAfter - (beep->first - levels.front().first) * 1000;
    return result;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 5;
    bool loaded = false;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--load")
            loaded = true;
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    const auto dir = StartRecordBench("record_start");
    if (dir.empty()) return 1;
    int rc = 0;
    {
        PipeMic mic(dir.string());
        Painter painter(kX, kY, kW, kH);
        if (mic.DeviceId() < 0 || !painter.ok()) {
            std::fprintf(stderr, "no pipe source or no screen\n");
            return 1;
        }
        std::unique_ptr<Spinners> load;
        if (loaded) load = std::make_unique<Spinners>(3 * std::thread::hardware_concurrency());
        std::vector<double> pictures, sounds;
        for (int i = 0; i < runs; ++i) {
            const Result r = RunOnce((dir / ("start" + std::to_string(i) + ".mp4")).string(), mic, painter);
            std::printf("run %d (load %s): Run took %.0f ms, first picture %.0f ms, first sound %.0f ms\n", i + 1,
                        LoadAverage().c_str(), r.runMs, r.pictureMs, r.soundMs);
            if (r.pictureMs < 0 || r.soundMs < 0) {
                rc = 1;
                continue;
            }
            pictures.push_back(r.pictureMs);
            sounds.push_back(r.soundMs);
        }
        std::printf("load %s%s\n", LoadAverage().c_str(), loaded ? ", three busy threads per core" : "");
        if (!pictures.empty())
            std::printf("countdown end to first picture: median %.0f ms, max %.0f ms (%zu runs); to first sound: "
                        "median %.0f ms\n",
                        Median(pictures), *std::max_element(pictures.begin(), pictures.end()), pictures.size(),
                        Median(sounds));
    }
    Tarquo_FiniLib();
    std::filesystem::remove_all(dir);
    return rc;
}
