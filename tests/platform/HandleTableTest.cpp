/*
 * Exercises the generic handle table and the process-wide bitmap and video target tables built
 * around handles. An object goes in and a number comes out; lookups by that number work until it
 * is removed, and a dead, foreign or invented number finds nothing. The video target tests go
 * further and check what happens to a target that is still held, or is in the middle of a present,
 * while its handle is being unregistered.
 */
#include "platform/Bitmap.h"
#include "platform/HandleTable.h"
#include "platform/VideoTarget.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

using platform::Handle;
using platform::HandleKind;
using platform::HandleTable;

TEST(HandleTable, FreedAndNeverIssuedHandlesFailLookup) {
    HandleTable<int> table(HandleKind::Bitmap);
    const Handle a = table.Insert(std::make_shared<int>(1));
    const Handle b = table.Insert(std::make_shared<int>(2));
    // Zero is never a valid handle; it is what a refused insert returns, as with the null object
    // below.
    ASSERT_NE(a, 0u);
    ASSERT_NE(a, b);
    EXPECT_EQ(*table.Find(a), 1);
    EXPECT_EQ(*table.Find(b), 2);

    EXPECT_NE(table.Remove(a), nullptr);
    EXPECT_EQ(table.Find(a), nullptr) << "freed handle";
    EXPECT_EQ(table.Remove(a), nullptr) << "double free";

    // The freed slot is reused, but with another generation: the old handle stays dead.
    const Handle c = table.Insert(std::make_shared<int>(3));
    EXPECT_NE(c, a);
    EXPECT_EQ(table.Find(a), nullptr);
    EXPECT_EQ(*table.Find(c), 3);

    // Some of these differ from a live handle by very little: b + 1 is its neighbour and the last
    // one flips a single high bit of c. A lookup that checked only part of the value could return
    // a live object for them.
    for (Handle bogus : {Handle{0}, Handle{1}, b + 1, ~Handle{0}, c ^ (Handle{1} << 40)})
        EXPECT_EQ(table.Find(bogus), nullptr) << bogus;
    EXPECT_EQ(table.Insert(nullptr), 0u);
    // Only b and c count: a was removed and the null object was never stored.
    EXPECT_EQ(table.Size(), 2u);
}

TEST(HandleTable, HandlesOfAnotherKindFailLookup) {
    HandleTable<int> bitmaps(HandleKind::Bitmap);
    HandleTable<int> targets(HandleKind::VideoTarget);
    const Handle b = bitmaps.Insert(std::make_shared<int>(7));
    const Handle t = targets.Insert(std::make_shared<int>(8));
    // Each table holds just its first object, so the two handles could be equal if the kind were
    // not part of what a lookup checks.
    EXPECT_EQ(targets.Find(b), nullptr);
    EXPECT_EQ(bitmaps.Find(t), nullptr);
}

TEST(HandleTable, HandlesAreNeverReusedOverManyCycles) {
    HandleTable<int> table(HandleKind::Bitmap);
    std::set<Handle> seen;
    for (int i = 0; i < 10000; ++i) {
        const Handle h = table.Insert(std::make_shared<int>(i));
        // Each handle is removed before the next insert, so a free slot is at hand in every cycle
        // and the values must differ by something other than the slot.
        ASSERT_TRUE(seen.insert(h).second) << "handle issued twice at cycle " << i;
        table.Remove(h);
    }
}

TEST(HandleTable, RemoveAllEmptiesAndKillsEveryHandle) {
    HandleTable<int> table(HandleKind::EngineInstance);
    std::vector<Handle> hs;
    for (int i = 0; i < 5; ++i) hs.push_back(table.Insert(std::make_shared<int>(i)));
    // The objects are handed back to the caller in the order they were inserted, while their
    // handles stop working at once.
    auto objs = table.RemoveAll();
    ASSERT_EQ(objs.size(), 5u);
    EXPECT_EQ(*objs[0], 0);
    EXPECT_EQ(*objs[4], 4);
    EXPECT_EQ(table.Size(), 0u);
    for (Handle h : hs) EXPECT_EQ(table.Find(h), nullptr);
}

TEST(HandleTable, ConcurrentInsertFindRemove) {
    HandleTable<int> table(HandleKind::Bitmap);
    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                // The value is unique to a thread and a pass, as 2000 passes stay below the step
                // of 100000: thread 3 at pass 5 stores 300005. An object mixed up between threads
                // therefore shows as a wrong value.
                const int value = t * 100000 + i;
                const Handle h = table.Insert(std::make_shared<int>(value));
                auto found = table.Find(h);
                if (!found || *found != value) ++bad;
                if (!table.Remove(h) || table.Find(h)) ++bad;
            }
        });
    }
    // The count and the size are read only after all threads have ended, when nothing can change
    // them any more.
    for (auto& th : threads) th.join();
    EXPECT_EQ(bad.load(), 0);
    EXPECT_EQ(table.Size(), 0u);
}

TEST(ProcessTables, BitmapCopiesPixelsAndDiesOnDelete) {
    // 2x2 pixels in rows 12 bytes apart (4 bytes of padding per row).
    std::vector<std::uint8_t> src(24, 0);
    for (int i = 0; i < 8; ++i) src[i] = static_cast<std::uint8_t>(i + 1);
    // The second row starts at source byte 12 with the values 11 to 18, and bytes 8 to 11 stay
    // zero. If padding were copied along, the bitmap's byte 8 would be 0 instead of 11.
    for (int i = 0; i < 8; ++i) src[12 + i] = static_cast<std::uint8_t>(i + 11);
    const Handle h = platform::CreateBitmap(2, 2, src.data(), 12);
    ASSERT_NE(h, 0u);
    src.assign(src.size(), 0xEE);  // the table owns its own copy
    auto bmp = platform::FindBitmap(h);
    ASSERT_NE(bmp, nullptr);
    EXPECT_EQ(bmp->width, 2);
    // The copy is packed: 2 pixels of 4 bytes make 8, whatever the stride of the source was.
    EXPECT_EQ(bmp->Stride(), 8);
    EXPECT_EQ(bmp->bgra[0], 1);
    EXPECT_EQ(bmp->bgra[7], 8);
    EXPECT_EQ(bmp->bgra[8], 11);
    EXPECT_EQ(bmp->bgra[15], 18);
    EXPECT_TRUE(platform::DeleteBitmap(h));
    EXPECT_EQ(platform::FindBitmap(h), nullptr);
    EXPECT_FALSE(platform::DeleteBitmap(h));
    EXPECT_EQ(platform::CreateBitmap(0, 2, src.data(), 8), 0u);
    EXPECT_EQ(platform::CreateBitmap(2, 2, nullptr, 8), 0u);
    EXPECT_EQ(platform::CreateBitmap(2, 2, src.data(), 4), 0u) << "stride shorter than a row";
}

TEST(ProcessTables, VideoTargetRegisterAndUnregister) {
    // Static, so that the lambda can count without capturing anything.
    static int presented = 0;
    platform::VideoTarget t;
    t.present = [](void*, const std::uint8_t*, int, int, int) { ++presented; };
    const Handle h = platform::RegisterVideoTarget(t);
    ASSERT_NE(h, 0u);
    auto found = platform::FindVideoTarget(h);
    ASSERT_NE(found, nullptr);
    found->present(found->user, nullptr, 0, 0, 0);
    EXPECT_EQ(presented, 1);
    EXPECT_EQ(platform::FindBitmap(h), nullptr) << "a target is not a bitmap";
    EXPECT_TRUE(platform::UnregisterVideoTarget(h));
    EXPECT_EQ(platform::FindVideoTarget(h), nullptr);
}

// The draw thread holds a target found before its view went: unregistering waits for the
// present in flight, and afterwards nothing reaches the view, which says it is gone.
TEST(ProcessTables, UnregisteringAVideoTargetWaitsForPresentsAndCutsItOff) {
    // Written by the draw thread and read by the test thread, hence the atomics. The handle is a
    // plain field because it is set before the draw thread starts and not changed after.
    struct View {
        Handle handle = 0;
        std::atomic<int> presents{0}, sizes{0};
        std::atomic<bool> unregistered{false};
        std::atomic<bool> returnedInFlight{false};
        std::atomic<bool> sawGone{false};
    } view;
    platform::VideoTarget t;
    t.user = &view;
    t.clientSize = [](void* u, int* w, int* h) {
        ++static_cast<View*>(u)->sizes;
        *w = *h = 4;
        return true;
    };
    t.present = [](void* u, const std::uint8_t*, int, int, int) {
        auto* v = static_cast<View*>(u);
        ++v->presents;
        // Still inside the present: wait until unregistering has begun, then give it every
        // chance to return early.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The handle must stop resolving as soon as unregistering begins, even though this present
        // has not ended. The ten seconds only keep the test from hanging if that never happens.
        while (platform::FindVideoTarget(v->handle) && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        v->sawGone = !platform::FindVideoTarget(v->handle);
        // The test thread sets the flag right after unregistering returns. If that call did not
        // wait for this present, the flag turns up within the 300 ms and is recorded as an early
        // return.
        const auto grace = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (!v->unregistered && std::chrono::steady_clock::now() < grace) std::this_thread::yield();
        v->returnedInFlight = v->unregistered.load();
    };
    view.handle = platform::RegisterVideoTarget(t);
    ASSERT_NE(view.handle, 0u);
    const auto held = platform::FindVideoTarget(view.handle);
    ASSERT_NE(held, nullptr);
    ASSERT_TRUE(held->alive(held->user));

    std::thread draw([&] { held->present(held->user, nullptr, 4, 4, 16); });
    while (view.presents == 0) std::this_thread::yield();
    // Reached only once the present count has risen, so the callback is certainly running when
    // unregistering starts.
    EXPECT_TRUE(platform::UnregisterVideoTarget(view.handle));
    view.unregistered = true;
    draw.join();
    EXPECT_TRUE(view.sawGone);
    EXPECT_FALSE(view.returnedInFlight) << "unregistering returned while a present was in flight";

    int w = 0, h = 0;
    EXPECT_FALSE(held->alive(held->user));
    EXPECT_FALSE(held->clientSize(held->user, &w, &h));
    // The held target can still be called, but the call no longer reaches the view: the count
    // stays at 1 from the draw thread, and the size callback is never entered.
    held->present(held->user, nullptr, 4, 4, 16);
    EXPECT_EQ(view.presents, 1);
    EXPECT_EQ(view.sizes, 0);
    EXPECT_FALSE(platform::UnregisterVideoTarget(view.handle));
}

TEST(ProcessTables, AVideoTargetMayUnregisterItselfFromItsPresent) {
    static Handle self = 0;
    platform::VideoTarget t;
    // The unregistering thread is itself inside the present here. Waiting for that present to end
    // would be waiting for itself, so a thread's own call must not be waited for.
    t.present = [](void*, const std::uint8_t*, int, int, int) { EXPECT_TRUE(platform::UnregisterVideoTarget(self)); };
    self = platform::RegisterVideoTarget(t);
    const auto held = platform::FindVideoTarget(self);
    ASSERT_NE(held, nullptr);
    held->present(held->user, nullptr, 0, 0, 0);  // returns
    EXPECT_FALSE(held->alive(held->user));
}
