// Export cost: a 60 s 1280x720 H.264/AAC clip converted to MP4 through the engine's exports
// and through the ffmpeg CLI's default run (its own thread counts) with the same codecs, size,
// rate and bit rates, in rounds that take turns at going first. Prints wall and CPU times of
// both (each round's, then the medians), their ratios and the load average.
// Two sources: one tagged BT.709, as HD recordings and camera files are, which both jobs pass
// on as they are; and one without tags (BT.601 by FFmpeg's rule), whose pictures the engine
// also re-expresses in BT.709 for its HD file while the CLI leaves them untagged.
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

namespace {

std::string LoadAverage() {
    char buf[128] = {};
    FILE* f = std::fopen("/proc/loadavg", "r");
    if (f) {
        if (!std::fgets(buf, sizeof buf, f)) buf[0] = 0;
        std::fclose(f);
    }
    return std::string(buf);
}

struct Run {
    double wall = 0, cpu = 0;
};

double Median(const std::vector<Run>& runs, double Run::*field) {
    std::vector<double> v;
    for (const Run& run : runs) v.push_back(run.*field);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The rounds for one source; prints `label: wall ..., CPU ...` with the medians. False when a
// job could not run; *result gets a failed export's result.
bool Compare(TarquoInstance conv, const std::string& src, const std::string& dir, const char* label, int* result) {
    const std::string viaEngine = dir + "/engine.mp4";
    const std::string viaCli = dir + "/cli.mp4";
    // The engine's choices for 1280x720 MP4: H.264 at 1300000 bit/s (max 1.2x, min 0.8x),
    // GOP 12, 25 fps; AAC mono 44100 Hz at 64000 bit/s.
    const std::string cli = "ffmpeg -nostdin -loglevel error -y -i '" + src +
                            "' -c:v libx264 -b:v 1300000 -maxrate 1560000 -minrate 1040000 -g 12 -r 25 "
                            "-s 1280x720 -pix_fmt yuv420p -c:a aac -b:a 64000 -ac 1 -ar 44100 '" + viaCli + "'";
    const auto runCli = [&](Run* out) {
        const double child0 = CpuSeconds(RUSAGE_CHILDREN);
        const auto t1 = std::chrono::steady_clock::now();
        if (std::system(cli.c_str()) != 0) return false;
        out->wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
        out->cpu = CpuSeconds(RUSAGE_CHILDREN) - child0;
        return true;
    };
    const auto runEngine = [&](Run* out) {
        TarquoFile file = nullptr;
        const bench::ExportRun engine = bench::TimedExport(conv, viaEngine, [&] {
            Tarquo_AddVideoFile(conv, src.c_str(), &file, false, false, true);
            return true;
        });
        Tarquo_RemoveAllVideoFile(conv);
        if (!engine.started) return false;
        if (engine.result != 0) *result = engine.result;
        out->wall = engine.wall;
        out->cpu = engine.cpu;
        return true;
    };

    // The load of a shared machine drifts within a run, and one job's CPU time varies by a few
    // per cent from run to run: the two jobs take turns at going first, and the medians of
    // five rounds are compared.
    constexpr int kRounds = 5;
    std::vector<Run> engineRuns(kRounds), cliRuns(kRounds);
    std::printf("%s, load average before: %s", label, LoadAverage().c_str());
    for (int r = 0; r < kRounds; ++r) {
        const bool ok = r % 2 == 0 ? runEngine(&engineRuns[r]) && runCli(&cliRuns[r])
                                   : runCli(&cliRuns[r]) && runEngine(&engineRuns[r]);
        if (!ok) return false;
        std::printf("round %d: wall %.1f s (ffmpeg %.1f s), CPU %.1f s (ffmpeg %.1f s)\n", r + 1, engineRuns[r].wall,
                    cliRuns[r].wall, engineRuns[r].cpu, cliRuns[r].cpu);
    }
    const double engineWall = Median(engineRuns, &Run::wall), engineCpu = Median(engineRuns, &Run::cpu);
    const double cliWall = Median(cliRuns, &Run::wall), cliCpu = Median(cliRuns, &Run::cpu);
    std::printf("load average after: %s", LoadAverage().c_str());
    std::printf("%s: wall %.1f s (ffmpeg %.1f s), CPU %.1f s (ffmpeg %.1f s)\n", label, engineWall, cliWall, engineCpu,
                cliCpu);
    std::printf("ratio engine/ffmpeg (medians of %d rounds): wall %.2f, CPU %.2f\n\n", kRounds, engineWall / cliWall,
                engineCpu / cliCpu);
    return true;
}

}  // namespace

int main() {
    const auto dir = std::filesystem::temp_directory_path() / ("export_cost_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string untagged = (dir / "untagged.mp4").string();
    const std::string tagged = (dir / "bt709.mp4").string();
    const auto make = [](const std::string& colours, const std::string& path) {
        const std::string cmd = "ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=1280x720:rate=25:duration=60 "
                                "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=60 " + colours +
                                " -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest '" + path + "'";
        return std::system(cmd.c_str()) == 0;
    };
    if (!make("", untagged) ||
        !make("-vf format=rgb24,scale=out_color_matrix=bt709,format=yuv420p -colorspace bt709 -color_primaries bt709 "
              "-color_trc bt709",
              tagged))
        return 1;

    Tarquo_InitLib();
    TarquoInstance conv = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &conv) != 0) return 1;
    int result = 0;
    const bool ran = Compare(conv, tagged, dir.string(), "export 60 s 720p", &result) &&
                     Compare(conv, untagged, dir.string(), "export 60 s 720p of an untagged source", &result);
    Tarquo_FreeInstance(conv);
    Tarquo_FiniLib();
    std::printf("export result %d\n", result);
    std::filesystem::remove_all(dir);
    return ran && result == 0 ? 0 : 1;
}
