// The run's order against a host that only records what it is asked: which clip a stop closes
// when it is called while a change to the next clip is being decided.
#include "RunSequencer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ClipItem.h"
#include "Render.h"
#include "Tarquo.h"

namespace {

using Clock = std::chrono::steady_clock;

// A whole-list run of two clips in frame-output mode: no renderer, nothing decoded.
class RecordingHost : public IRunHost {
public:
    mutable CClipItem clips[2];
    mutable std::mutex lock;
    std::thread::id actor;                 // the thread whose clip look-ups are kept
    mutable std::vector<int> askedByActor;  // the indices it looked up, in order
    std::vector<const CClipItem*> opened;

    int ChooseRunStart(CClipItem*, bool, int, int* index) override {
        *index = 0;
        return TARQUO_OK;
    }
    CClipItem* ClipAt(int index) const override {
        std::lock_guard g(lock);
        if (std::this_thread::get_id() == actor) askedByActor.push_back(index);
        return index >= 0 && index < 2 ? &clips[index] : nullptr;
    }
    int ClipIndexAtTime(int, int* clipStart) const override {
        *clipStart = 0;
        return 0;
    }
    void BeginRun(bool) override {}
    bool WindowMode() const override { return false; }
    std::unique_ptr<CRender> MakeRenderer(CClipItem*) override { return nullptr; }
    int StartClip(CRender&, CClipItem*, int, bool, bool, bool) override { return TARQUO_OK; }
    bool WaitForIndexedTime(CClipItem*, int) override { return true; }
    int OpenClipForOutput(CClipItem* clip) override {
        std::lock_guard g(lock);
        opened.push_back(clip);
        return TARQUO_OK;
    }
    void SetUpForWindow(CClipItem*, IDecoder*) override {}
    void RunStarted(const CRender*) override {}
    void ReleaseRun() override {}
    void NoteSeekTime(int) override {}
    void NotifySizeChange() override {}
    void PlayOutSound() override {}
    void SilenceSound() override {}
    void HoldSound(bool) override {}
    void TellPlayEnd(int) override {}
};

// At the first change, calls the act on a thread of its own and holds the change until the act
// has been called (it then waits for the change's lock).
struct ActAtFirstChange {
    static inline std::atomic<bool> coming{false};
    static inline std::atomic<bool> changing{false};
    static void Hook(RunEvent event, const CClipItem*) {
        if (event == RunEvent::ActComing && changing) coming = true;
        if (event != RunEvent::ClipChange || changing.exchange(true)) return;
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (!coming && Clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ActAtFirstChange() {
        coming = false;
        changing = false;
        CRunSequencer::SetEventHook(&Hook);
    }
    ~ActAtFirstChange() { CRunSequencer::SetEventHook(nullptr); }
};

}  // namespace

// The change gives way to the act, and the run stays on the clip it holds: the stop (or the
// new run's stop) closes that clip, never the next one, which is not opened either.
TEST(RunSequencer, AnActCalledDuringAChangeClosesTheClipTheRunHolds) {
    for (const bool rerun : {false, true}) {
        SCOPED_TRACE(rerun ? "a run" : "a stop");
        RecordingHost host;
        CRunSequencer seq(host);
        ASSERT_EQ(seq.Run(nullptr, false, 0, false, false), TARQUO_OK);
        ASSERT_EQ(host.opened, std::vector<const CClipItem*>{&host.clips[0]});
        ActAtFirstChange at;
        std::thread actor([&] {
            const auto until = Clock::now() + std::chrono::seconds(10);
            while (!ActAtFirstChange::changing && Clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            rerun ? seq.Run(nullptr, false, 0, false, false) : seq.Stop();
        });
        {
            std::lock_guard g(host.lock);
            host.actor = actor.get_id();
        }
        seq.OnClipEnd(TARQUO_OK);
        actor.join();
        EXPECT_TRUE(ActAtFirstChange::coming.load()) << "the act was not called during the change";
        seq.Stop();
        std::lock_guard g(host.lock);
        ASSERT_FALSE(host.askedByActor.empty()) << "the act closed no clip";
        EXPECT_EQ(host.askedByActor.front(), 0) << "the act closed the next clip, not the one the run held";
        // The next clip was never opened: only the runs opened the first.
        EXPECT_EQ(host.opened, std::vector<const CClipItem*>(rerun ? 2 : 1, &host.clips[0]));
    }
}
