// Where a microphone's blocks are placed in time when its source hands them over early, late
// or not at all: a pipe source on a sound server of the test's own, fed on a schedule the test
// sets, with each 10 ms block holding its own number.
#include "platform/SoundCapture.h"
#include "platform/SoundDevices.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "../support/OwnSoundServer.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kBlockSamples = 441;  // 10 ms at 44100 Hz, mono
constexpr int kBlockBytes = kBlockSamples * 2;
constexpr std::int64_t kBlockUs = 10000;

struct Delivery {
    const char* name;
    int aheadMs;     // from block 20 on, every block is handed over this long before its time
    int lateFrom;    // 20 blocks from here come lateMs late (a busy moment), then the source catches up
    int lateMs;
    int lostFrom;    // lostBlocks blocks from here are never handed over (a device that stopped)
    int lostBlocks;
    int blocks;      // read up to here
};
void PrintTo(const Delivery& d, std::ostream* os) { *os << d.name; }

// A second microphone on the test's own server, fed block after block by the test's thread at
// the times a Delivery says. The usual delay of a source is only known after the first seconds,
// so what is judged happens after them.
class ScheduledSource {
public:
    explicit ScheduledSource(const Delivery& d) : d_(d) {
        char pattern[] = "/tmp/km-sched-mic.XXXXXX";
        if (!mkdtemp(pattern)) return;
        dir_ = pattern;
        const std::string fifo = dir_ + "/mic.pipe";
        module_ = Pactl("load-module module-pipe-source source_name=sched_mic file=" + fifo +
                        " format=s16le rate=44100 channels=1");
        std::vector<platform::SoundSourceInfo> list;
        if (module_.empty() || platform::ListSoundSources(list) != platform::SoundStatus::Ok) return;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].name == "sched_mic") device_ = int(i);
        fd_ = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);  // the source holds its reading end
    }
    ~ScheduledSource() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) close(fd_);
        if (!module_.empty()) Pactl("unload-module " + module_);
        std::error_code ec;
        if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
    }
    ScheduledSource(const ScheduledSource&) = delete;
    ScheduledSource& operator=(const ScheduledSource&) = delete;

    int DeviceId() const { return fd_ >= 0 ? device_ : -1; }

    void Start() {
        thread_ = std::thread([this] {
            std::vector<std::int16_t> block(kBlockSamples);
            const auto t0 = Clock::now();
            // A little past what is read (its look-ahead), and no more than the pipe holds once
            // nobody reads.
            for (int n = 0; n < d_.blocks + 20 && !stop_; ++n) {
                if (n >= d_.lostFrom && n < d_.lostFrom + d_.lostBlocks) continue;
                auto due = t0 + n * std::chrono::microseconds(kBlockUs);
                if (n >= 20) due -= std::chrono::milliseconds(d_.aheadMs);
                if (n >= d_.lateFrom && n < d_.lateFrom + 20) due += std::chrono::milliseconds(d_.lateMs);
                std::this_thread::sleep_until(due);
                block.assign(block.size(), std::int16_t(n + 1));
                // Whole or nothing (less than a page); a full pipe is waited on only until stop.
                while (write(fd_, block.data(), kBlockBytes) != kBlockBytes) {
                    if (errno != EAGAIN || stop_) return;
                    pollfd pfd{fd_, POLLOUT, 0};
                    poll(&pfd, 1, 20);
                }
            }
        });
    }

private:
    static std::string Pactl(const std::string& args) {
        std::string out;
        if (FILE* p = popen(("pactl " + args + " 2>/dev/null").c_str(), "r")) {
            char buf[128];
            while (fgets(buf, sizeof buf, p)) out += buf;
            pclose(p);
        }
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    Delivery d_;
    std::string dir_, module_;
    int device_ = -1;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

class SoundCaptureTiming : public ::testing::TestWithParam<Delivery> {};

}  // namespace

// Every block handed over is read once, in order, and placed by its own number: a delivery
// late by 10 ms for a moment moves nothing (nothing was lost), and a stretch the source never
// handed over leaves its own length out of the times, also from a source that hands its sound
// over a quarter second ahead.
TEST_P(SoundCaptureTiming, EveryBlockIsPlacedByItsNumber) {
    const Delivery d = GetParam();
    testsupport::OwnSoundServer server;
    ASSERT_TRUE(server.Ok());
    ScheduledSource source(d);
    ASSERT_GE(source.DeviceId(), 0);
    platform::SoundCapture cap;
    ASSERT_EQ(cap.Open(source.DeviceId(), 16, 44100, 1, kBlockBytes, 6), platform::SoundStatus::Ok);
    ASSERT_TRUE(cap.Start());
    source.Start();

    std::vector<int> numbers;
    std::vector<std::int64_t> times;
    std::vector<std::int16_t> block(kBlockSamples);
    while (numbers.empty() || numbers.back() < d.blocks) {
        std::int64_t at = 0;
        ASSERT_EQ(cap.Read(reinterpret_cast<std::uint8_t*>(block.data()), kBlockBytes, 5000, &at), kBlockBytes)
            << "after block " << (numbers.empty() ? -1 : numbers.back());
        ASSERT_EQ(block.front(), block.back()) << "a read across two blocks";
        numbers.push_back(block.front() - 1);
        times.push_back(at);
    }

    // Heard once and in order: every block but the lost ones.
    std::vector<int> expected;
    for (int n = 0; n <= numbers.back(); ++n)
        if (n < d.lostFrom || n >= d.lostFrom + d.lostBlocks) expected.push_back(n);
    ASSERT_EQ(numbers, expected);

    // In place: each block's time less the first's is its number's. A jump of the count that
    // was not a loss, or a loss the count did not jump, is off by its whole length; the drift
    // the capture measures meanwhile moves a time by far less.
    constexpr std::int64_t kSlackUs = 5000;
    std::int64_t worst = 0;
    int worstBlock = 0;
    for (std::size_t k = 0; k < numbers.size(); ++k) {
        const std::int64_t off = times[k] - times[0] - numbers[k] * kBlockUs;
        if (std::llabs(off) > std::llabs(worst)) worst = off, worstBlock = numbers[k];
    }
    EXPECT_LE(std::llabs(worst), kSlackUs) << "block " << worstBlock << " placed " << worst / 1000.0 << " ms off";
}

INSTANTIATE_TEST_SUITE_P(
    Deliveries, SoundCaptureTiming,
    ::testing::Values(Delivery{"OnTime", 0, 350, 10, 450, 3, 520},
                      Delivery{"Ahead", 250, 350, 10, 450, 10, 520}),
    [](const ::testing::TestParamInfo<Delivery>& info) { return std::string(info.param.name); });
