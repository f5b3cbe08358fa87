#pragma once
// The order of a player's run: which clip plays and where it stands on the run's time line,
// the next clip opened ahead (prepared, then taken by the change or discarded), the hand-over
// to the next clip at a clip's end, the clips whose own decoder the run holds, pause, seek and
// stop. All of it is decided under one lock, so that a pause, a seek or a stop comes wholly
// before or wholly after a clip change, never between its halves.
//
// Threads: the host's calls (Run, Stop, Pause, SeekTime) take the lock and wait for it; the
// engine's threads never wait on it where its holder may be joining them. The draw thread
// (PrepareNext) only tries it; the end notifier (OnClipEnd) waits for it only while no stop, seek or run is coming, since those
// join the notifier while they hold the lock. Each of those acts is counted when it is called
// and again when it is done: while the two counts differ, a clip's end is dropped (the act
// replaces the clip or ends the run).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class CClipCtrl;
class CClipItem;

class CRunSequencer {
public:
    explicit CRunSequencer(CClipCtrl& player) : m_player(player) {}
    ~CRunSequencer();
    CRunSequencer(const CRunSequencer&) = delete;
    CRunSequencer& operator=(const CRunSequencer&) = delete;

    int Run(CClipItem* clip, bool toWindow, int startMs, bool startPaused, bool showFirstFrames);
    int Stop();
    int Pause(bool pause);
    int SeekTime(int ms);
    // The end of the current clip, from the renderer's end notifier or (frame-output mode) the
    // decoder's end callback: changes to the next clip of a whole-list run, or tells the host.
    void OnClipEnd(int result);
    // From the draw thread after each picture: once the playing clip is near its end, the next
    // clip's decoder is opened at its start on a thread of its own, so that the change costs the
    // pictures and the sound no time.
    void PrepareNext();

    // Read on any thread; written under the lock.
    int Index() const { return m_index.load(); }
    int Offset() const { return m_offset.load(); }
    bool SingleClip() const { return m_singleClip.load(); }
    int State() const { return m_state.load(); }

    // The clips whose own decoder the run holds: a picture query takes the clone of one of these.
    // Asked under the clip's query lock, which the run takes to claim a clip.
    bool IsClaimed(const CClipItem* clip) const;
    // Claims the clip, runs open, then gives back the clips the run played before.
    int OpenForPlay(CClipItem* clip, const std::function<int()>& open);

private:
    static constexpr int kPrepareAheadMs = 1500;

    // The lock's holder runs these.
    int StopLocked();
    int SeekLocked(int ms);
    // Waits for a preparation under way; true when clip is the one opened ahead (it is then the
    // run's), otherwise a clip opened ahead is closed again.
    bool TakePreparedLocked(CClipItem* clip);
    void DiscardPreparedLocked() { TakePreparedLocked(nullptr); }
    bool ActComing() const { return m_actsCalled.load() != m_actsDone.load(); }
    void ClaimForPlay(CClipItem* clip);
    void GiveBack(const CClipItem* clip);

    // Counts a stop, seek or run from its call to its end.
    class Act {
    public:
        explicit Act(CRunSequencer& s);
        ~Act();
        Act(const Act&) = delete;
        Act& operator=(const Act&) = delete;

    private:
        CRunSequencer& m_s;
        std::unique_lock<std::mutex> m_lock;
    };

    CClipCtrl& m_player;
    std::mutex m_lock;  // the run's one lock: everything below but the claims

    std::atomic<std::uint64_t> m_actsCalled{0};
    std::atomic<std::uint64_t> m_actsDone{0};
    bool m_running = false;      // between a run's start and its stop
    bool m_clipsOpened = false;  // the run opened the current clip's decoder
    std::atomic<bool> m_singleClip{false};
    std::atomic<bool> m_paused{false};
    std::atomic<int> m_state{0};  // 0 stopped, 1 playing, 2 paused
    std::atomic<int> m_index{0};
    std::atomic<int> m_offset{0};  // where the current clip's range start stands on the time line

    // The next clip opened ahead. The thread opens it without the lock; take and discard join it.
    std::thread m_prepareThread;
    int m_preparedIndex = -1;                     // the last index a preparation began for
    std::atomic<CClipItem*> m_prepared{nullptr};  // opened (its decoder runs), not started yet
    std::atomic<int> m_preparedAt{0};             // where it stands on the run's time line

    // A leaf lock: the picture queries' view of the claims, changed by the run.
    mutable std::mutex m_claimLock;
    std::vector<const CClipItem*> m_claims;
};
