#pragma once
// The order of a player's run: which clip plays and where it stands on the run's time line,
// the next clip opened ahead (prepared, then taken by the change or discarded), the hand-over
// to the next clip at a clip's end, the clips whose own decoder the run holds, pause, seek and
// stop. All of it is decided under one lock, so that a pause, a seek or a stop comes wholly
// before or wholly after a clip change, never between its halves.
//
// The run's state is kept here and nowhere else: warming (a run starting), playing, paused,
// draining (the last clip has ended and its sound plays out), ended (told to the host) and
// stopped. Every act and every clip end passes through it, and the sink's cork, silence and
// play-out follow from it: a run tells its end once, only from draining to ended; a pause
// during the play-out holds it, paused, and the resume plays the rest before the end is told;
// a stop is counted before anything is silenced, so that the play-out it cuts short tells
// nothing.
//
// Threads: the host's calls (Run, Stop, Pause, SeekTime) take the lock and wait for it; the
// engine's threads never wait on it where its holder may be joining them. The draw thread
// (PrepareNext) only tries it; the end notifier (OnClipEnd) waits for it only while no stop, seek or run is coming, since those
// join the notifier while they hold the lock. Each of those acts is counted when it is called
// and again when it is done: while the two counts differ, a clip's end is dropped (the act
// replaces the clip or ends the run).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "WakeThread.h"

class CClipItem;
class CRender;
class IDecoder;

// For tests: told on the thread that does it when a picture query is about to take its clip,
// when the next clip of a run has been opened ahead, when the end of a clip is told to the
// player (before the change is ordered with the other calls), when a run changes to the next
// clip (in the order of the calls, before it is started), when a window run hands a clip to the
// renderer, and when a stop, seek or run has been called (before it waits its turn).
enum class RunEvent { QueryTakesClip, OpenedAhead, ClipEnd, ClipChange, ClipStarts, ActComing };

// What a run asks of its player: the clips, the starts of clips, and what it tells the host.
class IRunHost {
public:
    // Checks the run can start, chooses its first clip's index and computes the list's length
    // for a whole-list run.
    virtual int ChooseRunStart(CClipItem* clip, bool toWindow, int startMs, int* index) = 0;
    virtual CClipItem* ClipAt(int index) const = 0;
    // The index of the main list's clip at time t (its start in *clipStart), by the clips' places.
    virtual int ClipIndexAtTime(int t, int* clipStart) const = 0;
    // A run begins in the given mode: what it needs besides its renderer is made.
    virtual void BeginRun(bool toWindow) = 0;
    virtual bool WindowMode() const = 0;
    // A window run's renderer, set up for the player (null when it cannot be made).
    virtual std::unique_ptr<CRender> MakeRenderer(CClipItem* clip) = 0;
    virtual int StartClip(CRender& render, CClipItem* clip, int startMs, bool paused, bool showFirstFrames,
                          bool openedAhead) = 0;
    // Waits (bounded) until the clip is indexed past t; false when it never gets there.
    virtual bool WaitForIndexedTime(CClipItem* clip, int t) = 0;
    virtual int OpenClipForOutput(CClipItem* clip) = 0;
    // The clip's decoder as the renderer plays it.
    virtual void SetUpForWindow(CClipItem* clip, IDecoder* dec) = 0;
    // The run has started (the renderer's threads are there, or not).
    virtual void RunStarted(const CRender* render) = 0;
    // Frees what the run used besides its renderer and decoders.
    virtual void ReleaseRun() = 0;
    virtual void NoteSeekTime(int t) = 0;
    virtual void NotifySizeChange() = 0;
    // Lets the run's last sound be heard (bounded); ends at once on a stop, a pause or a lost sink.
    virtual void PlayOutSound() = 0;
    // The sink silent at once (a stop's first step), or held and let go (a pause and its resume).
    virtual void SilenceSound() = 0;
    virtual void HoldSound(bool hold) = 0;
    // How often the sink has come back from a lost server so far (the sound it held is gone).
    virtual int SoundReturns() const { return 0; }
    // The sink's server has gone and it waits for it: a play-out that ended was cut short.
    virtual bool SoundLost() const { return false; }
    virtual void TellPlayEnd(int result) = 0;

protected:
    ~IRunHost() = default;
};

enum class RunState { Stopped, Warming, Playing, Paused, Draining, Ended };

class CRunSequencer {
public:
    explicit CRunSequencer(IRunHost& host);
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
    // From the sink's own thread when the sink has a stream again after a lost server: the sound
    // the server held ahead is gone, so a worker of the run's own opens the current clip again
    // where the run stands (as a resume after a return does), unless a pause, a stop or a seek
    // comes first. Never waits on the run.
    void SoundCameBack();
    // From the sink's own thread when its server is lost: a run that plays holds its sink (the
    // stream of the return starts held, until the run is re-placed), and a sound-only clip
    // goes on from where it was heard.
    void SoundWent();
    // From the draw thread after each picture: once the playing clip is near its end, the next
    // clip's decoder is opened at its start on a thread of its own, so that the change costs the
    // pictures and the sound no time.
    void PrepareNext();

    // Read on any thread; written under the lock.
    int Index() const { return m_index.load(); }
    int Offset() const { return m_offset.load(); }
    bool SingleClip() const { return m_singleClip.load(); }
    // The host's view: 0 stopped, 1 running (a paused start, a drained or ended run too), 2 paused.
    int State() const { return m_state.load(); }

    // The clips whose own decoder the run holds: a picture query takes the clone of one of these.
    // Asked under the clip's query lock, which the run takes to claim a clip.
    bool IsClaimed(const CClipItem* clip) const;
    // Claims the clip, runs open, then gives back the clips the run played before.
    int OpenForPlay(CClipItem* clip, const std::function<int()>& open);

    // The window run's renderer (null: none), for a call from any thread: a run or a stop
    // replaces it only once the call has returned.
    template <typename F>
    auto WithRenderer(F&& f) const {
        std::shared_lock g(m_renderLock);
        return f(m_render.get());
    }

    static void SetEventHook(void (*hook)(RunEvent event, const CClipItem* clip));
    static void Tell(RunEvent event, const CClipItem* clip);

private:
    static constexpr int kPrepareAheadMs = 1500;

    // The lock's holder runs these.
    int StopLocked();
    int SeekLocked(int ms);
    // A resume after the sink came back from a lost server: the sound the server held ahead is
    // gone, so the current clip starts again where the run stands (its shown picture, or the
    // heard time of a sound-only clip) rather than going on from the sound written after it.
    int ResumeAfterReturn();
    // With the lock held and counted as an act: the current clip opened again where the run
    // stands, its sound from there on a flushed sink; the sink's returns so far are taken in.
    int ReopenWhereHeardLocked();
    // The worker's turn: a run that plays or drains is re-placed after a return.
    void PlaceAfterReturn();
    // Waits for a preparation under way; true when clip is the one opened ahead (it is then the
    // run's), otherwise a clip opened ahead is closed again.
    bool TakePreparedLocked(CClipItem* clip);
    void DiscardPreparedLocked() { TakePreparedLocked(nullptr); }
    bool ActComing() const { return m_actsCalled.load() != m_actsDone.load(); }
    void ClaimForPlay(CClipItem* clip);
    void GiveBack(const CClipItem* clip);

    // Counts a stop, seek or run from its call to its end. A stop silences the sink once it is
    // counted, before it waits its turn.
    class Act {
    public:
        explicit Act(CRunSequencer& s, bool silence = false);
        ~Act();
        Act(const Act&) = delete;
        Act& operator=(const Act&) = delete;

    private:
        CRunSequencer& m_s;
        std::unique_lock<std::mutex> m_lock;
    };

    // With the lock held: the renderer replaced (under m_renderLock too).
    void SetRenderer(std::unique_ptr<CRender> render);
    void SetState(RunState state);
    // The end notifier's lock: plain attempts, given up when a stop, seek or run is coming.
    bool LockUnlessActComing(std::unique_lock<std::mutex>& g);
    // The end notifier, the run's last clip done: its sound heard to the end, waiting out any
    // pause meanwhile; then the end is told once. Called without the lock.
    void DrainAndTellEnd();
    // A pause called since the count was read, or the run paused in its play-out.
    bool HeldInPlayOut(std::uint64_t pausesBefore) const {
        return m_pausesCalled.load() != pausesBefore || m_pausesCalled.load() != m_pausesDone.load() ||
               m_run.load() == RunState::Paused;
    }
    void WakeDrain();
    // A sound-only clip's sound was cut short by a lost server and is not re-placed yet: a
    // play-out that ended told nothing of its end. Looked at again every kLostLookMs meanwhile.
    bool SoundCutShort() const;
    static constexpr int kLostLookMs = 50;

    IRunHost& m_host;
    std::mutex m_lock;  // the run's one lock: everything below but the claims

    // Written under both locks; the lock's holder reads it without the second.
    std::unique_ptr<CRender> m_render;
    mutable std::shared_mutex m_renderLock;

    std::atomic<std::uint64_t> m_actsCalled{0};
    std::atomic<std::uint64_t> m_actsDone{0};
    // Pauses, counted before they hold the sink: a play-out they cut short is not the end.
    std::atomic<std::uint64_t> m_pausesCalled{0};
    std::atomic<std::uint64_t> m_pausesDone{0};
    std::atomic<RunState> m_run{RunState::Stopped};
    RunState m_pausedFrom = RunState::Playing;  // where a resume goes back to
    // The sink's returns the run's sound is placed after: one since is re-placed by the worker
    // while the run plays or drains, by the resume while it is paused.
    std::atomic<int> m_returnsPlaced{0};
    // A sound-only clip's heard time at the last loss (-1: none since the run placed its sound):
    // the stream of a return may be heard ahead of it before the run is re-placed.
    std::atomic<int> m_heardAtLoss{-1};
    // The play-out's wait through a pause: a leaf lock, never held with m_lock waited for.
    std::mutex m_drainLock;
    std::condition_variable m_drainCv;
    bool m_clipsOpened = false;  // the run opened the current clip's decoder
    std::atomic<bool> m_singleClip{false};
    std::atomic<bool> m_paused{false};  // the pause a clip started next inherits
    bool m_startedPaused = false;       // a paused start: the host still sees it running
    std::atomic<int> m_state{0};        // the host's view of m_run
    std::atomic<int> m_index{0};
    std::atomic<int> m_offset{0};  // where the current clip's range start stands on the time line

    // The next clip opened ahead. The thread opens it without the lock; take and discard join it.
    std::thread m_prepareThread;
    int m_preparedIndex = -1;                     // the last index a preparation began for
    std::atomic<CClipItem*> m_prepared{nullptr};  // opened (its decoder runs), not started yet
    std::atomic<int> m_preparedAt{0};             // where it stands on the run's time line

    // The worker that re-places the run after a return, started at the first; it waits for the
    // lock as a host's call does (no holder of it waits for this thread).
    CWakeThread m_returns{[this] { PlaceAfterReturn(); }};

    // A leaf lock: the picture queries' view of the claims, changed by the run.
    mutable std::mutex m_claimLock;
    std::vector<const CClipItem*> m_claims;
};
