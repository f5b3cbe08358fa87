#include "PlayerClock.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

constexpr std::int64_t kT0 = 5000000;  // an arbitrary steady-clock time, in microseconds

int StandsAt(const CPlayerClock& clock, std::int64_t nowUs) {
    int ms = 0;
    return clock.Published().StandsAt(nowUs, &ms) ? ms : -1;
}

TEST(PlayerClockTest, WithoutAnAnchorEveryPictureIsWanted) {
    CPlayerClock clock;
    EXPECT_EQ(StandsAt(clock, kT0), -1);
    // A run that has shown pictures but was never behind marks nothing.
    clock.Start();
    clock.Presented(kT0, 1000, 1.0f);
    EXPECT_EQ(StandsAt(clock, kT0 + 500000), -1);
    // Behind before any picture or sound anchored the run: there is no clock to be behind.
    CPlayerClock fresh;
    fresh.Start();
    fresh.MarkBehind(kT0, 1.0f);
    EXPECT_EQ(StandsAt(fresh, kT0 + 500000), -1);
    // Paused without a mark: still every picture.
    fresh.Pause(kT0);
    EXPECT_TRUE(fresh.Paused());
    EXPECT_EQ(StandsAt(fresh, kT0 + 500000), -1);
}

TEST(PlayerClockTest, TheMarkRunsOnFromWhereTheClockStoodAtTheRunsSpeed) {
    // The run is anchored by a picture of 1000 ms at kT0, at the speed of the anchor; the
    // player finds itself behind behindUs later, with takes of takeUs, at the speed then.
    struct Row {
        const char* name;
        float anchorSpeed, speed;
        std::int64_t takeUs, behindUs, readUs;
        int expectMs;
    };
    const Row rows[] = {
        {"normal speed", 1.0f, 1.0f, 0, 200000, 700000, 1700},
        // The mark stands where a picture taken now will be ready.
        {"a take's cost ahead", 1.0f, 1.0f, 30000, 200000, 200000, 1230},
        // Half speed (waits twice as long): the clock moves half a millisecond a millisecond.
        {"half speed", 2.0f, 2.0f, 0, 400000, 1000000, 1500},
        {"double speed", 0.5f, 0.5f, 0, 100000, 300000, 1600},
        // A new speed: the place comes from the clock's anchor, the mark runs at the new one.
        {"a speed change", 1.0f, 2.0f, 0, 200000, 600000, 1400},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        CPlayerClock clock;
        clock.Start();
        clock.Took(r.takeUs);
        clock.Took(r.takeUs);
        clock.Presented(kT0, 1000, r.anchorSpeed);
        clock.MarkBehind(kT0 + r.behindUs, r.speed);
        const CPlayerClock::Mark mark = clock.Published();
        EXPECT_TRUE(mark.anchored);
        EXPECT_FALSE(mark.paused);
        EXPECT_DOUBLE_EQ(mark.rate, double(r.speed));
        EXPECT_EQ(StandsAt(clock, kT0 + r.readUs), r.expectMs);
    }
}

TEST(PlayerClockTest, APauseHoldsTheMarkAndANewRunWantsEveryPictureAgain) {
    CPlayerClock clock;
    clock.Start();
    clock.OnSound(kT0, 2000);  // the heard sound anchors it
    clock.MarkBehind(kT0, 1.0f);
    EXPECT_EQ(StandsAt(clock, kT0 + 300000), 2300);
    clock.Pause(kT0 + 300000);
    EXPECT_TRUE(clock.Paused());
    // However long the pause, no picture past its place is left out.
    EXPECT_EQ(StandsAt(clock, kT0 + 300000), 2300);
    EXPECT_EQ(StandsAt(clock, kT0 + 60000000), 2300);
    // Paused again (a second pause call): it stays where it stands.
    clock.Pause(kT0 + 90000000);
    EXPECT_EQ(StandsAt(clock, kT0 + 90000000), 2300);
    // The resume's run starts afresh: nothing anchored, every picture wanted, not paused.
    clock.Start();
    EXPECT_FALSE(clock.Paused());
    EXPECT_FALSE(clock.Anchored());
    EXPECT_EQ(StandsAt(clock, kT0 + 90000000), -1);
    int ms = 0;
    EXPECT_FALSE(clock.ClockMs(kT0, &ms));
    EXPECT_EQ(clock.TakeUs(), 0);
}

}  // namespace
