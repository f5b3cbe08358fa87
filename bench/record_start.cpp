// The first second of a recording: how long after the countdown's end the recorder's first
// picture and first sound were taken. The countdown's end is the moment the screen starts
// counting: from then on a rectangle of it changes colour every 10 ms (the colour says when),
// and the recorder is started at once, as the recording frame does after its last tick. The
// microphone is a pipe source fed in real time that beeps 2 s after the countdown's end; where
// that beep lies in the file after its first sound says when that first sound was taken.
// Usage: record_start [runs] [--load | --load=N]; --load keeps three threads per core busy
// meanwhile, --load=N keeps N.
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

// A figure may come out below 0 (a first sound taken just before the countdown's end): only
// a missing one is left out, with what went wrong in `failed`.
struct Result {
    bool hasPicture = false, hasSound = false;
    double pictureMs = 0, soundMs = 0, runMs = 0;
    std::string failed;
};

Result RunOnce(const std::string& file, PipeMic& mic, Painter& painter) {
    Result result;
    painter.Paint(0);
    TarquoInstance rec = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec) != 0) {
        result.failed = "no recorder";
        return result;
    }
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
        result.failed = counted ? "Tarquo_Run " + std::to_string(run) : "no countdown";
        return result;
    }

    const int k = Decode(FirstPictureCentre(file));
    if (k >= 0) {
        result.pictureMs = k * 10 + 5;
        result.hasPicture = true;
    }
    const auto levels = SoundLevels(file);
    const auto beep = std::find_if(levels.begin(), levels.end(), [](const auto& l) { return l.second > -20; });
    if (!levels.empty() && beep != levels.end()) {
        result.soundMs = 10.0 * kBeepAfter - (beep->first - levels.front().first) * 1000;
        result.hasSound = true;
    }
    if (!result.hasPicture) result.failed = "no counted picture";
    if (!result.hasSound) result.failed += std::string(result.failed.empty() ? "" : ", ") + "no beep";
    return result;
}

double Median(std::vector<double> v) {
    if (v.empty()) return -1;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const BenchArgs args = ParseBenchArgs(argc, argv, 5);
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
        if (args.loaded) load = std::make_unique<Spinners>(unsigned(args.perCore) * std::thread::hardware_concurrency());
        std::vector<double> pictures, sounds;
        std::string failures;
        for (int i = 0; i < args.runs; ++i) {
            const Result r = RunOnce((dir / ("start" + std::to_string(i) + ".mp4")).string(), mic, painter);
            const auto figure = [](bool has, double ms) { return has ? std::to_string(std::lround(ms)) + " ms" : "none"; };
            std::printf("run %d (load %s): Run took %.0f ms, first picture %s, first sound %s%s%s\n", i + 1,
                        LoadAverage().c_str(), r.runMs, figure(r.hasPicture, r.pictureMs).c_str(),
                        figure(r.hasSound, r.soundMs).c_str(), r.failed.empty() ? "" : ": failed, ", r.failed.c_str());
            // Every figure a run gave counts, whatever its sign.
            if (r.hasPicture) pictures.push_back(r.pictureMs);
            if (r.hasSound) sounds.push_back(r.soundMs);
            if (!r.failed.empty()) {
                rc = 1;
                failures += "; run " + std::to_string(i + 1) + " failed (" + r.failed + ")";
            }
        }
        std::printf("load %s%s\n", LoadAverage().c_str(), LoadText(args).c_str());
        const auto summary = [](const std::vector<double>& v) {
            if (v.empty()) return std::string("none");
            char text[96];
            std::snprintf(text, sizeof text, "median %.0f ms, max %.0f ms, min %.0f ms (%zu runs)", Median(v),
                          *std::max_element(v.begin(), v.end()), *std::min_element(v.begin(), v.end()), v.size());
            return std::string(text);
        };
        std::printf("countdown end to first picture: %s; to first sound: %s; %d runs%s\n", summary(pictures).c_str(),
                    summary(sounds).c_str(), args.runs, failures.c_str());
    }
    EndRecordBench(dir);
    return rc;
}
