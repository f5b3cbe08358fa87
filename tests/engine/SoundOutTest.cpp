// Sound output on a private null sink, read back from its monitor; and the block mixer.
#include "SoundOut.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "../support/OwnSoundServer.h"
#include "../support/PrivateSink.h"
#include "../support/SoundServerLock.h"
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

// Hands the sound over block by block, each as soon as the ring takes it (ten seconds at most):
// the blocks taken.
int Play(CSoundOut& out, const std::vector<std::uint8_t>& pcm) {
    int taken = 0;
    const auto until = Clock::now() + std::chrono::seconds(10);
    for (std::size_t off = 0; off + CSoundOut::kBlockBytes <= pcm.size() && Clock::now() < until;) {
        if (out.Write(pcm.data() + off, CSoundOut::kBlockBytes)) {
            off += CSoundOut::kBlockBytes;
            ++taken;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    return taken;
}

double MsSince(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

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
    testsupport::SoundServerLock soundLock;  // sinks come and go on the shared server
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
        ASSERT_EQ(Play(out, tone), int(tone.size()) / CSoundOut::kBlockBytes);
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

// A write never waits: a full ring drops the block at once, playing, paused or with a sink
// that has stopped taking sound, and the next block is taken once one has played.
TEST(SoundOut, AFullRingDropsTheBlockAtOnce) {
    testsupport::SoundServerLock soundLock;  // sinks come and go on the shared server
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    const std::vector<std::uint8_t> block(CSoundOut::kBlockBytes, 0);
    struct Case {
        const char* what;
        bool paused, suspended;
    } cases[] = {{"playing", false, false}, {"paused", true, false}, {"stalled sink", false, true}};
    for (const auto& c : cases) {
        CSoundOut out;
        ASSERT_EQ(out.Start(100, false), 0);
        if (c.paused) out.Pause(true);
        if (c.suspended) sink.Suspend(true);
        // The ring holds 20 blocks; the server may already have started on the first.
        int accepted = 0;
        double slowest = 0;
        for (int i = 0; i < 40; ++i) {
            const auto t0 = Clock::now();
            const bool taken = out.Write(block.data(), int(block.size()));
            slowest = std::max(slowest, MsSince(t0));
            if (!taken) break;
            ++accepted;
        }
        EXPECT_GE(accepted, 20) << c.what;
        EXPECT_LE(accepted, 22) << c.what;
        // The refused ones too: a stream paused or stalled gives no room however long one waits.
        for (int i = 0; i < 5; ++i) {
            const auto t0 = Clock::now();
            out.Write(block.data(), int(block.size()));
            slowest = std::max(slowest, MsSince(t0));
        }
        EXPECT_LT(slowest, 50.0) << c.what << ": the slowest write";
        if (c.paused) out.Pause(false);
        if (c.suspended) sink.Suspend(false);
        // Once a block has played there is room again.
        bool room = false;
        for (const auto until = Clock::now() + std::chrono::seconds(5); !room && Clock::now() < until;) {
            room = out.Write(block.data(), int(block.size()));
            if (!room) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(room) << c.what;
        const auto t0 = Clock::now();
        out.Close();
        EXPECT_LT(MsSince(t0), CSoundOut::kCloseWaitMs + 2000.0) << c.what;
    }
}

TEST(SoundOut, NoServerIsAnOpenError) {
    const char* old = std::getenv("PULSE_SERVER");
    const std::string saved = old ? old : "";
    setenv("PULSE_SERVER", "unix:/nonexistent/socket", 1);
    CSoundOut out;
    EXPECT_EQ(out.Start(100, false), 14);
    std::uint8_t b[4] = {};
    EXPECT_FALSE(out.Write(b, 4));
    EXPECT_EQ(out.State(), CSoundOut::SinkState::Closed);
    if (old) setenv("PULSE_SERVER", saved.c_str(), 1); else unsetenv("PULSE_SERVER");
}

// The server ends during a pause and starts again on the same socket a while later: the sink
// tells the loss and the return, has a new stream, still paused, and what is written from the
// resume on is heard whole, none of it before the resume.
TEST(SoundOut, ASinkComesBackWithItsServer) {
    testsupport::OwnSoundServer server;
    ASSERT_TRUE(server.Ok());
    struct States {
        std::mutex m;
        std::vector<CSoundOut::SinkState> seen;
        static void Hook(void* user, CSoundOut::SinkState st) {
            auto* self = static_cast<States*>(user);
            std::lock_guard g(self->m);
            self->seen.push_back(st);
        }
    } states;
    const auto reaches = [](CSoundOut& out, CSoundOut::SinkState want, int ms) {
        for (const auto until = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < until;) {
            if (out.State() == want) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return out.State() == want;
    };
    CSoundOut out;
    out.SetStateHook(&States::Hook, &states);
    ASSERT_EQ(out.Start(100, false), 0);
    EXPECT_EQ(out.State(), CSoundOut::SinkState::Open);
    const auto before = Tone(440, 0.5, 0.3);
    ASSERT_EQ(Play(out, before), int(before.size()) / CSoundOut::kBlockBytes);
    out.Pause(true);
    server.End();
    ASSERT_TRUE(reaches(out, CSoundOut::SinkState::Lost, 3000)) << "the loss was not seen";
    const std::vector<std::uint8_t> block(CSoundOut::kBlockBytes, 0);
    auto t0 = Clock::now();
    EXPECT_FALSE(out.Write(block.data(), int(block.size())));
    EXPECT_LT(MsSince(t0), 50.0) << "a write to a lost sink";
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_TRUE(server.Start());
    ASSERT_TRUE(reaches(out, CSoundOut::SinkState::Open, 5000)) << "no stream after the server came back";
    EXPECT_EQ(out.Returns(), 1);
    // The hook is told once the new stream is in place.
    for (const auto until = Clock::now() + std::chrono::seconds(2); Clock::now() < until;) {
        {
            std::lock_guard g(states.m);
            if (states.seen.size() >= 2) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    {
        std::lock_guard g(states.m);
        EXPECT_EQ(states.seen,
                  (std::vector<CSoundOut::SinkState>{CSoundOut::SinkState::Lost, CSoundOut::SinkState::Open}));
    }

    testsupport::PrivateSink::Recording rec("own_null", 1.5);
    const auto after = Tone(440, 0.5, 1.0);
    const int blocks = int(after.size()) / CSoundOut::kBlockBytes;
    // Taken while paused, heard only from the resume on.
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(out.Write(after.data() + std::size_t(i) * CSoundOut::kBlockBytes, CSoundOut::kBlockBytes)) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto resumed = Clock::now();
    out.Pause(false);
    const std::vector<std::uint8_t> rest(after.begin() + 10 * CSoundOut::kBlockBytes, after.end());
    ASSERT_EQ(Play(out, rest), blocks - 10);
    const auto& got = rec.Wait();
    std::size_t loud = 0, first = got.size();
    for (std::size_t i = 0; i < got.size(); ++i)
        if (std::abs(int(got[i])) > 500) {
            ++loud;
            first = std::min(first, i);
        }
    ASSERT_LT(first, got.size()) << "nothing heard after the return";
    const double heardAfterMs = std::chrono::duration<double, std::milli>(rec.TimeOf(first) - resumed).count();
    EXPECT_GE(heardAfterMs, -20.0) << "heard before the resume";
    // A sine is loud in all but a few samples around its zero crossings.
    EXPECT_GT(double(loud), 0.9 * blocks * 1152) << "of " << blocks * 1152 << " samples written after the return";
}
