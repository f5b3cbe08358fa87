// Start-up and thumbnail figures of the main program.
//
//   startup_bench <KorvanMorla> [runs]
//
// 1. Cold start: the program in a fresh home (new settings database) until its main window is
//    mapped and painted, read back from the X server (the workspace's background colour at the
//    window's centre); then "-x" through the channel ends it.
// 2. Thumbnail cache over 200 one-second videos made by the ffmpeg CLI, filled in list order on
//    the reusable worker thread: time to the first 12 thumbnails and to all 200, on an empty
//    cache folder (first run) and on the filled one (warm run).
#include <QGuiApplication>

#include <spawn.h>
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

int WaitExit(pid_t pid) {
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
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

void ColdStarts(const std::string& program, int runs, const fs::path& work) {
    XServer x;
    if (!x.Open()) {
        std::fprintf(stderr, "startup_bench: no X server\n");
        return;
    }
    std::vector<double> mapped, painted;
    for (int i = 0; i < runs; ++i) {
        const fs::path home = work / ("home" + std::to_string(i));
        fs::remove_all(home);
        fs::create_directories(home / "run");
        fs::permissions(home / "run", fs::perms::owner_all);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
        const auto t0 = Clock::now();
        const pid_t pid = Spawn({program});
        xcb_window_t w = 0;
        while (!(w = x.WindowOf(pid)) && Clock::now() - t0 < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto t1 = Clock::now();
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> g(
            xcb_get_geometry_reply(x.conn(), xcb_get_geometry(x.conn(), w), nullptr), &std::free);
        const int cx = g ? g->x + g->width / 2 : 960, cy = g ? g->y + g->height / 2 : 540;
        // The workspace's background ("main_back", 40, 40, 40) at the window's centre.
        while (x.Pixel(cx, cy) != 0x282828 && Clock::now() - t0 < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        const auto t2 = Clock::now();
        mapped.push_back(Ms(t1 - t0));
        painted.push_back(Ms(t2 - t0));
        WaitExit(Spawn({program, "-x"}));
        const int rc = WaitExit(pid);
        if (rc != 0) std::fprintf(stderr, "startup_bench: run %d ended with %d\n", i, rc);
    }
    std::sort(mapped.begin(), mapped.end());
    std::sort(painted.begin(), painted.end());
    const auto median = [](const std::vector<double>& v) { return v[v.size() / 2]; };
    std::printf("cold start, %d runs: window mapped median %.0f ms (min %.0f, max %.0f); painted median %.0f ms "
                "(min %.0f, max %.0f)\n",
                runs, median(mapped), mapped.front(), mapped.back(), median(painted), painted.front(), painted.back());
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
        std::fprintf(stderr, "usage: startup_bench <KorvanMorla> [runs]\n");
        return 2;
    }
    const std::string program = fs::absolute(argv[1]).string();
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path work = fs::temp_directory_path() / ("km_startup_bench_" + std::to_string(getpid()));
    fs::create_directories(work);

    ColdStarts(program, runs, work);

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    Thumbnails(work);
    fs::remove_all(work);
    return 0;
}
