// Export cost: a 60 s 1280x720 H.264/AAC clip converted to MP4 through the engine's exports
// and through the ffmpeg CLI's default run (its own thread counts) with the same codecs, size,
// rate and bit rates. Prints wall and CPU times of both, their ratios and the load average.
// Run by hand (bench/export_cost.sh).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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

    Tarquo_InitLib();
    TarquoInstance conv = nullptr;
    TarquoFile file = nullptr;
    if (Tarquo_GetNewInstance(TARQUO_TASK_CONVERT, &conv) != 0) return 1;
    const bench::ExportRun engine = bench::TimedExport(conv, viaEngine, [&] {
        Tarquo_AddVideoFile(conv, src.c_str(), &file, false, false, true);
        return true;
    });
    if (!engine.started) return 1;
    const double engineWall = engine.wall, engineCpu = engine.cpu;
    Tarquo_RemoveAllVideoFile(conv);
    Tarquo_FreeInstance(conv);
    Tarquo_FiniLib();

    // The engine's choices for 1280x720 MP4: H.264 at 1300000 bit/s (max 1.2x, min 0.8x),
    // GOP 12, 25 fps; AAC mono 44100 Hz at 64000 bit/s.
    const std::string cli = "ffmpeg -nostdin -loglevel error -y -i '" + src +
                            "' -c:v libx264 -b:v 1300000 -maxrate 1560000 -minrate 1040000 -g 12 -r 25 "
                            "-s 1280x720 -pix_fmt yuv420p -c:a aac -b:a 64000 -ac 1 -ar 44100 '" + viaCli + "'";
    const double child0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto t1 = std::chrono::steady_clock::now();
    if (std::system(cli.c_str()) != 0) return 1;
    const double cliWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    const double cliCpu = CpuSeconds(RUSAGE_CHILDREN) - child0;
    const std::string loadAfter = loadAverage();

    std::printf("export result %d, load average after: %s", engine.result, loadAfter.c_str());
    std::printf("export 60 s 720p: wall %.1f s (ffmpeg %.1f s), CPU %.1f s (ffmpeg %.1f s)\n", engineWall, cliWall,
                engineCpu, cliCpu);
    std::printf("ratio engine/ffmpeg: wall %.2f, CPU %.2f\n", engineWall / cliWall, engineCpu / cliCpu);
    std::filesystem::remove_all(dir);
    return engine.result == 0 ? 0 : 1;
}
