// The engine's memory across previews and thumbnails, as the program has it (its allocator
// settings applied first). Each part runs in a process of its own, so that neither sees the
// other's pools:
// - preview cycles: a player made, a 720p lesson with sound added to it and placed on the
//   timeline, the timeline played for 5 s into a window, stopped, the lesson removed and the
//   player freed, 20 times; resident memory after the 3rd and the 20th cycle;
// - thumbnails: the first pictures of 80 new 720p lessons as JPEG, taken by four workers on one
//   shared player as the library's thumbnail cache does; the peak resident memory;
// - a timeline export: 100 touching blocks of 1 s cut from the 720p lesson, exported to MP4 as
//   the editor's export does; resident memory before, at the peak, after the end (the
//   export's sources still loaded, as the editor keeps them until its next export) and after
//   they are removed.
// Needs the ffmpeg CLI and a sound server (bench/memory/memory.sh starts a private one).
// MEMORY_BENCH_DEFAULT_ALLOCATOR=1 leaves glibc's thresholds as they are, for comparison;
// MEMORY_BENCH_ONLY=previews, thumbnails or export runs one part.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../BenchEngine.h"
#include "AllocatorSettings.h"
#include "Tarquo.h"
#include "platform/VideoTarget.h"

namespace {

namespace fs = std::filesystem;

constexpr int kCycles = 20;
constexpr int kPlayMs = 5000;
constexpr int kThumbFiles = 80;
constexpr int kThumbWorkers = 4;
constexpr int kExportBlocks = 100;

// A /proc/self/status field in MB.
double StatusMb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::atof(line.c_str() + n + 1) / 1024.0;
    return 0;
}

bool Run(const std::string& cmd) { return std::system(cmd.c_str()) == 0; }

// A play window of the editor's preview size: each picture is copied into one reused image, as
// the program's view does.
class PreviewWindow {
public:
    PreviewWindow(int w, int h) : m_width(w), m_height(h), m_image(std::size_t(w) * h * 4) {
        platform::VideoTarget t;
        t.user = this;
        t.clientSize = [](void* u, int* w, int* h) {
            auto* self = static_cast<PreviewWindow*>(u);
            *w = self->m_width;
            *h = self->m_height;
            return true;
        };
        t.present = [](void* u, const std::uint8_t* bits, int w, int h, int stride) {
            auto* self = static_cast<PreviewWindow*>(u);
            std::lock_guard lock(self->m_mutex);
            if (w > self->m_width || h > self->m_height) return;
            for (int y = 0; y < h; ++y)
                std::memcpy(&self->m_image[std::size_t(y) * w * 4], bits + std::size_t(y) * stride, std::size_t(w) * 4);
            ++self->m_presented;
        };
        t.alive = [](void*) { return true; };
        m_handle = platform::RegisterVideoTarget(t);
    }
    ~PreviewWindow() { platform::UnregisterVideoTarget(m_handle); }
    TarquoWindow Handle() const { return m_handle; }
    long Presented() {
        std::lock_guard lock(m_mutex);
        return m_presented;
    }

private:
    int m_width, m_height;
    std::vector<std::uint8_t> m_image;
    std::mutex m_mutex;
    long m_presented = 0;
    TarquoWindow m_handle = 0;
};

int PreviewCycles(const std::string& lesson) {
    if (Tarquo_InitLib() != 0) return 1;
    PreviewWindow window(800, 450);
    double after3 = 0, after20 = 0;
    for (int cycle = 1; cycle <= kCycles; ++cycle) {
        TarquoInstance player = nullptr;
        TarquoFile file = nullptr;
        if (Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &player) != 0 || Tarquo_SetPlayWnd(player, window.Handle()) != 0 ||
            Tarquo_AddVideoFile(player, lesson.c_str(), &file, true, false, true) != 0 ||
            Tarquo_SetVideoFileRange(player, file, 0, -1, 0) != 0) {
            std::fprintf(stderr, "memory_bench: cycle %d: cannot set up the player\n", cycle);
            return 1;
        }
        const long before = window.Presented();
        if (Tarquo_Run(player, nullptr, true, 0, false, true) != 0) {
            std::fprintf(stderr, "memory_bench: cycle %d: cannot play\n", cycle);
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(kPlayMs));
        Tarquo_Stop(player);
        const long shown = window.Presented() - before;
        Tarquo_RemoveVideoFile(player, file);
        Tarquo_FreeInstance(player);
        if (shown < 50) std::fprintf(stderr, "memory_bench: cycle %d showed only %ld pictures\n", cycle, shown);
        const double rss = StatusMb("VmRSS");
        if (std::getenv("MEMORY_BENCH_VERBOSE")) std::fprintf(stderr, "cycle %d: %.1f MB\n", cycle, rss);
        if (cycle == 3) after3 = rss;
        if (cycle == kCycles) after20 = rss;
    }
    std::printf("preview cycles: RSS after cycle 3 %.1f MB, after cycle %d %.1f MB (growth %.2f MB per cycle)\n", after3,
                kCycles, after20, (after20 - after3) / (kCycles - 3));
    return 0;
}

int Thumbnails(const std::vector<std::string>& files) {
    if (Tarquo_InitLib() != 0) return 1;
    TarquoInstance shared = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &shared) != 0) return 1;
    std::atomic<int> next{0}, failed{0};
    auto worker = [&] {
        for (int i; (i = next++) < int(files.size());) {
            TarquoFile f = nullptr;
            if (Tarquo_AddVideoFile(shared, files[std::size_t(i)].c_str(), &f, true, false, true) != 0) {
                ++failed;
                continue;
            }
            int ms = 0;
            Tarquo_GetVideoFileTime(shared, f, &ms);
            MediaFrameInfo info{};
            std::uint8_t* picture = nullptr;
            std::uint8_t* jpeg = nullptr;
            int len = 0, jpegLen = 0;
            if (Tarquo_GetVideoFileFirstFrame(shared, f, &info, &picture, &len) != 0 ||
                Tarquo_CvtToPicture(&info, picture, len, TARQUO_PIC_JPEG, &jpeg, &jpegLen, -1, -1) != 0)
                ++failed;
            Tarquo_FreeBuf(jpeg);
            Tarquo_FreeBuf(picture);
            Tarquo_RemoveVideoFile(shared, f);
        }
    };
    std::vector<std::thread> workers;
    for (int i = 0; i < kThumbWorkers; ++i) workers.emplace_back(worker);
    for (auto& t : workers) t.join();
    Tarquo_FreeInstance(shared);
    if (failed) std::fprintf(stderr, "memory_bench: %d thumbnails failed\n", failed.load());
    std::printf("thumbnails of %d files: peak RSS %.1f MB\n", int(files.size()), StatusMb("VmHWM"));
    return failed ? 1 : 0;
}

int TimelineExport(const std::string& lesson, const std::string& out) {
    if (Tarquo_InitLib() != 0) return 1;
    const double before = StatusMb("VmRSS");
    TarquoInstance conv = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &conv) != 0) return 1;
    const bench::ExportRun run = bench::TimedExport(conv, out, [&] {
        for (int i = 0; i < kExportBlocks; ++i) {
            TarquoFile f = nullptr;
            const int start = (i % 6) * 1000;
            if (Tarquo_AddVideoFile(conv, lesson.c_str(), &f, true, false, true) != 0 ||
                Tarquo_SetVideoFileRange(conv, f, start, start + 1000, i * 1000) != 0) {
                std::fprintf(stderr, "memory_bench: block %d not added\n", i);
                return false;
            }
        }
        return true;
    });
    const double peak = StatusMb("VmHWM"), after = StatusMb("VmRSS");
    Tarquo_RemoveAllVideoFile(conv);
    const double removed = StatusMb("VmRSS");
    Tarquo_FreeInstance(conv);
    std::printf("timeline export of %d blocks (%.1f s, result %d): RSS before %.1f MB, peak %.1f MB, after the "
                "end %.1f MB, sources removed %.1f MB\n",
                kExportBlocks, run.wall, run.result, before, peak, after, removed);
    return run.started && run.result == 0 ? 0 : 1;
}

// Runs part in a child process and waits for it.
template <typename Part>
bool InChild(Part part) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::getenv("MEMORY_BENCH_DEFAULT_ALLOCATOR")) FixAllocatorThresholds();
        const int rc = part();
        std::fflush(stdout);
        _exit(rc);
    }
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    const fs::path data = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path() / "memory_bench";
    fs::create_directories(data / "thumbs");
    setenv("XDG_STATE_HOME", data.c_str(), 1);
    // A recorded lesson: 720p at 25 pictures a second with AAC sound.
    const std::string lesson = (data / "lesson720.mp4").string();
    const std::string make = "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i "
                             "testsrc2=size=1280x720:rate=25:duration=%d -f lavfi -i sine=frequency=440:duration=%d "
                             "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -g 50 -c:a aac -b:a 96k '%s'";
    char cmd[1024];
    std::snprintf(cmd, sizeof cmd, make.c_str(), 8, 8, lesson.c_str());
    if (!fs::exists(lesson) && !Run(cmd)) {
        std::fprintf(stderr, "memory_bench: ffmpeg failed\n");
        return 1;
    }
    // New files for the thumbnails: eight lessons made, the rest copies under other names.
    std::vector<std::string> files;
    for (int i = 0; i < kThumbFiles; ++i) {
        const fs::path p = data / "thumbs" / ("Lesson_" + std::to_string(1000 + i) + ".mp4");
        if (!fs::exists(p)) {
            if (i < 8) {
                std::snprintf(cmd, sizeof cmd, make.c_str(), 2 + i % 3, 2 + i % 3, p.c_str());
                if (!Run(cmd)) return 1;
            } else {
                fs::copy_file(data / "thumbs" / ("Lesson_" + std::to_string(1000 + i % 8) + ".mp4"), p);
            }
        }
        files.push_back(p.string());
    }
    // MEMORY_BENCH_ONLY=previews, thumbnails or export runs that part alone.
    const char* only = std::getenv("MEMORY_BENCH_ONLY");
    const auto wanted = [&](const char* part) { return !only || std::strcmp(only, part) == 0; };
    const bool previews = !wanted("previews") || InChild([&] { return PreviewCycles(lesson); });
    const bool thumbs = !wanted("thumbnails") || InChild([&] { return Thumbnails(files); });
    const bool exported =
        !wanted("export") || InChild([&] { return TimelineExport(lesson, (data / "export.mp4").string()); });
    return previews && thumbs && exported ? 0 : 1;
}
