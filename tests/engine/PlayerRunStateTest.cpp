// Every act of the host in every state of a run, with the real engine: a sound-only clip (the
// editor's sound preview) played to a private sink whose monitor is recorded. For each act the
// ends told (how many, with which result), the time the player reports and what is heard after.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "../support/OwnSoundServer.h"
#include "../support/PrivateSink.h"
#include "../support/SoundServerLock.h"
#include "ClipCtrl.h"
#include "EngineTestUtil.h"
#include "MediaFixtures.h"
#include "PlayerTestUtil.h"

namespace {

using namespace enginetest;
using Clock = std::chrono::steady_clock;

constexpr int kClipMs = 2000;

std::string Tone(int seconds) {
    return MediaFixtures::Get().Make(
        "tone" + std::to_string(seconds) + "s.wav",
        "-f lavfi -i sine=frequency=440:sample_rate=44100:duration=" + std::to_string(seconds) +
            " -ac 2 -c:a pcm_s16le");
}

// When the run's last clip told the player its end: from there its last sound plays out.
struct ClipEndSeen {
    static inline std::atomic<std::int64_t> atUs{0};
    static void Hook(CClipCtrl::TestEvent event, const CClipItem*) {
        if (event == CClipCtrl::TestEvent::ClipEnd && atUs == 0)
            atUs = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch()).count();
    }
    ClipEndSeen() {
        atUs = 0;
        CClipCtrl::SetEventHookForTests(&Hook);
    }
    ~ClipEndSeen() { CClipCtrl::SetEventHookForTests(nullptr); }
    static bool Wait(int timeoutMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (atUs == 0 && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return atUs != 0;
    }
};

enum class From { Stopped, Playing, Paused, Draining, PausedDraining, Ended };
enum class Act { Run, Pause, Resume, Seek, Stop };

const char* Name(From s) {
    switch (s) {
        case From::Stopped: return "stopped";
        case From::Playing: return "playing";
        case From::Paused: return "paused";
        case From::Draining: return "playing out";
        case From::PausedDraining: return "paused in its play-out";
        case From::Ended: return "ended";
    }
    return "";
}
const char* Name(Act a) {
    switch (a) {
        case Act::Run: return "Run";
        case Act::Pause: return "Pause";
        case Act::Resume: return "resume";
        case Act::Seek: return "seek to 500 ms";
        case Act::Stop: return "Stop";
    }
    return "";
}

// What an act in a state leads to.
struct Cell {
    From from;
    Act act;
    int rc;            // the act's result
    int endsHeld;      // ends told in the 700 ms after the act (the run's first end included)
    bool heardAfter;   // the tone heard in those 700 ms
    bool timeStands;   // the time the player reports stays where it was at the act
    int endsAtLast;    // ends told once a paused run is resumed and the rest has played (or at once)
};

class PlayerRunStateTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
    }

    static int Cur(TarquoInstance p) {
        int ms = -1;
        return Tarquo_GetCurTime(p, &ms) == 0 ? ms : -1;
    }
    static bool TimePast(TarquoInstance p, int ms, int timeoutMs) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < until && Cur(p) < ms) std::this_thread::sleep_for(std::chrono::milliseconds(3));
        return Cur(p) >= ms;
    }

    // Brings a fresh player's run of the clip into the state.
    static void Reach(WindowPlayer& w, TarquoFile f, From s) {
        if (s == From::Stopped) return;
        ASSERT_EQ(Tarquo_Run(w.p, f, true, 0, false, true), 0);
        switch (s) {
            case From::Playing:
            case From::Paused:
                ASSERT_TRUE(TimePast(w.p, 600, 10000)) << "the clip's sound was not heard";
                if (s == From::Paused) {
                    ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
                }
                break;
            case From::Draining:
            case From::PausedDraining:
                // The clip has ended and its last half second plays out from the sink.
                ASSERT_TRUE(ClipEndSeen::Wait(10000));
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (s == From::PausedDraining) {
                    ASSERT_EQ(Tarquo_Pause(w.p, true), 0);
                }
                break;
            case From::Ended:
                ASSERT_TRUE(w.ends.WaitFor(1, 10000));
                break;
            default:
                break;
        }
    }

    static int Do(WindowPlayer& w, TarquoFile f, Act a) {
        switch (a) {
            case Act::Run: return Tarquo_Run(w.p, f, true, 0, false, true);
            case Act::Pause: return Tarquo_Pause(w.p, true);
            case Act::Resume: return Tarquo_Pause(w.p, false);
            case Act::Seek: return Tarquo_SeekTime(w.p, 500);
            case Act::Stop: return Tarquo_Stop(w.p);
        }
        return -1;
    }

    void Check(const std::vector<Cell>& cells) {
        const std::string tone = Tone(kClipMs / 1000);
        for (const Cell& c : cells) {
            SCOPED_TRACE(std::string(Name(c.act)) + " while " + Name(c.from));
            testsupport::SoundServerLock soundLock;
            testsupport::PrivateSink sink;
            ASSERT_TRUE(sink.Ok());
            ClipEndSeen endSeen;
            WindowPlayer w;
            TarquoFile f = nullptr;
            ASSERT_EQ(Tarquo_AddVideoFile(w.p, tone.c_str(), &f, true, false, true), 0);
            testsupport::PrivateSink::Recording rec(sink.Name(), 1.0);
            Reach(w, f, c.from);
            if (HasFatalFailure()) return;
            const auto at = Clock::now();
            EXPECT_EQ(Do(w, f, c.act), c.rc);
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            const int early = Cur(w.p);
            std::this_thread::sleep_for(std::chrono::milliseconds(550));
            const int late = Cur(w.p);
            const auto heldUntil = Clock::now();
            if (c.act == Act::Stop) EXPECT_EQ(late, 0) << "a stopped player's time";
            else if (c.timeStands) EXPECT_EQ(late, early) << "the time moved";
            else EXPECT_NE(late, early) << "the time stood";
            EXPECT_EQ(w.ends.Results().size(), std::size_t(c.endsHeld)) << "ends told after the act";
            // A run held paused goes on; then every end it tells is in.
            const bool paused = c.rc == 0 && (c.act == Act::Pause || ((c.from == From::Paused || c.from == From::PausedDraining) &&
                                                                    c.act == Act::Seek));
            if (paused && c.endsAtLast > c.endsHeld) {
                ASSERT_EQ(Tarquo_Pause(w.p, false), 0);
            }
            if (c.endsAtLast > 0) {
                ASSERT_TRUE(w.ends.WaitFor(std::size_t(c.endsAtLast), 10000)) << "the run's end was not told";
                // Told once heard to the end: the time reports the clip's length.
                if (c.act != Act::Stop) {
                    EXPECT_GE(Cur(w.p), kClipMs - 60) << "the time stopped short of the end";
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const std::vector<int> ends = w.ends.Results();
            EXPECT_EQ(ends.size(), std::size_t(c.endsAtLast)) << "ends told in all";
            for (const int r : ends) EXPECT_EQ(r, 0) << "an end told with an error";
            ASSERT_EQ(Tarquo_Stop(w.p), 0);
            const auto& got = rec.Wait();
            std::size_t loud = 0;
            for (std::size_t i = 0; i < got.size(); ++i) {
                const auto t = rec.TimeOf(i);
                if (std::abs(int(got[i])) > 1000 && t > at + std::chrono::milliseconds(250) && t < heldUntil - std::chrono::milliseconds(50)) ++loud;
            }
            if (c.heardAfter) EXPECT_GT(loud, 2000u) << "the tone was not heard after the act";
            else EXPECT_EQ(loud, 0u) << "the tone was heard after the act";
        }
    }
};

}  // namespace

// Nothing runs: a run starts, the rest is refused or changes nothing.
TEST_F(PlayerRunStateTest, ActsOnAStoppedPlayer) {
    Check({
        {From::Stopped, Act::Run, 0, 0, true, false, 1},
        {From::Stopped, Act::Pause, TARQUO_ERR_UNSUPPORTED, 0, false, true, 0},
        {From::Stopped, Act::Resume, TARQUO_ERR_UNSUPPORTED, 0, false, true, 0},
        {From::Stopped, Act::Seek, TARQUO_ERR_NO_OBJECT, 0, false, true, 0},
        {From::Stopped, Act::Stop, 0, 0, false, true, 0},
    });
}

TEST_F(PlayerRunStateTest, ActsWhilePlaying) {
    Check({
        {From::Playing, Act::Run, 0, 0, true, false, 1},
        {From::Playing, Act::Pause, 0, 0, false, true, 1},
        {From::Playing, Act::Resume, 0, 0, true, false, 1},
        {From::Playing, Act::Seek, 0, 0, true, false, 1},
        {From::Playing, Act::Stop, 0, 0, false, true, 0},
    });
}

TEST_F(PlayerRunStateTest, ActsWhilePaused) {
    Check({
        {From::Paused, Act::Run, 0, 0, true, false, 1},
        {From::Paused, Act::Pause, 0, 0, false, true, 1},
        {From::Paused, Act::Resume, 0, 0, true, false, 1},
        {From::Paused, Act::Seek, 0, 0, false, true, 1},
        {From::Paused, Act::Stop, 0, 0, false, true, 0},
    });
}

// The clip has ended and its last half second is still to be heard: a pause holds it (nothing
// told, the time standing), a stop ends it untold, a seek or a run takes it on.
TEST_F(PlayerRunStateTest, ActsWhileTheLastSoundPlaysOut) {
    Check({
        {From::Draining, Act::Run, 0, 0, true, false, 1},
        {From::Draining, Act::Pause, 0, 0, false, true, 1},
        {From::Draining, Act::Resume, 0, 1, true, false, 1},
        {From::Draining, Act::Seek, 0, 0, true, false, 1},
        {From::Draining, Act::Stop, 0, 0, false, true, 0},
    });
}

TEST_F(PlayerRunStateTest, ActsWhilePausedInThePlayOut) {
    Check({
        {From::PausedDraining, Act::Run, 0, 0, true, false, 1},
        {From::PausedDraining, Act::Pause, 0, 0, false, true, 1},
        {From::PausedDraining, Act::Resume, 0, 1, true, false, 1},
        {From::PausedDraining, Act::Seek, 0, 0, false, true, 1},
        {From::PausedDraining, Act::Stop, 0, 0, false, true, 0},
    });
}

// Told once: a pause and its resume after the end tell nothing again; a seek or a run plays
// the clip again and tells its new end.
TEST_F(PlayerRunStateTest, ActsOnAnEndedRun) {
    Check({
        {From::Ended, Act::Run, 0, 1, true, false, 2},
        {From::Ended, Act::Pause, 0, 1, false, true, 1},
        {From::Ended, Act::Resume, 0, 1, false, true, 1},
        {From::Ended, Act::Seek, 0, 1, true, false, 2},
        {From::Ended, Act::Stop, 0, 1, false, true, 1},
    });
}

// A stop while the run's last sound plays out, round after round at other moments of it: the
// stopped run tells no end.
TEST_F(PlayerRunStateTest, AStopInThePlayOutTellsNoEnd) {
    const std::string tone = Tone(1);
    testsupport::SoundServerLock soundLock;
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    WindowPlayer w;
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, tone.c_str(), &f, true, false, true), 0);
    for (int round = 0; round < 8; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ClipEndSeen endSeen;
        ASSERT_EQ(Tarquo_Run(w.p, f, true, 0, false, true), 0);
        ASSERT_TRUE(ClipEndSeen::Wait(10000));
        std::this_thread::sleep_for(std::chrono::milliseconds(20 + 40 * round));
        if (!w.ends.Results().empty()) break;  // played out before the stop: nothing to learn
        ASSERT_EQ(Tarquo_Stop(w.p), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(w.ends.Results().empty()) << "the stopped run told its end";
        if (!w.ends.Results().empty()) break;
    }
}

// The sound server lost while a sound-only clip plays: the run holds where it was heard and tells
// no end (its sound was not heard); once the server is back, a stop and a new run are heard to
// the end, told once.
TEST_F(PlayerRunStateTest, ALostServerHoldsASoundOnlyRun) {
    const std::string tone = Tone(3);
    testsupport::SoundServerLock soundLock;
    testsupport::OwnSoundServer server;
    ASSERT_TRUE(server.Ok());
    WindowPlayer w;
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, tone.c_str(), &f, true, false, true), 0);
    ASSERT_EQ(Tarquo_Run(w.p, f, true, 0, false, true), 0);
    ASSERT_TRUE(TimePast(w.p, 600, 10000));
    server.End();
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int held = Cur(w.p);
    EXPECT_TRUE(w.ends.Results().empty()) << "the lost sound was told as played";
    EXPECT_LT(held, 3000 - 200) << "the time ran to the end unheard";
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(Cur(w.p), held) << "the time ran on unheard";
    ASSERT_TRUE(server.Start());
    ASSERT_EQ(Tarquo_Stop(w.p), 0);
    EXPECT_TRUE(w.ends.Results().empty()) << "the stopped run told its end";
    ASSERT_EQ(Tarquo_Run(w.p, f, true, 0, false, true), 0);
    ASSERT_TRUE(w.ends.WaitFor(1, 10000)) << "the new run did not end";
    EXPECT_EQ(w.ends.Results(), std::vector<int>{0});
    EXPECT_GE(Cur(w.p), 3000 - 60) << "the time stopped short of the end";
}
