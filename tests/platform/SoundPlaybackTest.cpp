// Sound playback into a private null sink; its monitor, read back, tells what was played.
#include "platform/SoundPlayback.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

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
