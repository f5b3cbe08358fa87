// Sound playback into a private null sink; its monitor, read back, tells what was played.
#include "platform/SoundPlayback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "../support/OwnSoundServer.h"
#include "../support/PrivateSink.h"
#include "../support/SoundServerLock.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kRate = 44100;
constexpr int kBlockBytes = 1152 * 4;

// Interleaved stereo 16-bit samples of a 1 kHz tone at half scale.
std::vector<std::uint8_t> Tone(double seconds) {
    const int frames = int(seconds * kRate);
    std::vector<std::uint8_t> out(std::size_t(frames) * 4);
    for (int i = 0; i < frames; ++i) {
        const auto s = std::int16_t(std::lround(16384 * std::sin(2 * M_PI * 1000 * i / double(kRate))));
        std::memcpy(&out[std::size_t(i) * 4], &s, 2);
        std::memcpy(&out[std::size_t(i) * 4 + 2], &s, 2);
    }
    return out;
}

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Hands a tone to the stream block by block, as far as it takes without waiting.
struct ToneFeed {
    platform::SoundPlayback& out;
    std::vector<std::uint8_t> tone;
    std::size_t written = 0;
    void Feed() {
        while (written + kBlockBytes <= tone.size() && out.Write(tone.data() + written, kBlockBytes, 0) == 1)
            written += kBlockBytes;
    }
    // Feeds until the listener has heard `bytes` of it (or ten seconds passed): what was heard.
    std::int64_t UntilHeard(std::int64_t bytes) {
        std::int64_t heard = -1;
        for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until && heard < bytes;) {
            Feed();
            heard = out.PlayedBytes();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return heard;
    }
};

}  // namespace

TEST(SoundPlayback, NothingIsHeardBeforeTheSinkPlaysIt) {
    testsupport::SoundServerLock soundLock;  // sinks come and go on the shared server
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    testsupport::PrivateSink::Recording rec(sink.Name(), 1.0);
    // The sink takes the first blocks and sits on them, while the stream's own clock runs on.
    sink.Suspend(true);
    platform::SoundPlayback out;
    ASSERT_EQ(out.Open(kRate, 2, kBlockBytes, 20), platform::SoundStatus::Ok);
    const auto tone = Tone(0.4);
    for (std::size_t off = 0; off + kBlockBytes <= tone.size(); off += kBlockBytes)
        ASSERT_EQ(out.Write(tone.data() + off, kBlockBytes, 2000), 1);
    std::int64_t heardWhileSilent = -1;
    for (const auto until = Clock::now() + std::chrono::milliseconds(300); Clock::now() < until;) {
        heardWhileSilent = std::max(heardWhileSilent, out.PlayedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    sink.Suspend(false);
    EXPECT_LE(heardWhileSilent, 0);

    // Once it plays, what the stream says was heard never runs ahead of the monitor.
    struct Reading {
        Clock::time_point at;
        std::int64_t bytes;
    };
    std::vector<Reading> readings;
    const std::int64_t half = std::int64_t(tone.size() / 2);
    for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        const std::int64_t bytes = out.PlayedBytes();
        if (bytes > 0) readings.push_back({Clock::now(), bytes});
        if (bytes >= half) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_FALSE(readings.empty());
    EXPECT_GE(readings.back().bytes, half);
    const auto& got = rec.Wait();
    std::size_t first = 0;
    while (first < got.size() && std::abs(int(got[first])) <= 3000) ++first;
    ASSERT_LT(first, got.size());
    const auto started = rec.TimeOf(first);
    for (const Reading& r : readings) {
        const auto claimedStart = r.at - std::chrono::microseconds(r.bytes * 1000000 / (kRate * 4));
        EXPECT_GE(Ms(claimedStart - started), -60.0) << r.bytes << " bytes heard";
    }
}

// A server too busy to report (its process held still): the listener cannot move meanwhile, and
// what the stream says was heard runs on from the last report for a moment at most, not on the
// clock; once the server answers again it goes on.
TEST(SoundPlayback, TheHeardPositionWaitsForAServerThatStopsReporting) {
    testsupport::OwnSoundServer server;
    ASSERT_TRUE(server.Ok());
    platform::SoundPlayback out;
    ASSERT_EQ(out.Open(kRate, 2, kBlockBytes, 80), platform::SoundStatus::Ok);  // about 2 s ahead
    const auto tone = Tone(4.0);
    constexpr std::int64_t kBytesPerSecond = kRate * 4;
    // Playing, with more than a second written ahead of the listener.
    std::size_t written = 0;
    std::int64_t heard = -1;
    for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        if (written + kBlockBytes <= tone.size() && out.Write(tone.data() + written, kBlockBytes, 5) == 1)
            written += kBlockBytes;
        heard = out.PlayedBytes();
        if (heard > 0 && std::int64_t(written) - heard > 3 * kBytesPerSecond / 2) break;
    }
    ASSERT_GT(heard, 0) << "the sound never started";
    ASSERT_GT(std::int64_t(written) - heard, kBytesPerSecond) << "too little written ahead";

    server.Hold(true);
    const auto held = Clock::now();
    const std::int64_t before = out.PlayedBytes();
    std::int64_t most = before;
    while (Clock::now() < held + std::chrono::seconds(1)) {
        most = std::max(most, out.PlayedBytes());
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    server.Hold(false);
    EXPECT_LE(double(most - before) * 1000 / kBytesPerSecond, 250.0) << "ms heard while the server stood still";

    std::int64_t after = most;
    for (const auto until = Clock::now() + std::chrono::seconds(10); Clock::now() < until;) {
        after = out.PlayedBytes();
        if (after > most + kBytesPerSecond / 4) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GT(after, most + kBytesPerSecond / 4) << "the position did not go on";
}

// A write that waits for room ends at the first interrupt once it waits, and hands nothing
// over; an interrupt from before a write does not touch it.
TEST(SoundPlayback, AnInterruptEndsOnlyTheWriteThatWaits) {
    testsupport::SoundServerLock soundLock;  // sinks come and go on the shared server
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    sink.Suspend(true);  // nothing is taken away: the buffer fills and stays full
    platform::SoundPlayback out;
    ASSERT_EQ(out.Open(kRate, 2, kBlockBytes, 20), platform::SoundStatus::Ok);
    const std::vector<std::uint8_t> block(kBlockBytes, 0);
    out.Interrupt();
    ASSERT_EQ(out.Write(block.data(), kBlockBytes, 2000), 1) << "an earlier interrupt ended a later write";
    int blocks = 1;
    while (blocks < 200 && out.Write(block.data(), kBlockBytes, 0) == 1) ++blocks;
    ASSERT_LT(blocks, 200) << "the buffer never filled";

    constexpr int kTimeoutMs = 20000;
    std::atomic<int> result{-2};
    const auto t0 = Clock::now();
    std::thread writer([&] { result = out.Write(block.data(), kBlockBytes, kTimeoutMs); });
    // Interrupted until it returns: the ones before its wait began are no concern of it.
    while (result == -2 && Clock::now() < t0 + std::chrono::milliseconds(2 * kTimeoutMs)) {
        out.Interrupt();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    writer.join();
    const double waitedMs = Ms(Clock::now() - t0);
    EXPECT_EQ(result, 0);
    EXPECT_LT(waitedMs, kTimeoutMs / 2) << "the write waited out its time-out";
    sink.Suspend(false);
}

// After a pause the listener moves on only as the sink sounds again: the position never runs
// ahead of the monitor, which shows where the tone came back after the gap of the pause.
TEST(SoundPlayback, AfterAPauseTheHeardPositionWaitsForTheSinkToSoundAgain) {
    testsupport::SoundServerLock soundLock;  // sinks come and go on the shared server
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    testsupport::PrivateSink::Recording rec(sink.Name(), 3.0);
    platform::SoundPlayback out;
    ASSERT_EQ(out.Open(kRate, 2, kBlockBytes, 20), platform::SoundStatus::Ok);
    constexpr std::int64_t kBytesPerSecond = kRate * 4;
    ToneFeed feed{out, Tone(6.0)};
    // Half a second heard, then a pause long enough for the server's last report to age.
    const std::int64_t heard = feed.UntilHeard(kBytesPerSecond / 2);
    ASSERT_GE(heard, kBytesPerSecond / 2) << "the sound never started";
    out.Pause(true);
    const std::int64_t atPause = out.PlayedBytes();
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // A report from just after the cork may still move it by what the sink took meanwhile.
    EXPECT_LE(out.PlayedBytes() - atPause, kBytesPerSecond / 50) << "the listener moved on while paused";
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    out.Pause(false);
    struct Reading {
        Clock::time_point at;
        std::int64_t bytes;
    };
    std::vector<Reading> readings;
    for (const auto until = Clock::now() + std::chrono::milliseconds(600); Clock::now() < until;) {
        readings.push_back({Clock::now(), out.PlayedBytes()});
        feed.Feed();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const auto& got = rec.Wait();
    // The tone's return: the first loud sample after the pause's gap (a quarter second of quiet).
    std::size_t back = 0, quiet = 0;
    for (std::size_t i = 0; i < got.size() && !back; ++i) {
        if (std::abs(int(got[i])) > 3000) {
            if (quiet >= std::size_t(kRate / 4)) back = i;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_GT(back, 0u) << "no gap in the monitor";
    const auto resumed = rec.TimeOf(back);
    int moved = 0;
    double earliestMs = 1e9;  // the most a reading ran ahead of the monitor (negative: ahead)
    for (const Reading& r : readings) {
        if (r.bytes <= atPause) continue;
        ++moved;
        const auto claimedResume = r.at - std::chrono::microseconds((r.bytes - atPause) * 1000000 / kBytesPerSecond);
        earliestMs = std::min(earliestMs, Ms(claimedResume - resumed));
    }
    EXPECT_GT(moved, 0) << "the position never went on";
    EXPECT_GE(earliestMs, -60.0) << "ms the heard position ran ahead of the sink after the pause";
    std::printf("after the pause, the heard position against the monitor: %.1f ms\n", earliestMs);
}

// A seek as the player makes it: the stream flushed (the old sound gone), then restarted with
// the new sound. On a sink that renders well ahead of the listener (the recorder at 1000 ms),
// the old sound ends at the flush, not once the sink has played what it took ahead; and the
// heard position of the new sound waits for the sink to sound again (held here a while), never
// running ahead of the monitor where the new sound begins.
TEST(SoundPlayback, AtASeekTheOldSoundEndsAndTheNewIsHeardOnlyOnceItSounds) {
    testsupport::SoundServerLock soundLock;  // sinks come and go on the shared server
    testsupport::PrivateSink sink;
    ASSERT_TRUE(sink.Ok());
    testsupport::PrivateSink::Recording rec(sink.Name(), 4.0, 1000);
    platform::SoundPlayback out;
    ASSERT_EQ(out.Open(kRate, 2, kBlockBytes, 20), platform::SoundStatus::Ok);
    constexpr std::int64_t kBytesPerSecond = kRate * 4;
    ToneFeed feed{out, Tone(6.0)};
    const std::int64_t heard = feed.UntilHeard(kBytesPerSecond);
    ASSERT_GE(heard, kBytesPerSecond) << "the sound never started";
    const auto flushed = Clock::now();
    out.Flush();
    // Longer than the sink holds ahead: a gap in the monitor whatever it played on.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    // The sink takes the new sound's first blocks and sits on them a while, as a busy one may.
    sink.Suspend(true);
    ASSERT_TRUE(out.Restart());
    std::vector<std::pair<Clock::time_point, std::int64_t>> readings;
    const auto read = [&](int ms) {
        for (const auto until = Clock::now() + std::chrono::milliseconds(ms); Clock::now() < until;) {
            feed.Feed();
            readings.emplace_back(Clock::now(), out.PlayedBytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    read(300);
    sink.Suspend(false);
    read(800);
    const auto& got = rec.Wait();
    // The last loud sample before the gap (a quarter second of quiet), and the first after it.
    std::size_t lastOld = 0, back = 0, quiet = 0;
    for (std::size_t i = 0; i < got.size() && !back; ++i) {
        if (std::abs(int(got[i])) > 3000) {
            if (quiet >= std::size_t(kRate / 4) && lastOld) back = i;
            else lastOld = i;
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_GT(back, 0u) << "no gap in the monitor";
    const double oldAfterMs = Ms(rec.TimeOf(lastOld) - flushed);
    EXPECT_LE(oldAfterMs, 60.0) << "ms of the old sound heard after the flush";
    const auto resumed = rec.TimeOf(back);
    int moved = 0;
    double earliestMs = 1e9;  // the most a reading ran ahead of the monitor (negative: ahead)
    for (const auto& [at, bytes] : readings) {
        if (bytes <= 0) continue;
        ++moved;
        earliestMs = std::min(earliestMs, Ms(at - std::chrono::microseconds(bytes * 1000000 / kBytesPerSecond) - resumed));
    }
    EXPECT_GT(moved, 0) << "the position never went on";
    EXPECT_GE(earliestMs, -60.0) << "ms the heard position ran ahead of the sink after the seek";
    std::printf("at the seek: old sound %.1f ms past the flush; heard position against the monitor %.1f ms\n",
                oldAfterMs, earliestMs);
}
