// The encoder's video bit rate over busy, changing pictures: a file keeps to the rate its start
// set, over the whole file and over every second of it, read back from its packets by ffprobe;
// its pictures are compared with the source by ffmpeg's ssim filter.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "EngineTestUtil.h"
#include "MediaEncode.h"
#include "PixelFormat.h"

namespace {

using PipePtr = std::unique_ptr<FILE, decltype(&pclose)>;

std::string Output(const std::string& cmd) {
    std::string out;
    PipePtr p(popen(cmd.c_str(), "r"), &pclose);
    std::array<char, 4096> buf;
    std::size_t n;
    while (p && (n = fread(buf.data(), 1, buf.size(), p.get())) > 0) out.append(buf.data(), n);
    return out;
}

constexpr int kFps = 25;
constexpr int kSeconds = 10;

enum class Source {
    // A zoom into a fractal: fine detail everywhere, all of it moving, all the time.
    Zoom,
    // A game of life from a half-filled random field: the first seconds are close to noise and
    // calm down as the cells settle.
    Cells,
};

// The lavfi source of 10 s of pictures (the same pictures on every run).
std::string SourceFilter(Source s, int w, int h) {
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    const std::string pictures = s == Source::Zoom ? "mandelbrot=s=" + size + ":r=" + std::to_string(kFps)
                                                   : "life=s=" + size + ":r=" + std::to_string(kFps) +
                                                         ":ratio=0.5:seed=1";
    return pictures + ",trim=duration=" + std::to_string(kSeconds) + ",format=yuv420p";
}

// The file's video packets as (presentation time, bits), by time.
std::vector<std::pair<double, double>> VideoPackets(const std::string& path) {
    std::istringstream in(Output("ffprobe -v error -select_streams v -show_entries packet=pts_time,size -of csv=p=0 '" +
                                 path + "'"));
    std::vector<std::pair<double, double>> packets;
    std::string line;
    while (std::getline(in, line)) {
        double t = 0, bytes = 0;
        if (std::sscanf(line.c_str(), "%lf,%lf", &t, &bytes) == 2) packets.emplace_back(t, bytes * 8);
    }
    std::sort(packets.begin(), packets.end());
    return packets;
}

// The mean SSIM of the file's pictures against the source's, -1 when ffmpeg gives none.
double Ssim(const std::string& path, const std::string& source) {
    const std::string out = Output("ffmpeg -nostdin -hide_banner -i '" + path + "' -f lavfi -i '" + source +
                                   "' -lavfi '[0:v][1:v]ssim' -f null - 2>&1");
    const auto at = out.rfind("All:");
    return at == std::string::npos ? -1 : std::atof(out.c_str() + at + 4);
}

struct RateCase {
    const char* name;
    int type;
    int width, height;
    bool recording;
    Source source;
    double minSsim;  // 0: no bound (the picture is mostly noise at any rate)
};

void PrintTo(const RateCase& c, std::ostream* os) { *os << c.name; }

class MediaEncodeRate : public enginetest::EngineFixture, public ::testing::WithParamInterface<RateCase> {};

// The source fed as a recorder feeds its pictures: 4:2:0 at the encoder's size, in the file's
// matrix, the engine's V plane before the U plane. The whole file stays within 5 % of the rate
// set for its size and type, no second of it (from any picture on) above twice that rate, and
// where the pictures allow, they stay as close to the source as that rate gives.
TEST_P(MediaEncodeRate, BusyPicturesKeepToTheSetRate) {
    Init();
    const RateCase& tc = GetParam();
    const int w = tc.width, h = tc.height;
    const std::string path =
        (stateDir_ / (std::string(tc.name) + (tc.type == TARQUO_OUTPUT_AVI ? ".avi" : ".mp4"))).string();
    const std::string source = SourceFilter(tc.source, w, h);
    const int64_t rate = ComputeVideoBitRate(tc.type, w, h, 0).rate;
    {
        CMediaEncode enc;
        enc.SetRecoverable(tc.recording);
        ASSERT_EQ(enc.StartEncode(tc.type, w, h, kFps, path.c_str(), 0, false), 0);
        enc.SetPictureMatrix(enc.FileMatrix());
        PipePtr src(popen(("ffmpeg -nostdin -v error -f lavfi -i '" + source + "' -f rawvideo -").c_str(), "r"),
                    &pclose);
        ASSERT_TRUE(src);
        const std::size_t luma = std::size_t(w) * h, chroma = luma / 4;
        std::vector<uint8_t> in(luma + 2 * chroma), pic(in.size());
        int n = 0;
        for (; fread(in.data(), 1, in.size(), src.get()) == in.size(); ++n) {
            std::memcpy(pic.data(), in.data(), luma);
            std::memcpy(pic.data() + luma, in.data() + luma + chroma, chroma);
            std::memcpy(pic.data() + luma + chroma, in.data() + luma, chroma);
            const MediaFrameInfo v{TARQUO_PIX_YUV420P, n * 1000 / kFps, 1000 / kFps, n, w, h, 0};
            ASSERT_EQ(enc.WriteFrame(&v, pic.data(), int(pic.size()), false, false), 0) << "picture " << n;
        }
        ASSERT_EQ(n, kFps * kSeconds);
        ASSERT_EQ(enc.StopEncode(), 0);
    }

    const auto packets = VideoPackets(path);
    ASSERT_EQ(packets.size(), std::size_t(kFps * kSeconds));
    double total = 0;
    std::array<double, kSeconds> bySecond{};
    for (const auto& [t, bits] : packets) {
        total += bits;
        bySecond[std::clamp(int(t), 0, kSeconds - 1)] += bits;
    }
    const double ssim = Ssim(path, source);
    std::ostringstream seconds;
    for (double bits : bySecond) seconds << ' ' << int(bits / 1000);
    // The figures, for the record.
    std::printf("%s: set %lld kb/s, written %.0f kb/s, by second:%s; SSIM %.4f\n", tc.name,
                static_cast<long long>(rate / 1000), total / kSeconds / 1000, seconds.str().c_str(), ssim);

    EXPECT_NEAR(total / kSeconds / double(rate), 1.0, 0.05);
    double worst = 0, worstFrom = 0;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        double bits = 0;
        for (std::size_t j = i; j < packets.size() && packets[j].first < packets[i].first + 1.0 - 1e-6; ++j)
            bits += packets[j].second;
        if (bits > worst) worst = bits, worstFrom = packets[i].first;
    }
    EXPECT_LE(worst, 2.0 * double(rate)) << "the second from " << worstFrom << " s";
    ASSERT_GT(ssim, 0) << "no SSIM from ffmpeg";
    EXPECT_GE(ssim, tc.minSsim);
}

INSTANTIATE_TEST_SUITE_P(
    Files, MediaEncodeRate,
    ::testing::Values(RateCase{"Recording640x480Mp4Zoom", TARQUO_OUTPUT_MP4, 640, 480, true, Source::Zoom, 0.915},
                      RateCase{"Recording640x480Mp4Cells", TARQUO_OUTPUT_MP4, 640, 480, true, Source::Cells, 0},
                      RateCase{"Recording1280x720Mp4Zoom", TARQUO_OUTPUT_MP4, 1280, 720, true, Source::Zoom, 0.945},
                      RateCase{"Recording640x480AviZoom", TARQUO_OUTPUT_AVI, 640, 480, true, Source::Zoom, 0.89},
                      RateCase{"Export640x480Mp4Cells", TARQUO_OUTPUT_MP4, 640, 480, false, Source::Cells, 0}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

}  // namespace
