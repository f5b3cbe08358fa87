#include "RunSequencer.h"

#include <algorithm>
#include <chrono>
#include <system_error>
#include <utility>

#include "ClipItem.h"
#include "IDecoder.h"
#include "Render.h"

CRunSequencer::Act::Act(CRunSequencer& s, bool silence) : m_s(s) {
    ++s.m_actsCalled;
    // A play-out waiting through a pause sees the act at once.
    s.WakeDrain();
    Tell(RunEvent::ActComing, nullptr);
    // Counted first: a play-out the silence cuts short is this act's, and tells no end.
    if (silence) s.m_host.SilenceSound();
    m_lock = std::unique_lock(s.m_lock);
}

CRunSequencer::Act::~Act() { ++m_s.m_actsDone; }  // before the lock is let go

namespace {
std::atomic<void (*)(RunEvent, const CClipItem*)> g_eventHook{nullptr};
}

void CRunSequencer::SetEventHook(void (*hook)(RunEvent event, const CClipItem* clip)) { g_eventHook = hook; }

void CRunSequencer::Tell(RunEvent event, const CClipItem* clip) {
    if (auto hook = g_eventHook.load()) hook(event, clip);
}

void CRunSequencer::SetRenderer(std::unique_ptr<CRender> render) {
    std::unique_ptr<CRender> old;
    {
        std::unique_lock g(m_renderLock);
        old = std::exchange(m_render, std::move(render));
    }
    // Ended already (a stop); its destruction joins what is left of its threads, without the lock.
}

CRunSequencer::CRunSequencer(IRunHost& host) : m_host(host) {}

void CRunSequencer::SetState(RunState state) {
    m_run = state;
    if (state != RunState::Paused) m_startedPaused = false;
    const bool stopped = state == RunState::Stopped || state == RunState::Warming;
    m_state = stopped ? 0 : state == RunState::Paused && !m_startedPaused ? 2 : 1;
    WakeDrain();
}

void CRunSequencer::WakeDrain() {
    // Taken so that a waiter between its check and its wait cannot miss the change.
    { std::lock_guard d(m_drainLock); }
    m_drainCv.notify_all();
}

CRunSequencer::~CRunSequencer() {
    m_returns.End();
    if (m_prepareThread.joinable()) m_prepareThread.join();
}

int CRunSequencer::Run(CClipItem* clip, bool toWindow, int startMs, bool startPaused, bool showFirstFrames) {
    Act act(*this);
    StopLocked();
    IRunHost& p = m_host;
    // The run starts on a flushed sink: only a return from here on is re-placed.
    m_returnsPlaced = p.SoundReturns();
    m_heardAtLoss = -1;
    int index = -1;
    int rc = p.ChooseRunStart(clip, toWindow, startMs, &index);
    if (rc != TARQUO_OK) return rc;
    m_singleClip = clip != nullptr;
    if (!clip) clip = p.ClipAt(index);
    m_index = index;
    SetState(RunState::Warming);
    m_clipsOpened = true;
    p.BeginRun(toWindow);

    if (toWindow) {
        SetRenderer(p.MakeRenderer(clip));
        rc = m_render ? TARQUO_OK : TARQUO_ERR_NOMEM;
        if (rc == TARQUO_OK) {
            if (startMs <= 0) {
                rc = p.StartClip(*m_render, clip, 0, startPaused, showFirstFrames, false);
            } else if (m_singleClip) {
                int len = 0;
                if (!p.WaitForIndexedTime(clip, startMs) || clip->GetRangeLength(&len) != TARQUO_OK || len < startMs)
                    startMs = 0;
                rc = p.StartClip(*m_render, clip, startMs, startPaused, showFirstFrames, false);
            } else {
                m_paused = startPaused;
                rc = SeekLocked(startMs);
            }
        }
    } else {
        rc = p.OpenClipForOutput(clip);
    }
    if (rc != TARQUO_OK) {
        StopLocked();
        return rc;
    }
    p.RunStarted(m_render.get());
    m_paused = toWindow && startPaused;
    m_pausedFrom = RunState::Playing;
    m_startedPaused = m_paused;
    SetState(m_paused ? RunState::Paused : RunState::Playing);
    return TARQUO_OK;
}

int CRunSequencer::Stop() {
    Act act(*this, true);
    return StopLocked();
}

int CRunSequencer::StopLocked() {
    IRunHost& p = m_host;
    if (m_run != RunState::Stopped) SetState(RunState::Warming);  // no end is told from here on
    // Joins the end notifier: it sees the stop counted and gives up rather than wait here.
    if (m_render) m_render->Stop();
    DiscardPreparedLocked();
    SetRenderer(nullptr);
    // Only a run opens the current clip's decoder: a stop without one leaves that decoder to
    // the picture query that may be using it.
    if (CClipItem* clip = std::exchange(m_clipsOpened, false) ? p.ClipAt(m_index) : nullptr) {
        if (IDecoder* dec = clip->Decoder()) {
            dec->Close();
            dec->SetFrameHook(nullptr, nullptr);
            dec->SetEndCallBack(nullptr, nullptr);
        }
    }
    {
        std::lock_guard c(m_claimLock);
        m_claims.clear();  // every decoder the run opened is closed
    }
    p.ReleaseRun();
    m_index = -1;
    m_paused = false;
    m_offset = 0;
    SetState(RunState::Stopped);
    return TARQUO_OK;
}

int CRunSequencer::Pause(bool pause) {
    IRunHost& p = m_host;
    if (!p.WindowMode()) return TARQUO_ERR_UNSUPPORTED;
    // Counted before the sink is held: the play-out the hold cuts short waits for the resume.
    struct Counted {
        CRunSequencer& s;
        explicit Counted(CRunSequencer& seq) : s(seq) { ++s.m_pausesCalled; }
        ~Counted() {
            ++s.m_pausesDone;
            s.WakeDrain();
        }
    } counted(*this);
    if (!pause && p.SoundReturns() != m_returnsPlaced && m_run == RunState::Paused) return ResumeAfterReturn();
    // The sound stops at the call, also while a change under way holds the pictures' pause back
    // (the pictures stop where the change leaves them, and the resume takes both on from there).
    if (pause) p.HoldSound(true);
    // A change either comes before (its clip is paused here) or after (it opens the next clip
    // paused). Never one half of each.
    std::lock_guard g(m_lock);
    const RunState now = m_run;
    const bool live = now == RunState::Playing || now == RunState::Draining;
    if (!m_render) {
        // Refused while the run plays on: its sound plays on too.
        if (pause && live) p.HoldSound(false);
        return TARQUO_ERR_NO_OBJECT;
    }
    const bool was = m_paused.exchange(pause);
    const int rc = m_render->SetPause(pause);
    if (rc != TARQUO_OK) {
        m_paused = was;
        if (pause && live) p.HoldSound(false);
        return rc;
    }
    if (pause) {
        // A run that has ended stays ended: its resume plays nothing and tells nothing again.
        if (now != RunState::Paused) m_pausedFrom = now;
        m_startedPaused = false;
        SetState(RunState::Paused);
    } else if (now == RunState::Paused) {
        SetState(m_pausedFrom);
    }
    return TARQUO_OK;
}

int CRunSequencer::SeekTime(int t) {
    if (!m_host.WindowMode()) return TARQUO_ERR_NO_OBJECT;
    Act act(*this);
    return SeekLocked(t);
}

int CRunSequencer::SeekLocked(int t) {
    IRunHost& p = m_host;
    if (!m_render) return TARQUO_ERR_NOT_READY;
    int start = 0;
    const int index = p.ClipIndexAtTime(t, &start);
    CClipItem* clip = index >= 0 ? p.ClipAt(index) : nullptr;
    if (!clip) return TARQUO_ERR_PARAM;
    m_index = index;
    // Before the clip starts: its first pictures are marked at their time on the timeline.
    const int offset = m_offset.exchange(start);
    m_render->DropSound();
    DiscardPreparedLocked();
    m_returnsPlaced = p.SoundReturns();
    m_heardAtLoss = -1;
    // Re-opening the renderer joins its end notifier, which gives up while this seek is counted.
    const int rc = p.StartClip(*m_render, clip, t - start, m_paused, true, false);
    if (rc != TARQUO_OK) m_offset = offset;
    p.NoteSeekTime(t);
    // The clip plays again from t: a run that had drained or ended goes on, and tells its end anew.
    if (rc == TARQUO_OK && m_run != RunState::Warming) {
        if (m_paused) {
            m_pausedFrom = RunState::Playing;
            SetState(RunState::Paused);
        } else {
            SetState(RunState::Playing);
        }
    }
    return rc;
}

int CRunSequencer::ResumeAfterReturn() {
    IRunHost& p = m_host;
    // Counted as an act: re-opening the renderer joins its end notifier, and a play-out under
    // way gives up (the re-opened clip tells its end anew).
    Act act(*this);
    const RunState now = m_run;
    if (now != RunState::Paused) return TARQUO_OK;
    if (!m_render) return TARQUO_ERR_NO_OBJECT;
    // A run that had ended stays ended: its resume plays nothing again.
    if (m_pausedFrom == RunState::Ended) {
        m_returnsPlaced = p.SoundReturns();
        m_paused = false;
        const int rc = m_render->SetPause(false);
        SetState(RunState::Ended);
        return rc;
    }
    m_paused = false;
    const int rc = ReopenWhereHeardLocked();
    if (rc != TARQUO_OK) {
        m_paused = true;
        return rc;
    }
    // The sink was held by the pause; the clip's start plays into it again.
    p.HoldSound(false);
    SetState(RunState::Playing);
    return TARQUO_OK;
}

int CRunSequencer::ReopenWhereHeardLocked() {
    IRunHost& p = m_host;
    CClipItem* clip = p.ClipAt(m_index);
    if (!m_render || !clip) return TARQUO_ERR_NO_OBJECT;
    // Read first: a return while the clip opens again is re-placed after it.
    m_returnsPlaced = p.SoundReturns();
    const int heardAtLoss = m_heardAtLoss.exchange(-1);
    const int at = m_render->IsAudioOnly() && heardAtLoss >= 0 ? heardAtLoss : m_render->CurTime();
    m_render->DropSound();
    DiscardPreparedLocked();
    return p.StartClip(*m_render, clip, at, m_paused, true, false);
}

void CRunSequencer::SoundCameBack() {
    if (m_returns.Wake()) return;
    // Not re-placed: the run goes on with the sound written after the loss.
    const RunState now = m_run;
    if (now == RunState::Playing || now == RunState::Draining) m_host.HoldSound(false);
}

void CRunSequencer::SoundWent() {
    // Held until the worker has re-placed the run: the stream of the return starts held (and
    // made ready meanwhile), so that the sound written into it ahead of the run is not heard.
    const RunState now = m_run;
    if (now == RunState::Playing || now == RunState::Draining) m_host.HoldSound(true);
    const int heard = WithRenderer([](const CRender* r) { return r && r->IsAudioOnly() ? r->CurTime() : -1; });
    // The first loss since the sound was placed: a loss while the server is still away changes nothing.
    int none = -1;
    if (heard >= 0) m_heardAtLoss.compare_exchange_strong(none, heard);
}

void CRunSequencer::PlaceAfterReturn() {
    IRunHost& p = m_host;
    std::unique_lock g(m_lock);
    const RunState now = m_run;
    // A run paused meanwhile is re-placed by its resume, and one that stopped by its next run.
    if (now != RunState::Playing && now != RunState::Draining) return;
    // A stop, seek or run waiting its turn takes the sound on from a flushed sink itself; a run
    // without sound, or one placed since, goes on with the sound held at the return.
    if (ActComing()) return;
    if (!p.WindowMode() || !m_render || !m_render->HasSoundOut() || p.SoundReturns() == m_returnsPlaced) {
        p.HoldSound(false);
        return;
    }
    // Counted once the lock is held, so that a clip change before it is left whole: the end
    // notifier that the re-open joins gives up, and a play-out held by the loss ends.
    ++m_actsCalled;
    WakeDrain();
    const int rc = ReopenWhereHeardLocked();
    // The clip plays again from where it was heard, and tells its end anew.
    SetState(rc == TARQUO_OK ? RunState::Playing : RunState::Ended);
    ++m_actsDone;
    g.unlock();
    if (rc != TARQUO_OK) p.TellPlayEnd(rc);
}

bool CRunSequencer::LockUnlessActComing(std::unique_lock<std::mutex>& g) {
    // Plain attempts between short naps rather than a wait: a stop, seek or run coming may hold
    // the lock while it joins this thread. The thread checker cannot see a timed lock taken.
    while (!g.try_lock()) {
        if (ActComing()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!ActComing()) return true;
    g.unlock();
    return false;
}

void CRunSequencer::OnClipEnd(int result) {
    IRunHost& p = m_host;
    Tell(RunEvent::ClipEnd, nullptr);
    std::unique_lock g(m_lock, std::defer_lock);
    if (!LockUnlessActComing(g)) return;
    // Only a clip playing (or paused while its end came) ends: a run that drains, has ended or
    // stops has told, or will tell, its end already.
    const RunState now = m_run;
    if (now != RunState::Playing && now != RunState::Paused) return;
    if (now == RunState::Paused && m_pausedFrom != RunState::Playing) return;
    if (result == TARQUO_OK && !m_singleClip) {
        const int index = m_index;
        CClipItem* current = p.ClipAt(index);
        if (!current) {
            result = TARQUO_ERR_NO_OBJECT;
        } else if (CClipItem* next = p.ClipAt(index + 1)) {
            int len = 0;
            if (current->GetRangeLength(&len) != TARQUO_OK) len = 0;
            Tell(RunEvent::ClipChange, next);
            // A stop or a seek called meanwhile waits for the lock: it ends or replaces the run,
            // so the next clip is not started only to be closed again. The run stays on the clip
            // it holds, which is the one that stop closes.
            if (ActComing()) return;
            m_offset = m_offset + len;
            m_index = index + 1;
            if (p.WindowMode())
                result = m_render ? p.StartClip(*m_render, next, 0, m_paused, true, TakePreparedLocked(next))
                                    : TARQUO_ERR_NO_OBJECT;
            else
                result = p.OpenClipForOutput(next);
            if (result == TARQUO_OK) {
                g.unlock();
                p.NotifySizeChange();
                return;
            }
        }
    }
    // The run's last sound is heard before its end is told; an error ends it at once.
    if (result == TARQUO_OK && p.WindowMode()) {
        if (now == RunState::Paused) {
            m_pausedFrom = RunState::Draining;
        } else {
            SetState(RunState::Draining);
        }
        g.unlock();
        DrainAndTellEnd();
        return;
    }
    if (now == RunState::Paused)
        m_pausedFrom = RunState::Ended;
    else
        SetState(RunState::Ended);
    g.unlock();
    p.TellPlayEnd(result);
}

bool CRunSequencer::SoundCutShort() const {
    // Only a sound-only clip's: pictures shown to their end end the run, its server there or not.
    return (m_host.SoundLost() || m_host.SoundReturns() != m_returnsPlaced) &&
           WithRenderer([](const CRender* r) { return r && r->IsAudioOnly() && r->HasSoundOut(); });
}

void CRunSequencer::DrainAndTellEnd() {
    IRunHost& p = m_host;
    for (;;) {
        const std::uint64_t pauses = m_pausesCalled;
        if (!HeldInPlayOut(pauses) && !SoundCutShort()) p.PlayOutSound();
        // A stop, seek or run meanwhile ends the wait at once (a stop silences the sink once it
        // is counted); the end is theirs to decide.
        if (ActComing()) return;
        // A pause cut the play-out short, or holds it: the rest is heard after the resume.
        if (HeldInPlayOut(pauses)) {
            std::unique_lock d(m_drainLock);
            m_drainCv.wait(d, [&] {
                return ActComing() || (m_pausesCalled == m_pausesDone && m_run.load() != RunState::Paused);
            });
            continue;
        }
        // A lost server cut a sound-only clip's short: no end for the loss. The run is re-placed
        // once the server is back (an act, as a stop or a seek meanwhile is), or a pause holds it.
        if (SoundCutShort()) {
            std::unique_lock d(m_drainLock);
            m_drainCv.wait_for(d, std::chrono::milliseconds(kLostLookMs),
                               [&] { return ActComing() || HeldInPlayOut(pauses); });
            continue;
        }
        std::unique_lock g(m_lock, std::defer_lock);
        if (!LockUnlessActComing(g)) return;
        if (m_run == RunState::Paused) continue;  // paused since: the rest after the resume
        if (m_run != RunState::Draining) return;  // a seek or a new run took it on
        SetState(RunState::Ended);
        if (m_render) m_render->SoundPlayedOut();
        break;
    }
    p.TellPlayEnd(TARQUO_OK);
}

void CRunSequencer::PrepareNext() {
    IRunHost& p = m_host;
    if (m_singleClip || !p.WindowMode()) return;
    const int index = m_index;
    CClipItem* current = p.ClipAt(index);
    CClipItem* next = p.ClipAt(index + 1);
    int len = 0;
    // The renderer is there while its draw thread, the caller, runs.
    if (!current || !next || !m_render || current->GetRangeLength(&len) != TARQUO_OK ||
        m_render->CurTime() < len - kPrepareAheadMs)
        return;
    // Never waits: the holder may be joining this thread. The next picture tries again.
    std::unique_lock g(m_lock, std::try_to_lock);
    if (!g.owns_lock() || m_run != RunState::Playing || ActComing() || index != m_index ||
        m_preparedIndex >= index + 1)
        return;
    if (m_prepareThread.joinable()) m_prepareThread.join();
    m_preparedIndex = index + 1;
    m_preparedAt = m_offset + len;
    const bool sound = m_render->HasSoundOut();
    // The renderer is not replaced before this thread is joined (a take or a discard).
    CRender* render = m_render.get();
    const int at = m_preparedAt;
    try {
        m_prepareThread = std::thread([this, next, sound, render, at] {
            IDecoder* dec = next->Decoder();
            if (!dec) return;
            ClaimForPlay(next);
            m_host.SetUpForWindow(next, dec);
            if (sound) CRender::SetSoundFormat(dec);
            if (CRender::OpenDecoder(next, 0) == TARQUO_OK) {
                // Queued once open: the run's sound takes the clip's from then on.
                m_prepared = next;
                if (sound) render->QueueFollowingClip(next, at);
                Tell(RunEvent::OpenedAhead, next);
                return;
            }
            dec->Close();
            GiveBack(next);
        });
    } catch (const std::system_error&) {
        // The next clip opens when it starts.
    }
}

bool CRunSequencer::TakePreparedLocked(CClipItem* clip) {
    if (m_prepareThread.joinable()) m_prepareThread.join();
    if (!clip) m_preparedIndex = -1;
    CClipItem* prepared = m_prepared.exchange(nullptr);
    if (prepared && prepared == clip) return true;
    if (!prepared) return false;
    // The run's sound lets it go before it is closed.
    if (m_render) m_render->WithdrawFollowingClip();
    if (IDecoder* dec = prepared->Decoder()) {
        dec->Close();
        dec->SetFrameHook(nullptr, nullptr);
    }
    GiveBack(prepared);
    return false;
}

// ---- claims ---------------------------------------------------------------------------------

int CRunSequencer::OpenForPlay(CClipItem* clip, const std::function<int()>& open) {
    std::vector<const CClipItem*> before;
    {
        std::lock_guard c(m_claimLock);
        before = m_claims;
    }
    ClaimForPlay(clip);
    const int rc = open();
    // The clips played before are closed (or have ended) by now.
    std::lock_guard c(m_claimLock);
    std::erase_if(m_claims, [&](const CClipItem* k) {
        return k != clip && std::find(before.begin(), before.end(), k) != before.end();
    });
    return rc;
}

void CRunSequencer::ClaimForPlay(CClipItem* clip) {
    // A picture grab under way on the clip's own decoder ends first: at its next packet, not at
    // its last, since the caller may hold the run's lock (and a stop or run behind it the
    // host's thread). The query takes the clone instead.
    std::unique_lock inUse(clip->QueryLock(), std::try_to_lock);
    IDecoder* dec = clip->Decoder();
    if (!inUse.owns_lock()) {
        if (dec) dec->CancelGrab();
        inUse.lock();
    }
    if (dec) dec->AllowGrab();
    std::lock_guard c(m_claimLock);
    if (std::find(m_claims.begin(), m_claims.end(), clip) == m_claims.end()) m_claims.push_back(clip);
}

void CRunSequencer::GiveBack(const CClipItem* clip) {
    std::lock_guard c(m_claimLock);
    std::erase(m_claims, clip);
}

bool CRunSequencer::IsClaimed(const CClipItem* clip) const {
    std::lock_guard c(m_claimLock);
    return std::find(m_claims.begin(), m_claims.end(), clip) != m_claims.end();
}
