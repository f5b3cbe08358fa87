// Sound output on a private null sink, read back from its monitor; and the block mixer.
#include "SoundOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "../support/PrivateSink.h"
#include "../support/SoundAnalysis.h"
#include "FfmpegPtr.h"

namespace {

using Clock = std::chrono::steady_clock;

// Interleaved stereo 16-bit blocks of a sine.
std::vector<std::uint8_t> Tone(double freq, double amplitude, double seconds) {
    const int frames = int(seconds * 44100);
    std::vector<std::uint8_t> out(std::size_t(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const auto s = std::int16_t(std::lround(amplitude * 32767 * std::sin(2 * M_PI * freq * i / 44100.0)));
        std::memcpy(&out[std::size_t(i) * 4], &s, 2);
        std::memcpy(&out[std::size_t(i) * 4 + 2], &s, 2);
    }
    return out;
}

void Play(CSoundOut& out, const std::vector<std::uint8_t>& pcm) {
    for (std::size_t off = 0; off + CSoundOut::kBlockBytes <= pcm.size(); off += CSoundOut::kBlockBytes)
        ASSERT_TRUE(out.Write(pcm.data() + off, CSoundOut::kBlockBytes, true));
}

int Peak(const std::vector<std::int16_t>& x) {
    int p = 0;
    for (auto v : x) p = std::max(p, std::abs(int(v)));
    return p;
}

}  // namespace

TEST(SoundMix, IntegerMixHalvesEachSideWithoutOverflow) {
    struct Case {
        std::int16_t own, bg, mixed;
    } cases[] = {{32767, 32767, 32766}, {-32768, -32768, -32768}, {1000, -1000, 0}, {3, 3, 2}};
    for (const auto& c : cases) {
        std::int16_t own = c.own;
        ASSERT_TRUE(MixSoundBlocks(AV_SAMPLE_FMT_S16, reinterpret_cast<std::uint8_t*>(&own),
                                   reinterpret_cast<const std::uint8_t*>(&c.bg), 2));
        EXPECT_EQ(own, c.mixed) << c.own << " + " << c.bg;
    }
    std::uint8_t a = 0, b = 0;
    EXPECT_FALSE(MixSoundBlocks(-1, &a, &b, 1));
}

TEST(SoundMix, PlanarFloatMixStaysACleanTone) {
    // Two planar float blocks (as an encoder of compressed sound takes them): 440 Hz and
    // 1000 Hz at full scale. Mixed as floats they stay two clean tones at half level; read
    // as 16-bit integers the same bytes would be noise.
    const int n = 4096;
    std::vector<float> own(2 * n), bg(2 * n);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i) {
            own[std::size_t(ch * n + i)] = float(std::sin(2 * M_PI * 440 * i / 44100.0));
            bg[std::size_t(ch * n + i)] = float(std::sin(2 * M_PI * 1000 * i / 44100.0));
        }
    ASSERT_TRUE(MixSoundBlocks(AV_SAMPLE_FMT_FLTP, reinterpret_cast<std::uint8_t*>(own.data()),
                               reinterpret_cast<const std::uint8_t*>(bg.data()), int(own.size() * sizeof(float))));
    std::vector<double> x(own.begin(), own.begin() + n);
    float peak = 0;
    for (float v : own) peak = std::max(peak, std::fabs(v));
    EXPECT_LE(peak, 1.0f);
    EXPECT_GT(peak, 0.9f);
    const double p440 = testsupport::PowerAt(x, 440, 44100), p1000 = testsupport::PowerAt(x, 1000, 44100);
    const double pNoise = testsupport::PowerAt(x, 3000, 44100);
    EXPECT_NEAR(p440 / p1000, 1.0, 0.1);
    EXPECT_LT(pNoise, p440 * 1e-4);
}

TEST(SoundOut, LevelFollowsTheVolumeAndMuteSilences) {
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    struct Case {
        int volume;
        bool mute;
        double expected;  // peak as a fraction of the played peak
    } cases[] = {{100, false, 1.0}, {50, false, 0.5}, {0, false, 0.0}, {100, true, 0.0}};
    const auto tone = Tone(440, 0.5, 1.0);
    for (const auto& c : cases) {
        CSoundOut out;
        ASSERT_EQ(out.Start(c.volume, c.mute), 0);
        testsupport::PrivateSink::Recording rec(sink.Name(), 2.0);
        Play(out, tone);
        out.Close();
        const auto& got = rec.Wait();
        ASSERT_GT(got.size(), 40000u) << c.volume;
        const int peak = Peak(got);
        EXPECT_NEAR(peak, c.expected * 16384, 16384 * 0.02 + 2) << "volume " << c.volume << " mute " << c.mute;
        if (c.expected > 0.4) {
            std::vector<double> x;
            for (auto v : got) x.push_back(v / 32768.0);
            EXPECT_NEAR(testsupport::DominantFrequency(x, 44100), 440, 3);
        }
    }
}

TEST(SoundOut, FullRingDropsOrWaitsForABlockToPlay) {
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    CSoundOut out;
    ASSERT_EQ(out.Start(100, false), 0);
    const std::vector<std::uint8_t> block(CSoundOut::kBlockBytes, 0);
    // The ring holds 20 blocks; the server may already have started on the first.
    int accepted = 0;
    while (accepted < 40 && out.Write(block.data(), int(block.size()), false)) ++accepted;
    EXPECT_GE(accepted, 20);
    EXPECT_LE(accepted, 22);
    const auto t0 = Clock::now();
    EXPECT_TRUE(out.Write(block.data(), int(block.size()), true));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    // About one block (26 ms) of play time; bounded far below the write limit.
    EXPECT_LT(waited, 1000);
    std::printf("wait for a free block: %lld ms\n", static_cast<long long>(waited));
}

TEST(SoundOut, StalledDeviceNeverHoldsTheWriterOrTheClose) {
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    CSoundOut out;
    ASSERT_EQ(out.Start(100, false), 0);
    sink.Suspend(true);
    const std::vector<std::uint8_t> block(CSoundOut::kBlockBytes, 0);
    // Waiting writes go on until the server's buffer is full; then one gives up at its bound.
    auto t0 = Clock::now();
    int written = 0;
    for (; written < 200; ++written) {
        t0 = Clock::now();
        if (!out.Write(block.data(), int(block.size()), true)) break;
    }
    ASSERT_LT(written, 200);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_GE(ms, CSoundOut::kWriteWaitMs - 100);
    EXPECT_LT(ms, CSoundOut::kWriteWaitMs + 2000);
    // ...and ends at once when aborted from another thread.
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        out.Abort();
    });
    t0 = Clock::now();
    EXPECT_FALSE(out.Write(block.data(), int(block.size()), true));
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    stopper.join();
    EXPECT_LT(ms, CSoundOut::kWriteWaitMs - 500);
    t0 = Clock::now();
    out.Close();
    ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
    EXPECT_LT(ms, CSoundOut::kCloseWaitMs + 2000);
    sink.Suspend(false);
}

TEST(SoundOut, NoServerIsAnOpenError) {
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/socket", 1);
    CSoundOut out;
    EXPECT_EQ(out.Start(100, false), 14);
    std::uint8_t b[4] = {};
    EXPECT_FALSE(out.Write(b, 4, true));
    if (old) setenv("PULSE_SERVER", saved.c_str(), 1); else unsetenv("PULSE_SERVER");
}
