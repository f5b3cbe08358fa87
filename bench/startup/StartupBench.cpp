// Start-up and thumbnail figures of the main program.
//
//   startup_bench <KorvanMorla> [runs] [--cold-only] [--frames <folder>]
//
// 1. Cold start: the program in a fresh home (new settings database) until its main window is
//    mapped and its first frame painted, read back from the X server whatever it shows, and its
//    resident memory then; then it is ended (terminated, killed when it lingers). Each run also
//    starts a plain maximized Qt window (startup_plain_window, built beside this program) the
//    same way, and the ratios are taken run by run so that the machine's load cancels out.
//    With --frames, the program's first painted frame of each run is also kept as
//    <folder>/first-<run>.ppm (the program stopped meanwhile), to compare builds pixel by pixel.
// 2. Unless --cold-only: the thumbnail cache over 200 one-second videos made by the ffmpeg CLI, filled in list order on
//    the reusable worker thread: time to the first 12 thumbnails and to all 200, on an empty
//    cache folder (first run) and on the filled one (warm run).
#include <QGuiApplication>

#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PJCircleThread.h"
#include "Tarquo.h"
#include "ThumbNailCache.h"
#include "XScreen.h"

extern "C" char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

pid_t Spawn(const std::vector<std::string>& args) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (auto& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

// The program's top-level windows, found by their _NET_WM_PID, over the test helpers' screen.
struct XServer : testsupport::XScreen {
    xcb_atom_t pidAtom = 0;

    bool Open() {
        if (!ok()) return false;
        std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> a(
            xcb_intern_atom_reply(conn(), xcb_intern_atom(conn(), 0, 11, "_NET_WM_PID"), nullptr), &std::free);
        pidAtom = a ? a->atom : 0;
        return pidAtom != 0;
    }

    // The viewable top-level window of the process, 0 while there is none.
    xcb_window_t WindowOf(pid_t pid) {
        xcb_connection_t* c = conn();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr), &std::free);
        if (!tree) return 0;
        const xcb_window_t* kids = xcb_query_tree_children(tree.get());
        for (int i = 0; i < xcb_query_tree_children_length(tree.get()); ++i) {
            std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> p(
                xcb_get_property_reply(c, xcb_get_property(c, 0, kids[i], pidAtom, XCB_ATOM_CARDINAL, 0, 1), nullptr),
                &std::free);
            if (!p || xcb_get_property_value_length(p.get()) != 4 ||
                *static_cast<std::uint32_t*>(xcb_get_property_value(p.get())) != std::uint32_t(pid))
                continue;
            std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> at(
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, kids[i]), nullptr), &std::free);
            if (at && at->map_state == XCB_MAP_STATE_VIEWABLE) return kids[i];
        }
        return 0;
    }
};

// The pixels of a rectangle of the screen, 0xRRGGBB each, row by row; empty when the read fails.
std::vector<std::uint32_t> Pixels(xcb_connection_t* c, int x, int y, int w, int h) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> r(
        xcb_get_image_reply(c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, root, std::int16_t(x), std::int16_t(y),
                                             std::uint16_t(w), std::uint16_t(h), ~0u),
                            nullptr),
        &std::free);
    std::vector<std::uint32_t> out;
    if (!r || xcb_get_image_data_length(r.get()) < w * h * 4) return out;
    const std::uint8_t* p = xcb_get_image_data(r.get());
    for (int i = 0; i < w * h; ++i) out.push_back(std::uint32_t(p[4 * i + 2]) << 16 | std::uint32_t(p[4 * i + 1]) << 8 | p[4 * i]);
    return out;
}

long ResidentKb(pid_t pid) {
    FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/status").c_str(), "r");
    if (!f) return -1;
    char line[256];
    long kb = -1;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "VmRSS: %ld kB", &kb) == 1) break;
    std::fclose(f);
    return kb;
}

// Ends the program: SIGTERM, then SIGKILL when it is still there after five seconds. (No "-x"
// through the per-user channel: it could reach another instance of the same user.)
int EndProgram(pid_t pid) {
    kill(pid, SIGTERM);
    const auto t0 = Clock::now();
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (Clock::now() - t0 > std::chrono::seconds(5)) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return 0;
}

struct ColdStart {
    double mapped = 0, painted = 0, residentMb = 0;
};

// The screen as a binary PPM.
bool WritePpm(const fs::path& file, const std::vector<std::uint32_t>& pixels, int w, int h) {
    if (pixels.size() != std::size_t(w) * std::size_t(h)) return false;
    std::unique_ptr<FILE, decltype(&std::fclose)> f(std::fopen(file.c_str(), "wb"), &std::fclose);
    if (!f) return false;
    std::fprintf(f.get(), "P6\n%d %d\n255\n", w, h);
    std::vector<unsigned char> row;
    for (std::uint32_t p : pixels) {
        row.push_back(static_cast<unsigned char>(p >> 16));
        row.push_back(static_cast<unsigned char>(p >> 8));
        row.push_back(static_cast<unsigned char>(p));
    }
    return std::fwrite(row.data(), 1, row.size(), f.get()) == row.size();
}

// One start of `program` in a fresh home until its first painted frame; false when none came.
// A non-empty `frame` names the file that keeps that frame.
bool StartOnce(XServer& x, const std::string& program, const fs::path& home, ColdStart* out,
               const fs::path& frame = {}) {
    fs::remove_all(home);
    fs::create_directories(home / "run");
    fs::permissions(home / "run", fs::perms::owner_all);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
    // What the screen shows before the program: the window's first frame differs from it.
    const int sw = x.width(), sh = x.height();
    const std::vector<std::uint32_t> before = Pixels(x.conn(), 0, 0, sw, sh);
    const auto t0 = Clock::now();
    const pid_t pid = Spawn({program});
    if (pid < 0) {
        std::fprintf(stderr, "startup_bench: cannot start %s\n", program.c_str());
        return false;
    }
    const auto deadline = t0 + std::chrono::seconds(30);
    xcb_window_t w = 0;
    while (!(w = x.WindowOf(pid)) && Clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto t1 = Clock::now();
    std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
        w ? xcb_get_geometry_reply(x.conn(), xcb_get_geometry(x.conn(), w), nullptr) : nullptr, &std::free);
    // The first painted frame, whatever it shows: seven rows across the window, a quarter
    // of their pixels changed from before and more than two colours among them (a window
    // only filled with its background colour is not painted yet).
    bool shown = false;
    long rssKb = -1;
    while (g && !shown && Clock::now() < deadline) {
        const int left = std::max(0, int(g->x)), right = std::min(sw, g->x + g->width);
        std::size_t changed = 0, total = 0;
        std::vector<std::uint32_t> colours;
        for (int k = 1; k <= 7; ++k) {
            const int y = g->y + g->height * k / 8;
            if (y < 0 || y >= sh || right <= left) continue;
            const auto row = Pixels(x.conn(), left, y, right - left, 1);
            for (std::size_t p = 0; p < row.size(); ++p) {
                ++total;
                const std::size_t at = std::size_t(y) * std::size_t(sw) + std::size_t(left) + p;
                if (at >= before.size() || row[p] != before[at]) ++changed;
                if (colours.size() < 3 && std::find(colours.begin(), colours.end(), row[p]) == colours.end())
                    colours.push_back(row[p]);
            }
        }
        shown = total > 0 && changed * 4 > total && colours.size() >= 3;
        if (shown)
            rssKb = ResidentKb(pid);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto t2 = Clock::now();
    if (shown && !frame.empty()) {
        // Stopped, the program cannot paint on while the screen is read.
        kill(pid, SIGSTOP);
        if (!WritePpm(frame, Pixels(x.conn(), 0, 0, sw, sh), sw, sh))
            std::fprintf(stderr, "startup_bench: cannot write %s\n", frame.c_str());
        kill(pid, SIGCONT);
    }
    if (EndProgram(pid) != 0) std::fprintf(stderr, "startup_bench: %s had to be killed\n", program.c_str());
    if (!w || !shown) {
        std::fprintf(stderr, "startup_bench: %s: no painted window within 30 s\n", program.c_str());
        return false;
    }
    *out = {Ms(t1 - t0), Ms(t2 - t0), double(rssKb) / 1024.0};
    return true;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1.0 : v[v.size() / 2];
}

void Report(const char* what, const std::vector<ColdStart>& runs, int tried) {
    std::vector<double> mapped, painted, resident;
    for (const ColdStart& r : runs) {
        mapped.push_back(r.mapped);
        painted.push_back(r.painted);
        resident.push_back(r.residentMb);
    }
    const auto range = [](const std::vector<double>& v) {
        const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
        return std::make_pair(v.empty() ? -1.0 : *lo, v.empty() ? -1.0 : *hi);
    };
    const auto [mLo, mHi] = range(mapped);
    const auto [pLo, pHi] = range(painted);
    const auto [rLo, rHi] = range(resident);
    std::printf("%s, %zu of %d runs: window mapped median %.0f ms (min %.0f, max %.0f); first painted frame "
                "median %.0f ms (min %.0f, max %.0f); resident then median %.1f MB (min %.1f, max %.1f)\n",
                what, runs.size(), tried, Median(mapped), mLo, mHi, Median(painted), pLo, pHi, Median(resident), rLo,
                rHi);
}

// The program and the plain window start in turn, so that both meet the same load.
void ColdStarts(const std::string& program, const std::string& plain, int runs, const fs::path& work,
                const fs::path& frames) {
    XServer x;
    if (!x.Open()) {
        std::fprintf(stderr, "startup_bench: no X server\n");
        return;
    }
    std::vector<ColdStart> ours, reference;
    std::vector<double> timeRatio, memoryRatio;
    for (int i = 0; i < runs; ++i) {
        ColdStart a, b;
        const bool gotA = StartOnce(x, program, work / ("home" + std::to_string(i)), &a,
                                    frames.empty() ? fs::path() : frames / ("first-" + std::to_string(i) + ".ppm"));
        const bool gotB = StartOnce(x, plain, work / ("plain" + std::to_string(i)), &b);
        if (gotA) ours.push_back(a);
        if (gotB) reference.push_back(b);
        if (gotA && gotB) {
            timeRatio.push_back(a.painted / b.painted);
            memoryRatio.push_back(a.residentMb / b.residentMb);
        }
    }
    Report("cold start", ours, runs);
    Report("plain Qt window", reference, runs);
    std::printf("against the plain window, run by run: first painted frame median %.2fx, resident median %.2fx\n",
                Median(timeRatio), Median(memoryRatio));
}

struct Fill {
    std::vector<QString> files;
    std::atomic<int> done{0};
    std::atomic<int> failed{0};
    Clock::time_point start, first12, all;
};

void FillThumbs(void* user, int) {
    auto* f = static_cast<Fill*>(user);
    for (const QString& file : f->files) {
        std::shared_ptr<_ZB_IMAGEEX> image;
        int ms = 0;
        if (!GetThumbNailCache().GetVideoThumb(file, 96, &image, &ms, nullptr, nullptr)) ++f->failed;
        if (++f->done == 12) f->first12 = Clock::now();
    }
    f->all = Clock::now();
}

void Thumbnails(const fs::path& work) {
    const fs::path videos = work / "videos";
    fs::create_directories(videos);
    std::vector<QString> files;
    for (int i = 0; i < 200; ++i) {
        const fs::path p = videos / ("lesson" + std::to_string(1000 + i) + ".mp4");
        if (!fs::exists(p)) {
            const std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                                    "testsrc2=size=640x360:rate=25:duration=1 -c:v libx264 -preset ultrafast "
                                    "-pix_fmt yuv420p '" + p.string() + "'";
            if (std::system(cmd.c_str()) != 0) {
                std::fprintf(stderr, "startup_bench: ffmpeg failed\n");
                return;
            }
        }
        files.push_back(QString::fromStdString(p.string()));
    }
    const fs::path home = work / "thumbhome";
    fs::remove_all(home);
    fs::create_directories(home);
    setenv("HOME", home.c_str(), 1);
    Tarquo_InitLib();
    for (const char* run : {"first run", "warm run"}) {
        Fill fill;
        fill.files = files;
        fill.start = Clock::now();
        {
            CPJCircleThread worker(&FillThumbs, &fill);
            worker.Start();
            while (fill.done.load() < int(files.size())) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            worker.Stop();
        }
        std::printf("thumbnails, %s: first 12 in %.0f ms, all 200 in %.0f ms (%d failed)\n", run,
                    Ms(fill.first12 - fill.start), Ms(fill.all - fill.start), fill.failed.load());
        FreeThumbNailCache();
    }
    Tarquo_FiniLib();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: startup_bench <KorvanMorla> [runs] [--cold-only] [--frames <folder>]\n");
        return 2;
    }
    const std::string program = fs::absolute(argv[1]).string();
    int runs = 5;
    bool thumbnails = true;
    fs::path frames;
    for (int i = 2; i < argc; ++i) {
        if (std::string(argv[i]) == "--cold-only")
            thumbnails = false;
        else if (std::string(argv[i]) == "--frames" && i + 1 < argc)
            frames = fs::absolute(argv[++i]);
        else
            runs = std::max(1, std::atoi(argv[i]));
    }
    // The reference window is built beside this program.
    const std::string plain = (fs::canonical("/proc/self/exe").parent_path() / "startup_plain_window").string();
    const fs::path work = fs::temp_directory_path() / ("km_startup_bench_" + std::to_string(getpid()));
    fs::create_directories(work);

    if (!frames.empty()) fs::create_directories(frames);
    ColdStarts(program, plain, runs, work, frames);
    if (!thumbnails) {
        fs::remove_all(work);
        return 0;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Thumbnails(work);
    fs::remove_all(work);
    return 0;
}
