/*
 * Checks how a pen reader turns device packets into messages, when it gives up and how fast it
 * retries, first against a scripted tablet and then against the Qt-backed device. The reader polls
 * on its own, so the test body and the reader meet at the fake's mutex-guarded queue, and results
 * come back as window messages that a receiver object records. Settings of the fake are made
 * before Start; only packets and cancellation arrive while the reader is running.
 */
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <thread>

#include "DrawKind.h"
#include "PenTabletReader.h"
#include "QtTabletDevice.h"
#include "platform/qt/WindowMessage.h"

using namespace std::chrono_literals;

namespace {

// A tablet whose answers the test sets.
class FakeTablet : public IPenTabletDevice {
public:
    // The axis ranges go into the second element of `out`, so the caller must pass an array of at
    // least two ints for items 2 and 3, while items 1 and 4 write only the first.
    int getDeviceInfo(int item, int* out) override
    {
        switch (item) {
        case 1: *out = state; return infoResult;
        case 2: out[1] = xRange; return 1;
        case 3: out[1] = yRange; return 1;
        case 4: *out = 1023; return 1;
        default: return 0;
        }
    }
    int openDevice() override { return 1; }
    int getPackets(PenPacket* p, std::chrono::milliseconds wait) override
    {
        ++calls;
        std::unique_lock lock(mutex);
        if (failAtOnce) return -1;
        // The predicate guards against spurious wakeups. A timeout, or a cancel with nothing
        // queued, gives -1; packets still queued at a cancel are handed out first.
        if (!ready.wait_for(lock, wait, [&] { return cancelled || !queue.empty(); }) || queue.empty()) return -1;
        *p = queue.front();
        queue.pop_front();
        return 0;
    }
    int changeMode(int mode) override { return lastMode = mode; }
    // The flag is set under the mutex so that a reader which has just tested the predicate but not
    // yet gone to sleep can't miss the wakeup. Nothing resets it, so later reads no longer wait.
    void Cancel() override
    {
        std::lock_guard lock(mutex);
        cancelled = true;
        ready.notify_all();
    }
    void Push(int x, int y, int pressure)
    {
        std::lock_guard lock(mutex);
        queue.push_back({0, x, y, pressure});
        ready.notify_all();
    }

    int state = 0, infoResult = 1, xRange = 1000, yRange = 500, lastMode = 0;
    bool failAtOnce = false, cancelled = false;
    // Atomic because the test reads the count without taking the mutex.
    std::atomic<int> calls{0};
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<PenPacket> queue;
};

// Copies the values out while handling the message, since the block is shared and the next packet
// overwrites it.
struct Receiver : platform::WindowMessageTarget<QObject> {
    platform::LRESULT_T OnWindowMessage(std::uint32_t m, platform::WPARAM_T, platform::LPARAM_T l) override
    {
        if (m == WM_PEN_PACKET) {
            const auto* block = platform::ParamObject<PenTabletBlock>(l);
            if (block)
                packets.push_back({block->x.load(), block->y.load(), block->pressure.load()});
        }
        return 0;
    }
    std::vector<std::array<int, 3>> packets;
};

TEST(PenTabletReader, ScalesPacketsAndDropsRepeatedPositions)
{
    Receiver receiver;
    auto tablet = std::make_shared<FakeTablet>();
    PenTabletReader reader(&receiver, QSize(1920, 1080));
    ASSERT_TRUE(reader.Start(tablet));
    // The block holds the latest packet; each post is read before the next packet comes.
    tablet->Push(0, 0, 100);      // the same as the start position: dropped
    // 500 of 1000 across 1920 px gives 960, and 250 of 500 down 1080 px gives 540.
    tablet->Push(500, 250, 300);  // the middle of the tablet
    // The waiting macro keeps the event loop running, which posted messages need to be delivered.
    QTRY_COMPARE_WITH_TIMEOUT(receiver.packets.size(), size_t(1), 2000);
    EXPECT_EQ(receiver.packets[0], (std::array<int, 3>{960, 540, 300}));
    // Only the position counts for a repeat: the changed pressure of 900 doesn't get this packet
    // through, so the next one recorded is the corner.
    tablet->Push(500, 250, 900);  // same place: dropped
    tablet->Push(1000, 500, 0);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.packets.size(), size_t(2), 2000);
    EXPECT_EQ(receiver.packets[1], (std::array<int, 3>{1920, 1080, 0}));
    EXPECT_EQ(tablet->lastMode, 3);
    EXPECT_EQ(reader.Pressure(), 0);
    // Stopping while the reader waits for the pen returns promptly.
    const auto t0 = std::chrono::steady_clock::now();
    reader.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 1s);
    EXPECT_FALSE(reader.Running());
}

TEST(PenTabletReader, NoUsableDeviceEndsTheReader)
{
    const struct {
        // Each row spoils one answer: a nonzero state, a query result of 0 or -1, then a zero
        // range on either axis.
        int state, infoResult, xRange, yRange;
    } cases[] = {{1, 1, 1000, 500}, {0, 0, 1000, 500}, {0, -1, 1000, 500}, {0, 1, 0, 500}, {0, 1, 1000, 0}};
    for (const auto& c : cases) {
        auto tablet = std::make_shared<FakeTablet>();
        tablet->state = c.state, tablet->infoResult = c.infoResult, tablet->xRange = c.xRange, tablet->yRange = c.yRange;
        PenTabletReader reader(nullptr, QSize(800, 600));
        reader.Start(tablet);
        // The reader may end a little after Start returns, so this polls for up to about a second.
        for (int i = 0; i < 200 && reader.Running(); ++i) std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(reader.Running()) << c.state << " " << c.infoResult << " " << c.xRange << " " << c.yRange;
        EXPECT_EQ(tablet->calls, 0);
    }
    PenTabletReader idle(nullptr, QSize(800, 600));
    EXPECT_FALSE(idle.Start(nullptr));
}

TEST(PenTabletReader, FailingReadsDoNotSpin)
{
    auto tablet = std::make_shared<FakeTablet>();
    tablet->failAtOnce = true;
    PenTabletReader reader(nullptr, QSize(800, 600));
    reader.Start(tablet);
    std::this_thread::sleep_for(300ms);
    reader.Stop();
    // About one read per pause; a spinning reader makes millions.
    EXPECT_LT(tablet->calls.load(), 300 / PenTabletReader::kRetryPause.count() * 2 + 5);
    // Failed reads must not end the reader either: it keeps trying until Stop.
    EXPECT_GT(tablet->calls.load(), 2);
}

TEST(PenTabletReader, QtTabletEventsBecomePackets)
{
    Receiver receiver;
    auto device = std::make_shared<QtTabletDevice>(true, QSize(1920, 1080));
    PenTabletReader reader(&receiver, QSize(1920, 1080));
    ASSERT_TRUE(reader.Start(device));
    device->Feed(QPointF(100, 200), 0.5);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.packets.size(), size_t(1), 2000);
    // Device and reader have the same size here, so positions pass through unscaled.
    EXPECT_EQ(receiver.packets[0], (std::array<int, 3>{100, 200, 1024}));
    // One pixel further on, because a packet at the same place would be dropped whatever its
    // pressure.
    device->Feed(QPointF(101, 200), 1.0);
    QTRY_COMPARE_WITH_TIMEOUT(receiver.packets.size(), size_t(2), 2000);
    EXPECT_EQ(receiver.packets[1], (std::array<int, 3>{101, 200, QtTabletDevice::kPressureMax}));
    reader.Stop();
    // Without a pen device the reader ends at once.
    PenTabletReader none(&receiver, QSize(1920, 1080));
    none.Start(std::make_shared<QtTabletDevice>(false, QSize(1920, 1080)));
    for (int i = 0; i < 200 && none.Running(); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_FALSE(none.Running());
}

TEST(PenTabletReader, PressureFedWithoutAReaderKeepsOnlyTheNewestPackets)
{
    // A pen plugged in after the window was made: its pressure comes, no reader takes it.
    QtTabletDevice device(false, QSize(1920, 1080));
    // Four times the limit, with x as the running number, so each packet shows which feed it came
    // from.
    const int fed = int(QtTabletDevice::kQueueMax) * 4;
    for (int i = 0; i < fed; ++i) device.Feed(QPointF(i, 0), 0.5);
    PenPacket packet;
    ASSERT_EQ(device.getPackets(&packet, 0ms), 0);
    // The first three quarters were pushed out, and the oldest survivor comes first.
    EXPECT_EQ(packet.x, fed - int(QtTabletDevice::kQueueMax));
    for (size_t i = 1; i < QtTabletDevice::kQueueMax; ++i) ASSERT_EQ(device.getPackets(&packet, 0ms), 0);
    EXPECT_EQ(packet.x, fed - 1);
    EXPECT_EQ(device.getPackets(&packet, 0ms), -1);
}

}  // namespace
