// Microphone capture against the private sound server's 440 Hz source.
#include "SoundIn.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "../support/SoundAnalysis.h"
#include "../support/SoundServerLock.h"
#include "EngineTestUtil.h"
#include "platform/SoundDevices.h"

namespace {

using namespace std::chrono_literals;

// Runs real captures through CSoundIn and judges the result by pitch, loudness and block size. A
// callback appends the sound under a lock on the capture's thread, while the test thread polls
// until enough has come, stops the capture and analyses what was gathered. Shell returns what
// pactl prints, as a second view of level and mute beside the engine's own. The level stays on the
// server after a capture ends, so the tests that change it hold the server lock and leave it at
// 100%.
std::string Shell(const std::string& cmd) {
    std::string out;
    // If popen fails the pointer is null: the read loop is skipped, pclose is not called and the
    // result is an empty string.
    std::unique_ptr<FILE, decltype(&pclose)> p(popen(cmd.c_str(), "r"), &pclose);
    std::array<char, 512> buf;
    while (p && fgets(buf.data(), int(buf.size()), p.get())) out += buf.data();
    return out;
}

// Collects delivered blocks (S16 output) on the capture's thread.
struct Collector {
    // Guards every field below, as the capture's thread writes them while the test thread polls
    // Size().
    std::mutex lock;
    std::vector<int16_t> samples;
    std::vector<int> lengths;
    std::vector<int> stamps;
    MediaFrameInfo last{};
    static void OnFrame(MediaFrameInfo* info, const uint8_t* data, int len, void* user) {
        auto* self = static_cast<Collector*>(user);
        std::lock_guard g(self->lock);
        self->last = *info;
        self->lengths.push_back(len);
        self->stamps.push_back(info->ptsMs);
        const auto* s = reinterpret_cast<const int16_t*>(data);
        // len counts bytes and a sample takes two, so a block of 2048 bytes adds 1024 samples.
        self->samples.insert(self->samples.end(), s, s + len / 2);
    }
    std::size_t Size() {
        std::lock_guard g(lock);
        return samples.size();
    }
};

class NoServer {
public:
    // The old value is copied into a string before setenv runs, because the pointer from getenv
    // may not outlive a change to the variable.
    NoServer() : old_(std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "") {
        setenv("PULSE_SERVER", "unix:/nonexistent/km-no-server", 1);
    }
    ~NoServer() { setenv("PULSE_SERVER", old_.c_str(), 1); }

private:
    std::string old_;
};

// Records about `seconds` of mono S16 at 44100 Hz in blocks of 1024 with an effect.
std::vector<double> Capture(int effect, double seconds, Collector& c, int deviceFmt = AV_SAMPLE_FMT_S16) {
    // Declared after the caller's Collector exists and destroyed before it, so the user pointer
    // stays valid for as long as the capture can call back.
    CSoundIn in;
    in.SetFrameCallBack(&Collector::OnFrame, &c);
    in.SetOutputFormat(AV_SAMPLE_FMT_S16, 1, 44100, 1024);
    in.SetEffect(effect);
    // EXPECT, since ASSERT cannot be used in a function that returns a value. After a failed start
    // the loop below runs to its limit and the result is empty, which the callers' size checks
    // catch.
    EXPECT_EQ(in.StartMic(-1, 1, 44100, deviceFmt, 100), 0);
    const std::size_t want = std::size_t(seconds * 44100);
    // Waits six seconds at most (600 x 10 ms), so a silent device ends in a short result and not
    // in a hang.
    for (int i = 0; i < 600 && c.Size() < want; ++i) std::this_thread::sleep_for(10ms);
    in.StopMic();
    std::lock_guard g(c.lock);
    // The first 0.3 s let the effects settle.
    std::vector<double> x = testsupport::FromS16(c.samples.data(), std::min(c.samples.size(), want));
    // 13230 is 0.3 x 44100. A capture of 1.5 s is cut to 66150 samples and leaves 52920; a shorter
    // one than 0.3 s leaves none, as the count is clamped to the size.
    x.erase(x.begin(), x.begin() + std::min<std::ptrdiff_t>(std::ptrdiff_t(x.size()), 13230));
    return x;
}

}  // namespace

TEST(SoundIn, PrefersFormatsInTheTablesOrder) {
    struct Case {
        uint32_t offered;
        bool ok;
        int channels, rate, fmt;
    };
    auto bit = [](int channels, int bits, int rate) {
        // A format's bit is its index in kWaveFormats. A format not in the table gives 0, which
        // would make a case that expects a pick fail.
        for (int i = 0; i < kWaveFormatCount; ++i)
            if (kWaveFormats[i].channels == channels && kWaveFormats[i].bits == bits && kWaveFormats[i].rate == rate)
                return 1u << i;
        return 0u;
    };
    const Case cases[] = {
        {bit(1, 16, 44100), true, 1, 44100, AV_SAMPLE_FMT_S16},
        // The channel count goes before the sample width and the rate.
        {bit(2, 8, 22050) | bit(1, 16, 44100), true, 2, 22050, AV_SAMPLE_FMT_U8},
        {bit(2, 16, 96000) | bit(2, 16, 11025), true, 2, 11025, AV_SAMPLE_FMT_S16},
        {0, false, 0, 0, 0},
    };
    for (const Case& k : cases) {
        int ch = 0, rate = 0, fmt = -1;
        EXPECT_EQ(PickWaveFormat(k.offered, &ch, &rate, &fmt), k.ok) << k.offered;
        if (!k.ok) continue;
        EXPECT_EQ(ch, k.channels);
        EXPECT_EQ(rate, k.rate);
        EXPECT_EQ(fmt, k.fmt);
    }
    // What a source offers follows its own sample spec.
    int ch = 0, rate = 0, fmt = -1;
    // 32-bit samples are offered as 16-bit ones, so the pick is S16 and not a float format.
    EXPECT_TRUE(PickWaveFormat(WaveFormatsOf(32, 44100, 1), &ch, &rate, &fmt));  // float mono
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(fmt, AV_SAMPLE_FMT_S16);
    EXPECT_TRUE(PickWaveFormat(WaveFormatsOf(8, 48000, 2), &ch, &rate, &fmt));
    EXPECT_EQ(ch, 2);
    EXPECT_EQ(rate, 48000);
    EXPECT_EQ(fmt, AV_SAMPLE_FMT_U8);
    EXPECT_TRUE(PickWaveFormat(WaveFormatsOf(16, 32000, 2), &ch, &rate, &fmt));  // unlisted rate
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(WaveFormatsOf(16, 44100, 0), 0u);

    // The sine source is float mono at 44100 Hz.
    ASSERT_TRUE(CSoundIn::GetWaveFmt(-1, &ch, &rate, &fmt));
    EXPECT_EQ(ch, 1);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(fmt, AV_SAMPLE_FMT_S16);
    // There is no source with index 5, so the query has to fail and not fall back to the default
    // one.
    EXPECT_FALSE(CSoundIn::GetWaveFmt(5, &ch, &rate, &fmt));
}

TEST(SoundIn, SetsTheMicrophoneLevelOnStart) {
    testsupport::SoundServerLock soundLock;
    struct Case {
        int volume;
        const char* level;
    };
    // -1 stands for the default of 70% and 120 is held down to 95%. The space before each number
    // keeps " 50%" from matching inside "150%".
    for (const Case& k : {Case{-1, " 70%"}, Case{120, " 95%"}, Case{50, " 50%"}}) {
        CSoundIn in;
        in.SetRawCallBack([](TarquoSoundCheck, const uint8_t*, int, void*) {}, nullptr, nullptr);
        ASSERT_EQ(in.StartMic(-1, 1, 44100, AV_SAMPLE_FMT_S16, k.volume), 0);
        in.StopMic();
        EXPECT_NE(Shell("pactl get-source-volume km_sine").find(k.level), std::string::npos) << k.volume;
    }
    // -2 is refused before anything is touched.
    CSoundIn in;
    // The level is still 50% from the last case above. Had the refused call applied its 10, the
    // next check would show it.
    EXPECT_EQ(in.StartMic(-2, 1, 44100, AV_SAMPLE_FMT_S16, 10), TARQUO_ERR_CODEC_OPEN);
    EXPECT_NE(Shell("pactl get-source-volume km_sine").find(" 50%"), std::string::npos);
    // Here -1 succeeds and leaves the level as it is, unlike in StartMic: the reading below is
    // still 50.
    EXPECT_EQ(SetMixerMicVolume(-1), 0);

    // Reading the level unmutes.
    ASSERT_EQ(platform::SetSoundSourceMute(-1, true), platform::SoundStatus::Ok);
    int percent = 0;
    EXPECT_EQ(CSoundIn::GetVolume(&percent), 0);
    EXPECT_EQ(percent, 50);
    EXPECT_NE(Shell("pactl get-source-mute km_sine").find("no"), std::string::npos);
    // 36044 of 65536 is 54.998%: the level is truncated, not rounded.
    Shell("pactl set-source-volume km_sine 36044");
    EXPECT_EQ(CSoundIn::GetVolume(&percent), 0);
    EXPECT_EQ(percent, 54);
    // The value passed in is checked too: -1 is refused, while the 0 and the 50 passed above were
    // accepted.
    percent = -1;
    EXPECT_EQ(CSoundIn::GetVolume(&percent), TARQUO_ERR_PARAM);
    ASSERT_EQ(platform::SetSoundSourceVolume(-1, 100), platform::SoundStatus::Ok);
}

TEST(SoundIn, MicrophoneTestGetsRawBuffersOf1024Frames) {
    testsupport::SoundServerLock soundLock;
    struct Raw {
        std::mutex lock;
        std::vector<int> lengths;
        TarquoSoundCheck handle = nullptr;
        std::thread::id thread;
    } raw;
    CSoundIn in;
    // Only an opaque value for the callback to hand back; the test compares it and does not call
    // through it.
    const auto handle = reinterpret_cast<TarquoSoundCheck>(&in);
    in.SetRawCallBack(
        [](TarquoSoundCheck h, const uint8_t*, int len, void* user) {
            auto* r = static_cast<Raw*>(user);
            std::lock_guard g(r->lock);
            r->lengths.push_back(len);
            r->handle = h;
            r->thread = std::this_thread::get_id();
        },
        &raw, handle);
    // The volume of -1 moves the source to its default level, hence the reset to 100 at the end.
    ASSERT_EQ(in.StartMic(-1, 2, 44100, AV_SAMPLE_FMT_S16, -1), 0);
    for (int i = 0; i < 300; ++i) {
        std::this_thread::sleep_for(10ms);
        std::lock_guard g(raw.lock);
        if (raw.lengths.size() >= 3) break;
    }
    in.StopMic();
    std::lock_guard g(raw.lock);
    ASSERT_GE(raw.lengths.size(), 3u);
    // 1024 frames x 2 channels x 2 bytes.
    for (int len : raw.lengths) EXPECT_EQ(len, 4096);  // stereo 16-bit
    EXPECT_EQ(raw.handle, handle);
    EXPECT_NE(raw.thread, std::this_thread::get_id());
    ASSERT_EQ(platform::SetSoundSourceVolume(-1, 100), platform::SoundStatus::Ok);
}

TEST(SoundIn, DeliversTheSineInEncoderBlocks) {
    testsupport::SoundServerLock soundLock;
    Collector c;
    const auto x = Capture(TARQUO_EFFECT_NONE, 1.5, c);
    ASSERT_GT(x.size(), 30000u);
    EXPECT_NEAR(testsupport::DominantFrequency(x, 44100), 440, 2);
    std::lock_guard g(c.lock);
    for (int len : c.lengths) ASSERT_EQ(len, 2048);
    // Sound reuses the picture fields: the mark tells it apart, frameNo holds the sample format,
    // width the channel count and reserved the rate.
    EXPECT_EQ(c.last.pixFmt, TARQUO_SOUND_MARK);
    EXPECT_EQ(c.last.frameNo, AV_SAMPLE_FMT_S16);
    EXPECT_EQ(c.last.width, 1);
    EXPECT_EQ(c.last.reserved, 44100);
    for (std::size_t i = 1; i < c.stamps.size(); ++i) EXPECT_GE(c.stamps[i], c.stamps[i - 1]);
}

TEST(SoundIn, VoiceEffectsRaiseThePitchByTheirRatios) {
    testsupport::SoundServerLock soundLock;
    struct Case {
        int effect;
        double ratio;
        int deviceFmt;
    };
    // 8-bit device samples go through the shifter as well (as floats, in buffers sized in frames).
    for (const Case& k : {Case{TARQUO_EFFECT_VOICE1, std::sqrt(2.0), AV_SAMPLE_FMT_S16},
                          Case{TARQUO_EFFECT_VOICE2, 1.5, AV_SAMPLE_FMT_S16},
                          Case{TARQUO_EFFECT_VOICE2, 1.5, AV_SAMPLE_FMT_U8}}) {
        // A new one for each case, so that no samples of the previous effect get into the
        // frequency measured.
        Collector c;
        const auto x = Capture(k.effect, 1.5, c, k.deviceFmt);
        ASSERT_GT(x.size(), 20000u) << k.effect;
        // The targets are about 622 Hz for the first ratio and 660 Hz for 1.5, far enough apart
        // for the 4 Hz tolerance to tell the effects from each other.
        EXPECT_NEAR(testsupport::DominantFrequency(x, 44100), 440 * k.ratio, 4) << k.effect;
    }
}

TEST(SoundIn, NoiseSuppressionProcessesTheSound) {
    testsupport::SoundServerLock soundLock;
    Collector plain, denoised;
    const auto a = Capture(TARQUO_EFFECT_NONE, 2.0, plain);
    const auto b = Capture(TARQUO_EFFECT_DENOISE, 2.0, denoised);
    ASSERT_GT(b.size(), 40000u);
    // A steady tone is what the suppressor takes for noise: the level drops clearly.
    const double ra = testsupport::Rms(a), rb = testsupport::Rms(b);
    // A factor of 0.7 is a drop of about 3 dB.
    EXPECT_LT(rb, ra * 0.7) << ra << " " << rb;
}

TEST(SoundIn, NoSoundServerGivesTheOpenErrorAndNoFormat) {
    NoServer guard;
    CSoundIn in;
    in.SetRawCallBack([](TarquoSoundCheck, const uint8_t*, int, void*) {}, nullptr, nullptr);
    EXPECT_EQ(in.StartMic(-1, 2, 44100, AV_SAMPLE_FMT_S16, -1), TARQUO_ERR_WAVE_OPEN);
    int ch = 0, rate = 0, fmt = 0;
    EXPECT_FALSE(CSoundIn::GetWaveFmt(-1, &ch, &rate, &fmt));
    // 0 is an accepted input, so the failure comes from the absent server and not from the
    // argument check.
    int percent = 0;
    EXPECT_EQ(CSoundIn::GetVolume(&percent), TARQUO_FAIL);
    // Stopping after a failed start has to return normally.
    in.StopMic();
}
