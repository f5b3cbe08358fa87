// The player through its exports, with generated pictures, files made by ffmpeg and an
// in-memory play window.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include "EngineTestUtil.h"
#include "ClipCtrl.h"
#include "MediaFixtures.h"
#include "PlayerTestUtil.h"
#include "Render.h"
#include "Tarquo.h"

namespace {

using namespace enginetest;
using Clock = std::chrono::steady_clock;

class PlayerTest : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Init();
        ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &player_), 0);
        ASSERT_EQ(Tarquo_RegisterPlayEndCallBack(player_, &PlayEnds::Callback, &ends_, nullptr), 0);
    }
    void TearDown() override {
        if (player_) Tarquo_FreeInstance(player_);
        EngineFixture::TearDown();
    }
    TarquoFile Add(const std::string& source, bool background = false) {
        TarquoFile f = nullptr;
        EXPECT_EQ(Tarquo_AddVideoFile(player_, source.c_str(), &f, true, background, true), 0) << source;
        return f;
    }
    static long long Ms(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

    TarquoInstance player_ = nullptr;
    PlayEnds ends_;
};

TEST_F(PlayerTest, RunRefusals) {
    MemoryTarget target(64, 48);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    EXPECT_EQ(Tarquo_Run(player_, nullptr, true, 0, false, true), 4);  // empty list
    Add(Blank(400, 32, 32));
    TarquoFile bg = Add(Blank(400, 32, 32), true);
    EXPECT_EQ(Tarquo_Run(player_, bg, true, 0, false, true), 3);
    target.SetAlive(false);
    EXPECT_EQ(Tarquo_Run(player_, nullptr, true, 0, false, true), 2);
    EXPECT_EQ(target.Count(), 0u);
    EXPECT_EQ(Tarquo_Pause(player_, true), 7);  // nothing plays into a window

    TarquoInstance rec = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_SCRNCAP, &rec), 0);
    EXPECT_EQ(Tarquo_SetMirror(rec, true), 7);
    EXPECT_EQ(Tarquo_RemoveAllVideoFile(rec), 7);
    Tarquo_FreeInstance(rec);
}

TEST_F(PlayerTest, ThreeClipsPlayToOneEndAndASingleClipEndsAlone) {
    MemoryTarget target(32, 32, false);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    Add(Blank(200, 32, 32));
    TarquoFile second = Add(Blank(200, 32, 32));
    Add(Blank(200, 32, 32));
    int total = 0;
    ASSERT_EQ(Tarquo_Run(player_, nullptr, true, 0, false, true), 0);
    ASSERT_EQ(Tarquo_GetTimes(player_, &total), 0);
    EXPECT_EQ(total, 600);
    ASSERT_TRUE(ends_.WaitFor(1, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ends_.Results(), std::vector<int>{0});
    // 5 pictures per 200 ms clip, each shown.
    EXPECT_GE(target.Count(), 15u);
    int cur = 0;
    Tarquo_GetCurTime(player_, &cur);
    EXPECT_GE(cur, 400);  // timeline time of the last clip's pictures
    ASSERT_EQ(Tarquo_Stop(player_), 0);

    ASSERT_EQ(Tarquo_Run(player_, second, true, 0, false, true), 0);
    ASSERT_TRUE(ends_.WaitFor(2, 20000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(ends_.Results(), (std::vector<int>{0, 0}));
    EXPECT_EQ(Tarquo_GetTimes(player_, &total), 0);
    EXPECT_EQ(total, 200);
    EXPECT_EQ(Tarquo_Stop(player_), 0);
}

TEST_F(PlayerTest, AFailingNextClipEndsTheRunWithItsCode) {
    MemoryTarget target(32, 32, false);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    Add(Blank(400, 32, 32));
    Add(Blank(400, 32, 32));
    ASSERT_EQ(Tarquo_Run(player_, nullptr, true, 0, false, true), 0);
    // The window goes away: the second clip cannot be opened into it.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    target.SetAlive(false);
    ASSERT_TRUE(ends_.WaitFor(1, 20000));
    EXPECT_EQ(ends_.Results(), std::vector<int>{2});
    Tarquo_Stop(player_);
}

TEST_F(PlayerTest, ClipAtTime) {
    // Lengths 1000, 2000, 500, told apart by their picture widths.
    TarquoFile a = Add(Blank(1000, 16, 16));
    TarquoFile b = Add(Blank(2000, 32, 16));
    TarquoFile c = Add(Blank(500, 48, 16));
    struct Case {
        int t;
        TarquoFile clip;  // null: none
    };
    auto check = [&](const std::vector<Case>& cases, const char* what) {
        for (const auto& k : cases) {
            TarquoFile got = nullptr;
            const int rc = Tarquo_GetVideoFileByTime(player_, k.t, &got);
            EXPECT_EQ(rc, k.clip ? 0 : 2) << what << " t=" << k.t;
            EXPECT_EQ(got, k.clip) << what << " t=" << k.t;
        }
    };
    // Without places every clip stands at 0: the first clip longer than t.
    check({{0, a}, {999, a}, {1000, b}, {1999, b}, {2000, nullptr}}, "no places");
    ASSERT_EQ(Tarquo_SetVideoFileRange(player_, b, 0, 0, 1000), 0);
    ASSERT_EQ(Tarquo_SetVideoFileRange(player_, c, 0, 0, 3000), 0);
    check({{0, a}, {999, a}, {1000, b}, {2999, b}, {3000, c}, {3499, c}, {3500, nullptr}}, "places");
    int w = 0, h = 0;
    ASSERT_EQ(Tarquo_GetVideoFileSize(player_, &w, &h, 3200), 0);
    EXPECT_EQ(w, 48);
    EXPECT_EQ(Tarquo_GetVideoFileSize(player_, &w, &h, 9000), 2);
    EXPECT_EQ(Tarquo_GetVideoFileSize(player_, &w, &h, -1), 4);  // nothing shown yet

    char name[8];
    ASSERT_EQ(Tarquo_GetVideoFileVideoFileNameByTime(player_, 3200, name, sizeof name), 0);
    EXPECT_STREQ(name, "BlankSo");
    EXPECT_EQ(Tarquo_GetVideoFileVideoFileNameByTime(player_, 3200, name, 0), 2);
    EXPECT_EQ(Tarquo_GetVideoFileVideoFileNameByTime(player_, 3200, name, -4), 2);
    ASSERT_EQ(Tarquo_GetVideoFileVideoFileNameByTime(player_, 3200, name, 1), 0);
    EXPECT_STREQ(name, "");

    // A snapshot at a timeline time lays the clips end to end, whatever their places.
    MediaFrameInfo info{};
    std::uint8_t* pic = nullptr;
    int len = 0;
    ASSERT_EQ(Tarquo_CapPicture(player_, &info, &pic, &len, 3200), 0);
    EXPECT_EQ(info.width, 48);
    Tarquo_FreeBuf(pic);
    ASSERT_EQ(Tarquo_CapPicture(player_, &info, &pic, &len, 1500), 0);
    EXPECT_EQ(info.width, 32);
    Tarquo_FreeBuf(pic);
    EXPECT_EQ(Tarquo_CapPicture(player_, &info, &pic, &len, 3500), 2);
}

TEST_F(PlayerTest, FirstFramesAndSnapshots) {
    const std::string path = MediaFixtures::Get().ShortBFrames();
    TarquoFile f = Add(path);
    MediaFrameInfo info{};
    std::uint8_t* pic = nullptr;
    int len = 0;
    ASSERT_EQ(Tarquo_GetVideoFileFirstFrame(player_, f, &info, &pic, &len), 0);
    EXPECT_EQ(info.frameNo, 4);  // the fifth picture
    EXPECT_EQ(info.width, 176);
    EXPECT_EQ(len, 176 * 144 * 3 / 2);
    Tarquo_FreeBuf(pic);
    ASSERT_EQ(Tarquo_CapPicture(player_, &info, &pic, &len, 1000), 0);
    EXPECT_NEAR(info.ptsMs, 1000, 40);
    Tarquo_FreeBuf(pic);

    // The clip that plays is sampled through a clone: playback goes on undisturbed.
    MemoryTarget target(88, 72, false);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    ASSERT_EQ(Tarquo_Run(player_, f, true, 0, false, true), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(Tarquo_GetVideoFileFirstFrame(player_, f, &info, &pic, &len), 0);
    EXPECT_EQ(info.frameNo, 4);
    Tarquo_FreeBuf(pic);
    ASSERT_TRUE(ends_.WaitFor(1, 20000));
    EXPECT_EQ(ends_.Results(), std::vector<int>{0});
    EXPECT_GE(target.Count(), 45u);
    Tarquo_Stop(player_);
}

// Files with fewer than five pictures answer with their last one.
TEST_F(PlayerTest, FirstFrameOfShortFiles) {
    struct Case {
        std::string path;
        int frameNo;
    } cases[] = {
        {MediaFixtures::Get().Make("one.png", "-f lavfi -i testsrc2=size=64x48 -frames:v 1"), 0},
        {MediaFixtures::Get().Make("three.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v libx264"), 2},
        {MediaFixtures::Get().Make("one.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 1 -c:v libx264"), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TarquoFile f = Add(c.path);
        MediaFrameInfo info{};
        std::uint8_t* pic = nullptr;
        int len = 0;
        ASSERT_EQ(Tarquo_GetVideoFileFirstFrame(player_, f, &info, &pic, &len), 0);
        EXPECT_EQ(info.frameNo, c.frameNo);
        EXPECT_EQ(info.width, 64);
        EXPECT_EQ(len, 64 * 48 * 3 / 2);
        Tarquo_FreeBuf(pic);
    }
}

// Thumbnail workers share one player: first pictures of several clips decode at once, also
// two of one clip, while the others add and remove theirs, and each equals its picture taken alone.
TEST_F(PlayerTest, FirstFramesFromManyThreadsAtOnce) {
    const std::string paths[] = {
        MediaFixtures::Get().ShortBFrames(),
        MediaFixtures::Get().Make("three.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -frames:v 3 -c:v libx264"),
    };
    // Taken alone on a player of their own: this one stays as new (nothing removed yet).
    std::vector<std::uint8_t> alone[2];
    TarquoInstance single = nullptr;
    ASSERT_EQ(Tarquo_GetNewInstance(TARQUO_TASK_PLAY, &single), 0);
    for (int i = 0; i < 2; ++i) {
        TarquoFile f = nullptr;
        ASSERT_EQ(Tarquo_AddVideoFile(single, paths[i].c_str(), &f, true, false, true), 0);
        MediaFrameInfo info{};
        std::uint8_t* pic = nullptr;
        int len = 0;
        ASSERT_EQ(Tarquo_GetVideoFileFirstFrame(single, f, &info, &pic, &len), 0);
        alone[i].assign(pic, pic + len);
        Tarquo_FreeBuf(pic);
    }
    Tarquo_FreeInstance(single);
    TarquoFile shared = Add(paths[0]);
    std::atomic<int> wrong{0};
    auto query = [&](TarquoFile f, int which) {
        MediaFrameInfo info{};
        std::uint8_t* pic = nullptr;
        int len = 0;
        if (Tarquo_GetVideoFileFirstFrame(player_, f, &info, &pic, &len) != 0 ||
            std::vector<std::uint8_t>(pic, pic + len) != alone[which])
            ++wrong;
        Tarquo_FreeBuf(pic);
    };
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 6; ++round) {
                if (t == 0) {
                    query(shared, 0);
                    continue;
                }
                TarquoFile f = nullptr;
                const int which = (t + round) % 2;
                if (Tarquo_AddVideoFile(player_, paths[which].c_str(), &f, true, false, true) != 0) {
                    ++wrong;
                    continue;
                }
                query(f, which);
                if (t == 1) query(shared, 0);
                if (Tarquo_RemoveVideoFile(player_, f) != 0) ++wrong;
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong.load(), 0);
    int count = -1;
    ASSERT_EQ(Tarquo_GetFileCount(player_, &count), 0);
    EXPECT_EQ(count, 1);
}

// Holds a picture query of one clip just before it takes that clip, until the run has opened
// the clip ahead of its change: the two meet in the order that used to cost the run its clip.
struct QueryMeetsOpeningAhead {
    static inline std::mutex m;
    static inline std::condition_variable cv;
    static inline const void* watched = nullptr;
    static inline bool queryHeld = false, opened = false, go = false;

    explicit QueryMeetsOpeningAhead(const void* clip) {
        std::lock_guard g(m);
        watched = clip;
        queryHeld = opened = go = false;
        CClipCtrl::SetEventHookForTests(&Hook);
    }
    ~QueryMeetsOpeningAhead() {
        CClipCtrl::SetEventHookForTests(nullptr);
        Release();
    }
    static void Hook(CClipCtrl::TestEvent event, const CClipItem* clip) {
        std::unique_lock g(m);
        if (clip != watched) return;
        if (event == CClipCtrl::TestEvent::OpenedAhead) {
            opened = true;
        } else if (event == CClipCtrl::TestEvent::QueryTakesClip && !queryHeld) {
            queryHeld = true;
            cv.notify_all();
            cv.wait_for(g, std::chrono::seconds(20), [] { return go; });
        }
        cv.notify_all();
    }
    bool WaitOpened() {
        std::unique_lock g(m);
        return cv.wait_for(g, std::chrono::seconds(20), [] { return queryHeld && opened; });
    }
    bool WaitQueryHeld() {
        std::unique_lock g(m);
        return cv.wait_for(g, std::chrono::seconds(20), [] { return queryHeld; });
    }
    void Release() {
        std::lock_guard g(m);
        go = true;
        cv.notify_all();
    }
};

TEST_F(PlayerTest, AQueryDuringTheOpeningAheadLeavesTheRunItsNextClip) {
    MemoryTarget target(32, 32, false);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    // Files: the query of a playing clip decodes a clone of it, and only files are cloned.
    Add(MediaFixtures::Get().Make("first2500.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 2.5 -c:v libx264"));
    TarquoFile next =
        Add(MediaFixtures::Get().Make("next400.mp4", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 0.4 -c:v libx264"));
    QueryMeetsOpeningAhead meet(next);
    ASSERT_EQ(Tarquo_Run(player_, nullptr, true, 0, false, true), 0);
    // Asked while the first clip plays, long before the next one is opened ahead.
    auto query = std::async(std::launch::async, [&] {
        MediaFrameInfo info{};
        std::uint8_t* pic = nullptr;
        int len = 0;
        const int rc = Tarquo_GetVideoFileFirstFrame(player_, next, &info, &pic, &len);
        Tarquo_FreeBuf(pic);
        return rc;
    });
    EXPECT_TRUE(meet.WaitOpened()) << "the query and the opening ahead never met";
    meet.Release();
    EXPECT_EQ(query.get(), 0);
    ASSERT_TRUE(ends_.WaitFor(1, 20000));
    EXPECT_EQ(ends_.Results(), std::vector<int>{0});
    int cur = 0;
    Tarquo_GetCurTime(player_, &cur);
    EXPECT_GE(cur, 2500);  // the next clip's pictures were shown
    Tarquo_Stop(player_);
}

// A player freed while an export on another thread still holds it: the index build of its
// clip, which goes on until the player is gone, reports nothing more to the host once the free
// has returned, when the host may have freed what its callback uses.
TEST_F(PlayerTest, NoFileReportReachesTheHostAfterItsFree) {
    // Lives on after the test: a report that came late must not write into a dead frame.
    static struct Reports {
        std::atomic<int> calls{0}, afterFree{0};
        std::atomic<bool> freed{false};
    } reports;
    ASSERT_EQ(Tarquo_RegisterFileRefCallBack(
                  player_,
                  [](TarquoInstance, TarquoFile, int, int, int, void* user) {
                      auto* r = static_cast<Reports*>(user);
                      // A host that takes its time over each report: the build outlasts the free.
                      std::this_thread::sleep_for(std::chrono::milliseconds(20));
                      if (r->freed) ++r->afterFree;
                      ++r->calls;
                  },
                  &reports),
              0);
    const std::string ts = MediaFixtures::Get().Make(
        "keyframes30s.ts", "-f lavfi -i testsrc2=size=64x48:rate=25 -t 30 -c:v libx264 -g 25 -f mpegts");
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(player_, ts.c_str(), &f, false, false, true), 0);
    QueryMeetsOpeningAhead hold(f);
    auto query = std::async(std::launch::async, [&, player = player_] {
        MediaFrameInfo info{};
        std::uint8_t* pic = nullptr;
        int len = 0;
        Tarquo_GetVideoFileFirstFrame(player, f, &info, &pic, &len);
        Tarquo_FreeBuf(pic);
    });
    ASSERT_TRUE(hold.WaitQueryHeld());
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (reports.calls == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GT(reports.calls.load(), 0) << "the index build never reported";
    ASSERT_EQ(Tarquo_FreeInstance(player_), 0);
    player_ = nullptr;
    reports.freed = true;
    const int atFree = reports.calls;
    // Long enough for a dozen more reports of the build.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(reports.afterFree.load(), 0) << reports.calls - atFree << " reports came after the free";
    hold.Release();
    query.get();
}

TEST_F(PlayerTest, PacesFramesAndReportsTheSpread) {
    MemoryTarget target(32, 32, false);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    Add(Blank(2000, 32, 32));  // 40 ms pictures
    const auto t0 = Clock::now();
    ASSERT_EQ(Tarquo_Run(player_, nullptr, true, 0, false, true), 0);
    ASSERT_TRUE(ends_.WaitFor(1, 20000));
    // A loaded machine drops the pictures that come too late to show.
    const auto frames = target.Frames();
    ASSERT_GE(frames.size(), 10u);
    std::vector<long long> gaps;
    for (std::size_t i = 1; i < frames.size(); ++i) gaps.push_back(Ms(frames[i].at - frames[i - 1].at));
    std::sort(gaps.begin(), gaps.end());
    const long long median = gaps[gaps.size() / 2];
    std::printf("40 ms pictures: %zu shown, gap min %lld median %lld max %lld ms, run %lld ms\n", frames.size(),
                gaps.front(), median, gaps.back(), Ms(frames.back().at - t0));
    // Never faster than the pictures' durations; how much slower depends on the machine's load.
    EXPECT_GE(median, 30);
    Tarquo_Stop(player_);
}

// A start time right after adding a file indexed in the background: the run waits for the
// index to reach it, for a single clip and for the list.
TEST_F(PlayerTest, StartTimeRightAfterAddingWaitsForTheIndex) {
    MemoryTarget target(64, 48, false);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    for (const std::string& path : {MediaFixtures::Get().Mp3(), MediaFixtures::Get().MpegTs()}) {
        for (bool single : {false, true}) {
            SCOPED_TRACE(path + (single ? " alone" : " in the list"));
            ASSERT_EQ(Tarquo_RemoveAllVideoFile(player_), 0);
            TarquoFile f = nullptr;
            ASSERT_EQ(Tarquo_AddVideoFile(player_, path.c_str(), &f, false, false, true), 0);
            ASSERT_EQ(Tarquo_Run(player_, single ? f : nullptr, true, 2000, true, true), 0);
            int cur = 0;
            ASSERT_EQ(Tarquo_GetCurTime(player_, &cur), 0);
            EXPECT_NEAR(cur, 2000, 100);
            Tarquo_Stop(player_);
        }
    }
}

// The size and index callbacks run where the host may look at its player: the size one after
// the table lock is free, the index one once the clip is in the list.
TEST_F(PlayerTest, SizeAndIndexCallbacksFindTheirPlayerFree) {
    struct Probe {
        TarquoInstance player;
        std::atomic<int> sizeCalls{0}, sizeBlocked{0}, refCalls{0}, refUnknown{0};
    } probe{player_};
    // Declared after the probe, so the player goes first: its clips' index builds may report
    // to the probe until it is freed.
    struct FreePlayerFirst {
        TarquoInstance& player;
        ~FreePlayerFirst() {
            Tarquo_FreeInstance(player);
            player = nullptr;
        }
    } freePlayerFirst{player_};
    ASSERT_EQ(Tarquo_RegisterSizeChgCallBack(
                  player_,
                  [](TarquoInstance inst, void* user) {
                      auto* p = static_cast<Probe*>(user);
                      // Another thread's export must get through while the host handles this.
                      auto other = std::async(std::launch::async, [inst] {
                          int n = 0;
                          return Tarquo_GetFileCount(inst, &n);
                      });
                      if (other.wait_for(std::chrono::seconds(2)) != std::future_status::ready) ++p->sizeBlocked;
                      ++p->sizeCalls;
                  },
                  &probe),
              0);
    ASSERT_EQ(Tarquo_RegisterFileRefCallBack(
                  player_,
                  [](TarquoInstance inst, TarquoFile file, int, int, int, void* user) {
                      auto* p = static_cast<Probe*>(user);
                      int ms = 0;
                      if (Tarquo_GetVideoFileTime(inst, file, &ms) == TARQUO_ERR_NOT_FOUND) ++p->refUnknown;
                      ++p->refCalls;
                  },
                  &probe),
              0);
    TarquoFile f = nullptr;
    ASSERT_EQ(Tarquo_AddVideoFile(player_, MediaFixtures::Get().Mp3().c_str(), &f, false, false, true), 0);
    ASSERT_EQ(Tarquo_AddVideoFile(player_, MediaFixtures::Get().MpegTs().c_str(), &f, false, false, true), 0);
    MemoryTarget target(64, 48, false);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    Add(Blank(400, 32, 32));
    ASSERT_EQ(Tarquo_Run(player_, nullptr, true, 0, true, true), 0);
    Tarquo_Stop(player_);
    EXPECT_GE(probe.sizeCalls.load(), 1);
    EXPECT_EQ(probe.sizeBlocked.load(), 0);
    // The two index builds report on threads of their own, in their own time.
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (probe.refCalls < 2 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(probe.refCalls.load(), 2);
    EXPECT_EQ(probe.refUnknown.load(), 0);
}

// Regions of extreme values: their edges are cut without overflow, and a region that misses
// the frame shows the whole frame.
TEST_F(PlayerTest, DisplayRegionsOfExtremeValues) {
    Add(MediaFixtures::Get().ShortBFrames());
    MemoryTarget target(176, 144);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    ASSERT_EQ(Tarquo_Run(player_, nullptr, true, 0, true, true), 0);
    ASSERT_EQ(Tarquo_Refresh(player_), 0);
    const auto whole = target.Frames().back().bgra;
    const struct {
        int x, y, w, h;
        bool wholeFrame;
    } cases[] = {
        {INT_MAX, INT_MAX, INT_MAX, INT_MAX, true}, {INT_MIN, INT_MIN, INT_MAX, INT_MAX, true},
        {INT_MIN, INT_MIN, INT_MIN, INT_MIN, true}, {-10, -10, INT_MAX, INT_MAX, true},
        {0, 0, 88, 72, false},  // the top-left quarter, enlarged
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y) + " " + std::to_string(c.w) + "x" +
                     std::to_string(c.h));
        const auto before = target.Count();
        ASSERT_EQ(Tarquo_SetDisplayRegion(player_, c.x, c.y, c.w, c.h), 0);
        ASSERT_EQ(Tarquo_Refresh(player_), 0);
        ASSERT_GT(target.Count(), before);
        EXPECT_EQ(target.Frames().back().bgra == whole, c.wholeFrame);
    }
    Tarquo_Stop(player_);
}

TEST_F(PlayerTest, SpeedTable) {
    const int index[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -3};
    const float factor[] = {1, 16, 8, 4, 2, 1, 0.5f, 0.25f, 0.125f, 0.0625f, 1, 1};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(CRender::SpeedFactor(index[i]), factor[i]) << index[i];
}

// The pacer's arithmetic, step by step on a made-up clock (microseconds): absolute targets
// (a late picture moves no later one, a stall neither), the speed scaling, the one-second cap
// and re-anchoring after it, the sound clock (no picture is due before the sound has reached
// it), and which pictures are too late to show: late by more than their duration by the time
// they could be shown, a take as slow as the last one counted in.
TEST(RenderPacer, TargetsFollowTheRunsClockOrTheSound) {
    struct Step {
        enum Kind { Wait, Present, Sound, Late, InTime, Took } kind;
        long long nowUs;
        int ms;        // picture time, or the heard sound time
        float speed;
        long long wantWaitUs;  // Wait only; the picture's duration in ms for Late and InTime
    };
    using S = Step;
    const struct {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"first picture at once, later ones on the run's clock",
         {{S::Wait, 0, 0, 1, 0}, {S::Present, 0, 0, 1, 0}, {S::Wait, 10000, 40, 1, 30000}, {S::Wait, 45000, 40, 1, 0}}},
        {"a late picture does not push the next one",
         {{S::Present, 0, 0, 1, 0}, {S::Present, 70000, 40, 1, 0}, {S::Wait, 70000, 80, 1, 10000}}},
        {"752 pictures of 40 ms end at 30.04 s whatever each one's lateness",
         {{S::Present, 0, 0, 1, 0}, {S::Present, 15030000, 15000, 1, 0}, {S::Present, 30030000, 30000, 1, 0},
          {S::Wait, 30031000, 30040, 1, 9000}}},
        {"half speed doubles the distance, counted from the picture on screen",
         {{S::Present, 0, 0, 1, 0}, {S::Present, 40000, 40, 1, 0}, {S::Wait, 40000, 80, 2, 80000}}},
        {"a wait is at most a second without sound",
         {{S::Present, 0, 0, 1, 0}, {S::Wait, 1000, 5000, 1, 999000}}},
        {"a stall keeps the run's clock: the pictures after it are late",
         {{S::Present, 0, 0, 1, 0}, {S::Present, 900000, 40, 1, 0}, {S::Wait, 900000, 80, 1, 0},
          {S::Late, 900000, 80, 1, 40}, {S::InTime, 900000, 880, 1, 40}}},
        {"a picture shown long before its target (a capped wait) re-anchors",
         {{S::Present, 0, 0, 1, 0}, {S::Present, 1000000, 5000, 1, 0}, {S::Wait, 1000000, 5040, 1, 40000}}},
        {"nothing is late before the run is anchored",
         {{S::InTime, 5000000, 0, 1, 40}}},
        {"late by more than the duration, on the run's clock",
         {{S::Present, 0, 0, 1, 0}, {S::InTime, 70000, 40, 1, 40}, {S::InTime, 80000, 40, 1, 40},
          {S::Late, 81000, 40, 1, 40}, {S::InTime, 81000, 80, 1, 40}}},
        {"a take of 200 ms makes a picture due within it late already",
         {{S::Present, 0, 0, 1, 0}, {S::Took, 0, 0, 1, 200000}, {S::Took, 0, 0, 1, 200000},
          {S::Late, 0, 120, 1, 40}, {S::InTime, 0, 170, 1, 40}}},
        {"a single slow take counts for nothing",
         {{S::Present, 0, 0, 1, 0}, {S::Took, 0, 0, 1, 1000}, {S::Took, 0, 0, 1, 200000},
          {S::InTime, 0, 120, 1, 40}}},
        {"at half speed a picture lasts twice as long",
         {{S::Present, 0, 0, 2, 0}, {S::InTime, 150000, 40, 2, 40}, {S::Late, 161000, 40, 2, 40}}},
        {"on the sound's clock",
         {{S::Present, 0, 0, 1, 0}, {S::Sound, 100000, 200, 1, 0}, {S::Late, 100000, 120, 1, 40},
          {S::InTime, 100000, 170, 1, 40}, {S::Late, 150000, 170, 1, 40}}},
        {"the sound clock decides: due when the sound reaches the picture",
         {{S::Present, 0, 0, 1, 0}, {S::Sound, 100000, 60, 1, 0}, {S::Wait, 100000, 80, 1, 20000}}},
        {"a picture the sound has passed is due at once",
         {{S::Present, 0, 0, 1, 0}, {S::Sound, 100000, 200, 1, 0}, {S::Wait, 100000, 120, 1, 0}}},
        {"sound behind the run's clock holds the picture back, past the cap",
         {{S::Present, 0, 0, 1, 0}, {S::Sound, 40000, -2000, 1, 0}, {S::Wait, 40000, 40, 1, 2040000}}},
    };
    for (const auto& c : cases) {
        CPlayerClock pacer;
        for (const Step& st : c.steps) {
            switch (st.kind) {
                case S::Wait: EXPECT_EQ(pacer.WaitUs(st.nowUs, st.ms, st.speed), st.wantWaitUs) << c.name; break;
                case S::Present: pacer.Presented(st.nowUs, st.ms, st.speed); break;
                case S::Sound: pacer.OnSound(st.nowUs, st.ms); break;
                case S::Took: pacer.Took(st.wantWaitUs); break;
                case S::Late:
                case S::InTime:
                    EXPECT_EQ(pacer.TooLate(st.nowUs, st.ms, int(st.wantWaitUs), st.speed), st.kind == S::Late)
                        << c.name << " at " << st.nowUs;
                    break;
            }
        }
    }
    // Never earlier than the sound allows: for any heard position and picture time the wait
    // covers at least the distance between them.
    for (int heard : {0, 35, 1000, 29999})
        for (int pts : {0, 40, 1040, 30040}) {
            CPlayerClock pacer;
            pacer.Presented(0, 0, 1.0f);
            pacer.OnSound(500000, heard);
            EXPECT_GE(pacer.WaitUs(500000, pts, 1.0f), std::max(0LL, (pts - heard) * 1000LL)) << heard << " " << pts;
        }
}

TEST_F(PlayerTest, PauseShowsOneFrameAndStopEndsALongWait) {
    MemoryTarget target(32, 32, false);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    Add(Blank(5000, 32, 32));
    ASSERT_EQ(Tarquo_Run(player_, nullptr, true, 0, true, true), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(target.Count(), 1u);
    ASSERT_EQ(Tarquo_Refresh(player_), 0);
    EXPECT_EQ(target.Count(), 2u);

    // Slowest speed: 40 ms pictures wait 640 ms each.
    ASSERT_EQ(Tarquo_SetSpeed(player_, 1), 0);
    ASSERT_EQ(Tarquo_Pause(player_, false), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto shown = target.Count();
    EXPECT_LE(shown, 4u);
    const auto t0 = Clock::now();
    ASSERT_EQ(Tarquo_Stop(player_), 0);
    const long long stopMs = Ms(Clock::now() - t0);
    std::printf("stop during a 640 ms wait took %lld ms\n", stopMs);
    EXPECT_LT(stopMs, 600);  // far below the wait it cut short
    EXPECT_TRUE(ends_.Results().empty());
}

TEST_F(PlayerTest, PausedRedrawsDoNotApplyPictureValuesTwice) {
    const std::string path = MediaFixtures::Get().ShortBFrames();
    Add(path);
    MemoryTarget target(176, 144);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    ASSERT_EQ(Tarquo_Run(player_, nullptr, true, 0, true, true), 0);
    ASSERT_EQ(Tarquo_SetMirror(player_, true), 0);
    ASSERT_EQ(Tarquo_SetBrightness(player_, 40), 0);
    ASSERT_EQ(Tarquo_Refresh(player_), 0);
    ASSERT_EQ(Tarquo_Refresh(player_), 0);
    ASSERT_EQ(Tarquo_Refresh(player_), 0);
    const auto frames = target.Frames();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_NE(frames[0].bgra, frames[1].bgra);  // the values took effect
    EXPECT_EQ(frames[1].bgra, frames[2].bgra);  // and stay as they are on every redraw
    EXPECT_EQ(frames[2].bgra, frames[3].bgra);
    // Values outside -100..100 are ignored.
    ASSERT_EQ(Tarquo_SetBrightness(player_, 150), 0);
    ASSERT_EQ(Tarquo_Refresh(player_), 0);
    EXPECT_EQ(target.Frames().back().bgra, frames[3].bgra);
    // A quarter turn of a paused picture is redrawn at once, sides exchanged.
    ASSERT_EQ(Tarquo_Pause(player_, true), 0);
    ASSERT_EQ(Tarquo_SetRotateAngle(player_, 90, 0), 0);
    int w = 0, h = 0;
    ASSERT_EQ(Tarquo_GetVideoFileSize(player_, &w, &h, -1), 0);
    EXPECT_EQ(w, 144);
    EXPECT_EQ(h, 176);
    EXPECT_EQ(target.Count(), 6u);
    Tarquo_Stop(player_);
}

// A seek restarts the clip at that place of the timeline at the offset inside it, paused or
// not; a time no clip covers is refused.
TEST_F(PlayerTest, SeekingDuringPlaybackGoesOnFromTheNewTime) {
    MemoryTarget target(64, 48, false);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);
    EXPECT_EQ(Tarquo_SeekTime(player_, 1000), 5) << "no window run yet";
    TarquoFile blank = Add(Blank(2000, 64, 48));
    TarquoFile file = Add(MediaFixtures::Get().Mp4WithBFrames());  // 10 s of 40 ms pictures
    ASSERT_EQ(Tarquo_SetVideoFileRange(player_, blank, 0, 0, 0), 0);
    ASSERT_EQ(Tarquo_SetVideoFileRange(player_, file, 0, 0, 2000), 0);
    auto cur = [&] {
        int ms = -1;
        EXPECT_EQ(Tarquo_GetCurTime(player_, &ms), 0);
        return ms;
    };

    ASSERT_EQ(Tarquo_Run(player_, nullptr, true, 0, false, true), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_LT(cur(), 2000);
    // Paused: the picture at the new time is shown and stays.
    ASSERT_EQ(Tarquo_Pause(player_, true), 0);
    const auto shownBefore = target.Count();
    ASSERT_EQ(Tarquo_SeekTime(player_, 3000), 0);
    for (int waited = 0; target.Count() == shownBefore && waited < 10000; waited += 10)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int pausedAt = cur();
    EXPECT_GE(pausedAt, 3000);
    EXPECT_LT(pausedAt, 3100);
    const auto shownPaused = target.Count();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(cur(), pausedAt);
    EXPECT_EQ(target.Count(), shownPaused);

    EXPECT_EQ(Tarquo_SeekTime(player_, 12500), 2) << "past the end of the timeline";
    ASSERT_EQ(Tarquo_Pause(player_, false), 0);
    ASSERT_EQ(Tarquo_SeekTime(player_, 9300), 0);  // 7300 into the file
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const int playing = cur();
    EXPECT_GE(playing, 9300);
    EXPECT_LT(playing, 12000);
    ASSERT_TRUE(ends_.WaitFor(1, 20000));
    EXPECT_EQ(ends_.Results(), std::vector<int>{0});
    EXPECT_GE(cur(), 11900);
    // From 9.3 s to 12 s at 40 ms a picture, after a few before: far fewer than the whole 300.
    EXPECT_LT(target.Count(), 150u);
    Tarquo_Stop(player_);
    EXPECT_EQ(Tarquo_SeekTime(player_, 1000), 4) << "stopped";
}

TEST_F(PlayerTest, SoundIsDecidedByTheSourcesKind) {
    // A file whose name contains the blank marker keeps its sound; a generated picture has none.
    const std::string tone = MediaFixtures::Get().Make(
        "BlankSource_tone.mp4",
        "-f lavfi -i testsrc2=size=64x48:rate=25:duration=1 -f lavfi -i sine=frequency=440:duration=1 -ac 2 "
        "-c:v libx264 -preset ultrafast -c:a aac -shortest");
    TarquoFile file = Add(tone);
    TarquoFile blank = Add(Blank(1000, 32, 32));
    int caps = 0;
    ASSERT_EQ(Tarquo_GetCaps(player_, &caps, file), 0);
    EXPECT_TRUE(caps & TARQUO_CAP_AUDIO);
    EXPECT_TRUE(caps & TARQUO_CAP_LOCAL_FILE);
    ASSERT_EQ(Tarquo_GetCaps(player_, &caps, blank), 0);
    EXPECT_FALSE(caps & TARQUO_CAP_AUDIO);
    EXPECT_FALSE(caps & TARQUO_CAP_LOCAL_FILE);
    ASSERT_EQ(Tarquo_EnablePlayBackgroundVoice(player_, false), 0);
    ASSERT_EQ(Tarquo_GetCaps(player_, &caps, file), 0);
    EXPECT_FALSE(caps & TARQUO_CAP_AUDIO);
    EXPECT_EQ(Tarquo_EnablePlayBackgroundVoice(nullptr, false), 2);
}

TEST_F(PlayerTest, ExportArguments) {
    TarquoFile f = Add(Blank(3000, 32, 32));
    EXPECT_EQ(Tarquo_SetVolume(player_, 101), 2);
    EXPECT_EQ(Tarquo_SetVolume(player_, -1), 2);
    EXPECT_EQ(Tarquo_SetVolume(player_, 40), 0);
    int v = 0;
    EXPECT_EQ(Tarquo_GetVolume(player_, &v), 0);
    EXPECT_EQ(v, 40);
    EXPECT_EQ(Tarquo_SetVideoFileRange(player_, f, 2000, 1000, 0), 2);
    EXPECT_EQ(Tarquo_SetVideoFileRange(player_, f, 1000, 3000, 0), 0);
    int ms = 0;
    EXPECT_EQ(Tarquo_GetVideoFileTime(player_, f, &ms), 0);
    EXPECT_EQ(ms, 3000);
    EXPECT_EQ(Tarquo_SetVideoFileName(player_, f, "Lesson", 6), 0);
    const char* name = nullptr;
    int len = 0;
    EXPECT_EQ(Tarquo_GetVideoFileName(player_, f, &name, &len), 0);
    EXPECT_EQ(std::string(name, std::size_t(len)), "Lesson");
    EXPECT_EQ(Tarquo_SetVideoFileName(player_, f, nullptr, 0), 0);
    EXPECT_EQ(Tarquo_GetVideoFileName(player_, f, &name, &len), 4);
    int dummy = 0;
    EXPECT_EQ(Tarquo_SetVideoFileUsrParam(player_, f, &dummy), 0);
    void* back = nullptr;
    EXPECT_EQ(Tarquo_GetVideoFileUsrParam(player_, f, &back), 0);
    EXPECT_EQ(back, &dummy);
    EXPECT_EQ(Tarquo_GetVideoFileUsrParam(player_, reinterpret_cast<TarquoFile>(&dummy), &back), 2);
    EXPECT_EQ(Tarquo_RemoveVideoFile(player_, nullptr), 3);
    int count = 0;
    EXPECT_EQ(Tarquo_GetFileCount(player_, &count), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Tarquo_RemoveVideoFile(player_, f), 0);
    EXPECT_EQ(Tarquo_GetFileCount(player_, &count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Tarquo_AddVideoFile(player_, "/no/such/file.mp4", &f, true, false, true), 11);
}

// Pictures of a file tagged BT.709 come out in the engine's BT.601 with their colours: at a
// size the decoder hands on as it is and at one it rounds to a multiple of 4.
TEST_F(PlayerTest, FirstFrameOfABt709FileKeepsItsColours) {
    for (const char* size : {"64x48", "66x50"}) {
        SCOPED_TRACE(size);
        const std::string path = MediaFixtures::Get().Make(
            std::string("colour709_") + size + ".mp4",
            std::string("-f lavfi -i color=c=0x3366CC:size=") + size +
                ":rate=25:duration=0.4 -vf format=rgb24,scale=out_color_matrix=bt709,format=yuv420p "
                "-colorspace bt709 -color_primaries bt709 -color_trc bt709 -c:v libx264 -preset ultrafast");
        // What FFmpeg reads there under the file's tag (the fixture's colour, give or take its rounding).
        const std::string rgb = RunCommand("ffmpeg -nostdin -v error -i '" + path +
                                           "' -frames:v 1 -f rawvideo -pix_fmt rgb24 - | od -An -tu1 -N3");
        int want[3] = {-1, -1, -1};
        ASSERT_EQ(std::sscanf(rgb.c_str(), "%d %d %d", &want[0], &want[1], &want[2]), 3) << rgb;
        TarquoFile f = Add(path);
        MediaFrameInfo info{};
        std::uint8_t* pic = nullptr;
        int len = 0;
        ASSERT_EQ(Tarquo_GetVideoFileFirstFrame(player_, f, &info, &pic, &len), 0);
        const int w = info.width, h = info.height;
        ASSERT_EQ(len, w * h * 3 / 2);
        // Limited-range BT.601 at the centre; the chroma planes are V, then U.
        const std::size_t luma = std::size_t(w) * std::size_t(h), chroma = luma / 4;
        const std::size_t c = std::size_t(h / 4) * std::size_t(w / 2) + std::size_t(w / 4);
        const double y = 1.164 * (pic[std::size_t(h / 2) * std::size_t(w) + std::size_t(w / 2)] - 16);
        const double v = pic[luma + c] - 128.0, u = pic[luma + chroma + c] - 128.0;
        Tarquo_FreeBuf(pic);
        EXPECT_NEAR(y + 1.596 * v, want[0], 2.5);
        EXPECT_NEAR(y - 0.392 * u - 0.813 * v, want[1], 2.5);
        EXPECT_NEAR(y + 2.017 * u, want[2], 2.5);
        ASSERT_EQ(Tarquo_RemoveAllVideoFile(player_), 0);
    }
}

}  // namespace

// The size noted as a clip starts reaches the host from the draw thread, as every later change
// does, not from the thread inside Tarquo_Run. A run started paused has no draw thread: its first
// picture is drawn by the caller, who hears of the size once Tarquo_Run has let the table go.
TEST_F(PlayerTest, StartSizeIsToldByTheFrameThread) {
    struct Probe {
        std::mutex mutex;
        std::vector<std::thread::id> threads;
        std::size_t Count() {
            std::lock_guard g(mutex);
            return threads.size();
        }
    } probe;
    ASSERT_EQ(Tarquo_RegisterSizeChgCallBack(
                  player_,
                  [](TarquoInstance, void* user) {
                      auto* p = static_cast<Probe*>(user);
                      std::lock_guard g(p->mutex);
                      p->threads.push_back(std::this_thread::get_id());
                  },
                  &probe),
              0);
    Add(Blank(3000, 32, 32));
    MemoryTarget target(64, 48, false);
    ASSERT_EQ(Tarquo_SetPlayWnd(player_, target.Handle()), 0);

    ASSERT_EQ(Tarquo_Run(player_, nullptr, true, 0, false, true), 0);
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (probe.Count() == 0 && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    Tarquo_Stop(player_);
    {
        std::lock_guard g(probe.mutex);
        ASSERT_EQ(probe.threads.size(), 1u);
        EXPECT_NE(probe.threads[0], std::this_thread::get_id()) << "told on the thread that called Tarquo_Run";
        probe.threads.clear();
    }

    ASSERT_EQ(Tarquo_Run(player_, nullptr, true, 0, true, true), 0);
    {
        std::lock_guard g(probe.mutex);
        ASSERT_EQ(probe.threads.size(), 1u);
        EXPECT_EQ(probe.threads[0], std::this_thread::get_id());
    }
    Tarquo_Stop(player_);
}
