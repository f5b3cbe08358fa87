// The player's pause, resume and clip changes, with pictures and sound that count up: every
// picture shown and every sample heard at the private sink's monitor tells its place in the clip.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "../support/OwnSoundServer.h"
#include "../support/PrivateSink.h"
#include "../support/SoundServerLock.h"
#include "ClipCtrl.h"
#include "EngineTestUtil.h"
#include "FfmpegDecoder.h"
#include "MediaFixtures.h"
#include "PlayerTestUtil.h"
#include "SoundFeeder.h"

namespace {

using namespace enginetest;
using Clock = std::chrono::steady_clock;

// Clip `index` of a run of clips `ms` long, with pictures and sound that count on from the run's
// start as CountingClip's count from the clip's: picture and sample tell their place in the run.
std::string RunClip(int index, int ms) {
    const std::string seconds = std::to_string(ms / 1000.0);
    const std::string firstPicture = std::to_string(index * ms / 40);
    const std::string firstValue = std::to_string(index * ms * 441 / 80 + 1);  // samples / 8, plus 1
    return MediaFixtures::Get().Make(
        "run" + std::to_string(ms) + "_" + std::to_string(index) + ".mov",
        "-f lavfi -i \"color=c=black:size=64x48:rate=25:duration=" + seconds +
            ",format=yuv420p,geq=lum='16+2*(N+" + firstPicture + ")':cb=128:cr=128\" "
            "-f lavfi -i \"aevalsrc='(floor(n/8)+" + firstValue + ")/32768|(floor(n/8)+" + firstValue +
            ")/32768':s=44100:d=" + seconds +
            "\" -c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -c:a pcm_s16le -f mov");
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Holds every decoded picture up for a scope: a decoder that cannot keep up.
struct SlowDecoding {
    explicit SlowDecoding(int ms) { CFfmpegDecoder::SetPictureDelayForTests(ms); }
    ~SlowDecoding() { CFfmpegDecoder::SetPictureDelayForTests(0); }
};

class PlayerPauseTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
    }

    // Waits until the player has shown a picture of clip time ms or later.
    static bool WaitForPicture(MemoryTarget& target, int ms) {
        const auto until = Clock::now() + std::chrono::seconds(15);
        while (Clock::now() < until) {
            const auto frames = target.Frames();
            if (!frames.empty() && NumberedPictureMs(frames.back()) >= ms) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
    // The first picture presented after t, waiting for it a while.
    static bool PictureAfter(MemoryTarget& target, Clock::time_point t, MemoryTarget::Frame* out) {
        const auto until = Clock::now() + std::chrono::seconds(8);
        while (Clock::now() < until) {
            for (const auto& f : target.Frames())
                if (f.at > t) {
                    *out = f;
                    return true;
                }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return false;
    }
};

// A pause a second and a half in, held a second: the picture and the sound stop together at
// the place of the pause, and the resume starts both from there at once. Read at the sink as
// a desktop leaves it (the recorder at 1000 ms) and hurried by a reader (20 ms).
TEST_F(PlayerPauseTest, PictureAndSoundStopTogetherAndGoOnFromThePlaceOfThePause) {
    for (const int monitorLatencyMs : {20, 1000}) {
        SCOPED_TRACE("monitor read at " + std::to_string(monitorLatencyMs) + " ms");
        testsupport::SoundServerLock soundLock;
        testsupport::PrivateSink sink;
        ASSERT_TRUE(sink.Ok());
        WindowPlayer w{true};
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, CountingClip().c_str(), &f, true, false, true), 0);
        testsupport::PrivateSink::Recording rec(sink.Name(), 7.0, monitorLatencyMs);
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        ASSERT_TRUE(WaitForPicture(w.target, 1500));
        const auto pauseCalled = Clock::now();
        ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
        const auto pauseReturned = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(1));
        const auto resumeCalled = Clock::now();
        ASSERT_EQ(Tarquo_Pause(w.p, false), 0);
        ASSERT_TRUE(w.ends.WaitFor(1, 20000));
        const auto& got = rec.Wait();
        EXPECT_EQ(w.ends.Results(), std::vector<int>{0});

        // The picture: the one shown at the pause stood until the resume, and the first after it
        // came soon and followed on from it.
        const auto frames = w.target.Frames();
        const MemoryTarget::Frame* still = nullptr;
        const MemoryTarget::Frame* next = nullptr;
        int shownWhilePaused = 0;
        for (const auto& fr : frames) {
            if (fr.at <= pauseCalled) still = &fr;
            if (fr.at > pauseReturned && fr.at <= resumeCalled) ++shownWhilePaused;
            if (fr.at > resumeCalled && !next) next = &fr;
        }
        ASSERT_TRUE(still && next);
        EXPECT_EQ(shownWhilePaused, 0);
        const int stillMs = NumberedPictureMs(*still);
        EXPECT_GE(NumberedPictureMs(*next), stillMs);
        // Pictures a busy machine dropped as late before the pause leave a gap of their own.
        EXPECT_LE(NumberedPictureMs(*next), stillMs + 3 * 40) << "the picture jumped at the resume";

        // The sound: the last sample before the long silence of the pause, and the first after.
        std::size_t stopped = 0, started = 0, last = 0;
        bool any = false;
        for (std::size_t i = 0; i < got.size(); ++i) {
            if (ClipSample(got[i]) < 0) continue;
            if (any && i - last > 44100 * 3 / 10 && !started) {
                stopped = last;
                started = i;
            }
            any = true;
            last = i;
        }
        ASSERT_GT(started, 0u) << "the sound never stopped for the pause";
        const double stoppedAtMs = SampleMs(ClipSample(got[stopped]));
        const double startedAtMs = SampleMs(ClipSample(got[started]));
        // Stopped with the picture: at the still picture's place, and at the pause.
        EXPECT_GE(stoppedAtMs, stillMs - 50.0) << "the sound stopped before the picture";
        // A busy machine may hold the picture due at the click back a little.
        EXPECT_LE(stoppedAtMs, stillMs + 2 * 40 + 50.0) << "the sound ran on past the still picture";
        // Went on from there, with the picture: the two came back together, whenever a busy
        // machine let the resume go on.
        EXPECT_NEAR(startedAtMs, stoppedAtMs, 30.0) << "the sound jumped at the resume";
        EXPECT_NEAR(Ms(next->at - rec.TimeOf(started)), 0.0, 300.0) << "the picture after the sound came back";
    }
}

// A 12 s ramp, picture N one grey of luma 16 + 2 * (N mod 100), with sound: a pause well into
// it, held three seconds; the first picture shown after the resume is the one shown at the
// pause or the next (a sound clock read at the uncork must not run ahead of the pictures).
TEST_F(PlayerPauseTest, ALongPauseDeepInALessonGoesOnFromItsPicture) {
    const std::string ramp = MediaFixtures::Get().Make(
        "ramp12.mov",
        "-f lavfi -i \"color=c=black:size=64x48:rate=25:duration=12,format=yuv420p,"
        "geq=lum='16+2*mod(N\\,100)':cb=128:cr=128\" "
        "-f lavfi -i \"sine=frequency=440:duration=12\" -ac 2 -ar 44100 "
        "-c:v libx264 -preset ultrafast -qp 0 -pix_fmt yuv420p -c:a pcm_s16le -f mov");
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    WindowPlayer w{true};
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, ramp.c_str(), &f, true, false, true), 0);
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    // Picture 200 (8 s) reads as picture 0 of the ramp's third turn.
    const auto run = Clock::now();
    for (;;) {
        const auto frames = w.target.Frames();
        if (frames.size() > 150 && NumberedPictureMs(frames.back()) >= 0 && NumberedPictureMs(frames.back()) < 400 &&
            Ms(Clock::now() - run) > 7500)
            break;
        ASSERT_LT(Ms(Clock::now() - run), 20000.0) << "never reached 8 s";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    const auto pauseCalled = Clock::now();
    ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto resumeCalled = Clock::now();
    ASSERT_EQ(Tarquo_Pause(w.p, false), 0);
    MemoryTarget::Frame next;
    ASSERT_TRUE(PictureAfter(w.target, resumeCalled, &next));
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    const MemoryTarget::Frame* still = nullptr;
    const auto frames = w.target.Frames();
    for (const auto& fr : frames)
        if (fr.at <= pauseCalled) still = &fr;
    ASSERT_TRUE(still);
    const int stillMs = NumberedPictureMs(*still);
    const int nextMs = NumberedPictureMs(next);
    EXPECT_GE(nextMs, stillMs);
    EXPECT_LE(nextMs, stillMs + 40) << "the picture jumped at the resume";
    // And the pictures after it run on from there with the wall clock, not from a sound clock
    // read ahead of them: within the first half second, none ahead of the time since by more
    // than two pictures.
    for (const auto& fr : frames) {
        if (fr.at <= next.at || Ms(fr.at - next.at) > 500.0) continue;
        EXPECT_LE(NumberedPictureMs(fr) - nextMs, Ms(fr.at - next.at) + 2 * 40)
            << "a picture " << Ms(fr.at - next.at) << " ms after the resume's first";
    }
}

// Holds every clip change of a run up for a while: a change on a busy machine.
struct SlowChange {
    static inline std::atomic<int> ms{0};
    explicit SlowChange(int delay) {
        ms = delay;
        CClipCtrl::SetEventHookForTests(&Hook);
    }
    ~SlowChange() { CClipCtrl::SetEventHookForTests(nullptr); }
    static void Hook(CClipCtrl::TestEvent event, const CClipItem*) {
        if (event == CClipCtrl::TestEvent::ClipChange) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

// In a run of two clips with sound, the second clip's sound follows the first's without a
// moment of silence and from its first sample, also where the change takes a while. A first
// clip whose sound ends a second before its pictures leaves that second silent: the second
// clip's sound starts at its place, not straight after the first's.
TEST_F(PlayerPauseTest, TheNextClipIsHeardFromItsFirstSample) {
    struct Case {
        int changeMs;
        int firstSoundSeconds;
    };
    for (const Case c : {Case{0, 4}, Case{150, 4}, Case{0, 3}}) {
        SCOPED_TRACE("change held " + std::to_string(c.changeMs) + " ms, first sound " +
                     std::to_string(c.firstSoundSeconds) + " s");
        testsupport::SoundServerLock soundLock;
        testsupport::PrivateSink sink;
        ASSERT_TRUE(sink.Ok());
        WindowPlayer w;
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, CountingClip(c.firstSoundSeconds).c_str(), &f, true, false, true), 0);
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, CountingClip().c_str(), &f, true, false, true), 0);
        const SlowChange slow(c.changeMs);
        testsupport::PrivateSink::Recording rec(sink.Name(), 10.0);
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        ASSERT_TRUE(w.ends.WaitFor(1, 30000));
        const auto& got = rec.Wait();
        EXPECT_EQ(w.ends.Results(), std::vector<int>{0});
        // The first clip's sound counts up to its end; the first sample heard below a second
        // after that began the second clip.
        const int firstEnd = c.firstSoundSeconds * 44100;
        int highest = -1;
        std::size_t next = got.size(), lastOfFirst = 0;
        for (std::size_t i = 0; i < got.size(); ++i) {
            const int s = ClipSample(got[i]);
            if (s < 0) continue;
            if (highest > firstEnd - 44100 && s < 44100) {
                next = i;
                break;
            }
            highest = std::max(highest, s);
            lastOfFirst = i;
        }
        EXPECT_GE(highest, firstEnd - 8) << "the first clip was not heard to its last sample";
        ASSERT_LT(next, got.size()) << "the second clip was not heard";
        EXPECT_LT(ClipSample(got[next]), 8) << "the second clip's sound began at sample " << ClipSample(got[next]);
        // The second clip is the run's last: its sound is heard whole, each sample once.
        std::size_t secondHeard = 0;
        int secondHighest = -1;
        for (std::size_t i = next; i < got.size(); ++i)
            if (const int s = ClipSample(got[i]); s >= 0) {
                ++secondHeard;
                secondHighest = std::max(secondHighest, s);
            }
        EXPECT_GE(secondHighest, 4 * 44100 - 8) << "the second clip was not heard to its last sample";
        EXPECT_EQ(secondHeard, std::size_t(4 * 44100)) << "samples of the second clip heard";
        const std::size_t silence = next - lastOfFirst - 1;
        if (c.firstSoundSeconds == 4) {
            EXPECT_EQ(silence, 0u) << "samples of silence between the clips";
        } else {
            // The first clip's last second, to the sample: the second clip's sound at its place.
            EXPECT_EQ(silence, 44100u) << "samples of silence between the clips";
        }
    }
}

// A decoder that cannot keep up leaves out the pictures behind the player's clock. While paused
// the clock stands: the decoder prepares the pictures from the place of the pause on, and the
// resume shows them one after another, from there. With the sound as the clock and, where the
// clip is played without it, with the pictures' own.
TEST_F(PlayerPauseTest, ALateDecoderGoesOnFromThePlaceOfThePause) {
    for (const bool withSound : {true, false}) {
        SCOPED_TRACE(withSound ? "with sound" : "without sound");
        testsupport::SoundServerLock soundLock;
        testsupport::PrivateSink sink;
        ASSERT_TRUE(sink.Ok());
        WindowPlayer w{true};
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, CountingClip().c_str(), &f, true, false, withSound), 0);
        const SlowDecoding slow(100);  // four times slower than the pictures come
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        ASSERT_TRUE(WaitForPicture(w.target, 1000));
        ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
        const auto framesAtPause = w.target.Frames();
        ASSERT_FALSE(framesAtPause.empty());
        const int stillMs = NumberedPictureMs(framesAtPause.back());
        std::this_thread::sleep_for(std::chrono::seconds(2));
        const auto resumed = Clock::now();
        ASSERT_EQ(Tarquo_Pause(w.p, false), 0);
        ASSERT_TRUE(w.ends.WaitFor(1, 30000));
        EXPECT_EQ(w.ends.Results(), std::vector<int>{0});

        std::vector<int> after;  // the clip times shown after the resume
        for (const auto& fr : w.target.Frames())
            if (fr.at > resumed) after.push_back(NumberedPictureMs(fr));
        ASSERT_FALSE(after.empty()) << "no picture after the resume";
        // Where the clock stood at the pause: the still picture was late by a few of the
        // decoder's pictures at most.
        EXPECT_GE(after[0], stillMs);
        EXPECT_LE(after[0], stillMs + 300) << "the first picture after the resume";
        // The pictures the decoder had time for while paused (its queue holds ten) follow one
        // another; a decoder that went on leaving pictures out had them a tenth of a second apart.
        const auto following = std::count_if(after.begin(), after.end(),
                                             [&](int ms) { return ms >= after[0] && ms < after[0] + 10 * 40; });
        EXPECT_GE(following, 7) << "pictures shown of the 10 from " << after[0] << " ms on";
    }
}


// Tells when one event of the player comes, and holds it there for a while.
struct HeldEvent {
    static inline std::atomic<int> which{-1};
    static inline std::atomic<int> ms{0};
    static inline std::atomic<int> seen{0};
    HeldEvent(CClipCtrl::TestEvent event, int holdMs) {
        which = int(event);
        ms = holdMs;
        seen = 0;
        CClipCtrl::SetEventHookForTests(&Hook);
    }
    ~HeldEvent() { CClipCtrl::SetEventHookForTests(nullptr); }
    static void Hook(CClipCtrl::TestEvent event, const CClipItem*) {
        if (int(event) != which) return;
        ++seen;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    static bool WaitSeen(int timeoutMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (seen == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return seen > 0;
    }
};

// A pause at any moment of the change from one clip to the next holds the run: while paused at
// most the next clip's first picture comes (the change opens that clip paused), and the resume
// goes on from the picture on screen, showing it again or the one after it, and plays to the
// end. Stepped through the change, from the first clip's last picture on.
TEST_F(PlayerPauseTest, APauseAtAnyMomentOfAChangeHoldsTheRunAndGoesOnFromItsPicture) {
    // Long enough that a change a busy machine holds up for a while does not see the next
    // clip's sound, written ahead, play out before its pictures come.
    constexpr int kClipMs = 1000;
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    const std::string first = RunClip(0, kClipMs), second = RunClip(1, kClipMs);
    for (int afterMs = 0; afterMs <= 80; afterMs += 5) {
        SCOPED_TRACE("paused " + std::to_string(afterMs) + " ms after the first clip's last picture");
        WindowPlayer w{true};
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, first.c_str(), &f, true, false, true), 0);
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, second.c_str(), &f, true, false, true), 0);
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        ASSERT_TRUE(WaitForPicture(w.target, kClipMs - 40));
        std::this_thread::sleep_for(std::chrono::milliseconds(afterMs));
        ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
        const std::size_t shownAtPause = w.target.Count();
        // Paused longer than the rest of the run lasts.
        std::this_thread::sleep_for(std::chrono::milliseconds(kClipMs + 300));
        const auto atResume = w.target.Frames();
        const std::size_t endedAtResume = w.ends.Results().size();
        const auto resumed = Clock::now();
        ASSERT_EQ(Tarquo_Pause(w.p, false), 0);
        ASSERT_TRUE(w.ends.WaitFor(1, 20000));
        EXPECT_EQ(w.ends.Results(), std::vector<int>{0});

        ASSERT_GE(shownAtPause, 1u);
        ASSERT_GE(atResume.size(), shownAtPause);
        const int pausedMs = NumberedPictureMs(atResume[shownAtPause - 1]);
        EXPECT_LE(atResume.size() - shownAtPause, 1u) << "pictures shown while paused, the last of run time "
                                                      << NumberedPictureMs(atResume.back());
        const int stillMs = NumberedPictureMs(atResume.back());
        EXPECT_LE(stillMs, pausedMs + 40) << "the run went on while paused";
        EXPECT_EQ(endedAtResume, 0u) << "the run ended while paused";
        MemoryTarget::Frame next;
        ASSERT_TRUE(PictureAfter(w.target, resumed, &next))
            << "no picture after the resume; the last of " << atResume.size() << " before it: " << stillMs;
        EXPECT_GE(NumberedPictureMs(next), stillMs) << "the first picture after the resume";
        EXPECT_LE(NumberedPictureMs(next), stillMs + 40) << "the picture jumped at the resume";
    }
}

// A source that stalls (a held decoder: a network source that stops delivering) holds neither a
// pause nor a stop: both return while the decoder is still held, with the sound as the clock
// and, where the clip plays without, the pictures'.
TEST_F(PlayerPauseTest, AStalledSourceIsPausedAndStoppedAtOnce) {
    for (const bool withSound : {true, false}) {
        SCOPED_TRACE(withSound ? "with sound" : "without sound");
        testsupport::SoundServerLock soundLock;
        testsupport::PrivateSink sink;
        ASSERT_TRUE(sink.Ok());
        WindowPlayer w;
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, CountingClip().c_str(), &f, true, false, withSound), 0);
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        const auto started = Clock::now();
        while (w.target.Count() < 3 && Clock::now() - started < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_GE(w.target.Count(), 3u);
        constexpr int kStallMs = 20000;
        const SlowDecoding stall(kStallMs);
        // The pictures the decoder had ready are shown; then none comes for a while.
        std::size_t shown = w.target.Count();
        auto quietFrom = Clock::now();
        while (Clock::now() - quietFrom < std::chrono::milliseconds(600) &&
               Clock::now() - started < std::chrono::seconds(10)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            if (const std::size_t n = w.target.Count(); n != shown) {
                shown = n;
                quietFrom = Clock::now();
            }
        }
        const auto pauseCalled = Clock::now();
        ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
        const auto stopCalled = Clock::now();
        ASSERT_EQ(Tarquo_Stop(w.p), 0);
        const auto stopped = Clock::now();
        EXPECT_LT(Ms(stopCalled - pauseCalled), kStallMs / 10) << "the pause waited for the stalled source";
        EXPECT_LT(Ms(stopped - stopCalled), kStallMs / 10) << "the stop waited for the stalled source";
    }
}

// The next clip of a run fails to open (its file was spoilt after it was added): the run ends
// with the failure while the host pauses, resumes and sets the level and the mute all the
// while. Under the thread checker: nothing the host's calls use is replaced under them.
TEST_F(PlayerPauseTest, ANextClipThatFailsToOpenEndsTheRunUnderTheHostsCalls) {
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    const std::filesystem::path spoilt = stateDir_ / "spoilt.mov";
    std::filesystem::copy_file(RunClip(1, 400), spoilt, std::filesystem::copy_options::overwrite_existing);
    WindowPlayer w;
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, RunClip(0, 400).c_str(), &f, true, false, true), 0);
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, spoilt.c_str(), &f, true, false, true), 0);
    {
        std::ofstream out(spoilt, std::ios::binary | std::ios::trunc);
        out << "no clip";
    }
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    const auto until = Clock::now() + std::chrono::seconds(20);
    for (int i = 0; !w.ends.WaitFor(1, 0) && Clock::now() < until; ++i) {
        Tarquo_Pause(w.p, true);
        Tarquo_SetVolume(w.p, 50 + i % 50);
        Tarquo_SetSilence(w.p, i % 2 == 0);
        Tarquo_Pause(w.p, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_TRUE(w.ends.WaitFor(1, 0));
    ASSERT_EQ(w.ends.Results().size(), 1u);
    EXPECT_NE(w.ends.Results()[0], 0) << "the spoilt clip was played";
}

// A stop once a clip has ended, while the change to the next is still to be made, is silent
// at once: the next clip's sound, written after the clip's so that the change loses none, is
// dropped rather than played out.
TEST_F(PlayerPauseTest, AStopAtAClipsEndDropsTheNextClipsSound) {
    constexpr int kClipMs = 1000;
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    WindowPlayer w;
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, RunClip(0, kClipMs).c_str(), &f, true, false, true), 0);
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, RunClip(1, kClipMs).c_str(), &f, true, false, true), 0);
    const HeldEvent held(CClipCtrl::TestEvent::ClipEnd, 200);
    testsupport::PrivateSink::Recording rec(sink.Name(), 3.0);
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    ASSERT_TRUE(HeldEvent::WaitSeen(15000));
    ASSERT_EQ(Tarquo_Stop(w.p), 0);
    const auto& got = rec.Wait();
    const int secondFrom = kClipMs * 441 / 10;  // the run's sample where the second clip starts
    int firstHeard = 0, secondHeard = 0;
    for (const std::int16_t v : got) {
        const int sample = ClipSample(v);
        if (sample >= secondFrom) ++secondHeard;
        else if (sample >= 0) ++firstHeard;
    }
    EXPECT_GT(firstHeard, secondFrom / 2) << "the first clip was not heard";
    // What the sink held at the stop is heard; the half second the output holds is not.
    EXPECT_LT(SampleMs(secondHeard), 100.0) << "of the second clip's sound heard after the stop";
}

// A stop or a seek called while a change to the next clip is being decided waits its turn, and
// the change then leaves the next clip unstarted rather than start it for the stop to close or
// the seek to replace.
struct ActAtChange {
    static inline std::atomic<TarquoInstance> player{nullptr};
    static inline std::atomic<bool> seek{false};
    static inline std::atomic<bool> actComing{false};
    static inline std::atomic<int> changes{0};
    static inline std::atomic<int> firstStarts{0};
    static inline std::atomic<int> nextStarts{0};
    static inline std::atomic<int> nextStartsByCall{-1};  // as the call returned
    static inline std::atomic<int> firstStartsByCall{-1};
    static inline std::atomic<const CClipItem*> next{nullptr};
    static inline std::thread actor;
    static inline std::atomic<bool> actorStarted{false};
    ActAtChange(TarquoInstance p, bool seekToStart) {
        player = p;
        seek = seekToStart;
        actComing = false;
        changes = 0;
        firstStarts = 0;
        nextStarts = 0;
        nextStartsByCall = -1;
        firstStartsByCall = -1;
        next = nullptr;
        actorStarted = false;
        CClipCtrl::SetEventHookForTests(&Hook);
    }
    ~ActAtChange() {
        CClipCtrl::SetEventHookForTests(nullptr);
        if (actorStarted && actor.joinable()) actor.join();
    }
    static void Hook(CClipCtrl::TestEvent event, const CClipItem* clip) {
        if (event == CClipCtrl::TestEvent::ClipStarts) ++(clip == next.load() ? nextStarts : firstStarts);
        if (event == CClipCtrl::TestEvent::ActComing && changes > 0) actComing = true;
        if (event != CClipCtrl::TestEvent::ClipChange || changes++ > 0) return;
        next = clip;
        actor = std::thread([] {
            seek ? Tarquo_SeekTime(player, 0) : Tarquo_Stop(player);
            // The run after a seek goes on to the change again later.
            nextStartsByCall = nextStarts.load();
            firstStartsByCall = firstStarts.load();
        });
        actorStarted = true;
        // Held until the call has been made and waits for the change.
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!actComing && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

TEST_F(PlayerPauseTest, AStopOrASeekCalledDuringAChangeLeavesTheNextClipUnstarted) {
    constexpr int kClipMs = 600;
    for (const bool seek : {false, true}) {
        SCOPED_TRACE(seek ? "a seek to the start" : "a stop");
        WindowPlayer w;
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, RunClip(0, kClipMs).c_str(), &f, true, false, true), 0);
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, RunClip(1, kClipMs).c_str(), &f, true, false, true), 0);
        ActAtChange at(w.p, seek);
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        const auto until = Clock::now() + std::chrono::seconds(20);
        while (!ActAtChange::actorStarted && Clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(ActAtChange::actorStarted.load()) << "the run never came to its change";
        ActAtChange::actor.join();
        EXPECT_TRUE(ActAtChange::actComing.load());
        EXPECT_EQ(ActAtChange::nextStartsByCall.load(), 0) << "the next clip was started under the call";
        // The run's start, and the seek's.
        EXPECT_EQ(ActAtChange::firstStartsByCall.load(), seek ? 2 : 1);
        Tarquo_Stop(w.p);
    }
}

// A sound-only clip (a WAV, an MP3) is paused and stopped at once while its sound fills the
// sink, round after round: the sound stands while paused and goes on with the resume.
TEST_F(PlayerPauseTest, ASoundOnlyClipIsPausedAndStoppedAtOnce) {
    const std::string tone = "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=10 -ac 2 ";
    for (const std::string& file : {MediaFixtures::Get().Make("tone10.wav", tone + "-c:a pcm_s16le"),
                                    MediaFixtures::Get().Make("tone10.mp3", tone + "-c:a libmp3lame")}) {
        SCOPED_TRACE(file);
        testsupport::SoundServerLock soundLock;
        testsupport::PrivateSink sink;
        ASSERT_TRUE(sink.Ok());
        WindowPlayer w;
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, file.c_str(), &f, true, false, true), 0);
        const auto heardPast = [&](int ms) {
            const auto until = Clock::now() + std::chrono::seconds(10);
            int cur = -1;
            while (Clock::now() < until && (Tarquo_GetCurTime(w.p, &cur) != 0 || cur < ms))
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            return cur >= ms;
        };
        for (int round = 0; round < 3; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            testsupport::PrivateSink::Recording rec(sink.Name(), 2.0);
            ASSERT_EQ(Tarquo_Run(w.p, f, true, 0, false, true), 0);
            ASSERT_TRUE(heardPast(600)) << "the clip's sound was not heard";
            auto called = Clock::now();
            ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
            EXPECT_LT(Ms(Clock::now() - called), 100.0) << "the pause held the caller";
            int held = 0, later = 0;
            ASSERT_EQ(Tarquo_GetCurTime(w.p, &held), 0);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            ASSERT_EQ(Tarquo_GetCurTime(w.p, &later), 0);
            EXPECT_EQ(later, held) << "the sound went on while paused";
            ASSERT_EQ(Tarquo_Pause(w.p, false), 0);
            ASSERT_TRUE(heardPast(held + 300)) << "the sound did not go on from the pause";
            called = Clock::now();
            ASSERT_EQ(Tarquo_Stop(w.p), 0);
            const auto stopped = Clock::now();
            EXPECT_LT(Ms(stopped - called), 100.0) << "the stop held the caller";
            const auto& got = rec.Wait();
            // Heard while it played, silent from shortly after the stop on.
            std::size_t loud = 0, loudAfter = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                if (std::abs(int(got[i])) < 500) continue;
                ++loud;
                if (rec.TimeOf(i) > stopped + std::chrono::milliseconds(150)) ++loudAfter;
            }
            EXPECT_GT(loud, 44100u / 2) << "samples of the tone heard";
            EXPECT_EQ(loudAfter, 0u) << "samples of the tone heard after the stop";
        }
    }
}

// The run's last sound is heard before its end is told, on the engine's threads: a stop in the
// last half second, or once the end was told, returns as soon as one in the run's middle does
// (the first case). Read at a sink as a desktop leaves it (the recorder at 1000 ms), where the
// sink itself holds half a second.
TEST_F(PlayerPauseTest, AStopAtTheRunsEndReturnsAtOnceAndTheEndComesOnceHeard) {
    constexpr int kClipMs = 1000;
    double middleMs = -1;  // what a stop in the run's middle took
    for (const int beforeEndMs : {kClipMs + 500, 0, 150, 400}) {
        SCOPED_TRACE(beforeEndMs ? "a stop " + std::to_string(beforeEndMs) + " ms before the end"
                                 : std::string("a stop at the end told"));
        testsupport::SoundServerLock soundLock;
        testsupport::PrivateSink sink;
        ASSERT_TRUE(sink.Ok());
        WindowPlayer w;
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, RunClip(0, kClipMs).c_str(), &f, true, false, true), 0);
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, RunClip(1, kClipMs).c_str(), &f, true, false, true), 0);
        // Nothing hurries the sink where only the stop is timed: it plays at the player's own latency.
        std::optional<testsupport::PrivateSink::Recording> rec;
        if (beforeEndMs == 0) rec.emplace(sink.Name(), 3.0, 1000);
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        if (beforeEndMs > 0) {
            const auto until = Clock::now() + std::chrono::seconds(15);
            int cur = 0;
            while (Clock::now() < until && (Tarquo_GetCurTime(w.p, &cur) != 0 || cur < 2 * kClipMs - beforeEndMs))
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            ASSERT_GE(cur, 2 * kClipMs - beforeEndMs);
        } else {
            ASSERT_TRUE(w.ends.WaitFor(1, 15000));
        }
        const auto called = Clock::now();
        ASSERT_EQ(Tarquo_Stop(w.p), 0);
        const double stopMs = Ms(Clock::now() - called);
        if (middleMs < 0) {
            middleMs = stopMs;
            continue;
        }
        // A busy machine slows every stop alike; the end's play-out on the caller's thread
        // would add half a second.
        EXPECT_LT(stopMs, middleMs + 100.0)
            << "the stop held the caller; one in the middle took " << middleMs << " ms";
        if (beforeEndMs > 0) continue;
        const auto& got = rec->Wait();
        // Told once heard: the last samples of the run passed the monitor before the stop.
        std::size_t last = got.size();
        for (std::size_t i = 0; i < got.size(); ++i)
            if (ClipSample(got[i]) >= 2 * kClipMs * 441 / 10 - 8) last = i;
        ASSERT_LT(last, got.size()) << "the run's last sample was not heard";
        EXPECT_LT(rec->TimeOf(last), called + std::chrono::milliseconds(60)) << "the end was told before it was heard";
    }
}

// The sound server is lost during a run of three clips: the pictures go on at their own pace,
// each change and a resume from a pause within a moment, and the run ends in its time.
TEST_F(PlayerPauseTest, ALostSoundServerHoldsNeitherAChangeNorAResume) {
    constexpr int kClipMs = 1000;
    testsupport::SoundServerLock soundLock;
    testsupport::OwnSoundServer server;
    ASSERT_TRUE(server.Ok());
    WindowPlayer w(true);
    TarquoFile f = nullptr;
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, RunClip(i, kClipMs).c_str(), &f, true, false, true), 0);
    ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    ASSERT_TRUE(WaitForPicture(w.target, 300));
    server.End();
    ASSERT_TRUE(WaitForPicture(w.target, 1400));
    ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const auto resumed = Clock::now();
    ASSERT_EQ(Tarquo_Pause(w.p, false), 0);
    MemoryTarget::Frame next;
    ASSERT_TRUE(PictureAfter(w.target, resumed, &next));
    EXPECT_LT(Ms(next.at - resumed), 300.0) << "the resume stood";
    ASSERT_TRUE(w.ends.WaitFor(1, 15000));
    EXPECT_EQ(w.ends.Results(), std::vector<int>{0});
    // Every gap between the pictures but the pause's is short, the changes' included.
    const auto frames = w.target.Frames();
    double longest = 0;
    int longestAt = -1;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        if (frames[i].at > resumed && frames[i - 1].at < resumed) continue;
        const double gap = Ms(frames[i].at - frames[i - 1].at);
        if (gap > longest) {
            longest = gap;
            longestAt = NumberedPictureMs(frames[i]);
        }
    }
    EXPECT_LT(longest, 300.0) << "the pictures stood before the one of " << longestAt << " ms";
    EXPECT_GE(NumberedPictureMs(frames.back()), 3 * kClipMs - 80) << "the run did not play to its end";
}

// At half speed the feeder's thread plays the sound of each picture shown, in order: what is
// heard counts up from the clip's start to about the end of the last picture shown, every
// sample of it heard once. Also when the feeder's thread comes late (as on a busy machine),
// past the silence it keeps ahead, so that the sink runs dry before each picture's sound; and
// for the background's sound under a clip without sound of its own.
TEST_F(PlayerPauseTest, AtHalfSpeedEachPictureShownBringsItsSound) {
    testsupport::SoundServerLock soundLock;
    const struct {
        int heldMs;
        bool background;
    } cases[] = {{0, false}, {120, false}, {0, true}, {120, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE("the feeder's turns " + std::to_string(c.heldMs) + " ms late" +
                     (c.background ? ", the background's sound" : ""));
        struct HeldFeeder {
            explicit HeldFeeder(int ms) { CSoundFeeder::SetTurnDelayForTests(ms); }
            ~HeldFeeder() { CSoundFeeder::SetTurnDelayForTests(0); }
        } held(c.heldMs);
        testsupport::PrivateSink sink;
        ASSERT_TRUE(sink.Ok());
        WindowPlayer w(true);
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, CountingClip().c_str(), &f, true, false, !c.background), 0);
        if (c.background) ASSERT_EQ(Tarquo_AddVideoFile(w.p, CountingClip().c_str(), &f, true, true, true), 0);
        ASSERT_EQ(Tarquo_SetSpeed(w.p, 4), 0);  // pictures wait twice their time
        testsupport::PrivateSink::Recording rec(sink.Name(), 3.0);
        ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
        ASSERT_TRUE(WaitForPicture(w.target, 1000));
        ASSERT_EQ(Tarquo_Stop(w.p), 0);
        const int lastShownMs = NumberedPictureMs(w.target.Frames().back());
        const auto& got = rec.Wait();
        int last = -1;
        bool inOrder = true;
        // Each value of the count is carried by 8 samples.
        std::vector<int> heardOf(44100 * 4 / 8 + 1, 0);
        for (const std::int16_t v : got) {
            const int s = ClipSample(v);
            if (s < 0) continue;
            inOrder = inOrder && s >= last;
            last = s;
            if (s / 8 < int(heardOf.size())) ++heardOf[std::size_t(s / 8)];
        }
        EXPECT_TRUE(inOrder) << "the sound went back";
        ASSERT_GE(last, 0) << "nothing heard";
        // Up to the last picture's end, less what the stop cut off of the sink's half second.
        EXPECT_LE(SampleMs(last), lastShownMs + 40 + 30) << "sound ahead of the pictures shown";
        EXPECT_GE(SampleMs(last), lastShownMs - 600) << "sound behind the pictures shown";
        // Every sample up to the last heard, once: a block that went into a sink run dry would
        // lose its first milliseconds, a quarter and more of it. The first block, where the sink
        // starts, and the last value may be cut.
        int missing = 0, more = 0;
        std::string lost;
        for (int i = 1152 / 8; i < last / 8; ++i) {
            const bool gone = heardOf[std::size_t(i)] == 0;
            if (gone && (i == 1152 / 8 || heardOf[std::size_t(i - 1)] != 0)) lost += " " + std::to_string(i * 8);
            missing += gone;
            more += heardOf[std::size_t(i)] > 8;
        }
        EXPECT_EQ(missing, 0) << "of " << last / 8 << " values, the sound up to " << SampleMs(last)
                              << " ms; lost from samples" << lost;
        EXPECT_EQ(more, 0) << "values heard more than once";
    }
}

}  // namespace
