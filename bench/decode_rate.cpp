// How fast the file decoder delivers pictures: H.264 files of 720p and 1080p (made by the
// ffmpeg command line) decoded by the engine's file decoder into its picture queue, popped
// as fast as they come, against `ffmpeg -i file -f null -` with its default threads on the
// same file. Best of three runs each.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "BenchEngine.h"
#include "IDecoder.h"

namespace {

using bench::CpuSeconds;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

int Run(const std::string& cmd) { return std::system(cmd.c_str()); }

// Pictures delivered and seconds taken by the engine, or -1 pictures on failure.
int EngineDecode(const std::string& file, double* seconds, double* cpu) {
    DecoderPtr dec;
    if (IDecoder::LoadMediaByFile(file.c_str(), true, nullptr, nullptr, dec) != TARQUO_OK) return -1;
    dec->SetWithAudio(false);
    const auto t0 = Clock::now();
    const double c0 = CpuSeconds(RUSAGE_SELF);
    if (dec->Open(0, true) != TARQUO_OK) return -1;
    int pictures = 0;
    for (;;) {
        MediaFrameInfo* info = nullptr;
        std::uint8_t* data = nullptr;
        int len = 0;
        bool ended = false;
        if (dec->PopVideoFrame(&info, &data, &len, &ended) != TARQUO_OK || ended) break;
        ++pictures;
        dec->ReleaseVideoFrame();
    }
    *seconds = Seconds(Clock::now() - t0);
    dec->Close();
    *cpu = CpuSeconds(RUSAGE_SELF) - c0;
    return pictures;
}

double CliDecode(const std::string& file, double* cpu) {
    const auto t0 = Clock::now();
    const double c0 = CpuSeconds(RUSAGE_CHILDREN);
    if (Run("ffmpeg -nostdin -v error -i '" + file + "' -f null - ") != 0) return -1;
    *cpu = CpuSeconds(RUSAGE_CHILDREN) - c0;
    return Seconds(Clock::now() - t0);
}

}  // namespace

int main() {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("decode_rate_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    struct Size {
        const char* name;
        int w, h;
    } sizes[] = {{"720p", 1280, 720}, {"1080p", 1920, 1080}};
    int status = 0;
    std::printf("%-6s %8s %11s %11s %6s %11s %11s\n", "size", "pictures", "engine fps", "ffmpeg fps", "ratio",
                "engine cpu", "ffmpeg cpu");
    for (const Size& s : sizes) {
        const std::string file = (dir / (std::string(s.name) + ".mp4")).string();
        // 60 s at 30 fps of moving test pictures, the encoder's default settings otherwise.
        if (Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(s.w) + "x" +
                std::to_string(s.h) + ":rate=30:duration=60 -c:v libx264 -preset veryfast -pix_fmt yuv420p '" +
                file + "'") != 0) {
            std::fprintf(stderr, "cannot make %s\n", file.c_str());
            return 1;
        }
        double bestEngine = 1e9, bestCli = 1e9, engineCpu = 0, cliCpu = 0;
        int pictures = 0;
        for (int run = 0; run < 3; ++run) {
            double sec = 0, cpu = 0;
            pictures = EngineDecode(file, &sec, &cpu);
            if (pictures <= 0) status = 1;
            if (sec < bestEngine) bestEngine = sec, engineCpu = cpu;
            const double cli = CliDecode(file, &cpu);
            if (cli < 0) status = 1;
            if (cli < bestCli) bestCli = cli, cliCpu = cpu;
        }
        // The command line decodes every one of the file's 1800 pictures.
        const double engineFps = pictures / bestEngine, cliFps = 1800 / bestCli;
        std::printf("%-6s %8d %11.1f %11.1f %6.2f %10.2fs %10.2fs\n", s.name, pictures, engineFps, cliFps,
                    engineFps / cliFps, engineCpu, cliCpu);
    }
    std::filesystem::remove_all(dir);
    return status;
}
