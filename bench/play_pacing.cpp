// Playback pacing: a 30.08 s file of 752 pictures at 25 fps (a white picture at every whole
// second, black otherwise) played by a window player into an in-memory window, without sound
// and with sound (a 1 kHz beep at every whole second). Reports how late each picture came
// against the first picture's time plus its own, when the last one ended, and for the file
// with sound how far each white picture lies from its beep as the default sink's monitor
// records it, the first one apart. The command line's reference is `ffmpeg -re`, which reads
// the same file at its own rate. Needs PULSE_SERVER with a default sink
// (bench/play_pacing.sh starts a private one); the sink's volume is set to 100 % for the run,
// so that its monitor hears the beeps at the level they were made, and the benchmark fails
// when it hears fewer beeps than the file holds or none near a white picture.
//
// Then the editor's preview: a 20 s 1280x720 lesson at 25 fps with sound (H.264 and AAC)
// played by a window player into an 800x450 window, with its sound going to a null sink of
// its own, once per run. One line per run: the busy processes beside it and the load average,
// when the play end came after Run, the pictures shown, the length of the sound at the sink
// (and when it began and ended there), its longest gap, and the processor time the player
// took. `play_pacing BUSY [RUNS]` runs only these, with BUSY busy processes
// (nice 0) beside the player, RUNS times.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PlayerTestUtil.h"
#include "Tarquo.h"
#include "support/PrivateSink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPictures = 752;
constexpr double kFileSeconds = 30.08;
constexpr int kRate = 44100;
// One beep at every whole second of the file: 0 s to 30 s.
constexpr int kBeeps = 31;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Records `seconds` of the default sink's monitor on its own thread and keeps the
// steady-clock time at which each beep began arriving.
class Monitor {
public:
    explicit Monitor(int seconds) {
        const std::string cmd = "parec -d @DEFAULT_MONITOR@ --raw --format=s16le --rate=44100 --channels=1 "
                                "--latency-msec=10 2>/dev/null | head -c " +
                                std::to_string(long(seconds) * kRate * 2);
        thread_ = std::thread([this, cmd] {
            FILE* p = popen(cmd.c_str(), "r");
            std::int16_t buf[441];
            bool inBeep = false;
            long quiet = 0, total = 0;
            std::vector<long> onsets;  // by sample
            Clock::time_point zero;    // when sample 0 passed
            std::size_t n;
            while (p && (n = fread(buf, 2, 441, p)) > 0) {
                // A late read makes sample 0 seem later; the earliest read is the least delayed.
                const auto at = Clock::now() - std::chrono::microseconds((total + long(n)) * 1000000 / kRate);
                if (total == 0 || at < zero) zero = at;
                if (total == 0) {
                    std::lock_guard g(m_);
                    listening_ = true;
                    cv_.notify_all();
                }
                for (std::size_t i = 0; i < n; ++i) {
                    const bool loud = std::abs(int(buf[i])) > 3000;
                    if (loud && !inBeep) onsets.push_back(total + long(i));
                    if (loud) {
                        inBeep = true;
                        quiet = 0;
                    } else if (inBeep && ++quiet > kRate / 50) {
                        inBeep = false;
                    }
                }
                total += long(n);
            }
            if (p) pclose(p);
            std::lock_guard g(m_);
            for (long s : onsets) onsets_.push_back(zero + std::chrono::microseconds(s * 1000000 / kRate));
            listening_ = true;
            cv_.notify_all();
        });
        // The recorder must be listening before the sound starts: its first bytes say it is.
        std::unique_lock g(m_);
        cv_.wait_for(g, std::chrono::seconds(20), [this] { return listening_; });
    }
    ~Monitor() {
        if (thread_.joinable()) thread_.join();
    }
    // Waits for the recording's end.
    std::vector<Clock::time_point> Onsets() {
        if (thread_.joinable()) thread_.join();
        return onsets_;
    }

private:
    std::thread thread_;
    std::mutex m_;
    std::condition_variable cv_;
    bool listening_ = false;
    std::vector<Clock::time_point> onsets_;
};

// A player as the editor's preview makes it, drawing into `window`; its ends are counted in `ends`.
TarquoInstance NewPlayer(enginetest::MemoryTarget& window, enginetest::PlayEnds& ends) {
    TarquoInstance player = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &player) != 0) return nullptr;
    Tarquo_RegisterPlayEndCallBack(player, &enginetest::PlayEnds::Callback, &ends, nullptr);
    Tarquo_SetPlayWnd(player, window.Handle());
    return player;
}

bool Play(const std::string& file, enginetest::MemoryTarget& window) {
    enginetest::PlayEnds ends;
    const TarquoInstance player = NewPlayer(window, ends);
    if (!player) return false;
    TarquoFile f = nullptr;
    const bool ok = Tarquo_AddVideoFile(player, file.c_str(), &f, true, false, true) == 0 &&
                    Tarquo_Run(player, nullptr, true, 0, false, true) == 0 && ends.WaitFor(1, 60000);
    Tarquo_Stop(player);
    Tarquo_FreeInstance(player);
    return ok;
}

// When each picture came and whether it was white (its centre pixel).
struct Shown {
    Clock::time_point at;
    bool white;
};

std::vector<Shown> Pictures(enginetest::MemoryTarget& window) {
    std::vector<Shown> out;
    for (const auto& f : window.Frames()) {
        const std::size_t centre = (std::size_t(f.height / 2) * f.width + f.width / 2) * 4;
        out.push_back({f.at, f.bgra.size() > centre + 1 && f.bgra[centre + 1] > 128});
    }
    return out;
}

void ReportPacing(const char* what, const std::vector<Shown>& shown) {
    if (shown.empty()) {
        std::printf("%s: no pictures\n", what);
        return;
    }
    std::vector<double> late;
    for (std::size_t i = 0; i < shown.size(); ++i) late.push_back(Ms(shown[i].at - shown[0].at) - 40.0 * double(i));
    const auto over10 = std::count_if(late.begin(), late.end(), [](double l) { return l > 10; });
    std::vector<double> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    const double end = (Ms(shown.back().at - shown[0].at) + 40.0) / 1000.0;
    std::printf("%s: %zu pictures, %ld more than 10 ms late, lateness median %.1f ms, p95 %.1f ms, max %.1f ms, "
                "last one ends at %.3f s (file %.2f s, off by %+.0f ms)\n",
                what, shown.size(), long(over10), sorted[sorted.size() / 2], sorted[sorted.size() * 95 / 100],
                sorted.back(), end, kFileSeconds, (end - kFileSeconds) * 1000);
}

// Processes that only spin, as many as asked, until the object goes.
class BusyLoad {
public:
    explicit BusyLoad(int n) {
        for (int i = 0; i < n; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                volatile unsigned long x = 0;
                for (;;) x = x + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~BusyLoad() {
        for (pid_t pid : pids_) kill(pid, SIGKILL);
        for (pid_t pid : pids_) waitpid(pid, nullptr, 0);
    }

private:
    std::vector<pid_t> pids_;
};

double LoadAverage() {
    double one = -1;
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(f, "%lf", &one) != 1) one = -1;
        std::fclose(f);
    }
    return one;
}

constexpr int kLessonPictures = 500;

bool MakeLesson(const std::string& path) {
    return std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 "
                        "-f lavfi -i \"sine=frequency=440:duration=20,volume=0.5\" -c:v libx264 -preset veryfast "
                        "-pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -ar 44100 -shortest '" + path + "'")
                           .c_str()) == 0;
}

// One preview of the lesson beside `busy` spinning processes; prints its line. True when it
// ended within 21 s, showed at least 60 % of its pictures (all of them with nothing beside
// it), and its sound had no gap over 50 ms.
bool Preview(const std::string& lesson, int busy, int nth) {
    testsupport::PrivateSink sink;
    if (!sink.Ok()) {
        std::printf("preview: no sink of its own\n");
        return false;
    }
    std::system(("pactl set-sink-volume " + sink.Name() + " 100%").c_str());
    enginetest::MemoryTarget window(800, 450, false);
    enginetest::PlayEnds ends;
    const TarquoInstance player = NewPlayer(window, ends);
    if (!player) return false;
    TarquoFile f = nullptr;
    if (Tarquo_AddVideoFile(player, lesson.c_str(), &f, true, false, true) != 0) {
        Tarquo_FreeInstance(player);
        return false;
    }
    BusyLoad load(busy);
    // The spinning processes take the cores before the player starts.
    std::this_thread::sleep_for(std::chrono::seconds(busy > 0 ? 2 : 0));
    testsupport::PrivateSink::Recording rec(sink.Name(), 21.0);
    rusage before{};
    getrusage(RUSAGE_SELF, &before);
    const auto run = Clock::now();
    const bool started = Tarquo_Run(player, nullptr, true, 0, false, true) == 0;
    const bool ended = started && ends.WaitFor(1, 100000);
    const double took = Ms(Clock::now() - run) / 1000.0;
    const double loadAvg = LoadAverage();
    // What the player took of the processors meanwhile (the recorder's reading thread too).
    rusage after{};
    getrusage(RUSAGE_SELF, &after);
    const auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    const double cpuS = seconds(after.ru_utime) + seconds(after.ru_stime) - seconds(before.ru_utime) -
                        seconds(before.ru_stime);
    const auto& got = rec.Wait();
    Tarquo_Stop(player);
    Tarquo_FreeInstance(player);
    const std::size_t shown = window.Count();

    // The tone from its first loud sample to its last, and the longest quiet stretch inside.
    constexpr int kLoud = 500;
    std::size_t first = got.size(), last = 0, quiet = 0, longest = 0;
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::abs(int(got[i])) > kLoud) {
            if (first == got.size()) first = i;
            last = i;
        }
    for (std::size_t i = first; i < last; ++i) {
        quiet = std::abs(int(got[i])) > kLoud ? 0 : quiet + 1;
        longest = std::max(longest, quiet);
    }
    const double soundS = first < last ? double(last - first) / kRate : 0;
    // When the tone began and ended at the sink, counted from Run.
    const double soundFrom = first < last ? Ms(rec.TimeOf(first) - run) / 1000.0 : 0;
    const double soundTo = first < last ? Ms(rec.TimeOf(last) - run) / 1000.0 : 0;
    const double gapMs = double(longest) * 1000.0 / kRate;
    const double share = 100.0 * double(shown) / kLessonPictures;
    std::printf("preview %d, 20 s 1280x720 lesson to 800x450, %d busy processes on %ld cores (load average %.1f): %s "
                "%.2f s after Run, %zu/%d pictures shown (%.0f %%), sound %.2f s (%.2f-%.2f s after Run), longest gap %.0f ms, processor time %.1f s\n",
                nth, busy, sysconf(_SC_NPROCESSORS_ONLN), loadAvg, ended ? "ended" : "not ended", took, shown,
                kLessonPictures, share, soundS, soundFrom, soundTo, gapMs, cpuS);
    std::fflush(stdout);
    return ended && took <= 21.0 && (busy > 0 ? share >= 60.0 : shown == std::size_t(kLessonPictures)) &&
           gapMs <= 50.0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2) {
        const int busy = std::atoi(argv[1]);
        const int runs = argc >= 3 ? std::max(1, std::atoi(argv[2])) : 1;
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("play_pacing_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        const std::string lesson = (dir / "lesson.mp4").string();
        if (!MakeLesson(lesson) || Tarquo_InitLib() != 0) {
            std::fprintf(stderr, "cannot make the lesson\n");
            return 1;
        }
        bool ok = true;
        for (int i = 1; i <= runs; ++i) ok = Preview(lesson, busy, i) && ok;
        Tarquo_FiniLib();
        std::filesystem::remove_all(dir);
        return ok ? 0 : 1;
    }
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("play_pacing_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    const std::string silent = (dir / "silent.mp4").string(), sound = (dir / "sound.mov").string();
    const std::string video = "-f lavfi -i \"color=c=black:s=160x120:r=25:d=30.08,drawbox=c=white:t=fill:enable='lt(mod(t,1),0.04)'\"";
    const std::string beep = "-f lavfi -i \"aevalsrc='if(lt(mod(t,1),0.04),0.5*sin(2*PI*1000*t),0)':s=44100:d=30.08\"";
    if (std::system(("ffmpeg -nostdin -v error -y " + video + " -c:v libx264 -preset veryfast -pix_fmt yuv420p '" +
                     silent + "'").c_str()) != 0 ||
        std::system(("ffmpeg -nostdin -v error -y " + video + " " + beep +
                     " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f mov '" + sound + "'")
                        .c_str()) != 0) {
        std::fprintf(stderr, "cannot make the files\n");
        return 1;
    }
    if (Tarquo_InitLib() != 0) return 1;

    {
        enginetest::MemoryTarget w(160, 120);
        if (!Play(silent, w)) std::printf("without sound: did not end\n");
        ReportPacing("engine, without sound", Pictures(w));
    }
    bool heard = false;
    {
        // Beeps of half the full scale stay far above the detection level only at full volume;
        // the sink's own volume is put back afterwards.
        const std::string volume = [] {
            std::string out;
            std::unique_ptr<FILE, decltype(&pclose)> p(popen("pactl get-sink-volume @DEFAULT_SINK@ 2>/dev/null | "
                                                             "grep -o '[0-9]*%' | head -1", "r"),
                                                       &pclose);
            char buf[32] = {};
            if (p && fgets(buf, sizeof buf, p.get())) out = buf;
            while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
            return out;
        }();
        if (std::system("pactl set-sink-volume @DEFAULT_SINK@ 100% && pactl set-sink-mute @DEFAULT_SINK@ 0") != 0) {
            std::fprintf(stderr, "cannot set the sink's volume\n");
            return 1;
        }
        Monitor mon(34);
        enginetest::MemoryTarget w(160, 120);
        if (!Play(sound, w)) std::printf("with sound: did not end\n");
        const auto shown = Pictures(w);
        ReportPacing("engine, with sound", shown);
        const auto onsets = mon.Onsets();
        std::vector<double> offsets;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const auto& s = shown[i];
            // The first white picture of each flash (the encoder may leave a pale one after it).
            if (!s.white || (i > 0 && shown[i - 1].white)) continue;
            // The beep nearest to the white picture.
            double best = 1e9;
            for (const auto& o : onsets)
                if (std::abs(Ms(s.at - o)) < std::abs(best)) best = Ms(s.at - o);
            if (std::abs(best) < 500) offsets.push_back(best);
        }
        // The first picture on its own: it is white and its beep is the first one, however
        // far apart they land.
        if (!shown.empty() && shown[0].white && !onsets.empty())
            std::printf("with sound: first picture minus first beep %.0f ms\n", Ms(shown[0].at - onsets[0]));
        std::sort(offsets.begin(), offsets.end());
        if (!volume.empty()) std::system(("pactl set-sink-volume @DEFAULT_SINK@ " + volume).c_str());
        heard = onsets.size() >= std::size_t(kBeeps) && !offsets.empty();
        if (onsets.size() < std::size_t(kBeeps))
            std::printf("with sound: heard %zu of %d beeps\n", onsets.size(), kBeeps);
        if (offsets.empty()) {
            std::printf("with sound: no white picture near a beep (%zu beeps)\n", onsets.size());
        } else {
            std::printf("with sound: %zu white pictures vs %zu beeps at the sink's monitor: picture minus beep "
                        "min %.0f, median %.0f, max %.0f ms\n",
                        offsets.size(), onsets.size(), offsets.front(), offsets[offsets.size() / 2], offsets.back());
        }
    }
    const std::string lesson = (dir / "lesson.mp4").string();
    const bool previewOk = MakeLesson(lesson) && Preview(lesson, 0, 1);
    Tarquo_FiniLib();

    const auto t0 = Clock::now();
    const int rc = std::system(("ffmpeg -nostdin -v error -re -i '" + silent + "' -f null -").c_str());
    std::printf("ffmpeg -re, same file: %d pictures read in %.3f s (file %.2f s)\n", kPictures,
                Ms(Clock::now() - t0) / 1000.0, kFileSeconds);
    std::filesystem::remove_all(dir);
    return rc == 0 && heard && previewOk ? 0 : 1;
}
