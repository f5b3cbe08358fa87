// Export runner cost: three 20 s clips of different sizes (640x360, 960x540, 1280x720, H.264
// and AAC) merged into one MP4 by the editor's export runner, and by the ffmpeg CLI's concat
// with the encoder settings the engine picks for that output (H.264 1280x720 at 1300000 bit/s,
// max 1.2x, min 0.8x, GOP 12, 25 fps; AAC mono 44100 Hz at 64000 bit/s). Prints wall and CPU
// times of both and their ratios. Run by hand (bench/export_runner.sh).
#include <QApplication>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchEngine.h"
#include "DlgExportProgress.h"
#include "SkinString.h"
#include "Settings.h"
#include "Tarquo.h"
#include "ZBSkinLoader.h"

namespace {

using bench::CpuSeconds;

// The runner without its result dialog.
class QuietRunner : public CDlgExportProgress {
public:
    explicit QuietRunner(ZBSkinLoader* skin) : CDlgExportProgress(skin, nullptr) {}

protected:
    // Under the offscreen platform nobody can answer a dialog, so the override returns at once and
    // DoModal isn't left waiting for a click.
    int ShowResultDialog() override { return 2; }
    void ShowError(const QString& text) override { std::fprintf(stderr, "%s\n", qPrintable(text)); }
};

}  // namespace

int main(int argc, char** argv)
{
    // The process id in the name keeps two runs at the same time out of each other's files.
    const auto dir = std::filesystem::temp_directory_path() / ("export_runner_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir / "Documents");
    // The environment is set before QApplication is built, because Qt picks its platform plugin
    // there; set later, "offscreen" would have no effect and the bench would need a display.
    setenv("HOME", dir.c_str(), 1);
    setenv("XDG_STATE_HOME", dir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const char* sizes[] = {"640x360", "960x540", "1280x720"};
    std::string inputs, graph, concat;
    QStringList sources;
    for (int i = 0; i < 3; ++i) {
        const std::string clip = (dir / ("clip" + std::to_string(i) + ".mp4")).string();
        const std::string make = std::string("ffmpeg -nostdin -loglevel error -y -f lavfi -i testsrc2=size=") + sizes[i] +
                                 ":rate=25:duration=20 -f lavfi -i sine=frequency=440:sample_rate=44100:duration=20 "
                                 "-c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -ac 2 -shortest '" + clip + "'";
        if (std::system(make.c_str()) != 0)
            return 1;
        sources << QString::fromStdString(clip);
        inputs += " -i '" + clip + "'";
        const std::string n = std::to_string(i);
        // The concat filter wants pictures of one size and pixel shape, so each clip is scaled
        // first. For i = 1 this adds "[1:v]scale=1280:720,setsar=1[v1];" to the graph and
        // "[v1][1:a]" to the concat inputs.
        graph += "[" + n + ":v]scale=1280:720,setsar=1[v" + n + "];";
        concat += "[v" + n + "][" + n + ":a]";
    }

    QApplication app(argc, argv);
    ZBSkinLoader skin;
    skin.Load(ZBSkinLoader::BuiltInResources(), ZBSkinLoader::kEnglishSkin);
    SetSkinStringLoader(&skin);
    GetSettings().Open();
    Tarquo_InitLib();

    const std::string viaRunner = (dir / "runner.mp4").string();
    // RUSAGE_SELF covers all threads of this process, so encoding done on worker threads counts
    // too. Library and skin loading are already over and stay out of both figures.
    const double cpu0 = CpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    int result = 0;
    {
        // The inner scope destroys the runner before the clocks are read, so its teardown is
        // timed, and before Tarquo_FiniLib ends the library.
        QuietRunner runner(&skin);
        runner.SetFileSources({sources[0], sources[1], sources[2]}, QString::fromStdString(viaRunner), 1, 0, 0, 0,
                              false);
        result = runner.DoModal();
    }
    const double runnerWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double runnerCpu = CpuSeconds(RUSAGE_SELF) - cpu0;
    Tarquo_FiniLib();
    SetSkinStringLoader(nullptr);

    const std::string viaCli = (dir / "cli.mp4").string();
    // The graph ends in ";", so the concat inputs can follow it directly:
    // "...[v2];[v0][0:a][v1][1:a][v2][2:a]concat=n=3...", picture before sound for each clip.
    const std::string cli = "ffmpeg -nostdin -loglevel error -y" + inputs + " -filter_complex '" + graph + concat +
                            "concat=n=3:v=1:a=1[v][a]' -map '[v]' -map '[a]' -c:v libx264 -b:v 1300000 "
                            "-maxrate 1560000 -minrate 1040000 -g 12 -r 25 -pix_fmt yuv420p -c:a aac -b:a 64000 "
                            "-ac 1 -ar 44100 '" + viaCli + "'";
    // RUSAGE_CHILDREN adds up every child already waited for, the clip-making runs included;
    // subtracting this reading leaves the merge alone.
    const double child0 = CpuSeconds(RUSAGE_CHILDREN);
    const auto t1 = std::chrono::steady_clock::now();
    if (std::system(cli.c_str()) != 0)
        return 1;
    const double cliWall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    const double cliCpu = CpuSeconds(RUSAGE_CHILDREN) - child0;

    const std::string probe = "ffprobe -v error -show_entries format=duration:stream=width,height "
                              "-of default=noprint_wrappers=1 '" + viaRunner + "'";
    std::printf("runner result %d (1 written); its file:\n", result);
    // ffprobe writes to the same stdout from its own process; without the flush, redirected output
    // could show its lines before the heading.
    std::fflush(stdout);
    std::system(probe.c_str());
    std::printf("runner: wall %.2f s, cpu %.2f s\n", runnerWall, runnerCpu);
    std::printf("ffmpeg: wall %.2f s, cpu %.2f s\n", cliWall, cliCpu);
    // Above 1 the runner was slower: 12 s against 10 s prints 1.20.
    std::printf("ratio runner/ffmpeg: wall %.2f, cpu %.2f\n", runnerWall / cliWall, runnerCpu / cliCpu);
    std::filesystem::remove_all(dir);
    return result == 1 ? 0 : 1;
}
