#include "FrameQueue.h"

#include <fcntl.h>
#include <linux/userfaultfd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

#include "Tarquo.h"

namespace {

std::vector<std::uint8_t> Frame(int len, std::uint8_t fill) { return std::vector<std::uint8_t>(len, fill); }

TEST(FrameQueueTest, PrepareRefusesBadArguments) {
    CFrameQueue q;
    EXPECT_EQ(q.Prepare(16, 1, 4, 4), TARQUO_ERR_PARAM);
    EXPECT_EQ(q.Prepare(0, 5, 4, 4), TARQUO_ERR_PARAM);
    EXPECT_EQ(q.Prepare(-3, 5, 4, 4), TARQUO_ERR_PARAM);
    EXPECT_FALSE(q.IsPrepared());
    auto f = Frame(16, 1);
    EXPECT_FALSE(q.Push(f.data(), 16, 0, 40, 0, false));
    EXPECT_EQ(q.Prepare(16, 2, 4, 4), 0);
    EXPECT_TRUE(q.IsPrepared());
    EXPECT_EQ(q.Width(), 4);
    EXPECT_EQ(q.SlotSize(), 16);
}

TEST(FrameQueueTest, FullAndEmptyRulesWithRelease) {
    CFrameQueue q;
    ASSERT_EQ(q.Prepare(8, 3, 0, 0), 0);
    for (int i = 0; i < 3; ++i) {
        auto f = Frame(8, static_cast<std::uint8_t>(i + 1));
        ASSERT_TRUE(q.Push(f.data(), 8, i * 40, 40, i, false));
    }
    EXPECT_TRUE(q.IsFull());
    auto extra = Frame(8, 9);
    EXPECT_FALSE(q.Push(extra.data(), 8, 120, 40, 3, false)) << "a full queue must not overwrite";

    std::uint8_t* data = nullptr;
    int len = 0, pts = -1, dur = -1, no = -1;
    ASSERT_EQ(q.PopOldest(&data, &len, &pts, &dur, &no), 0);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(len, 8);
    EXPECT_TRUE(q.IsFull()) << "the taken frame counts until released";
    // A take without release hands out the same frame again.
    ASSERT_EQ(q.PopOldest(&data, &len, &pts, &dur, &no), 0);
    EXPECT_EQ(data[0], 1);
    EXPECT_EQ(no, 0);

    q.Release();
    ASSERT_EQ(q.PopOldest(&data, &len, &pts, &dur, &no), 0);
    EXPECT_EQ(data[0], 2);
    EXPECT_EQ(pts, 40);
    EXPECT_FALSE(q.IsFull());

    q.Release();
    ASSERT_EQ(q.PopOldest(&data, &len, &pts, &dur, &no), 0);
    EXPECT_EQ(data[0], 3);
    EXPECT_FALSE(q.IsEmpty());
    q.Release();
    EXPECT_TRUE(q.IsEmpty()) << "a queue holding only a released frame is empty";
    EXPECT_EQ(q.PopOldest(&data, &len, &pts, &dur, &no), TARQUO_ERR_NO_OBJECT);
    // The ring wraps.
    auto f = Frame(8, 7);
    ASSERT_TRUE(q.Push(f.data(), 8, 1000, 40, 9, false));
    ASSERT_EQ(q.PopOldest(&data, &len, &pts, &dur, &no), 0);
    EXPECT_EQ(data[0], 7);
    EXPECT_EQ(no, 9);
}

TEST(FrameQueueTest, StoredDurations) {
    struct Case {
        int pts;
        int given;
        int stored;
    };
    // gap to the previous frame; a gap of 5000 ms or more, or a time not above the previous, keeps the given
    const Case cases[] = {{0, 33, 33}, {40, 33, 40}, {80, 33, 40}, {6080, 33, 33}, {6080, 20, 20},
                          {6000, 21, 21}, {10999, 22, 4999}};
    CFrameQueue q;
    ASSERT_EQ(q.Prepare(4, 16, 0, 0), 0);
    for (const auto& c : cases) {
        auto f = Frame(4, 0);
        ASSERT_TRUE(q.Push(f.data(), 4, c.pts, c.given, 0, false));
    }
    for (const auto& c : cases) {
        int pts = 0, dur = 0;
        ASSERT_EQ(q.PopOldest(nullptr, nullptr, &pts, &dur, nullptr), 0);
        EXPECT_EQ(pts, c.pts);
        EXPECT_EQ(dur, c.stored) << "pts " << c.pts;
        q.Release();
    }
}

TEST(FrameQueueTest, WrongLengthRefusedAndChromaSwapped) {
    CFrameQueue q;
    ASSERT_EQ(q.Prepare(24, 2, 4, 4), 0);
    std::vector<std::uint8_t> pic(24);
    for (int i = 0; i < 24; ++i) pic[i] = static_cast<std::uint8_t>(i);
    EXPECT_FALSE(q.Push(pic.data(), 23, 0, 40, 0, true));
    EXPECT_FALSE(q.Push(nullptr, 24, 0, 40, 0, true));
    EXPECT_TRUE(q.IsEmpty());
    ASSERT_TRUE(q.Push(pic.data(), 24, 0, 40, 0, true));
    std::uint8_t* data = nullptr;
    ASSERT_EQ(q.PopOldest(&data, nullptr, nullptr, nullptr, nullptr), 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(data[i], i);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(data[16 + i], 20 + i);
        EXPECT_EQ(data[20 + i], 16 + i);
    }
}

// One producer and one consumer, as between a decoder thread and the renderer: every frame
// arrives once, in order, intact.
TEST(FrameQueueTest, ProducerAndConsumerAgree) {
    CFrameQueue q;
    constexpr int kFrames = 2000, kLen = 256;
    ASSERT_EQ(q.Prepare(kLen, 4, 0, 0), 0);
    std::thread producer([&] {
        std::vector<std::uint8_t> f(kLen);
        for (int i = 0; i < kFrames; ++i) {
            std::fill(f.begin(), f.end(), static_cast<std::uint8_t>(i));
            while (q.IsFull()) std::this_thread::yield();
            ASSERT_TRUE(q.Push(f.data(), kLen, i, 1, i, false));
        }
    });
    int next = 0;
    while (next < kFrames) {
        std::uint8_t* data = nullptr;
        int no = -1;
        if (q.PopOldest(&data, nullptr, nullptr, nullptr, &no) != 0) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(no, next);
        for (int j = 0; j < kLen; ++j) ASSERT_EQ(data[j], static_cast<std::uint8_t>(next));
        q.Release();
        ++next;
    }
    producer.join();
}

}  // namespace

namespace {

// The hand-off waits: a waiter sleeps until the queue changes or it is woken with its stop
// condition set, and then returns at once with what holds.
TEST(FrameQueueTest, WaitsEndOnAFrameOnRoomOrOnAWakeWithStop) {
    CFrameQueue q;
    constexpr int kLen = 16;
    ASSERT_EQ(q.Prepare(kLen, 2, 0, 0), 0);
    std::atomic<bool> stop{false};
    const auto stopped = [&] { return stop.load(); };

    // A frame ends the consumer's wait with true.
    std::atomic<int> got{-1};
    std::thread consumer([&] { got = q.WaitForFrame(stopped) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(got, -1);  // still waiting: nothing came
    auto f = Frame(kLen, 7);
    ASSERT_TRUE(q.Push(f.data(), kLen, 0, 40, 0, false));
    consumer.join();
    EXPECT_EQ(got, 1);

    // A full queue holds the producer until the consumer drops a frame.
    ASSERT_TRUE(q.Push(f.data(), kLen, 40, 40, 1, false));
    ASSERT_TRUE(q.IsFull());
    got = -1;
    std::thread producer([&] { got = q.WaitForRoom(stopped) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(got, -1);
    ASSERT_EQ(q.PopOldest(nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    q.Release();
    EXPECT_EQ(q.PopOldest(nullptr, nullptr, nullptr, nullptr, nullptr), 0);  // drops the released one
    producer.join();
    EXPECT_EQ(got, 1);

    // Stop: a waiter on a full queue returns false as soon as it is woken, long before any
    // room comes.
    ASSERT_TRUE(q.Push(f.data(), kLen, 80, 40, 2, false));
    got = -1;
    const auto t0 = std::chrono::steady_clock::now();
    std::thread blocked([&] { got = q.WaitForRoom(stopped) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(got, -1);
    stop = true;
    q.Wake();
    blocked.join();
    EXPECT_EQ(got, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(5));

    // Freeing the queue also wakes a consumer, which then finds its stop set.
    stop = false;
    q.Free();
    got = -1;
    std::thread orphan([&] { got = q.WaitForFrame(stopped) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    stop = true;
    q.Wake();
    orphan.join();
    EXPECT_EQ(got, 0);
}

// Planes with strides wider than the picture arrive packed, luma then V then U.
TEST(FrameQueueTest, PlanesArrivePackedWithVBeforeU) {
    CFrameQueue q;
    constexpr int w = 4, h = 2;
    ASSERT_EQ(q.Prepare(w * h * 3 / 2, 2, w, h), 0);
    std::vector<std::uint8_t> y(8 * h), u(8), v(8);
    for (int r = 0; r < h; ++r)
        for (int c = 0; c < 8; ++c) y[std::size_t(r * 8 + c)] = std::uint8_t(c < w ? 10 + r * w + c : 0xEE);
    u = {1, 2, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    v = {3, 4, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
    const std::uint8_t* planes[3] = {y.data(), u.data(), v.data()};
    const int strides[3] = {8, 8, 8};
    ASSERT_TRUE(q.PushPlanes(planes, strides, w, h, 0, 40, 0));
    EXPECT_FALSE(q.PushPlanes(planes, strides, 6, 2, 40, 40, 1));  // not the queue's size
    std::uint8_t* data = nullptr;
    int len = 0;
    ASSERT_EQ(q.PopOldest(&data, &len, nullptr, nullptr, nullptr), 0);
    const std::vector<std::uint8_t> want = {10, 11, 12, 13, 14, 15, 16, 17, 3, 4, 1, 2};
    EXPECT_EQ(std::vector<std::uint8_t>(data, data + len), want);
}

// Two pages of picture whose second page is not there until the test puts it in: a copy
// that reaches it stops there, and the test sees that it did.
class HeldSource {
public:
    HeldSource() {
        m_page = std::size_t(sysconf(_SC_PAGESIZE));
        void* p = mmap(nullptr, 2 * m_page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) return;
        m_base = static_cast<std::uint8_t*>(p);
        std::memset(m_base, 0x11, m_page);
        m_fd = int(syscall(SYS_userfaultfd, O_CLOEXEC | UFFD_USER_MODE_ONLY));
        if (m_fd < 0) return;
        uffdio_api api{};
        api.api = UFFD_API;
        uffdio_register reg{};
        reg.range = {reinterpret_cast<std::uintptr_t>(m_base + m_page), m_page};
        reg.mode = UFFDIO_REGISTER_MODE_MISSING;
        m_ok = ioctl(m_fd, UFFDIO_API, &api) == 0 && ioctl(m_fd, UFFDIO_REGISTER, &reg) == 0;
    }
    ~HeldSource() {
        Supply();  // a copy still held must finish before the pages go
        if (m_fd >= 0) close(m_fd);
        if (m_base) munmap(m_base, 2 * m_page);
    }
    bool Ok() const { return m_ok; }
    const std::uint8_t* Data() const { return m_base; }
    int Len() const { return int(2 * m_page); }
    // Waits until a copy has reached the missing page.
    bool WaitUntilHeld(int ms) {
        pollfd pfd{m_fd, POLLIN, 0};
        uffd_msg msg{};
        return poll(&pfd, 1, ms) == 1 && read(m_fd, &msg, sizeof msg) == sizeof msg &&
               msg.event == UFFD_EVENT_PAGEFAULT;
    }
    // Puts the second page in (filled with 0x22): the held copy goes on.
    void Supply() {
        if (!m_ok || m_supplied) return;
        m_supplied = true;
        std::vector<std::uint8_t> fill(m_page, 0x22);
        uffdio_copy copy{};
        copy.dst = reinterpret_cast<std::uintptr_t>(m_base + m_page);
        copy.src = reinterpret_cast<std::uintptr_t>(fill.data());
        copy.len = m_page;
        ioctl(m_fd, UFFDIO_COPY, &copy);
    }

private:
    std::size_t m_page = 0;
    std::uint8_t* m_base = nullptr;
    int m_fd = -1;
    bool m_ok = false;
    bool m_supplied = false;
};

// A producer held in the middle of copying a picture in (its source is slow to read, as a
// decoder thread that loses the processor mid-copy is) does not hold the consumer: the picture
// taken before it is released and the queue looked at meanwhile.
TEST(FrameQueueTest, ConsumerGoesOnWhileAPictureIsCopiedIn) {
    HeldSource src;
    ASSERT_TRUE(src.Ok()) << "no userfaultfd";
    const int len = src.Len();
    CFrameQueue q;
    ASSERT_EQ(q.Prepare(len, 3, 0, 0), 0);
    auto first = Frame(len, 7);
    ASSERT_TRUE(q.Push(first.data(), len, 0, 40, 0, false));
    std::uint8_t* data = nullptr;
    int got = 0, pts = -1;
    ASSERT_EQ(q.PopOldest(&data, &got, &pts, nullptr, nullptr), 0);
    ASSERT_EQ(pts, 0);

    std::future<bool> pushed = std::async(std::launch::async, [&] { return q.Push(src.Data(), len, 40, 40, 1, false); });
    ASSERT_TRUE(src.WaitUntilHeld(10000)) << "the copy never reached the missing page";
    // The consumer's calls, on a thread of their own so that a held lock shows as a time-out.
    std::future<int> consumer = std::async(std::launch::async, [&] {
        q.Release();
        const int pending = q.Pending();
        return q.PopOldest(nullptr, nullptr, nullptr, nullptr, nullptr) == TARQUO_ERR_NO_OBJECT ? pending : -1;
    });
    const bool consumerWentOn = consumer.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
    src.Supply();
    EXPECT_TRUE(consumerWentOn) << "the consumer waited for the copy";
    EXPECT_EQ(consumer.get(), 0) << "a picture half copied in was handed out";
    ASSERT_TRUE(pushed.get());

    // The held picture arrives whole once its copy has finished.
    ASSERT_EQ(q.PopOldest(&data, &got, &pts, nullptr, nullptr), 0);
    EXPECT_EQ(pts, 40);
    ASSERT_EQ(got, len);
    EXPECT_EQ(data[0], 0x11);
    EXPECT_EQ(data[len - 1], 0x22);
}

}  // namespace

