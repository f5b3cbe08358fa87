// What a recording killed outright keeps. A child process records a 1280 x 720 rectangle of the
// screen at 15 pictures a second with the microphone, into an MP4 and then into an AVI, while
// tiles inside the rectangle change colour all the time and a clock among them shows the tenth
// of a second in black and white squares. The child gets SIGKILL 6 s after its Run returned; the file is
// then finished as the program's next start finishes it, and the clock in its last picture
// says how long before the kill the recording ends: the time the kill lost. The sound lost is
// that time plus how much sooner than the pictures the file's sound ends.
// --program records as the program does instead: the whole screen, with the parameters its
// recorder passes (2 x width x height as the bit-rate hint, microphone level 100, the cursor)
// and a voice effect (--voice=N: the "VOICE_INDEX" setting, 0 noise suppression by default).
// The clock in the first picture says when, after Run returned, the file's first picture was
// taken; the file is read while it is written to tell when that picture got into it.
// Usage: record_kill [runs] [--load | --load=N] [--program [--voice=N]]; --load keeps three
// threads per core busy meanwhile, --load=N keeps N.
// Needs DISPLAY and PULSE_SERVER (bench/record_kill.sh starts private ones).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>

#include "../tests/support/MediaProbe.h"
#include "RecordBench.h"
#include "Tarquo.h"

extern char** environ;

using namespace recordbench;

namespace {

constexpr int kX = 320, kY = 180, kW = 1280, kH = 720;
// The clock: the tenth of a second in binary, one square of 40 x 40 per bit (white = 1), in a
// row inside the rectangle; compression keeps black and white apart whatever it does to colours.
constexpr int kClockX = 400, kClockY = 300, kSquare = 40, kBits = 7;
constexpr double kKillAfter = 6.0;

// What the child records.
struct Mode {
    bool program = false;
    int voice = 0;  // "VOICE_INDEX" of the program's settings
};

// The program's voice effect of a "VOICE_INDEX" (its recorder's table).
int VoiceEffect(int voiceIndex) { return voiceIndex >= 0 && voiceIndex <= 2 ? voiceIndex + 1 : 0; }

// The rectangle recorded: the program's, the whole screen, or the engine's own of 1280 x 720.
struct Area {
    int x, y, w, h;
};
Area RecordedArea(const Mode& mode) {
    if (!mode.program) return {kX, kY, kW, kH};
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    Area a{0, 0, 0, 0};
    if (!xcb_connection_has_error(c)) {
        const xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        a.w = s->width_in_pixels, a.h = s->height_in_pixels;
    }
    xcb_disconnect(c);
    return a;
}

// The child: records until it is killed. Tells its Run's result on standard output.
int Child(const char* file, int outputType, const Mode& mode) {
    if (std::getenv("RECORD_KILL_KEEP")) {
        const std::string state = std::string(file) + ".state";
        std::filesystem::create_directories(state + "/Log");
        setenv("XDG_STATE_HOME", state.c_str(), 1);
    }
    if (Tarquo_InitLib() != 0) return 1;
    TarquoInstance rec = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec) != 0) return 1;
    const Area a = RecordedArea(mode);
    VideoFileParam p;
    p.x = a.x, p.y = a.y, p.width = a.w, p.height = a.h, p.frameRate = 15, p.recordAudio = true;
    if (mode.program) {
        // As ScreenRecorder::Start fills the record and starts the engine.
        p.showCursor = true;
        p.cursorColor = p.leftClickColor = p.rightClickColor = 0x1000000;
        p.micVolume = 100;
        p.outWidth = a.w, p.outHeight = a.h;
        p.bitRateHint = 2 * a.w * a.h;
        p.micDevice = -1;
    }
    Tarquo_SetOutputFile(rec, file);
    Tarquo_SetOutputType(rec, outputType);
    Tarquo_SetVideoFileParam(rec, &p);
    if (mode.program) Tarquo_SetAudioEffect(rec, VoiceEffect(mode.voice));
    const int rc = Tarquo_Run(rec, nullptr, mode.program, 0, false, mode.program);
    std::printf("%d\n", rc);
    std::fflush(stdout);
    for (;;) pause();
}

// Tiles over the recorded rectangle whose colours change at every call.
class Tiles {
public:
    Tiles() : conn_(xcb_connect(nullptr, nullptr)) {
        if (xcb_connection_has_error(conn_)) return;
        xcb_screen_t* s = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data;
        for (int y = 0; y < kH; y += 80)
            for (int x = 0; x < kW; x += 80) {
                const xcb_window_t w = xcb_generate_id(conn_);
                const uint32_t values[] = {0, 1};
                xcb_create_window(conn_, XCB_COPY_FROM_PARENT, w, s->root, int16_t(kX + x), int16_t(kY + y), 80, 80, 0,
                                  XCB_WINDOW_CLASS_INPUT_OUTPUT, s->root_visual,
                                  XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
                xcb_map_window(conn_, w);
                tiles_.push_back(w);
            }
        // Mapped before the clock's windows, from their own connections, go over them.
        free(xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr));
    }
    ~Tiles() {
        for (xcb_window_t w : tiles_) xcb_destroy_window(conn_, w);
        xcb_flush(conn_);
        xcb_disconnect(conn_);
    }
    void Change() {
        for (xcb_window_t w : tiles_) {
            seed_ = seed_ * 1103515245u + 12345u;
            const uint32_t colour[] = {(seed_ >> 8) & 0xFFFFFF};
            xcb_change_window_attributes(conn_, w, XCB_CW_BACK_PIXEL, colour);
            xcb_clear_area(conn_, 0, w, 0, 0, 0, 0);
        }
        xcb_flush(conn_);
    }

private:
    xcb_connection_t* conn_;
    std::vector<xcb_window_t> tiles_;
    uint32_t seed_ = 12345;
};

// Whether a file being recorded holds a picture yet: an MP4's first fragment (its index, written
// with the first fragment, waits for a picture) or an AVI's first picture chunk.
bool HasPicture(const std::string& file, bool mp4) {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (!f) return false;
    std::string bytes;
    char buf[65536];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() < (64u << 20);) bytes.append(buf, n);
    std::fclose(f);
    if (mp4) return bytes.find("moof") != std::string::npos;
    const std::size_t movi = bytes.find("movi");
    return movi != std::string::npos && bytes.find("00dc", movi) != std::string::npos;
}

struct Result {
    bool ok = false;
    std::string why;
    double lostS = 0, soundLostS = 0, videoS = 0, audioS = 0;
    double firstS = -1;  // when the first picture was taken, after Run; -1: no picture
    double inFileS = -1;  // when the file first held a picture, after Run; -1: not before the kill
};

// Shows tenth k on the clock's squares.
struct BinaryClock {
    std::vector<std::unique_ptr<Painter>> squares;
    BinaryClock() {
        for (int b = 0; b < kBits; ++b)
            squares.push_back(std::make_unique<Painter>(kX + kClockX + b * kSquare, kY + kClockY, kSquare, kSquare));
    }
    bool ok() const { return std::all_of(squares.begin(), squares.end(), [](const auto& s) { return s->ok(); }); }
    void Show(int k) {
        for (int b = 0; b < kBits; ++b) squares[std::size_t(b)]->Paint((k >> b & 1) ? 0xFFFFFF : 0);
    }
};

Result RunOnce(const std::string& self, const std::string& file, int outputType, const Mode& mode, BinaryClock& clock,
               Tiles& tiles) {
    Result r;
    int out[2];
    if (pipe(out) != 0) return r.why = "pipe", r;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    const std::string type = std::to_string(outputType);
    const std::string voice = mode.program ? std::to_string(mode.voice) : "-";
    char* argv[] = {const_cast<char*>(self.c_str()), const_cast<char*>("--child"), const_cast<char*>(file.c_str()),
                    const_cast<char*>(type.c_str()), const_cast<char*>(voice.c_str()), nullptr};
    pid_t child = -1;
    clock.Show(0);
    const int spawned = posix_spawn(&child, self.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return r.why = "spawn", r;
    }
    char line[16] = {};
    const ssize_t n = read(out[0], line, sizeof line - 1);
    close(out[0]);
    const auto origin = Clock::now();
    if (n <= 0 || std::atoi(line) != 0) {
        kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
        r.why = n <= 0 ? "no start" : std::string("Run ") + std::to_string(std::atoi(line));
        return r;
    }
    for (;;) {
        const double t = std::chrono::duration<double>(Clock::now() - origin).count();
        if (t >= kKillAfter) break;
        if (r.inFileS < 0 && HasPicture(file, outputType != 0)) r.inFileS = t;
        clock.Show(int(t * 10));
        tiles.Change();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(child, SIGKILL);
    const double killedAt = std::chrono::duration<double>(Clock::now() - origin).count();
    waitpid(child, nullptr, 0);

    if (std::getenv("RECORD_KILL_KEEP")) std::filesystem::copy_file(file, file + ".killed");
    if (Tarquo_FinishRecordedFile(file.c_str()) != 0) return r.why = "repair failed", r;
    r.videoS = testsupport::PacketsEnd(file, "v");
    r.audioS = testsupport::PacketsEnd(file, "a");
    // The clock in the last picture: each square's middle, as grey. No picture at all: all was lost.
    const Area a = RecordedArea(mode);
    char filter[160];
    std::snprintf(filter, sizeof filter, "crop=%d:%d:%d:%d,scale=%d:1:flags=area,format=gray", kBits * kSquare,
                  kSquare / 2, kX + kClockX - a.x, kY + kClockY + kSquare / 4 - a.y, kBits);
    const std::string grey = Shell("ffmpeg -v error -i '" + file + "' -vf " + filter + " -f rawvideo - 2>/dev/null");
    // The clock in the picture that starts at byte `at` of the greys.
    const auto clockAt = [&](std::size_t at) {
        int k = 0;
        for (int b = 0; b < kBits; ++b)
            if (uint8_t(grey[at + std::size_t(b)]) > 128) k |= 1 << b;
        return k / 10.0;
    };
    const bool pictures = grey.size() >= std::size_t(kBits);
    r.lostS = killedAt - (pictures ? clockAt(grey.size() - kBits) : 0.0);
    // The first picture's clock: how long after Run the file's pictures start (none: never).
    r.firstS = pictures ? clockAt(0) : -1;
    // The file's sound and pictures share its time line: the sound ends that much sooner.
    r.soundLostS = r.lostS + std::max(0.0, r.videoS) - std::max(0.0, r.audioS);
    r.ok = true;
    return r;
}

// "median m s, max x s" of a set of figures.
std::string MedianMax(std::vector<double> v) {
    if (v.empty()) return "none";
    std::sort(v.begin(), v.end());
    char text[64];
    std::snprintf(text, sizeof text, "median %.2f s, max %.2f s", v[v.size() / 2], v.back());
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 5 && std::string(argv[1]) == "--child") {
        Mode mode;
        mode.program = std::string(argv[4]) != "-";
        if (mode.program) mode.voice = std::atoi(argv[4]);
        return Child(argv[2], std::atoi(argv[3]), mode);
    }
    Mode mode;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--program")
            mode.program = true;
        else if (a.rfind("--voice=", 0) == 0)
            mode.voice = std::atoi(a.c_str() + 8);
        else
            rest.push_back(argv[i]);
    }
    const BenchArgs args = ParseBenchArgs(int(rest.size()), rest.data(), 3);
    const auto dir = StartRecordBench("record_kill");
    if (dir.empty()) return 1;
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    if (mode.program) {
        const Area a = RecordedArea(mode);
        std::printf("the program's recording: %dx%d, voice effect %d\n", a.w, a.h, VoiceEffect(mode.voice));
    }
    int rc = 0;
    {
        Tiles tiles;
        BinaryClock clock;
        if (!clock.ok()) {
            std::fprintf(stderr, "no screen\n");
            return 1;
        }
        std::unique_ptr<Spinners> load;
        if (args.loaded) load = std::make_unique<Spinners>(unsigned(args.perCore) * std::thread::hardware_concurrency());
        for (const auto& [type, name] : {std::pair{1, "MP4"}, std::pair{0, "AVI"}}) {
            std::vector<double> lost, soundLost, first, inFile;
            std::vector<std::string> failed;
            for (int i = 0; i < args.runs; ++i) {
                const std::string file = (dir / ("killed" + std::to_string(i) + (type ? ".mp4" : ".avi"))).string();
                const Result r = RunOnce(self, file, type, mode, clock, tiles);
                if (r.ok) {
                    char firstText[64] = "none";
                    if (r.firstS >= 0)
                        std::snprintf(firstText, sizeof firstText, "%.1f s, in the file %s", r.firstS,
                                      r.inFileS < 0 ? "never" : (std::to_string(std::lround(r.inFileS * 1000)) + " ms").c_str());
                    std::printf("%s run %d (load %s): killed %.1f s in, kept %.2f s of picture and %.2f s of sound, "
                                "lost %.2f s of picture and %.2f s of sound, first picture %s\n",
                                name, i + 1, LoadAverage().c_str(), kKillAfter, r.videoS, r.audioS, r.lostS,
                                r.soundLostS, firstText);
                    lost.push_back(r.lostS);
                    soundLost.push_back(r.soundLostS);
                    // A file without a picture has its first one never: counted as the whole run.
                    first.push_back(r.firstS < 0 ? kKillAfter : r.firstS);
                    inFile.push_back(r.inFileS < 0 ? kKillAfter : r.inFileS);
                } else {
                    std::printf("%s run %d (load %s): failed: %s\n", name, i + 1, LoadAverage().c_str(), r.why.c_str());
                    failed.push_back(std::to_string(i + 1) + " (" + r.why + ")");
                    rc = 1;
                }
                if (!std::getenv("RECORD_KILL_KEEP")) std::filesystem::remove(file);
            }
            std::printf("%s: lost at the kill: picture %s; sound %s; first picture after Run: taken %s, in the file %s "
                        "(%zu runs)",
                        name, MedianMax(lost).c_str(), MedianMax(soundLost).c_str(), MedianMax(first).c_str(),
                        MedianMax(inFile).c_str(), lost.size());
            for (const std::string& f : failed) std::printf("; run %s failed", f.c_str());
            std::printf("; load %s%s\n", LoadAverage().c_str(), LoadText(args).c_str());
        }
    }
    Tarquo_FiniLib();
    if (!std::getenv("RECORD_KILL_KEEP")) std::filesystem::remove_all(dir);
    return rc;
}
