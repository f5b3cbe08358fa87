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
//
// `play_pacing xwindow BUSY [RUNS]`: the same preview with its pictures put on a real 800x450
// X window (DISPLAY) from the engine's draw thread, as a plain X client does. Goal: the play
// end within 21 s of Run beside 16 busy processes, in every run.
//
// `play_pacing timeline BUSY [RUNS]`: the editor's timeline preview, loaded by the editor's
// compositor as the preview loads it: red, green and blue 4 s 1280x720 25 fps clips with a
// 440 Hz tone (H.264 and AAC) on the video track at 0.7, 7.6 and 15.6 s (19.6 s in all), a 2 s
// fade at red's and green's starts and a subtitle over green, played by one window player into
// an 800x450 in-memory window RUNS times in a row (2 unless given; each run as the editor's
// play button starts it after an end: stop, load, run from 0), its sound to a null sink of its
// own. One line per run: per clip its time on screen (from the first picture whose centre is
// the clip's colour until the picture after its last one replaced it), when the play end came
// after Run, the pictures shown of those the timeline holds, whether a clip with a fade showed
// a picture at full colour before the fade's dim pictures (a flash), the colour of the run's
// first picture (a clip's colour there is a picture of an earlier run), the waits between
// pictures (and before the first) of over 0.1 s and which were over 0.3 s, the stretches of
// sound heard (a clip's sound is one piece: quiet of over 1.5 s parts two) and the longest
// quiet inside a piece, all counted from Run. Goals beside them: each clip 3.6-4.4 s on
// screen, the whole within 5 % of 19.6 s, three pieces of sound without a gap over 50 ms, and
// on a quiet machine every picture shown. Each line also gives Play to the first picture (the
// timeline's black at 0 s), to red's first picture and to the first sound (0.70 s), with the goal
// of the timeline's own time plus at most 0.3 s (0.5 s beside busy processes); a last play
// seeks to 16.6 s (blue) while red plays and gives when the first picture of that place came.
// `play_pacing pause BUSY [RUNS]`: the same preview of a 20 s 1280x720 lesson whose pictures and
// sound count up (the left half of each picture a grey for its number within its second, the
// right half one for the second; sample n of its sound floor(n / 32) + 1), paused 8 s after Run
// and resumed 3 s after that, beside BUSY busy processes. One line per run: when the picture
// last changed after the pause click and the place it stood at, when it moved again after the
// resume click and how far it jumped (past the next picture), the same for the sound at the
// sink's monitor beside them, and when the play end came. Goals: picture and sound still within
// 0.1 s of the pause click, at places within 0.05 s of each other; both going on within 0.3 s
// of the resume click; jumps under 0.1 s (picture) and 0.05 s (sound); the end within 5 % of
// 23 s.
//
// `play_pacing firstplay BUSY [RUNS]`: the timeline preview above played by a new player each
// time, a second after its window was set (as a newly opened editor's first Play), on a sink of
// its own that no stream has played to. One line per run as the timeline's, whose Play to first
// picture and first sound have the goal of the timeline's own time plus at most 0.3 s (quiet).
//
// `play_pacing soundonly BUSY [RUNS]`: a 10 s WAV and a 10 s MP3 (440 Hz) played by a new player
// each, paused 1.5 s after Run, resumed 0.5 s later and stopped 1 s after that. One line per
// file and run: how long the Pause and Stop calls took, and when the sink's monitor last heard
// the tone after each click. Goals: both calls within 0.1 s, the tone gone within 0.1 s.
// Then, per run, a 2 s WAV and a 5 s MP3 each played to its end: the time the player reports
// once the end is told and how many ends were told (goals: within 0.06 s of the length, one
// end); and the 10 s WAV played, stopped 1.5 s in and played again at once: when the second
// Play's first sound came and the loud samples heard between the click and it (sound left from
// the run before, a click; goals: within 0.5 s, none).
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include <QGuiApplication>

#include "PlayerTestUtil.h"
#include "Tarquo.h"
#include "TimelineMaterials.h"
#include "TimelineModel.h"
#include "TimelineRender.h"
#include "support/PrivateSink.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPictures = 752;
constexpr double kFileSeconds = 30.08;
constexpr int kRate = 44100;
// One beep at every whole second of the file: 0 s to 30 s.
constexpr int kBeeps = 31;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// How soon the sink's recorder wants its sound (KM_MONITOR_LATENCY_MS, 20 ms by default). A
// sink plays at the shortest latency any of its readers asks for: 1000 leaves it at the
// player's own, as on a desktop where nothing else records.
int MonitorLatencyMs() {
    const char* v = std::getenv("KM_MONITOR_LATENCY_MS");
    return v && std::atoi(v) > 0 ? std::atoi(v) : 20;
}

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

// A null sink of the run's own at full volume; false, with a line saying so, without one.
bool OwnSink(const testsupport::PrivateSink& sink, const char* what) {
    if (!sink.Ok()) {
        std::printf("%s: no sink of its own\n", what);
        return false;
    }
    std::system(("pactl set-sink-volume " + sink.Name() + " 100%").c_str());
    return true;
}

// A player as the editor's preview makes it, drawing into `window`, with `lesson` in its list
// where one is named; its ends are counted in `ends`. Null where it cannot be made.
TarquoInstance NewPlayer(TarquoWindow window, enginetest::PlayEnds& ends, const std::string& lesson = {}) {
    TarquoInstance player = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &player) != 0) return nullptr;
    Tarquo_RegisterPlayEndCallBack(player, &enginetest::PlayEnds::Callback, &ends, nullptr);
    Tarquo_SetPlayWnd(player, window);
    TarquoFile f = nullptr;
    if (!lesson.empty() && Tarquo_AddVideoFile(player, lesson.c_str(), &f, true, false, true) != 0) {
        Tarquo_FreeInstance(player);
        return nullptr;
    }
    return player;
}

bool Play(const std::string& file, enginetest::MemoryTarget& window) {
    enginetest::PlayEnds ends;
    const TarquoInstance player = NewPlayer(window.Handle(), ends, file);
    if (!player) return false;
    const bool ok = Tarquo_Run(player, nullptr, true, 0, false, true) == 0 && ends.WaitFor(1, 60000);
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

// A window on the X server of DISPLAY that the engine draws into: each picture is put on it
// from the engine's draw thread, in strips that fit the server's largest request.
class XWindow {
public:
    XWindow(int w, int h) : conn_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {
        if (!conn_ || xcb_connection_has_error(conn_.get())) return;
        xcb_connection_t* c = conn_.get();
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        depth_ = screen->root_depth;
        window_ = xcb_generate_id(c);
        const std::uint32_t background = screen->black_pixel;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, std::uint16_t(w), std::uint16_t(h), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, &background);
        gc_ = xcb_generate_id(c);
        xcb_create_gc(c, gc_, window_, 0, nullptr);
        xcb_map_window(c, window_);
        maxBytes_ = std::size_t(xcb_get_maximum_request_length(c)) * 4;
        // A round trip: the window is on the screen before the first picture.
        std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
        target_ = std::make_unique<enginetest::PresentTarget>(
            w, h, [this](const std::uint8_t* bits, int pw, int ph, int stride) { Put(bits, pw, ph, stride); });
    }
    bool Ok() const { return Handle() != 0; }
    TarquoWindow Handle() const { return target_ ? target_->Handle() : 0; }
    std::size_t Count() const { return count_.load(); }

private:
    void Put(const std::uint8_t* bits, int w, int h, int stride) {
        xcb_connection_t* c = conn_.get();
        const std::size_t row = std::size_t(w) * 4;
        const int rows = std::max(1, int((maxBytes_ - 64) / row));
        for (int y = 0; y < h; y += rows) {
            const int n = std::min(rows, h - y);
            const std::uint8_t* data = bits + std::size_t(y) * stride;
            if (std::size_t(stride) != row) {
                strip_.resize(row * std::size_t(n));
                for (int i = 0; i < n; ++i) std::memcpy(&strip_[row * std::size_t(i)], data + std::size_t(i) * stride, row);
                data = strip_.data();
            }
            xcb_put_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, gc_, std::uint16_t(w), std::uint16_t(n), 0,
                          std::int16_t(y), 0, depth_, std::uint32_t(row * std::size_t(n)), data);
        }
        xcb_flush(c);
        ++count_;
    }

    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> conn_;
    std::uint8_t depth_ = 24;
    xcb_window_t window_ = 0;
    xcb_gcontext_t gc_ = 0;
    std::size_t maxBytes_ = 0;
    std::vector<std::uint8_t> strip_;  // the draw thread's
    std::atomic<std::size_t> count_{0};
    std::unique_ptr<enginetest::PresentTarget> target_;
};

bool MakeLesson(const std::string& path) {
    return std::system(("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=20 "
                        "-f lavfi -i \"sine=frequency=440:duration=20,volume=0.5\" -c:v libx264 -preset veryfast "
                        "-pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -ar 44100 -shortest '" + path + "'")
                           .c_str()) == 0;
}

// One preview of the lesson beside `busy` spinning processes, into memory or onto an X window;
// prints its line. True when it ended within 21 s, showed at least 60 % of its pictures (all of
// them with nothing beside it), and its sound had no gap over 50 ms.
bool Preview(const std::string& lesson, int busy, int nth, bool onX = false) {
    testsupport::PrivateSink sink;
    if (!OwnSink(sink, "preview")) return false;
    enginetest::MemoryTarget memory(800, 450, false);
    std::unique_ptr<XWindow> x;
    if (onX) {
        x = std::make_unique<XWindow>(800, 450);
        if (!x->Ok()) {
            std::printf("xwindow: no X window (DISPLAY)\n");
            return false;
        }
    }
    enginetest::PlayEnds ends;
    const TarquoInstance player = NewPlayer(x ? x->Handle() : memory.Handle(), ends, lesson);
    if (!player) return false;
    BusyLoad load(busy);
    // The spinning processes take the cores before the player starts.
    std::this_thread::sleep_for(std::chrono::seconds(busy > 0 ? 2 : 0));
    testsupport::PrivateSink::Recording rec(sink.Name(), 21.0, MonitorLatencyMs());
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
    const std::size_t shown = x ? x->Count() : memory.Count();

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
    std::printf("%s %d, 20 s 1280x720 lesson to 800x450%s, %d busy processes on %ld cores (load average %.1f): %s "
                "%.2f s after Run, %zu/%d pictures shown (%.0f %%), sound %.2f s (%.2f-%.2f s after Run), longest gap %.0f ms, processor time %.1f s%s\n",
                onX ? "xwindow" : "preview", nth, onX ? " X window" : "", busy, sysconf(_SC_NPROCESSORS_ONLN), loadAvg, ended ? "ended" : "not ended", took, shown,
                kLessonPictures, share, soundS, soundFrom, soundTo, gapMs, cpuS,
                onX ? " | goal: ends within 21.00 s of Run beside 16 busy processes" : "");
    std::fflush(stdout);
    if (onX) return ended && took <= 21.0;
    return ended && took <= 21.0 && (busy > 0 ? share >= 60.0 : shown == std::size_t(kLessonPictures)) &&
           gapMs <= 50.0;
}

// The lesson whose pictures and sound count up (the pause mode).
bool MakeCountingLesson(const std::string& path) {
    return std::system(("ffmpeg -nostdin -v error -y -f lavfi -i \"color=c=black:size=64x36:rate=25:duration=20,"
                        "format=yuv420p,geq=lum='16+8*if(lt(X,W/2),mod(N,25),floor(N/25))':cb=128:cr=128,"
                        "scale=1280:720:flags=neighbor\" -f lavfi -i "
                        "\"aevalsrc='(floor(n/32)+1)/32768|(floor(n/32)+1)/32768':s=44100:d=20\" "
                        "-c:v libx264 -preset veryfast -qp 0 -pix_fmt yuv420p -c:a pcm_s16le -f mov '" + path + "'")
                           .c_str()) == 0;
}

// A play window that keeps, for every picture presented, its time and what `read` makes of
// its pixels (BGRA rows of `stride` bytes).
template <typename Reading>
class ReadingWindow {
public:
    struct Seen {
        Clock::time_point at;
        Reading value;
    };
    using Reader = Reading (*)(const std::uint8_t* bits, int w, int h, int stride);

    ReadingWindow(int w, int h, Reader read)
        : target_(w, h, [this, read](const std::uint8_t* bits, int pw, int ph, int stride) {
              Seen seen{Clock::now(), read(bits, pw, ph, stride)};
              std::lock_guard lock(mutex_);
              seen_.push_back(seen);
          }) {}
    TarquoWindow Handle() const { return target_.Handle(); }
    std::vector<Seen> All() {
        std::lock_guard lock(mutex_);
        return seen_;
    }
    std::size_t Count() {
        std::lock_guard lock(mutex_);
        return seen_.size();
    }

private:
    std::mutex mutex_;
    std::vector<Seen> seen_;
    enginetest::PresentTarget target_;
};

// The number the counting lesson's picture shows (-1 for another picture): an 8x8 patch at
// the middle of each half, whose green is the grey.
int CountOf(const std::uint8_t* bits, int w, int h, int stride) {
    if (w < 16 || h < 16) return -1;
    const auto step = [&](int cx) {
        int sum = 0;
        for (int y = h / 2 - 4; y < h / 2 + 4; ++y)
            for (int x = cx - 4; x < cx + 4; ++x) sum += bits[std::size_t(y) * stride + std::size_t(x) * 4 + 1];
        return int(std::lround(sum / 64.0 * 219.0 / 255.0 / 8.0));
    };
    return step(w * 3 / 4) * 25 + step(w / 4);
}
using CountWindow = ReadingWindow<int>;

// One preview of the counting lesson, paused 8 s after Run and resumed 3 s later, beside `busy`
// spinning processes; prints its line. True when it met the goals.
bool PauseRun(const std::string& lesson, int busy, int nth) {
    constexpr double kPauseAtS = 8.0, kPausedS = 3.0, kLessonS = 20.0;
    testsupport::PrivateSink sink;
    if (!OwnSink(sink, "pause")) return false;
    CountWindow window(800, 450, &CountOf);
    enginetest::PlayEnds ends;
    const TarquoInstance player = NewPlayer(window.Handle(), ends, lesson);
    if (!player) return false;
    BusyLoad load(busy);
    std::this_thread::sleep_for(std::chrono::seconds(busy > 0 ? 2 : 0));
    testsupport::PrivateSink::Recording rec(sink.Name(), kLessonS + kPausedS + 1.0, MonitorLatencyMs());
    const auto run = Clock::now();
    const bool started = Tarquo_Run(player, nullptr, true, 0, false, true) == 0;
    std::this_thread::sleep_until(run + std::chrono::milliseconds(int(kPauseAtS * 1000)));
    const auto pauseClick = Clock::now();
    const bool paused = started && Tarquo_Pause(player, true) == 0;
    std::this_thread::sleep_until(pauseClick + std::chrono::milliseconds(int(kPausedS * 1000)));
    const auto resumeClick = Clock::now();
    const bool resumed = paused && Tarquo_Pause(player, false) == 0;
    const bool ended = resumed && ends.WaitFor(1, 100000);
    const double took = Ms(Clock::now() - run) / 1000.0;
    const double loadAvg = LoadAverage();
    const auto& got = rec.Wait();
    Tarquo_Stop(player);
    Tarquo_FreeInstance(player);
    const auto seen = window.All();
    const auto sinceClick = [](Clock::time_point t, Clock::time_point click) { return Ms(t - click) / 1000.0; };

    // The picture: the last one shown before the resume click, and the first after it.
    const CountWindow::Seen* still = nullptr;
    const CountWindow::Seen* moving = nullptr;
    for (const auto& s : seen) {
        if (s.at < resumeClick) still = &s;
        else if (!moving) moving = &s;
    }
    // The sound: the last sample heard before its first silence of over half a second, and the
    // first one after it, with the places in the lesson they carry.
    constexpr std::size_t kSilence = kRate / 2;
    std::size_t stopped = 0, back = 0, last = 0;
    bool any = false;
    for (std::size_t i = 0; i < got.size() && !back; ++i) {
        if (got[i] <= 0) continue;
        if (any && i - last > kSilence) {
            stopped = last;
            back = i;
        }
        any = true;
        last = i;
    }
    const auto placeS = [&](std::size_t i) { return 32.0 * (got[i] - 1) / kRate; };
    if (!still || !moving || !back) {
        std::printf("pause %d, %d busy processes: %s%s%s%s\n", nth, busy, ended ? "ended" : "not ended",
                    still ? "" : ", no picture before the resume", moving ? "" : ", no picture after the resume",
                    back ? "" : ", the sound never stopped and came back");
        return false;
    }
    const double stillAfter = sinceClick(still->at, pauseClick), movingAfter = sinceClick(moving->at, resumeClick);
    const double stillPlace = still->value * 0.04, movingPlace = moving->value * 0.04;
    const double pictureJump = movingPlace - stillPlace - 0.04;
    const double soundStopAfter = sinceClick(rec.TimeOf(stopped), pauseClick);
    const double soundBackAfter = sinceClick(rec.TimeOf(back), resumeClick);
    const double soundStopPlace = placeS(stopped), soundBackPlace = placeS(back);
    const double soundJump = soundBackPlace - soundStopPlace;
    const double whole = kLessonS + kPausedS;
    std::printf("pause %d, %d busy processes on %ld cores (load average %.1f): pause click at %.2f s: picture still "
                "from %+.2f s (at %.2f s of the lesson), sound stopped %+.2f s (at %.2f s); resume click %.2f s later: "
                "picture moving %+.2f s (from %.2f s, jump %+.2f s), sound back %+.2f s (from %.2f s, jump %+.2f s); "
                "%s %.2f s after Run (lesson %.2f s, paused %.2f s), %zu pictures shown | goals: still and silent "
                "within 0.10 s of the pause click at places 0.05 s apart at most, moving and heard within 0.30 s of "
                "the resume click, jumps under 0.10 s (picture) and 0.05 s (sound), end 21.85-24.15 s\n",
                nth, busy, sysconf(_SC_NPROCESSORS_ONLN), loadAvg, sinceClick(pauseClick, run), stillAfter, stillPlace,
                soundStopAfter, soundStopPlace, sinceClick(resumeClick, pauseClick), movingAfter, movingPlace,
                pictureJump, soundBackAfter, soundBackPlace, soundJump, ended ? "ended" : "not ended", took, kLessonS,
                kPausedS, seen.size());
    std::fflush(stdout);
    return ended && stillAfter <= 0.1 && soundStopAfter <= 0.1 && std::abs(soundStopPlace - stillPlace - 0.04) <= 0.05 &&
           movingAfter <= 0.3 && soundBackAfter <= 0.3 && std::abs(pictureJump) < 0.1 && std::abs(soundJump) < 0.05 &&
           std::abs(took - whole) <= 0.05 * whole;
}

// The timeline's preview. Channel numbers are BGRA's: 2 red, 1 green, 0 blue.
struct TimelineClip {
    const char* name;
    const char* colour;  // for the ffmpeg CLI
    int startMs;
    int channel;
    bool fade;  // a 2 s fade at its start
};
constexpr TimelineClip kTimelineClips[] = {
    {"red", "0xFF0000", 700, 2, true},
    {"green", "0x00FF00", 7600, 1, true},
    {"blue", "0x0000FF", 15600, 0, false},
};
constexpr int kTimelineClipMs = 4000;
constexpr int kTimelineMs = 19600;
constexpr int kTimelinePictures = kTimelineMs / 40;

bool MakeTimelineClip(const std::string& path, const char* colour) {
    return std::system(("ffmpeg -nostdin -v error -y -f lavfi -i color=c=" + std::string(colour) +
                        ":size=1280x720:rate=25:duration=4 -f lavfi -i \"sine=frequency=440:duration=4,volume=0.5\" "
                        "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k -ac 2 -ar 44100 -shortest '" +
                        path + "'")
                           .c_str()) == 0;
}

// The timeline as the editor's copy holds it: the three clips, the two fades and a subtitle
// at the bottom while green plays.
std::unique_ptr<CTimelineSnapshot> TimelineSnapshot(const std::vector<std::string>& clips) {
    std::vector<std::unique_ptr<CMaterial>> ms;
    for (std::size_t i = 0; i < clips.size(); ++i) {
        const TimelineClip& c = kTimelineClips[i];
        ms.push_back(editortest::Video(clips[i], c.startMs, 0, kTimelineClipMs, 1280, 720));
        if (c.fade) ms.push_back(editortest::Transition(MATERIAL_FADE, c.startMs, 2000));
    }
    ms.push_back(editortest::Text(QStringLiteral("Lesson three: colours"), 9000, 3000, 0x00FFFFFF));
    return std::make_unique<CTimelineSnapshot>(editortest::Timeline(std::move(ms)));
}

// The mean colour of the 16x16 patch at a picture's centre.
struct Bgr {
    int bgr[3];
};
Bgr CentreOf(const std::uint8_t* bits, int w, int h, int stride) {
    Bgr c{{0, 0, 0}};
    if (w < 16 || h < 16) return c;
    for (int y = h / 2 - 8; y < h / 2 + 8; ++y)
        for (int x = w / 2 - 8; x < w / 2 + 8; ++x)
            for (int k = 0; k < 3; ++k) c.bgr[k] += bits[std::size_t(y) * stride + std::size_t(x) * 4 + k];
    for (int& v : c.bgr) v /= 256;
    return c;
}
using CentreWindow = ReadingWindow<Bgr>;

// The channel a picture's centre shows (its clip's colour), or -1 for black or a mix.
int ColourOf(const CentreWindow::Seen& seen) {
    const Bgr& s = seen.value;
    const int c = int(std::max_element(s.bgr, s.bgr + 3) - s.bgr);
    const int v = s.bgr[c];
    if (v < 8) return -1;
    for (int k = 0; k < 3; ++k)
        if (k != c && s.bgr[k] > v / 2 + 4) return -1;
    return c;
}

std::string ColourName(const CentreWindow::Seen& s) {
    const int c = ColourOf(s);
    for (const TimelineClip& clip : kTimelineClips)
        if (clip.channel == c) return clip.name;
    const int* bgr = s.value.bgr;
    return std::max({bgr[0], bgr[1], bgr[2]}) < 8 ? "black" : "mixed";
}

// Stretches of sound in a recording: runs of loud samples, joined over quiet of under 1 ms
// (a tone's zero crossings), as sample ranges [first, last).
std::vector<std::pair<std::size_t, std::size_t>> LoudStretches(const std::vector<std::int16_t>& got) {
    constexpr int kLoud = 500;
    constexpr std::size_t kBridge = kRate / 1000;
    std::vector<std::pair<std::size_t, std::size_t>> out;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::abs(int(got[i])) <= kLoud) continue;
        if (!out.empty() && i - out.back().second <= kBridge) out.back().second = i + 1;
        else out.push_back({i, i + 1});
    }
    return out;
}

// One play of the loaded timeline from 0 as the editor's play button starts it; prints its line.
// True when every goal held.
bool TimelineRun(TarquoInstance player, CTimelineRender& compositor, const CTimelineSnapshot& timeline,
                 CentreWindow& window, enginetest::PlayEnds& ends, testsupport::PrivateSink& sink, int busy, int nth) {
    // The editor's play after an end: the stream stopped, the timeline loaded afresh, run from 0.
    // The stop and the load come after the click too.
    const auto click = Clock::now();
    Tarquo_Stop(player);
    const double stopS = Ms(Clock::now() - click) / 1000.0;
    // What comes after the stop belongs to this run: a picture of the last one is a stale one.
    const std::size_t before = window.Count();
    if (compositor.LoadTimeline(player, false, 1, timeline) != 0 ||
        Tarquo_RegisterSizeChgCallBack(player, [](TarquoInstance, void*) {}, nullptr) != 0) {
        std::printf("timeline %d: the timeline did not load\n", nth);
        return false;
    }
    const double stopLoadS = Ms(Clock::now() - click) / 1000.0;
    testsupport::PrivateSink::Recording rec(sink.Name(), 20.5, MonitorLatencyMs());
    const auto run = Clock::now();
    const bool started = Tarquo_Run(player, nullptr, true, 0, false, true) == 0;
    const double runS = Ms(Clock::now() - run) / 1000.0;
    const bool ended = started && ends.WaitFor(std::size_t(nth), 120000);
    const auto end = Clock::now();
    const double loadAvg = LoadAverage();
    int totalMs = -1;
    Tarquo_GetTimes(player, &totalMs);
    const auto& got = rec.Wait();
    std::vector<CentreWindow::Seen> seen = window.All();
    seen.erase(seen.begin(), seen.begin() + std::ptrdiff_t(std::min(before, seen.size())));
    const auto after = [&](Clock::time_point t) { return Ms(t - run) / 1000.0; };

    // Each clip in turn: its pictures from where the one before it left the screen.
    std::string clipsText, flashText, windowsOk;
    bool clipsOk = true, flashOk = true;
    std::size_t from = 0;
    for (const TimelineClip& c : kTimelineClips) {
        std::size_t first = seen.size(), last = 0;
        int full = 0;
        for (std::size_t i = from; i < seen.size(); ++i)
            if (ColourOf(seen[i]) == c.channel) {
                if (first == seen.size()) first = i;
                last = i;
                full = std::max(full, seen[i].value.bgr[c.channel]);
            }
        char buf[200];
        if (first == seen.size()) {
            std::snprintf(buf, sizeof buf, "%s never shown", c.name);
            clipsText += std::string(clipsText.empty() ? "" : ", ") + buf;
            clipsOk = false;
            continue;
        }
        // On screen until the next picture replaced the last one (the play end for the last).
        const auto gone = last + 1 < seen.size() ? seen[last + 1].at : std::max(end, seen[last].at);
        const double onScreen = Ms(gone - seen[first].at) / 1000.0;
        std::snprintf(buf, sizeof buf, "%s %.2f s (%.2f-%.2f)", c.name, onScreen, after(seen[first].at), after(gone));
        clipsText += std::string(clipsText.empty() ? "" : ", ") + buf;
        clipsOk = clipsOk && std::abs(onScreen - kTimelineClipMs / 1000.0) <= 0.1 * kTimelineClipMs / 1000.0;
        if (c.fade) {
            // The fade's dim pictures, and any at full colour shown before the first of them.
            std::size_t dim = seen.size();
            for (std::size_t i = first; i <= last && dim == seen.size(); ++i)
                if (ColourOf(seen[i]) == c.channel && seen[i].value.bgr[c.channel] * 2 < full) dim = i;
            int bright = 0;
            double brightMs = 0;
            for (std::size_t i = from; i < dim && i < seen.size(); ++i)
                if (ColourOf(seen[i]) == c.channel && seen[i].value.bgr[c.channel] * 5 >= full * 4) {
                    ++bright;
                    if (i + 1 < seen.size()) brightMs += Ms(seen[i + 1].at - seen[i].at);
                }
            if (dim == seen.size()) std::snprintf(buf, sizeof buf, "%s no fade seen", c.name);
            else if (bright == 0) std::snprintf(buf, sizeof buf, "%s none", c.name);
            else std::snprintf(buf, sizeof buf, "%s %d at full colour for %.2f s", c.name, bright, brightMs / 1000.0);
            flashText += std::string(flashText.empty() ? "" : ", ") + buf;
            flashOk = flashOk && dim != seen.size() && bright == 0;
        }
        from = last + 1;
    }

    // The sound: its stretches, joined over quiet under 50 ms for the print, and the longest
    // quiet inside a clip's piece.
    const auto loud = LoudStretches(got);
    std::string heard;
    for (std::size_t i = 0; i < loud.size();) {
        std::size_t j = i;
        while (j + 1 < loud.size() && loud[j + 1].first - loud[j].second < std::size_t(kRate / 20)) ++j;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%s%.2f-%.2f", heard.empty() ? "" : ", ",
                      after(rec.TimeOf(loud[i].first)), after(rec.TimeOf(loud[j].second - 1)));
        heard += buf;
        i = j + 1;
    }
    double longestGap = 0;
    int pieces = loud.empty() ? 0 : 1;
    for (std::size_t i = 1; i < loud.size(); ++i) {
        const double quiet = double(loud[i].first - loud[i - 1].second) / kRate;
        if (quiet > 1.5) ++pieces;
        else longestGap = std::max(longestGap, quiet);
    }
    // Where the pictures stopped: every wait over 100 ms between two of them (or from Run to the first).
    std::string waits;
    int waitsOver = 0;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        const double at = i ? after(seen[i - 1].at) : 0.0;
        const double wait = after(seen[i].at) - at;
        waitsOver += wait > 0.1 ? 1 : 0;
        if (wait <= 0.3) continue;
        char buf[48];
        std::snprintf(buf, sizeof buf, "%s%.2f s at %.2f", waits.empty() ? "" : ", ", wait, at);
        waits += buf;
    }
    const double took = after(end);
    const bool wholeOk = ended && std::abs(took - kTimelineMs / 1000.0) <= 0.05 * kTimelineMs / 1000.0;
    const std::string firstColour = seen.empty() ? "none" : ColourName(seen[0]);
    const bool freshOk = !seen.empty() && firstColour == "black";
    const bool allShown = seen.size() >= std::size_t(kTimelinePictures);
    // Play's start against the timeline's own times: its first picture (0 s), red's first
    // picture that shows any colour (its fade's first visible level, about 0.76 s) and its
    // first sound (0.70 s).
    const double startSlack = busy > 0 ? 0.5 : 0.3;
    const double firstPicture = seen.empty() ? -1 : after(seen[0].at);
    double redShown = -1;
    for (const auto& s : seen)
        if (ColourOf(s) == kTimelineClips[0].channel) {
            redShown = after(s.at);
            break;
        }
    const double firstSound = loud.empty() ? -1 : after(rec.TimeOf(loud[0].first));
    const double redAt = kTimelineClips[0].startMs / 1000.0;
    const bool startOk = firstPicture >= 0 && firstPicture <= startSlack && firstSound >= 0 &&
                         firstSound <= redAt + startSlack;
    std::printf("timeline %d, %d busy processes on %ld cores (load average %.1f): on screen %s; %s %.2f s after Run "
                "(timeline %.2f s, engine says %d ms); %zu/%d pictures shown, %d waits over 0.1 s, over 0.3 s: %s; flash: %s; first picture %s; sound heard %s s, "
                "%d pieces, longest gap in a piece %.0f ms; Play to first picture %.2f s (timeline 0.00 s), to red's first "
                "picture %.2f s (its fade's first visible level, timeline about 0.76 s), to first sound %.2f s (timeline %.2f s), "
                "the stop and load before Run %.2f s (the stop %.2f s), Run itself %.2f s | goals: clips 3.60-4.40 s, end 18.62-20.58 s, flash none, "
                "first picture black, 3 pieces, gap <= 50 ms, quiet every picture shown, first picture and sound within "
                "%.1f s of the timeline's own time\n",
                nth, busy, sysconf(_SC_NPROCESSORS_ONLN), loadAvg, clipsText.c_str(), ended ? "ended" : "not ended",
                took, kTimelineMs / 1000.0, totalMs, seen.size(), kTimelinePictures, waitsOver, waits.empty() ? "none" : waits.c_str(),
                flashText.c_str(),
                firstColour.c_str(), heard.empty() ? "none" : heard.c_str(), pieces, longestGap * 1000, firstPicture,
                redShown, firstSound, redAt, stopLoadS, stopS, runS, startSlack);
    std::fflush(stdout);
    return clipsOk && wholeOk && flashOk && freshOk && startOk && pieces == 3 && longestGap <= 0.05 &&
           (busy > 0 || allShown);
}

// A seek while the timeline plays, as the ruler's cursor or the progress bar asks for it: from
// the call until the first picture of the place sought (blue, 1 s into it). Prints its line.
void SeekRun(TarquoInstance player, CTimelineRender& compositor, const CTimelineSnapshot& timeline,
             CentreWindow& window, int busy) {
    Tarquo_Stop(player);
    const std::size_t before = window.Count();
    if (compositor.LoadTimeline(player, false, 1, timeline) != 0 ||
        Tarquo_Run(player, nullptr, true, 0, false, true) != 0) {
        std::printf("seek: the timeline did not start\n");
        return;
    }
    const auto waitFor = [&](auto done) {
        const auto until = Clock::now() + std::chrono::seconds(30);
        while (!done() && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        return done();
    };
    // Two seconds in: red's fade is under way.
    const bool playing = waitFor([&] {
        const auto all = window.All();
        return all.size() > before && Ms(all.back().at - all[before].at) >= 2000;
    });
    constexpr int kSeekMs = 16600;
    const auto call = Clock::now();
    const int rc = playing ? Tarquo_SeekTime(player, kSeekMs) : -1;
    const double returned = Ms(Clock::now() - call) / 1000.0;
    double shown = -1;
    waitFor([&] {
        for (const auto& seen : window.All())
            if (seen.at >= call && ColourOf(seen) == kTimelineClips[2].channel) {
                shown = Ms(seen.at - call) / 1000.0;
                return true;
            }
        return false;
    });
    Tarquo_Stop(player);
    std::printf("seek, %d busy processes (load average %.1f): to %.2f s (blue) while red plays: %s, the call returned "
                "after %.2f s, the first picture of the place %.2f s after the call\n",
                busy, LoadAverage(), kSeekMs / 1000.0, rc == 0 ? "done" : "failed", returned, shown);
    std::fflush(stdout);
}

// The timeline's clips, made in dir; false, with a line saying so, when they cannot be.
bool MakeTimelineClips(const std::filesystem::path& dir, std::vector<std::string>* clips) {
    for (const TimelineClip& c : kTimelineClips) {
        clips->push_back((dir / (std::string(c.name) + ".mp4")).string());
        if (!MakeTimelineClip(clips->back(), c.colour)) {
            std::fprintf(stderr, "cannot make the clips\n");
            return false;
        }
    }
    return true;
}

// RUNS plays of the timeline in a row in one player, beside `busy` spinning processes, then a
// seek in one more.
bool TimelinePreviews(const std::filesystem::path& dir, int busy, int runs) {
    std::vector<std::string> clips;
    if (!MakeTimelineClips(dir, &clips)) return false;
    testsupport::PrivateSink sink;
    if (!OwnSink(sink, "timeline")) return false;
    CentreWindow window(800, 450, &CentreOf);
    enginetest::PlayEnds ends;
    const TarquoInstance player = NewPlayer(window.Handle(), ends);
    if (!player) return false;
    CTimelineRender compositor;
    // Each load takes a fresh copy of the timeline, as the editor's does; the engine keeps
    // pointers into the copies, so they stay until the player goes.
    std::vector<std::unique_ptr<CTimelineSnapshot>> copies;
    bool ok = true;
    {
        BusyLoad load(busy);
        std::this_thread::sleep_for(std::chrono::seconds(busy > 0 ? 2 : 0));
        for (int i = 1; i <= runs; ++i) {
            copies.push_back(TimelineSnapshot(clips));
            ok = TimelineRun(player, compositor, *copies.back(), window, ends, sink, busy, i) && ok;
        }
        copies.push_back(TimelineSnapshot(clips));
        SeekRun(player, compositor, *copies.back(), window, busy);
    }
    Tarquo_Stop(player);
    Tarquo_FreeInstance(player);
    return ok;
}

// Newly made players, one per run, each playing the timeline once a second after its window was
// set (the editor opening), on a sink of the run's own.
bool FirstPlays(const std::filesystem::path& dir, int busy, int runs) {
    std::vector<std::string> clips;
    if (!MakeTimelineClips(dir, &clips)) return false;
    bool ok = true;
    BusyLoad load(busy);
    std::this_thread::sleep_for(std::chrono::seconds(busy > 0 ? 2 : 0));
    for (int i = 1; i <= runs; ++i) {
        testsupport::PrivateSink sink;
        if (!OwnSink(sink, "firstplay")) return false;
        CentreWindow window(800, 450, &CentreOf);
        enginetest::PlayEnds ends;
        const TarquoInstance player = NewPlayer(window.Handle(), ends);
        if (!player) return false;
        {
            CTimelineRender compositor;
            const auto timeline = TimelineSnapshot(clips);
            std::this_thread::sleep_for(std::chrono::seconds(1));
            std::printf("first play %d: ", i);
            ok = TimelineRun(player, compositor, *timeline, window, ends, sink, busy, 1) && ok;
            Tarquo_Stop(player);
        }
        Tarquo_FreeInstance(player);
    }
    return ok;
}

// A new player of one sound-only file, drawing into a small window, its sound going to a null
// sink of its own; freed when it goes.
struct SoundOnlyPlayer {
    testsupport::PrivateSink sink;
    enginetest::MemoryTarget window{64, 48, false};
    enginetest::PlayEnds ends;
    TarquoInstance player = nullptr;
    explicit SoundOnlyPlayer(const std::string& file) {
        if (OwnSink(sink, "soundonly")) player = NewPlayer(window.Handle(), ends, file);
    }
    ~SoundOnlyPlayer() {
        if (player) Tarquo_FreeInstance(player);
    }
    SoundOnlyPlayer(const SoundOnlyPlayer&) = delete;
    SoundOnlyPlayer& operator=(const SoundOnlyPlayer&) = delete;
};

// A sound-only file paused, resumed and stopped by the host as the editor's material preview
// does; prints its line. True when every goal held.
bool SoundOnlyRun(const std::string& file, const char* what, int busy, int nth) {
    SoundOnlyPlayer p(file);
    if (!p.player) return false;
    const TarquoInstance player = p.player;
    testsupport::PrivateSink::Recording rec(p.sink.Name(), 4.0, MonitorLatencyMs());
    const bool started = Tarquo_Run(player, nullptr, true, 0, false, true) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const auto pauseClick = Clock::now();
    Tarquo_Pause(player, true);
    const double pauseS = Ms(Clock::now() - pauseClick) / 1000.0;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    Tarquo_Pause(player, false);
    const auto resumeClick = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const auto stopClick = Clock::now();
    Tarquo_Stop(player);
    const double stopS = Ms(Clock::now() - stopClick) / 1000.0;
    const auto& got = rec.Wait();
    // The tone's last loud sample before the resume, and its last one at all, from each click.
    double pauseQuiet = -1, stopQuiet = -1;
    for (const auto& [first, last] : LoudStretches(got)) {
        const auto end = rec.TimeOf(last - 1);
        if (end < resumeClick) pauseQuiet = Ms(end - pauseClick) / 1000.0;
        stopQuiet = Ms(end - stopClick) / 1000.0;
    }
    const bool ok = started && pauseS <= 0.1 && stopS <= 0.1 && pauseQuiet <= 0.1 && stopQuiet <= 0.1;
    std::printf("sound only %d (%s), %d busy processes (load average %.1f): Pause took %.3f s, the tone last heard "
                "%.2f s after its click; Stop took %.3f s, the tone last heard %.2f s after its click | goals: calls "
                "within 0.1 s, the tone gone within 0.1 s\n",
                nth, what, busy, LoadAverage(), pauseS, pauseQuiet, stopS, stopQuiet);
    std::fflush(stdout);
    return ok;
}

// A sound-only file played to its end; prints its line. True when every goal held.
bool SoundOnlyToTheEnd(const std::string& file, const char* what, int lengthMs, int busy, int nth) {
    SoundOnlyPlayer p(file);
    if (!p.player) return false;
    const TarquoInstance player = p.player;
    const bool ended = Tarquo_Run(player, nullptr, true, 0, false, true) == 0 && p.ends.WaitFor(1, 30000);
    int atEnd = -1;
    Tarquo_GetCurTime(player, &atEnd);
    // An end told twice comes soon after the first.
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::size_t told = p.ends.Results().size();
    Tarquo_Stop(player);
    const bool ok = ended && told == 1 && std::abs(atEnd - lengthMs) <= 60;
    std::printf("sound only to its end %d (%s, %.1f s), %d busy processes: the time at the end %.3f s, %zu end(s) told "
                "| goals: within 0.06 s of the length, one end\n",
                nth, what, lengthMs / 1000.0, busy, atEnd / 1000.0, told);
    std::fflush(stdout);
    return ok;
}

// A sound-only file played, stopped and played again at once; prints its line. True when every
// goal held.
bool PlayAfterStop(const std::string& file, int busy, int nth) {
    SoundOnlyPlayer p(file);
    if (!p.player) return false;
    const TarquoInstance player = p.player;
    testsupport::PrivateSink::Recording rec(p.sink.Name(), 4.0, MonitorLatencyMs());
    bool ok = Tarquo_Run(player, nullptr, true, 0, false, true) == 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Tarquo_Stop(player);
    const auto click = Clock::now();
    ok = Tarquo_Run(player, nullptr, true, 0, false, true) == 0 && ok;
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Tarquo_Stop(player);
    const auto& got = rec.Wait();
    // The second run's sound is the first stretch of over 50 ms after the click; anything loud
    // between the click and it is left from the run before.
    double firstS = -1;
    std::size_t before = 0;
    for (const auto& [first, last] : LoudStretches(got)) {
        if (rec.TimeOf(first) <= click) continue;
        if (last - first > kRate / 20) {
            firstS = Ms(rec.TimeOf(first) - click) / 1000.0;
            break;
        }
        before += last - first;
    }
    ok = ok && firstS >= 0 && firstS <= 0.5 && before == 0;
    std::printf("play after stop %d, %d busy processes: the first sound %.3f s after the click, %zu loud samples "
                "before it | goals: within 0.5 s, none\n",
                nth, busy, firstS, before);
    std::fflush(stdout);
    return ok;
}

bool SoundOnlyRuns(const std::filesystem::path& dir, int busy, int runs) {
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -ac 2 ";
    const std::string wav = (dir / "tone.wav").string(), mp3 = (dir / "tone.mp3").string();
    const std::string wav2 = (dir / "tone2.wav").string(), mp35 = (dir / "tone5.mp3").string();
    const std::string shortTone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=";
    if (std::system(("ffmpeg -nostdin -v error -y " + tone + "-c:a pcm_s16le '" + wav + "'").c_str()) != 0 ||
        std::system(("ffmpeg -nostdin -v error -y " + tone + "-c:a libmp3lame '" + mp3 + "'").c_str()) != 0 ||
        std::system(("ffmpeg -nostdin -v error -y " + shortTone + "2 -ac 2 -c:a pcm_s16le '" + wav2 + "'").c_str()) != 0 ||
        std::system(("ffmpeg -nostdin -v error -y " + shortTone + "5 -ac 2 -c:a libmp3lame '" + mp35 + "'").c_str()) != 0) {
        std::fprintf(stderr, "cannot make the files\n");
        return false;
    }
    bool ok = true;
    BusyLoad load(busy);
    std::this_thread::sleep_for(std::chrono::seconds(busy > 0 ? 2 : 0));
    for (int i = 1; i <= runs; ++i) {
        ok = SoundOnlyRun(wav, "WAV", busy, i) && ok;
        ok = SoundOnlyRun(mp3, "MP3", busy, i) && ok;
        ok = SoundOnlyToTheEnd(wav2, "WAV", 2000, busy, i) && ok;
        ok = SoundOnlyToTheEnd(mp35, "MP3", 5000, busy, i) && ok;
        ok = PlayAfterStop(wav, busy, i) && ok;
    }
    return ok;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc >= 2 ? argv[1] : "";
    if (mode == "timeline" || mode == "firstplay" || mode == "soundonly") {
        const int busy = argc >= 3 ? std::atoi(argv[2]) : 0;
        const int runs = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 2;
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("play_pacing_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        // Subtitles are drawn with the application's fonts; no window is needed for them.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        int qtArgc = 1;
        QGuiApplication app(qtArgc, argv);
        if (Tarquo_InitLib() != 0) return 1;
        const bool ok = mode == "firstplay"   ? FirstPlays(dir, busy, runs)
                        : mode == "soundonly" ? SoundOnlyRuns(dir, busy, runs)
                                              : TimelinePreviews(dir, busy, runs);
        Tarquo_FiniLib();
        std::filesystem::remove_all(dir);
        return ok ? 0 : 1;
    }
    if (argc >= 2) {
        const bool onX = mode == "xwindow", pause = mode == "pause";
        const int at = onX || pause ? 2 : 1;  // where BUSY stands
        const int busy = argc > at ? std::atoi(argv[at]) : 0;
        const int runs = argc > at + 1 ? std::max(1, std::atoi(argv[at + 1])) : 1;
        const std::filesystem::path dir =
            std::filesystem::temp_directory_path() / ("play_pacing_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_STATE_HOME", dir.c_str(), 1);
        const std::string lesson = (dir / (pause ? "counting.mov" : "lesson.mp4")).string();
        if (!(pause ? MakeCountingLesson(lesson) : MakeLesson(lesson)) || Tarquo_InitLib() != 0) {
            std::fprintf(stderr, "cannot make the lesson\n");
            return 1;
        }
        bool ok = true;
        for (int i = 1; i <= runs; ++i) ok = (pause ? PauseRun(lesson, busy, i) : Preview(lesson, busy, i, onX)) && ok;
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
