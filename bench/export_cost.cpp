// Export cost: a 60 s 1280x720 H.264/AAC clip converted to MP4 through the engine's exports
// and through the ffmpeg CLI's default run (its own thread counts) with the same codecs, size,
// rate and bit rates, in rounds that take turns at going first. Prints wall and CPU times of
// both (each round's, then the medians), their ratios and the load average.
// Run by hand (bench/export_cost.sh).
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "BenchEngine.h"

using bench::CpuSeconds;

int main() {
    const auto dir = std::filesystem::temp_directory_path() / ("export_cost_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string src = (dir / "source.mp4").string();
    const std::string viaEngine = (dir / "engine.mp4").string();
    const std::string viaCli = (dir / "cli.mp4").string();
    const std::string make = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=60 "
                             "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 -c:v libx264 -preset veryfast "
                             "-pix_fmt yuv420p -c:a aac -shortest '" + src + "'";
    if (std::system(make.c_str()) != 0) return 1;
    const auto loadAverage = [] {
        char buf[128] = {};
        FILE* f = std::fopen("/proc/loadavg", "r");
        if (f) {
            if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
            std::fclose(f);
        }
        return std::string(buf);
    };
    std::printf("load average before: %s", loadAverage().c_str());

    // The engine's choices for 1280x720 MP4: H.264 at 1300000 bit/s (max 1.2x, min 0.8x),
    // GOP 12, 25 fps; AAC mono 44100 Hz at 64000 bit/s.
    const std::string cli = "ffmpeg -nostdin -loglevel error -y -i '" + src +
                            "' -c:v libx264 -b:v 1300000 -maxrate 1560000 -minrate 1040000 -g 12 -r 25 "
                            "-s 1280x720 -pix_fmt yuv420p -c:a aac -b:a 64000 -ac 1 -ar 44100 '" + viaCli + "'";
    struct Run {
        double wall = 0, cpu = 0;
    };
    const auto runCli = [&](Run* out) {
        const double child0 = CpuSeconds(RUSAGE_CHILDREN);
        const auto t1 = std::chrono::steady_clock::now();
        if (std::system(cli.c_str()) != 0) return false;
        out->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        out->cpu = CpuSeconds(RUSAGE_CHILDREN) - child0;
        return true;
    };
    Tarquo_InitLib();
    TarquoInstance conv = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &conv) != 0) return 1;
    int result = 0;
    const auto runEngine = [&](Run* out) {
        TarquoFile file = nullptr;
        const bench::ExportRun engine = bench::TimedExport(conv, viaEngine, [&] {
            Tarquo_AddVideoFile(conv, src.c_str(), &file, false, false, true);
            return true;
        });
        Tarquo_RemoveAllVideoFile(conv);
        if (!engine.started) return false;
        if (engine.result != 0) result = engine.result;
        out->wall = engine.wall;
        out->cpu = engine.cpu;
        return true;
    };

    // The load of a shared machine drifts within a run, and one job's CPU time varies by a few
    // per cent from run to run: the two jobs take turns at going first, and the medians of
    // five rounds are compared.
    constexpr int kRounds = 5;
    std::vector<Run> engineRuns(kRounds), cliRuns(kRounds);
    for (int r = 0; r < kRounds; ++r) {
        const bool ok = r % 2 == 0 ? runEngine(&engineRuns[r]) && runCli(&cliRuns[r])
                                   : runCli(&cliRuns[r]) && runEngine(&engineRuns[r]);
        if (!ok) return 1;
        std::printf("round %d: wall %.1f s (ffmpeg %.1f s), CPU %.1f s (ffmpeg %.1f s)\n", r + 1, engineRuns[r].wall,
                    cliRuns[r].wall, engineRuns[r].cpu, cliRuns[r].cpu);
    }
    Tarquo_FreeInstance(conv);
    Tarquo_FiniLib();
    const auto median = [](const std::vector<Run>& runs, double Run::*field) {
        std::vector<double> v;
        for (const Run& run : runs) v.push_back(run.*field);
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    const double engineWall = median(engineRuns, &Run::wall), engineCpu = median(engineRuns, &Run::cpu);
    const double cliWall = median(cliRuns, &Run::wall), cliCpu = median(cliRuns, &Run::cpu);
    const std::string loadAfter = loadAverage();

    std::printf("export result %d, load average after: %s", result, loadAfter.c_str());
    std::printf("export 60 s 720p: wall %.1f s (ffmpeg %.1f s), CPU %.1f s (ffmpeg %.1f s)\n", engineWall, cliWall,
                engineCpu, cliCpu);
    std::printf("ratio engine/ffmpeg (medians of %d rounds): wall %.2f, CPU %.2f\n", kRounds, engineWall / cliWall,
                engineCpu / cliCpu);
    std::filesystem::remove_all(dir);
    return result == 0 ? 0 : 1;
}
