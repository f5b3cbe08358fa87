// The host's thread is never held by a picture query: a run or a stop that meets a query
// decoding from a clip of the same player answers at once, and the query still gets its
// picture. The query is slowed (each picture held for minutes) so that a wait for it shows.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "ClipCtrl.h"
#include "ClipItem.h"
#include "EngineTestUtil.h"
#include "FfmpegDecoder.h"
#include "MediaFixtures.h"
#include "PlayerTestUtil.h"
#include "Tarquo.h"

namespace {

using namespace enginetest;
using Clock = std::chrono::steady_clock;

constexpr int kHeldPictureMs = 120000;
constexpr auto kAnswerWithin = std::chrono::seconds(10);

// Every picture a file decoder hands on waits kHeldPictureMs, until lifted.
struct HeldPictures {
    HeldPictures() { CFfmpegDecoder::SetPictureDelayForTests(kHeldPictureMs); }
    ~HeldPictures() { Lift(); }
    void Lift() { CFfmpegDecoder::SetPictureDelayForTests(0); }
};

// Tells when a picture query of the player has been called.
struct QueryCalled {
    static inline std::mutex m;
    static inline std::condition_variable cv;
    static inline bool called = false;
    QueryCalled() {
        std::lock_guard g(m);
        called = false;
        CClipCtrl::SetEventHookForTests(&Hook);
    }
    ~QueryCalled() { CClipCtrl::SetEventHookForTests(nullptr); }
    static void Hook(CClipCtrl::TestEvent event, const CClipItem*) {
        if (event != CClipCtrl::TestEvent::QueryTakesClip) return;
        std::lock_guard g(m);
        called = true;
        cv.notify_all();
    }
    bool Wait() {
        std::unique_lock g(m);
        return cv.wait_for(g, std::chrono::seconds(20), [] { return called; });
    }
};

// Where the query meets the host's call.
enum class Meet {
    StopWhileTheNextClipOpensAhead,  // the query decodes the clip the run opens ahead of its change
    RunOfTheClipQueried,             // the query decodes the clip the run starts with
    StopWhileTheCloneIsQueried,      // the query decodes the clone of the playing clip
};

struct Case {
    const char* name;
    Meet meet;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class PlayerStopHoldTest : public EngineFixture, public ::testing::WithParamInterface<Case> {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
    }
};

std::vector<std::uint8_t> Grab(TarquoInstance p, TarquoFile f, int* rc) {
    MediaFrameInfo info{};
    std::uint8_t* pic = nullptr;
    int len = 0;
    *rc = Tarquo_GetVideoFileFirstFrame(p, f, &info, &pic, &len);
    std::vector<std::uint8_t> bytes(pic, pic + (*rc == 0 ? len : 0));
    Tarquo_FreeBuf(pic);
    return bytes;
}

// True once a query holds the clip's own decoder.
bool WaitUntilQueryHolds(TarquoFile f) {
    auto* clip = reinterpret_cast<CClipItem*>(f);
    for (const auto until = Clock::now() + std::chrono::seconds(20); Clock::now() < until;) {
        if (!clip->QueryLock().try_lock()) return true;
        clip->QueryLock().unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

TEST_P(PlayerStopHoldTest, TheHostsCallAnswersWhileAPictureQueryDecodes) {
    const Case c = GetParam();
    const std::string file =
        MediaFixtures::Get().Make("hold2000.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 2 -c:v libx264");
    // The picture the query must still get: taken alone first.
    std::vector<std::uint8_t> alone;
    {
        TarquoInstance single = nullptr;
        ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &single), 0);
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(single, file.c_str(), &f, true, false, true), 0);
        int rc = -1;
        alone = Grab(single, f, &rc);
        ASSERT_EQ(rc, 0);
        Tarquo_FreeInstance(single);
    }

    WindowPlayer w;
    ASSERT_TRUE(w.p);
    TarquoFile queried = nullptr;
    if (c.meet == Meet::StopWhileTheNextClipOpensAhead) {
        // A blank first clip plays at full pace while the file's pictures are held.
        ASSERT_EQ(Tarquo_AddVideoFile(w.p, Blank(2500, 64, 48).c_str(), nullptr, true, false, true), 0);
    }
    ASSERT_EQ(Tarquo_AddVideoFile(w.p, file.c_str(), &queried, true, false, true), 0);

    QueryCalled called;
    HeldPictures held;
    // The run that plays while the query decodes (not the one that starts with the queried clip).
    if (c.meet != Meet::RunOfTheClipQueried) ASSERT_EQ(Tarquo_Run(w.p, nullptr, true, 0, false, true), 0);
    int queryRc = -1;
    auto query = std::async(std::launch::async, [&] { return Grab(w.p, queried, &queryRc); });
    ASSERT_TRUE(called.Wait());
    if (c.meet == Meet::StopWhileTheCloneIsQueried) {
        // The clone is the player's own: its grab is under way once its opening is behind.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    } else {
        ASSERT_TRUE(WaitUntilQueryHolds(queried));
    }

    std::future<int> act;
    if (c.meet == Meet::StopWhileTheNextClipOpensAhead) {
        // The next clip is opened ahead from 1.5 s before the first one's end on.
        int cur = 0;
        for (const auto until = Clock::now() + std::chrono::seconds(20); cur < 1300 && Clock::now() < until;) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Tarquo_GetCurTime(w.p, &cur);
        }
        ASSERT_GE(cur, 1300);
        act = std::async(std::launch::async, [&] { return Tarquo_Stop(w.p); });
    } else if (c.meet == Meet::RunOfTheClipQueried) {
        act = std::async(std::launch::async, [&] { return Tarquo_Run(w.p, nullptr, true, 0, false, true); });
    } else {
        act = std::async(std::launch::async, [&] { return Tarquo_Stop(w.p); });
    }
    const auto calledAt = Clock::now();
    const bool answered = act.wait_for(kAnswerWithin) == std::future_status::ready;
    const auto heldMs = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - calledAt).count();
    held.Lift();
    EXPECT_TRUE(answered) << "the host's call was held " << heldMs << " ms and more";
    EXPECT_EQ(act.get(), 0);
    const std::vector<std::uint8_t> got = query.get();
    EXPECT_EQ(queryRc, 0);
    EXPECT_TRUE(got == alone) << "the query's picture is not the one taken alone";
    Tarquo_Stop(w.p);
}

INSTANTIATE_TEST_SUITE_P(
    Meetings, PlayerStopHoldTest,
    ::testing::Values(Case{"StopWhileTheNextClipOpensAhead", Meet::StopWhileTheNextClipOpensAhead},
                      Case{"RunOfTheClipQueried", Meet::RunOfTheClipQueried},
                      Case{"StopWhileTheCloneIsQueried", Meet::StopWhileTheCloneIsQueried}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
