// Picture and sound in step on a busy machine: one writer turns a rectangle of the screen
// white and starts a beep in a pipe source at the same moment, once a second for 12 s, while
// three threads per core spin; the recorder records both, as MP4 and as AVI. In the file each
// flash (the mean level of the pictures rising past the middle) is paired with its beep (the
// sound's peak rising past -20 dB); the worst distance is the offset. The writer's own lateness
// (when the screen had changed against when it was due) is printed beside it, so that a
// writer that lost the time is told from an engine that did.
// Usage: av_offset [runs per container]. Needs DISPLAY and PULSE_SERVER (bench/av_offset.sh
// starts private ones).
#include <algorithm>
#include <filesystem>

#include "RecordBench.h"
#include "Tarquo.h"

using namespace recordbench;

namespace {

constexpr int kX = 600, kY = 400, kW = 320, kH = 240;
constexpr int kSeconds = 12;
constexpr int kFlashBlocks = 20;  // 200 ms white
constexpr int kBeepBlocks = 10;   // 100 ms of 1 kHz

struct Offsets {
    double worstMs = -1;      // the file's worst flash-to-beep distance; -1 when none was found
    double writerLateMs = 0;  // the writer's worst lateness
    int flashes = 0, pairs = 0;
    std::string each;         // flash minus beep of every flash, ms
};

// Rises of the picture level past 128 and of the sound past -20 dB after 150 ms below it.
std::vector<double> FlashTimes(const std::string& file) {
    std::vector<double> out;
    int last = 255;
    for (const auto& [at, level] : PictureLevels(file)) {
        if (level > 128 && last <= 128) out.push_back(at);
        last = level;
    }
    return out;
}

std::vector<double> BeepTimes(const std::string& file) {
    std::vector<double> out;
    double quietSince = -1;
    for (const auto& [at, db] : SoundLevels(file)) {
        if (db > -20) {
            if (quietSince >= 0 && at - quietSince >= 0.15) out.push_back(at);
            quietSince = -1;
        } else if (quietSince < 0) {
            quietSince = at;
        }
    }
    return out;
}

Offsets RunOnce(const std::string& file, int outputType, PipeMic& mic, Painter& painter) {
    Offsets result;
    painter.Paint(0);
    TarquoInstance rec = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec) != 0) return result;
    VideoFileParam p;
    p.x = kX, p.y = kY, p.width = kW, p.height = kH, p.frameRate = 15, p.recordAudio = true;
    p.micDevice = mic.DeviceId();
    Tarquo_SetOutputFile(rec, file.c_str());
    Tarquo_SetOutputType(rec, outputType);
    Tarquo_SetVideoFileParam(rec, &p);
    if (Tarquo_Run(rec, nullptr, false, 0, false, false) != 0) {
        Tarquo_FreeInstance(rec);
        return result;
    }
    Clock::time_point start = Clock::now();
    double late = 0;
    std::string flashLate;
    std::atomic<int> blocks{0};
    mic.Start(
        [](int n, int i) {
            const int b = n % 100;
            return n >= 100 && b < kBeepBlocks ? Beep(b * kBlock + i) : int16_t(0);
        },
        [&](int n) {
            if (n == 0) start = Clock::now();
            blocks = n;
            if (n < 100 || (n % 100 != 0 && n % 100 != kFlashBlocks)) return;
            painter.Paint(n % 100 == 0 ? 0xFFFFFF : 0);
            const double l = Ms(Clock::now() - (start + n * std::chrono::milliseconds(10)));
            late = std::max(late, l);
            if (n % 100 == 0) flashLate += " " + std::to_string(int(std::lround(l)));
        });
    while (blocks < 100 * (kSeconds + 1) + 50) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    Tarquo_Stop(rec);
    mic.Stop();
    Tarquo_FreeInstance(rec);

    const auto flashes = FlashTimes(file), beeps = BeepTimes(file);
    result.flashes = int(flashes.size());
    result.writerLateMs = late;
    result.each = ";" + flashLate + " late; " + std::to_string(mic.Dropped()) +
                  " sound blocks the full pipe refused; flash minus beep:";
    for (double f : flashes) {
        double best = 1e9;
        for (double b : beeps)
            if (std::abs(f - b) < std::abs(best)) best = f - b;
        if (std::abs(best) > 0.5) continue;  // a beep the sound lost: counted apart
        ++result.pairs;
        result.worstMs = std::max(result.worstMs, std::abs(best) * 1000);
        result.each += " " + std::to_string(int(std::lround(best * 1000)));
    }
    return result;
}

}  // namespace

int main(int argc, char** argv) {
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const auto dir = StartRecordBench("av_offset");
    if (dir.empty()) return 1;
    int rc = 0;
    {
        PipeMic mic(dir.string());
        Painter painter(kX, kY, kW, kH);
        if (mic.DeviceId() < 0 || !painter.ok()) {
            std::fprintf(stderr, "no pipe source or no screen\n");
            return 1;
        }
        double worst[2] = {-1, -1};
        std::string load;
        {
            Spinners spinners(3 * std::thread::hardware_concurrency());
            for (int run = 0; run < runs; ++run) {
                for (int c = 0; c < 2; ++c) {
                    const std::string file = (dir / (c == 0 ? "flash.mp4" : "flash.avi")).string();
                    const Offsets o = RunOnce(file, c == 0 ? 1 : 0, mic, painter);
                    std::printf("run %d %s (load %s): %d flashes, %d with their beep, worst %.0f ms, writer up to "
                                "%.0f ms late (each flash%s ms)\n",
                                run + 1, c == 0 ? "MP4" : "AVI", LoadAverage().c_str(), o.flashes, o.pairs, o.worstMs,
                                o.writerLateMs, o.each.c_str());
                    if (o.pairs < kSeconds - 1) rc = 1;  // flashes or beeps the file lost
                    worst[c] = std::max(worst[c], o.worstMs);
                }
            }
            load = LoadAverage();
            load = load.substr(0, load.find(' '));
        }
        std::printf("flash to beep under load %s: worst %.0f ms (MP4), %.0f ms (AVI)\n", load.c_str(), worst[0],
                    worst[1]);
    }
    EndRecordBench(dir);
    return rc;
}
