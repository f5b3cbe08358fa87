// Player sound: window playback into a private null sink (read back from its monitor), and
// frame-output mode with its sound in the owner's format, background clips mixed in.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "../support/OwnSoundServer.h"
#include "../support/PrivateSink.h"
#include "../support/SoundServerLock.h"
#include "../support/SoundAnalysis.h"
#include "ClipCtrl.h"
#include "ClipItem.h"
#include "EngineTestUtil.h"
#include "FfmpegDecoder.h"
#include "FfmpegPtr.h"
#include "InstanceTable.h"
#include "MediaFixtures.h"
#include "PlayerTestUtil.h"
#include "SoundOut.h"

namespace {

using namespace enginetest;

std::string ToneClip(int freq, double amplitude) {
    const std::string name = "tone" + std::to_string(freq) + "_" + std::to_string(int(amplitude * 100)) + ".mp4";
    return MediaFixtures::Get().Make(
        name, "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1.5 -f lavfi -i \"sine=frequency=" +
                  std::to_string(freq) + ":duration=1.5,volume=" + std::to_string(amplitude) +
                  "\" -ac 2 -ar 44100 -c:v libx264 -preset ultrafast -c:a pcm_s16le -shortest -f mov");
}

class PlayerSoundTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
    }
};

// The clip's own peak, decoded by the ffmpeg CLI.
int FilePeak(const std::string& path) {
    const std::string cmd = "ffmpeg -nostdin -v error -i '" + path + "' -map 0:a -f s16le -ac 2 -ar 44100 -";
    std::unique_ptr<FILE, int (*)(FILE*)> p(popen(cmd.c_str(), "r"), pclose);
    int peak = 0;
    std::int16_t buf[4096];
    std::size_t n;
    while (p && (n = fread(buf, 2, 4096, p.get())) > 0)
        for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(int(buf[i])));
    return peak;
}

int Peak(const std::vector<std::int16_t>& x) {
    int p = 0;
    for (auto v : x) p = std::max(p, std::abs(int(v)));
    return p;
}

TEST_F(PlayerSoundTest, WindowPlaybackReachesTheSinkAtItsVolume) {
    testsupport::SoundServerLock soundLock;  // sinks come and go on the shared server
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    const std::string clip = ToneClip(440, 0.5);
    const int played = FilePeak(clip);
    ASSERT_GT(played, 1000);
    struct Case {
        int volume;
        bool mute;
        double level;  // of the file's own peak
    } cases[] = {{100, false, 1.0}, {50, false, 0.5}, {0, false, 0.0}, {100, true, 0.0}};
    for (const auto& c : cases) {
        WindowPlayer w;
        TarquoInstance p = w.p;
        PlayEnds& ends = w.ends;
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(p, clip.c_str(), &f, true, false, true), 0);
        ASSERT_EQ(Tarquo_SetVolume(p, c.volume), 0);
        ASSERT_EQ(Tarquo_SetSilence(p, c.mute), 0);
        testsupport::PrivateSink::Recording rec(sink.Name(), 2.5);
        ASSERT_EQ(Tarquo_Run(p, nullptr, true, 0, false, true), 0);
        int caps = 0;
        ASSERT_EQ(Tarquo_GetCaps(p, &caps, f), 0);
        EXPECT_TRUE(caps & TARQUO_CAP_AUDIO);
        ASSERT_TRUE(ends.WaitFor(1, 10000));
        EXPECT_EQ(ends.Results(), std::vector<int>{0});
        const auto& got = rec.Wait();
        ASSERT_GT(got.size(), 44100u);
        EXPECT_NEAR(Peak(got), c.level * played, played * 0.03 + 2) << "volume " << c.volume << " mute " << c.mute;
        if (c.level > 0) {
            std::vector<double> x;
            for (auto v : got) x.push_back(v / 32768.0);
            // Real-time playback on a loaded machine can break the half-second tone into pieces,
            // which smears its peak by a few hertz; a wrong rate or channel layout lands far
            // outside (44.1 kHz played as 48 kHz gives 479 Hz).
            EXPECT_NEAR(testsupport::DominantFrequency(x, 44100), 440, 10);
        }
    }
}

TEST_F(PlayerSoundTest, WindowPlaybackMixesTheBackgroundSound) {
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    WindowPlayer w;
    TarquoInstance p = w.p;
    PlayEnds& ends = w.ends;
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(p, ToneClip(440, 0.4).c_str(), &f, true, false, true), 0);
    ASSERT_EQ(Tarquo_AddVideoFile(p, ToneClip(1000, 0.4).c_str(), &f, true, true, true), 0);
    testsupport::PrivateSink::Recording rec(sink.Name(), 2.5);
    ASSERT_EQ(Tarquo_Run(p, nullptr, true, 0, false, true), 0);
    ASSERT_TRUE(ends.WaitFor(1, 10000));
    const auto& got = rec.Wait();
    EXPECT_EQ(ends.Results(), std::vector<int>{0});
    // Half a second from where the sound begins, past the background's first block.
    const auto begin = std::find_if(got.begin(), got.end(), [](std::int16_t v) { return std::abs(int(v)) > 500; });
    ASSERT_GT(got.end() - begin, 22050 + 4096);
    std::vector<double> x;
    for (auto it = begin + 4096; it != begin + 4096 + 22050; ++it) x.push_back(*it / 32768.0);
    const double p440 = testsupport::PowerAt(x, 440, 44100), p1000 = testsupport::PowerAt(x, 1000, 44100);
    EXPECT_GT(p440 / p1000, 0.5);
    EXPECT_LT(p440 / p1000, 2.0);
    EXPECT_LT(testsupport::PowerAt(x, 3100, 44100), p440 * 1e-2);
}

// Three white pictures and a 1 kHz beep at 0, 1 and 2 s, black and silent between. Three, so
// that a loaded machine that drops a late picture still shows each flash.
std::string FlashBeepClip() {
    return MediaFixtures::Get().Make(
        "flashbeep3.mov",
        "-f lavfi -i \"color=c=black:s=64x48:r=25:d=3,drawbox=c=white:t=fill:enable='lt(mod(t,1),0.12)'\" "
        "-f lavfi -i \"aevalsrc='if(lt(mod(t,1),0.04),0.5*sin(2*PI*1000*t),0)':s=44100:d=3\" "
        "-c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a pcm_s16le -ac 2 -f mov");
}

// The flash-and-beep clip loaded into a window player whose sound goes to a sink of the
// test's own.
struct FlashBeepPlay {
    testsupport::SoundServerLock soundLock;  // sinks come and go on the shared server
    testsupport::PrivateSink sink;
    WindowPlayer w{true};
    bool loaded = false;

    FlashBeepPlay() {
        TarquoFile f = nullptr;
        loaded = sink.Ok() && Tarquo_AddVideoFile(w.p, FlashBeepClip().c_str(), &f, true, false, true) == 0;
    }
};

// When each flash was presented: the first white picture after a black one.
std::vector<std::chrono::steady_clock::time_point> Flashes(const std::vector<MemoryTarget::Frame>& frames) {
    std::vector<std::chrono::steady_clock::time_point> out;
    bool wasWhite = false;
    for (const auto& f : frames) {
        const std::size_t centre = (std::size_t(f.height / 2) * f.width + f.width / 2) * 4;
        const bool white = f.bgra.size() > centre + 1 && f.bgra[centre + 1] > 128;
        if (white && !wasWhite) out.push_back(f.at);
        wasWhite = white;
    }
    return out;
}

// When each beep began at the monitor: a loud sample after a tenth of a second of quiet.
std::vector<std::chrono::steady_clock::time_point> Beeps(const testsupport::PrivateSink::Recording& rec,
                                                          const std::vector<std::int16_t>& got) {
    std::vector<std::chrono::steady_clock::time_point> out;
    std::size_t quiet = 4410;
    for (std::size_t i = 0; i < got.size(); ++i) {
        if (std::abs(int(got[i])) <= 3000) {
            ++quiet;
            continue;
        }
        if (quiet >= 4410) out.push_back(rec.TimeOf(i));
        quiet = 0;
    }
    return out;
}

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// No picture comes before its sound: a sink may take the first block and sit on it for a
// second, and a first picture that went by the stream's clock alone came hundreds of
// milliseconds early. A loaded machine can present any picture late.
void ExpectEachFlashWithItsBeep(const std::vector<std::chrono::steady_clock::time_point>& flashes,
                                const std::vector<std::chrono::steady_clock::time_point>& beeps) {
    ASSERT_EQ(flashes.size(), 3u);
    ASSERT_EQ(beeps.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_GE(Ms(flashes[i] - beeps[i]), i == 0 ? -60.0 : -150.0) << "flash " << i;
        EXPECT_LE(Ms(flashes[i] - beeps[i]), 300.0) << "flash " << i;
    }
}

TEST_F(PlayerSoundTest, EveryPictureComesWithItsSoundTheFirstToo) {
    FlashBeepPlay play;
    ASSERT_TRUE(play.loaded);
    auto& w = play.w;
    testsupport::PrivateSink::Recording rec(play.sink.Name(), 3.5);
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    ASSERT_TRUE(w.ends.WaitFor(1, 20000));
    const auto& got = rec.Wait();
    EXPECT_EQ(w.ends.Results(), std::vector<int>{0});
    const auto flashes = Flashes(w.target.Frames());
    const auto beeps = Beeps(rec, got);
    ExpectEachFlashWithItsBeep(flashes, beeps);
}

TEST_F(PlayerSoundTest, FirstPictureWaitsForASinkThatStartsLate) {
    FlashBeepPlay play;
    ASSERT_TRUE(play.loaded);
    auto& w = play.w;
    testsupport::PrivateSink::Recording rec(play.sink.Name(), 3.5);
    // The sink takes the first blocks and sits on them, while the stream's own clock runs on.
    play.sink.Suspend(true);
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    // Half a second, well inside the first picture's wait for its sound: a picture that comes
    // meanwhile went by a clock that ran without it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    while (w.target.Count() == 0 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::size_t whileSilent = w.target.Count();
    play.sink.Suspend(false);
    ASSERT_TRUE(w.ends.WaitFor(1, 20000));
    const auto& got = rec.Wait();
    EXPECT_EQ(w.ends.Results(), std::vector<int>{0});
    EXPECT_EQ(whileSilent, 0u) << "a picture came while the sink played nothing";
    const auto flashes = Flashes(w.target.Frames());
    const auto beeps = Beeps(rec, got);
    ExpectEachFlashWithItsBeep(flashes, beeps);
}

TEST_F(PlayerSoundTest, SilentDeviceLetsThePicturesPlayOnTheirOwn) {
    FlashBeepPlay play;
    ASSERT_TRUE(play.loaded);
    auto& w = play.w;
    play.sink.Suspend(true);  // takes sound but never plays it
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    const bool ended = w.ends.WaitFor(1, 30000);
    play.sink.Suspend(false);
    ASSERT_TRUE(ended);
    EXPECT_EQ(w.ends.Results(), std::vector<int>{0});
    // The pictures at the file's pace from the first: the flashes a second apart. A loaded
    // machine may leave pictures too late to show; the next one takes their place.
    const auto frames = w.target.Frames();
    EXPECT_GE(frames.size(), 20u);
    const auto flashes = Flashes(frames);
    ASSERT_EQ(flashes.size(), 3u);
    EXPECT_GE(Ms(flashes[2] - flashes[0]), 1900.0);
}

// A 4 s clip of 100 pictures under one unbroken 440 Hz tone. Each picture is one grey that
// tells its number: luma 16 + 2 x number, kept exactly (lossless).
std::string ToneThroughoutClip() {
    return MediaFixtures::Get().Make(
        "tonethroughout_numbered.mov",
        "-f lavfi -i \"color=c=black:size=64x48:rate=25:duration=4,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128\" "
        "-f lavfi -i \"sine=frequency=440:duration=4,volume=0.5\" "
        "-ac 2 -ar 44100 -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -c:a pcm_s16le -shortest -f mov");
}

// Where a recording holds the test tone: from its first loud sample to its last, and the
// longest quiet stretch between.
struct ToneHeard {
    ToneHeard(const testsupport::PrivateSink::Recording& rec, const std::vector<std::int16_t>& got) {
        constexpr int kLoud = 500;
        const auto loud = [](std::int16_t v) { return std::abs(int(v)) > kLoud; };
        const auto first = std::find_if(got.begin(), got.end(), loud);
        if (first == got.end()) return;
        const auto last = std::find_if(got.rbegin(), got.rend(), loud).base() - 1;
        heard = true;
        from = rec.TimeOf(std::size_t(first - got.begin()));
        to = rec.TimeOf(std::size_t(last - got.begin()));
        spanS = double(last - first + 1) / 44100.0;
        std::size_t quiet = 0, longest = 0;
        for (auto it = first; it != last; ++it) {
            quiet = loud(*it) ? 0 : quiet + 1;
            longest = std::max(longest, quiet);
        }
        longestGapMs = double(longest) / 44.1;
    }
    bool heard = false;
    std::chrono::steady_clock::time_point from, to;
    double spanS = 0;
    double longestGapMs = 0;
};

// Each decoded picture held up for a scope.
struct PictureDelay {
    explicit PictureDelay(int ms) { CFfmpegDecoder::SetPictureDelayForTests(ms); }
    ~PictureDelay() { CFfmpegDecoder::SetPictureDelayForTests(0); }
};

struct OpenDelay {
    explicit OpenDelay(int ms) { CFfmpegDecoder::SetOpenDelayForTests(ms); }
    ~OpenDelay() { CFfmpegDecoder::SetOpenDelayForTests(0); }
};

// Pictures that come too slowly show as many as they can: the clip ends on the sound's clock
// with fewer pictures, and its sound plays whole, at its own rate, without a gap. Slow either
// way: a renderer whose processing of each picture is held up far past its duration (through
// the host's marking hook), or a decoder that delivers each picture late, which is still
// working through the clip's pictures when its sound has played out.
TEST_F(PlayerSoundTest, SlowPicturesGiveWayAndTheSoundPlaysWhole) {
    struct Case {
        const char* what;
        int processMs;  // each picture's processing, through the marking hook
        int decodeMs;   // each picture's decoding
    };
    // Either way every picture would take 10 s or more.
    for (const Case& c : {Case{"slow processing", 200, 0}, Case{"slow decoding", 0, 100}}) {
        SCOPED_TRACE(c.what);
        testsupport::SoundServerLock soundLock;
        testsupport::PrivateSink sink;
        ASSERT_TRUE(sink.Ok());
        WindowPlayer w{true};
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, ToneThroughoutClip().c_str(), &f, true, false, true), 0);
        struct Marking {
            std::atomic<int> processed{0};
            int ms = 0;
        } marking;
        marking.ms = c.processMs;
        if (c.processMs > 0) {
            ASSERT_EQ(Tarquo_RegisterMarkingCallBack(
                          w.p,
                          [](TarquoInstance, int, std::uint8_t*, int, int, int, int, void* user) {
                              auto* m = static_cast<Marking*>(user);
                              ++m->processed;
                              std::this_thread::sleep_for(std::chrono::milliseconds(m->ms));
                          },
                          &marking),
                      0);
            ASSERT_EQ(Tarquo_EnableMarking(w.p, true), 0);
        }
        const PictureDelay decodeDelay(c.decodeMs);
        testsupport::PrivateSink::Recording rec(sink.Name(), 5.0);
        const auto run = std::chrono::steady_clock::now();
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        ASSERT_TRUE(w.ends.WaitFor(1, 40000));
        const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - run).count();
        const auto& got = rec.Wait();
        EXPECT_EQ(w.ends.Results(), std::vector<int>{0});
        EXPECT_LT(took, 4.0 + 2.5) << "the clip's clock stretched";
        const std::size_t shown = w.target.Count();
        EXPECT_GE(shown, 5u);
        EXPECT_LE(shown, 50u);
        // Pictures dropped for lateness were never processed.
        if (c.processMs > 0) {
            EXPECT_LE(marking.processed.load(), int(shown) + 2);
        }

        // The tone: 4 s, no quiet stretch inside.
        const ToneHeard tone(rec, got);
        ASSERT_TRUE(tone.heard) << "no sound";
        EXPECT_NEAR(tone.spanS, 4.0, 0.15);
        EXPECT_LE(tone.longestGapMs, 50.0) << "longest gap in the sound";

        // What is seen keeps to what is heard. After the first second, half the pictures shown
        // at least lie within one picture's work, two picture durations and 200 ms of the sound
        // heard as they came (the work is the part the renderer can only guess), and nine in ten
        // within two and a half times that: a busy machine holds one up now and then, while
        // pictures shown one after another however late fall seconds behind.
        std::vector<double> lags;
        for (const auto& frame : w.target.Frames()) {
            const double heardMs = Ms(frame.at - tone.from);
            if (heardMs >= 1000 && heardMs <= 4000) lags.push_back(std::abs(NumberedPictureMs(frame) - heardMs));
        }
        ASSERT_GE(lags.size(), 3u);
        std::sort(lags.begin(), lags.end());
        const double bound = c.processMs + c.decodeMs + 2 * 40 + 200;
        EXPECT_LE(lags[lags.size() / 2], bound) << "median distance of a picture from the sound, ms";
        EXPECT_LE(lags[std::min(lags.size() - 1, lags.size() * 9 / 10)], 2.5 * bound)
            << "distance from the sound of nine pictures in ten, ms";
    }
}

// A first picture that is slow to decode (two seconds, as on a machine that is very busy) or
// a decoder that is slow to open its inputs does not hold up the clip's sound, which is the
// clock: it starts soon after the run, plays whole, and the clip ends with it.
TEST_F(PlayerSoundTest, ASlowStartDoesNotHoldTheSound) {
    struct Case {
        const char* name;
        int pictureDelayMs;
        int openDelayMs;
        double soundWithinMs;         // of the call to Run
        double afterReturnWithinMs;  // of its return, where it opened slowly
    };
    // The inputs for pictures and for sound open beside each other, and the wait for the
    // first picture counts from the call: the sound is heard one opening's time after it,
    // as soon as the call returns.
    const Case cases[] = {{"slow first picture", 2000, 0, 1500.0, 0.0},
                          {"slow openings and first picture", 2000, 1500, 2400.0, 300.0}};
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowPlayer w;
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, ToneThroughoutClip().c_str(), &f, true, false, true), 0);
        const PictureDelay decodeDelay(c.pictureDelayMs);
        const OpenDelay openDelay(c.openDelayMs);
        testsupport::PrivateSink::Recording rec(sink.Name(), 7.0);
        const auto run = std::chrono::steady_clock::now();
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        const auto returned = std::chrono::steady_clock::now();
        ASSERT_TRUE(w.ends.WaitFor(1, 40000));
        const auto end = std::chrono::steady_clock::now();
        const auto& got = rec.Wait();
        EXPECT_EQ(w.ends.Results(), std::vector<int>{0});
        const ToneHeard tone(rec, got);
        ASSERT_TRUE(tone.heard) << "no sound";
        EXPECT_LT(Ms(tone.from - run), c.soundWithinMs) << "the sound waited";
        if (c.afterReturnWithinMs > 0) {
            EXPECT_LT(Ms(tone.from - returned), c.afterReturnWithinMs) << "the sound waited after the opening";
        }
        EXPECT_NEAR(tone.spanS, 4.0, 0.15);
        EXPECT_LE(tone.longestGapMs, 50.0) << "longest gap in the sound";
        EXPECT_LT(Ms(end - tone.to), 1000.0) << "the clip went on after its sound";
        EXPECT_GE(w.target.Count(), 1u);
    }
}

// When the first picture after `since` shows whose clip time is below `belowMs` (max() if none
// within the deadline).
std::chrono::steady_clock::time_point FirstPictureAfter(MemoryTarget& target, std::chrono::steady_clock::time_point since,
                                                        int belowMs, int deadlineMs) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(deadlineMs);
    for (;;) {
        for (const auto& f : target.Frames())
            if (f.at > since && NumberedPictureMs(f) < belowMs) return f.at;
        if (std::chrono::steady_clock::now() >= until) return std::chrono::steady_clock::time_point::max();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A sink left without streams renders seconds ahead, and a stream that joins it then is heard
// only after that. The first picture waits for the first heard sound: after a stop and after a
// seek it shows as soon as on a sink that a live stream (a recorder) holds at its pace, and
// the sound of the next run is the run's own, from its start, in step with its pictures.
TEST_F(PlayerSoundTest, ARunAfterAStopOrASeekStartsAsSoonAsOnALiveSink) {
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    WindowPlayer w(true);
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, ToneThroughoutClip().c_str(), &f, true, false, true), 0);
    const auto now = [] { return std::chrono::steady_clock::now(); };
    double liveMs = 0;
    {
        testsupport::PrivateSink::Recording live(sink.Name(), 1.0);
        const auto run = now();
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        const auto first = FirstPictureAfter(w.target, run, 200, 10000);
        ASSERT_NE(first, std::chrono::steady_clock::time_point::max());
        liveMs = Ms(first - run);
    }
    // Load may hold up one start more than another, never by the second or more a sink
    // rendering ahead costs.
    constexpr double kMarginMs = 400.0;
    ASSERT_EQ(Tarquo_Stop(w.p), 0);
    const auto run = now();
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    const auto first = FirstPictureAfter(w.target, run, 200, 10000);
    EXPECT_LT(Ms(first - run), liveMs + kMarginMs) << "after a stop; on a live sink " << liveMs << " ms";
    // Back to the start from a second in.
    const auto later = [&] {
        for (const auto& fr : w.target.Frames())
            if (fr.at > run && NumberedPictureMs(fr) >= 1000) return true;
        return false;
    };
    const auto until = now() + std::chrono::seconds(10);
    while (!later() && now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(later());
    const auto seek = now();
    ASSERT_EQ(Tarquo_SeekTime(w.p, 0), 0);
    const auto back = FirstPictureAfter(w.target, seek, 200, 10000);
    EXPECT_LT(Ms(back - seek), liveMs + kMarginMs) << "after a seek; on a live sink " << liveMs << " ms";

    // Once more, heard: nothing of the last run's sound plays on, and the first picture comes
    // with the first sound.
    ASSERT_EQ(Tarquo_Stop(w.p), 0);
    testsupport::PrivateSink::Recording rec(sink.Name(), 5.0);
    const std::size_t ends = w.ends.Results().size();
    const auto again = now();
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    ASSERT_TRUE(w.ends.WaitFor(ends + 1, 20000));
    const auto& got = rec.Wait();
    const ToneHeard tone(rec, got);
    ASSERT_TRUE(tone.heard);
    const auto shown = FirstPictureAfter(w.target, again, 200, 0);
    EXPECT_GE(Ms(tone.from - again), 0.0) << "sound from before the run";
    EXPECT_GE(Ms(shown - tone.from), -60.0) << "the first picture came before its sound";
    EXPECT_LE(Ms(shown - tone.from), 300.0) << "the first picture came late to its sound";
    EXPECT_NEAR(tone.spanS, 4.0, 0.15);
}

// A new player's sink is made ready with its play window: on a sink that no stream held, its
// first run starts as the later ones do (the first picture waits for the first heard sound).
// As in the editor, the clip's first picture was shown before Play (the process's codecs are
// set up), and Play comes once the sink is ready, however long the machine takes to make it.
TEST_F(PlayerSoundTest, ANewPlayersFirstRunStartsAsItsSecond) {
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    WindowPlayer w(true);
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, ToneThroughoutClip().c_str(), &f, true, false, true), 0);
    MediaFrameInfo info{};
    std::uint8_t* pic = nullptr;
    int len = 0;
    ASSERT_EQ(Tarquo_GetVideoFileFirstFrame(w.p, f, &info, &pic, &len), 0);
    Tarquo_FreeBuf(pic);
    {
        InstanceEntry entry;
        CClipCtrl* player = nullptr;
        ASSERT_EQ(InstanceTable::Get().Lookup(w.p, kPlayOnly, entry), 0);
        ASSERT_EQ(InstanceTable::PlayerOf(entry, player), 0);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!player->SoundReady() && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ASSERT_TRUE(player->SoundReady()) << "the sink was never made ready";
    }
    // Four later runs: on a busy machine one run's start differs from the next by itself. A sink
    // that no stream held would hear the first run's sound half a second and more later.
    std::vector<double> startMs;
    for (int i = 0; i < 5; ++i) {
        const auto run = std::chrono::steady_clock::now();
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        const auto first = FirstPictureAfter(w.target, run, 200, 10000);
        ASSERT_NE(first, std::chrono::steady_clock::time_point::max());
        startMs.push_back(Ms(first - run));
        // Heard a while, as a teacher lets a lesson play before stopping it.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        ASSERT_EQ(Tarquo_Stop(w.p), 0);
    }
    const double later = *std::max_element(startMs.begin() + 1, startMs.end());
    EXPECT_LT(startMs[0], later * 1.25 + 150.0)
        << "the first run started late; the later ones after " << startMs[1] << ", " << startMs[2] << ", "
        << startMs[3] << " and " << startMs[4] << " ms";
}

// Lessons as the recorder makes them (H.264 and AAC), laid touching on a run: their sound is
// heard as one piece, without a silent sample where one gives way to the next, and the whole as
// long as the three.
TEST_F(PlayerSoundTest, TouchingLessonsAreHeardAsOnePiece) {
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    WindowPlayer w;
    TarquoFile f = nullptr;
    for (const int freq : {440, 660, 880}) {
        const std::string lesson = MediaFixtures::Get().Make(
            "lesson" + std::to_string(freq) + ".mp4",
            "-f lavfi -i color=c=gray:size=64x48:rate=25:duration=2 -f lavfi -i \"sine=frequency=" +
                std::to_string(freq) + ":sample_rate=44100:duration=2,volume=0.5\" -ac 2 -c:v libx264 -preset ultrafast "
                "-pix_fmt yuv420p -c:a aac -shortest");
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, lesson.c_str(), &f, true, false, true), 0);
    }
    testsupport::PrivateSink::Recording rec(sink.Name(), 8.0);
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    ASSERT_TRUE(w.ends.WaitFor(1, 30000));
    const auto& got = rec.Wait();
    const ToneHeard tone(rec, got);
    ASSERT_TRUE(tone.heard);
    // A few quiet samples where one sine gives way to the next; an encoder's padding is 20 ms.
    EXPECT_LT(tone.longestGapMs, 1.0) << "silence inside the run";
    EXPECT_NEAR(tone.spanS, 6.0, 0.025) << "the run's sound";
}

// Collects what a player in frame-output mode hands on.
struct Output {
    std::mutex m;
    int pictures = 0;
    int lastPts = -1;
    bool ptsRising = true;
    std::vector<float> left;  // first channel of planar float sound
    int soundFormat = -1;

    static int OnFrame(const MediaFrameInfo* info, std::uint8_t* data, int len, int, void* user) {
        auto* self = static_cast<Output*>(user);
        std::lock_guard g(self->m);
        if (info->pixFmt == TARQUO_SOUND_MARK) {
            self->soundFormat = info->frameNo;
            if (info->frameNo == AV_SAMPLE_FMT_FLTP) {
                const int n = len / int(sizeof(float)) / info->width;
                const auto* f = reinterpret_cast<const float*>(data);
                self->left.insert(self->left.end(), f, f + n);
            }
        } else {
            ++self->pictures;
            if (info->ptsMs <= self->lastPts) self->ptsRising = false;
            self->lastPts = info->ptsMs;
        }
        return 0;
    }
};

TEST_F(PlayerSoundTest, FrameOutputMixesBackgroundSoundInTheOwnersFormat) {
    // Planar float, as an encoder of compressed sound takes it. The clip's 440 Hz and the
    // background's 1000 Hz come out as two clean tones at half level each; the same bytes
    // mixed as 16-bit integers would be noise.
    CClipCtrl player;
    Output out;
    PlayEnds ends;
    player.SetPlayEndCallBack(&PlayEnds::Callback, &ends, nullptr);
    player.SetFrameCallBack(&Output::OnFrame, &out);
    player.SetOutputSoundFormat(AV_SAMPLE_FMT_FLTP, 44100, 2, 1024);
    CClipItem* main = nullptr;
    CClipItem* bg = nullptr;
    ASSERT_EQ(player.AddFile(ToneClip(440, 0.8).c_str(), true, false, &main, true), 0);
    ASSERT_EQ(player.AddFile(ToneClip(1000, 0.8).c_str(), true, true, &bg, true), 0);
    EXPECT_TRUE(player.HasSound(nullptr));
    ASSERT_EQ(player.Run(nullptr, false, 0, false, false), 0);
    ASSERT_TRUE(ends.WaitFor(1, 15000));
    {
        // The end comes after the last sound block, not merely after the last picture.
        std::lock_guard g(out.m);
        EXPECT_GE(out.left.size(), std::size_t(1.4 * 44100));
    }
    player.Stop();
    EXPECT_EQ(ends.Results(), std::vector<int>{0});
    std::lock_guard g(out.m);
    EXPECT_GE(out.pictures, 35);
    EXPECT_TRUE(out.ptsRising);
    EXPECT_EQ(out.soundFormat, AV_SAMPLE_FMT_FLTP);
    ASSERT_GT(out.left.size(), 44100u);
    // The part after the background's first block (its opening call gives nothing).
    std::vector<double> x(out.left.begin() + 8192, out.left.begin() + 8192 + 32768);
    float peak = 0;
    for (double v : x) peak = std::max(peak, float(std::fabs(v)));
    // Each tone alone peaks at the file's level; their mean never exceeds it.
    const float level = float(FilePeak(ToneClip(440, 0.8))) / 32768.0f;
    EXPECT_LE(peak, level * 1.02f);
    EXPECT_GT(peak, level * 0.5f);
    const double p440 = testsupport::PowerAt(x, 440, 44100), p1000 = testsupport::PowerAt(x, 1000, 44100);
    EXPECT_NEAR(p440 / p1000, 1.0, 0.2);
    EXPECT_LT(testsupport::PowerAt(x, 3100, 44100), p440 * 1e-3);
}

TEST_F(PlayerSoundTest, MarkingGetsRgbPicturesOnTheTimeline) {
    CClipCtrl player;
    Output out;
    PlayEnds ends;
    struct Marks {
        std::mutex m;
        std::vector<std::pair<int, int>> seen;  // (len, pts)
        int w = 0, h = 0;
    } marks;
    player.SetPlayEndCallBack(&PlayEnds::Callback, &ends, nullptr);
    player.SetFrameCallBack(&Output::OnFrame, &out);
    player.SetMarkingCallBack(
        [](TarquoInstance, int fmt, std::uint8_t*, int len, int w, int h, int pts, void* user) {
            auto* self = static_cast<Marks*>(user);
            std::lock_guard g(self->m);
            if (fmt == TARQUO_PIX_RGB24) self->seen.emplace_back(len, pts);
            self->w = w;
            self->h = h;
        },
        &marks);
    player.EnableMarking(true);
    CClipItem* a = nullptr;
    ASSERT_EQ(player.AddFile(Blank(400, 32, 16).c_str(), true, false, &a, true), 0);
    ASSERT_EQ(player.AddFile(Blank(400, 32, 16).c_str(), true, false, &a, true), 0);
    ASSERT_EQ(player.Run(nullptr, false, 0, false, false), 0);
    ASSERT_TRUE(ends.WaitFor(1, 10000));
    player.Stop();
    std::lock_guard g(marks.m);
    ASSERT_GE(marks.seen.size(), 18u);
    EXPECT_EQ(marks.w, 32);
    EXPECT_EQ(marks.h, 16);
    for (const auto& [len, pts] : marks.seen) EXPECT_EQ(len, 32 * 16 * 3);
    EXPECT_GE(marks.seen.back().second, 400);  // the second clip's pictures carry timeline time
}


// Waits (up to 15 s) until the player shows a picture of clip time ms or later, presented after t.
bool ShowsPictureAfter(MemoryTarget& target, std::chrono::steady_clock::time_point t, int ms) {
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
         std::chrono::steady_clock::now() < until;) {
        for (const auto& f : target.Frames())
            if (f.at > t && NumberedPictureMs(f) >= ms) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// A Play after a Stop starts with a flushed sink: of what the monitor hears from the Stop on,
// the first sound is the new run's start, and nothing of the last run comes at all, wherever
// in it the Stop came.
TEST_F(PlayerSoundTest, APlayAfterAStopHearsNothingOfTheRunBefore) {
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    WindowPlayer w(true);
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, CountingClip().c_str(), &f, true, false, true), 0);
    for (const int stopAtMs : {1500, 1900, 2300, 2700, 3100}) {
        auto run = std::chrono::steady_clock::now();
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        ASSERT_TRUE(ShowsPictureAfter(w.target, run, stopAtMs));
        ASSERT_EQ(Tarquo_Stop(w.p), 0);
        testsupport::PrivateSink::Recording rec(sink.Name(), 1.0);
        run = std::chrono::steady_clock::now();
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        ASSERT_TRUE(ShowsPictureAfter(w.target, run, 400));
        ASSERT_EQ(Tarquo_Stop(w.p), 0);
        const auto& got = rec.Wait();
        int first = -1, latest = -1;
        for (const std::int16_t v : got) {
            const int s = ClipSample(v);
            if (s < 0) continue;
            if (first < 0) first = s;
            latest = std::max(latest, s);
        }
        ASSERT_GE(first, 0) << "nothing heard of the new run";
        EXPECT_LT(SampleMs(first), 100.0) << "the first sound after a stop at " << stopAtMs << " ms";
        // The new run is stopped at 400 ms, with at most the sink's half second written ahead.
        EXPECT_LT(SampleMs(latest), 1300.0) << "sound of the run stopped at " << stopAtMs << " ms";
    }
}

// The sound server ends during a pause and starts again on the same socket a second later: the
// resume is heard at once, in order, to the clip's end (what the lost server held is lost with it).
TEST_F(PlayerSoundTest, TheSoundComesBackWithItsServer) {
    testsupport::OwnSoundServer server;
    ASSERT_TRUE(server.Ok());
    WindowPlayer w(true);
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, CountingClip().c_str(), &f, true, false, true), 0);
    const auto run = std::chrono::steady_clock::now();
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    ASSERT_TRUE(ShowsPictureAfter(w.target, run, 1000));
    ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
    const int pausedAtMs = NumberedPictureMs(w.target.Frames().back());
    server.End();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(server.Start());
    // The sink asks for its server every tenth of a second, and readies the new stream while paused.
    std::this_thread::sleep_for(std::chrono::milliseconds(CSoundOut::kRetryMs + CSoundOut::kWarmMs + 500));
    testsupport::PrivateSink::Recording rec("own_null", 3.5);
    const auto resumedAt = std::chrono::steady_clock::now();
    ASSERT_EQ(Tarquo_Pause(w.p, false), 0);
    ASSERT_TRUE(w.ends.WaitFor(1, 15000));
    const auto& got = rec.Wait();
    int first = -1, last = -1;
    bool inOrder = true;
    std::size_t heard = 0;
    for (const std::int16_t v : got) {
        const int s = ClipSample(v);
        if (s < 0) continue;
        if (first < 0) first = s;
        inOrder = inOrder && s >= last;
        last = s;
        ++heard;
    }
    ASSERT_GE(first, 0) << "nothing heard after the server came back";
    std::size_t firstAt = 0;
    while (ClipSample(got[firstAt]) < 0) ++firstAt;
    // The new stream was made ready during the pause: it sounds at once.
    const double soundedAfterMs = std::chrono::duration<double, std::milli>(rec.TimeOf(firstAt) - resumedAt).count();
    EXPECT_LT(soundedAfterMs, 300.0) << "after the resume";
    EXPECT_TRUE(inOrder) << "the sound went back";
    // Not before the pause; how far the sink had been written ahead is lost with its server.
    EXPECT_GE(SampleMs(first), pausedAtMs - 100.0) << "paused at " << pausedAtMs << " ms";
    EXPECT_GE(SampleMs(last), 3900.0) << "the clip's end";
    EXPECT_GT(double(heard), 0.95 * (last - first)) << "samples heard from " << SampleMs(first) << " ms on";
}

// How far the heard sound stands ahead of the shown picture (ms of clip time), as the median
// over the heard samples of a recording from its sample `from` on (at most `count` of them):
// each heard sample against the picture last presented before the monitor passed it.
double SoundAheadOfPicturesMs(const testsupport::PrivateSink::Recording& rec, const std::vector<std::int16_t>& got,
                              const std::vector<MemoryTarget::Frame>& frames, std::size_t from, std::size_t count) {
    std::vector<double> ahead;
    for (std::size_t i = from; i < got.size() && ahead.size() < count; i += 441) {
        const int s = ClipSample(got[i]);
        if (s < 0) continue;
        const auto t = rec.TimeOf(i);
        const MemoryTarget::Frame* shown = nullptr;
        for (const auto& f : frames)
            if (f.at <= t) shown = &f;
        if (shown) ahead.push_back(SampleMs(s) - NumberedPictureMs(*shown));
    }
    if (ahead.empty()) return 1e9;
    std::nth_element(ahead.begin(), ahead.begin() + ahead.size() / 2, ahead.end());
    return ahead[ahead.size() / 2];
}

// Runs the player's list and, once its pictures are 400 ms in, measures over `seconds` how far
// its sound stands ahead of them (at most `count` samples).
void RunAndMeasureLead(WindowPlayer& w, double seconds, std::size_t count, double* lead) {
    const auto run = std::chrono::steady_clock::now();
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    ASSERT_TRUE(ShowsPictureAfter(w.target, run, 400));
    testsupport::PrivateSink::Recording rec("own_null", seconds);
    const auto& got = rec.Wait();
    *lead = SoundAheadOfPicturesMs(rec, got, w.target.Frames(), 0, count);
    ASSERT_LT(std::abs(*lead), 500.0) << "the sound of the run ahead of its pictures";
}

// The sound server ends during a pause and comes back on the same socket: what it held ahead of
// the pictures is lost with it, and the resume is heard with its pictures, as the run was before
// the pause (not from where the sink had been written up to).
TEST_F(PlayerSoundTest, TheSoundComesBackWithItsPictures) {
    testsupport::OwnSoundServer server;
    ASSERT_TRUE(server.Ok());
    WindowPlayer w(true);
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, CountingClip().c_str(), &f, true, false, true), 0);
    double before = 0;
    ASSERT_NO_FATAL_FAILURE(RunAndMeasureLead(w, 0.8, 100, &before));
    ASSERT_TRUE(ShowsPictureAfter(w.target, std::chrono::steady_clock::time_point(), 1600));
    ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
    server.End();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(server.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(CSoundOut::kRetryMs + CSoundOut::kWarmMs + 500));
    testsupport::PrivateSink::Recording rec("own_null", 1.0);
    ASSERT_EQ(Tarquo_Pause(w.p, false), 0);
    const auto& got = rec.Wait();
    std::size_t firstAt = 0;
    while (firstAt < got.size() && ClipSample(got[firstAt]) < 0) ++firstAt;
    ASSERT_LT(firstAt, got.size()) << "nothing heard after the server came back";
    // The first tenth of a second heard, against the pictures shown meanwhile; two pictures'
    // leeway for the pictures' own steps and the monitor's reads.
    const double after = SoundAheadOfPicturesMs(rec, got, w.target.Frames(), firstAt, 10);
    EXPECT_NEAR(after, before, 80.0) << "the sound ahead of the pictures before the pause: " << before << " ms";
}

// The same for a sound-only clip: the resume is heard from where the pause was heard, not from
// where the sink had been written up to before its server went.
// A 4 s sound-only clip whose sample n (both channels) is floor(n / 8) + 1, as the counting clip's.
std::string CountingSound() {
    return MediaFixtures::Get().Make(
        "counting_sound.wav",
        "-f lavfi -i \"aevalsrc='(floor(n/8)+1)/32768|(floor(n/8)+1)/32768':s=44100:d=4\" -c:a pcm_s16le -f wav");
}

// Waits, up to 15 s, for the run's time to reach ms.
::testing::AssertionResult TimeReaches(TarquoInstance p, int ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    for (int now = 0; now < ms; std::this_thread::sleep_for(std::chrono::milliseconds(5))) {
        if (std::chrono::steady_clock::now() >= until)
            return ::testing::AssertionFailure() << "the clip's time never reached " << ms << " ms";
        if (Tarquo_GetCurTime(p, &now) != 0) return ::testing::AssertionFailure() << "no time";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(PlayerSoundTest, ASoundOnlyResumeAfterItsServerCameBackGoesOnFromWhereItWasHeard) {
    const std::string wav = CountingSound();
    testsupport::OwnSoundServer server;
    ASSERT_TRUE(server.Ok());
    WindowPlayer w(true);
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, wav.c_str(), &f, true, false, true), 0);
    int lastHeard = -1;
    {
        // Heard up to the pause; the recording ends with its server.
        testsupport::PrivateSink::Recording rec("own_null", 30.0);
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        ASSERT_TRUE(TimeReaches(w.p, 1500));
        ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        server.End();
        for (const std::int16_t v : rec.Wait()) lastHeard = std::max(lastHeard, ClipSample(v));
    }
    ASSERT_GE(lastHeard, 0) << "nothing heard before the pause";
    std::this_thread::sleep_for(std::chrono::seconds(1));
    ASSERT_TRUE(server.Start());
    std::this_thread::sleep_for(std::chrono::milliseconds(CSoundOut::kRetryMs + CSoundOut::kWarmMs + 500));
    testsupport::PrivateSink::Recording rec("own_null", 1.0);
    ASSERT_EQ(Tarquo_Pause(w.p, false), 0);
    int first = -1;
    for (const std::int16_t v : rec.Wait())
        if ((first = ClipSample(v)) >= 0) break;
    ASSERT_GE(first, 0) << "nothing heard after the server came back";
    // Two blocks' leeway: the sink's steps and the monitor's reads.
    EXPECT_NEAR(SampleMs(first), SampleMs(lastHeard), 2 * CSoundOut::kBlockMs) << "the sound jumped at the resume";
}

// The counting clip with a key picture every second: a start inside it is heard where it starts.
std::string KeyedCountingClip() {
    return MediaFixtures::Get().Make(
        "counting_keyed.mov",
        "-f lavfi -i \"color=c=black:size=64x48:rate=25:duration=4,format=yuv420p,geq=lum='16+2*N':cb=128:cr=128\" "
        "-f lavfi -i \"aevalsrc='(floor(n/8)+1)/32768|(floor(n/8)+1)/32768':s=44100:d=4\" "
        "-c:v libx264 -preset ultrafast -qp 0 -g 25 -pix_fmt yuv420p -c:a pcm_s16le -f mov");
}

// The first heard sample of a recording at or after `from` (got.size() when none).
std::size_t FirstHeard(const std::vector<std::int16_t>& got, std::size_t from = 0) {
    while (from < got.size() && ClipSample(got[from]) < 0) ++from;
    return from;
}

// The sound server drops its clients while a lesson of two clips plays, not paused, and lets them
// in again at once, or ends and starts again on the same socket: at once (a restart) or a second
// later. What it held ahead
// of the pictures is lost with it; the run goes on from its pictures, heard with them as before
// the loss. The loss tells no end; the lesson's end is told once.
TEST_F(PlayerSoundTest, ASoundLostWhilePlayingComesBackWithItsPictures) {
    constexpr int kDropped = -1;  // the clients dropped, the server staying
    for (const int lostMs : {kDropped, 0, 1000}) {
        SCOPED_TRACE(lostMs == kDropped ? "clients dropped" : "server away " + std::to_string(lostMs) + " ms");
        testsupport::OwnSoundServer server;
        ASSERT_TRUE(server.Ok());
        WindowPlayer w(true);
        for (int i = 0; i < 2; ++i) {
            TarquoFile f = nullptr;
            ASSERT_EQ(Tarquo_AddVideoFile(w.p, KeyedCountingClip().c_str(), &f, true, false, true), 0);
        }
        double before = 0;
        ASSERT_NO_FATAL_FAILURE(RunAndMeasureLead(w, 0.4, 50, &before));
        const auto lossAt = std::chrono::steady_clock::now();
        if (lostMs != kDropped) {
            server.End();
            std::this_thread::sleep_for(std::chrono::milliseconds(lostMs));
            // The recorder listens before the player's sink can come back.
            ASSERT_TRUE(server.Start(true));
        }
        double after = 0;
        int lostAtMs = 0;
        std::chrono::steady_clock::time_point heardAgainAt;
        {
            // The sink readies the stream of its return while the run's sound is held.
            testsupport::PrivateSink::Recording rec("own_null", CSoundOut::kWarmMs / 1000.0 + 1.5, 20,
                                                    server.ToolsServer());
            lostAtMs = NumberedPictureMs(w.target.Frames().back());
            if (lostMs == kDropped) {
                ASSERT_TRUE(server.ShutClientsOut());
            }
            ASSERT_TRUE(server.LetClientsIn());
            const auto& got = rec.Wait();
            // Dropped clients are heard up to the drop: the return comes after the silence.
            std::size_t from = 0;
            while (lostMs == kDropped && from < got.size() && ClipSample(got[from]) >= 0) ++from;
            const std::size_t firstAt = FirstHeard(got, from);
            ASSERT_LT(firstAt, got.size()) << "nothing heard after the sink came back";
            heardAgainAt = rec.TimeOf(firstAt);
            // The first third of a second heard, against the pictures shown meanwhile.
            after = SoundAheadOfPicturesMs(rec, got, w.target.Frames(), firstAt, 30);
        }
        EXPECT_NEAR(after, before, 80.0) << "the sound ahead of the pictures before the loss: " << before
                                         << " ms; pictures at " << lostAtMs << " ms";
        ASSERT_TRUE(w.ends.WaitFor(1, 15000)) << "no end told";
        // No picture is skipped for the sound the server held: once the sound is heard again the
        // pictures step as they stepped before the loss (three pictures' leeway for a busy machine;
        // the held sound is 0.3 s and more).
        const auto frames = w.target.Frames();
        int stepBefore = 0, stepAfter = 0;
        for (std::size_t i = 1; i < frames.size(); ++i) {
            const int step = NumberedPictureMs(frames[i]) - NumberedPictureMs(frames[i - 1]);
            if (frames[i].at < lossAt) stepBefore = std::max(stepBefore, step);
            if (frames[i].at > heardAgainAt - std::chrono::milliseconds(100)) stepAfter = std::max(stepAfter, step);
        }
        EXPECT_LE(stepAfter, stepBefore + 120) << "pictures skipped after the loss at " << lostAtMs << " ms";
        EXPECT_FALSE(w.ends.WaitFor(2, 500)) << "a second end told";
        EXPECT_EQ(w.ends.Results(), std::vector<int>{0});
        EXPECT_GE(NumberedPictureMs(w.target.Frames().back()), 3900) << "the last picture shown";
    }
}

// The same for a sound-only clip: it goes on from the last sample heard before the loss, not
// from where the sink had been written up to, and its time runs to its length.
TEST_F(PlayerSoundTest, ASoundOnlyClipLostWhilePlayingGoesOnFromWhereItWasHeard) {
    constexpr int kDropped = -1;  // the clients dropped, the server staying
    for (const int lostMs : {kDropped, 0, 1000}) {
        SCOPED_TRACE(lostMs == kDropped ? "clients dropped" : "server away " + std::to_string(lostMs) + " ms");
        testsupport::OwnSoundServer server;
        ASSERT_TRUE(server.Ok());
        WindowPlayer w(true);
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, CountingSound().c_str(), &f, true, false, true), 0);
        int lastHeard = -1;
        {
            // Heard up to the loss; the recording ends with its connection.
            testsupport::PrivateSink::Recording rec("own_null", 30.0);
            ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
            ASSERT_TRUE(TimeReaches(w.p, 1000));
            if (lostMs == kDropped)
                ASSERT_TRUE(server.ShutClientsOut());
            else
                server.End();
            for (const std::int16_t v : rec.Wait()) lastHeard = std::max(lastHeard, ClipSample(v));
        }
        ASSERT_GE(lastHeard, 0) << "nothing heard before the loss";
        if (lostMs != kDropped) {
            std::this_thread::sleep_for(std::chrono::milliseconds(lostMs));
            EXPECT_TRUE(w.ends.Results().empty()) << "an end told for the loss";
            ASSERT_TRUE(server.Start(true));
        }
        int first = -1;
        {
            testsupport::PrivateSink::Recording rec("own_null", CSoundOut::kWarmMs / 1000.0 + 1.0, 20,
                                                    server.ToolsServer());
            ASSERT_TRUE(server.LetClientsIn());
            const auto& got = rec.Wait();
            const std::size_t firstAt = FirstHeard(got);
            ASSERT_LT(firstAt, got.size()) << "nothing heard after the server came back";
            first = ClipSample(got[firstAt]);
        }
        EXPECT_NEAR(SampleMs(first), SampleMs(lastHeard), 60.0) << "the sound jumped at the return";
        ASSERT_TRUE(w.ends.WaitFor(1, 15000)) << "no end told";
        EXPECT_FALSE(w.ends.WaitFor(2, 500)) << "a second end told";
        EXPECT_EQ(w.ends.Results(), std::vector<int>{0});
        int endMs = 0;
        ASSERT_EQ(Tarquo_GetCurTime(w.p, &endMs), 0);
        // A start inside the clip counts its sound in blocks from there: the last may end short.
        EXPECT_GE(endMs, 4000 - CSoundOut::kBlockMs) << "the time at the end";
    }
}

}  // namespace
