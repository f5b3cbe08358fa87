#include "Render.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "BgAudioReader.h"
#include "ClipItem.h"
#include "EngineLog.h"
#include "FfmpegPtr.h"
#include "SoundOut.h"
#include "platform/VideoTarget.h"

namespace {

// Once any renderer of the process has shown a picture, every later one shows its first
// pictures too.
std::atomic<int> g_presentFlag{0};

bool IsLiveWindow(TarquoWindow window) {
    const auto target = platform::FindVideoTarget(platform::Handle(window));
    return target && (!target->alive || target->alive(target->user));
}

bool ShownPictureFormat(int fmt) { return fmt == TARQUO_PIX_YUV420P || fmt == TARQUO_PIX_RGB24 || fmt == TARQUO_PIX_BGRA; }

}  // namespace

CRender::CRender() = default;

CRender::~CRender() {
    Stop();
    JoinNotifiers();
}

int CRender::PresentFlag() { return g_presentFlag.load(); }

float CRender::SpeedFactor(int index) {
    switch (index) {
        case 1: return 16.0f;
        case 2: return 8.0f;
        case 3: return 4.0f;
        case 4: return 2.0f;
        case 6: return 0.5f;
        case 7: return 0.25f;
        case 8: return 0.125f;
        case 9: return 0.0625f;
        default: return 1.0f;
    }
}

bool CRender::IsDrawing() const {
    std::lock_guard g(m_threadLock);
    return m_drawThread.joinable();
}

void CRender::OnPaint(TarquoCanvas* canvas, void* user) {
    auto* self = static_cast<CRender*>(user);
    if (self->m_drawHook) self->m_drawHook(canvas, self->m_drawUser);
}

void CRender::SetUseGdi(bool on) {
    EngineGuard g(m_lock);
    m_useGdi = on;
    if (m_presenter) m_presenter->SetUseGdi(on);
}

void CRender::SetVolume(int volume) {
    std::lock_guard o(m_outLock);
    if (m_soundOut) m_soundOut->SetVolume(volume);
}

void CRender::SetMute(bool mute) {
    std::lock_guard o(m_outLock);
    if (m_soundOut) m_soundOut->SetMute(mute);
}

bool CRender::HasSoundOut() const {
    std::lock_guard o(m_outLock);
    return m_soundOut != nullptr;
}

int CRender::Open(TarquoWindow window, CClipItem* clip, int startMs, bool paused, int volume, bool mute,
                  CBgAudioReader* background, int timelineMs, bool openedAhead) {
    const std::int64_t calledUs = NowUs();
    CloseClip();
    if (m_dropSound.exchange(false) || !m_runSound) CloseSound();
    if (!clip) {
        Stop();
        return TARQUO_ERR_NOT_READY;
    }
    m_timelineMs = timelineMs;
    IDecoder* dec = clip->Decoder();
    m_feeder.SetBackground(background);
    bool catchUp = false;
    MediaFrameInfo audioInfo{};
    m_hasSound = clip->SoundOn() && dec && dec->GetAudioInfo(&audioInfo) == TARQUO_OK;
    m_audioOnly = clip->IsAudioOnly();

    if (!m_audioOnly) {
        if (!IsLiveWindow(window)) return TARQUO_ERR_PARAM;
        if (!dec) {
            Stop();
            return TARQUO_ERR_NOT_READY;
        }
        int fmt = -1, w = 0, h = 0;
        const int rc = clip->GetVideoDescription(&fmt, &w, &h, nullptr);
        if (rc != TARQUO_OK || !ShownPictureFormat(fmt)) {
            Stop();
            return rc != TARQUO_OK ? rc : TARQUO_ERR_UNSUPPORTED;
        }
        EngineGuard g(m_lock);
        m_presenter.reset(new (std::nothrow) CDrawView);
        if (!m_presenter) {
            g.unlock();
            Stop();
            return TARQUO_ERR_NOMEM;
        }
        m_presenter->Reset();
        // With a draw hook every picture goes through the RGB canvas the hook paints on.
        if (m_drawHook) m_presenter->SetPaintCallback(&CRender::OnPaint, this);
        m_presenter->CreateSurfaces(window, w, h);
        m_presenter->SetWindow(window);
        catchUp = startMs > 0 || clip->RangeStart() > 0;
        m_window = window;
    }

    // A run's sink goes on from the clip before: its clock runs on across the change.
    if ((m_hasSound || background || m_runSound) && !m_soundOut) {
        const int rc = m_sink ? m_sink->Start(volume, mute) : TARQUO_ERR_NOMEM;
        if (rc == TARQUO_OK) {
            std::lock_guard o(m_outLock);
            m_soundOut = m_sink;
        } else if (m_audioOnly) {
            Stop();
            return rc;
        }
    }
    m_feeder.SetSink(m_soundOut);
    if (m_soundOut && dec) SetSoundFormat(dec);

    if (!dec) {
        Stop();
        return TARQUO_ERR_NOT_READY;
    }
    const int rc = openedAhead ? TARQUO_OK : OpenDecoder(clip, startMs);
    if (rc != TARQUO_OK) {
        Stop();
        return rc;
    }
    // A new clip wants every picture until its own run is behind.
    m_clock.Start();
    if (paused) m_clock.Pause(NowUs());
    {
        EngineGuard g(m_lock);
        m_clip = clip;
        m_endTold = m_heardOnce = false;
        dec->SetClock(&m_clock);
    }
    // The clip becomes the feeder's source; when it was queued, its sound written so far stays.
    m_feeder.SetClip(clip, timelineMs, startMs, m_hasSound, catchUp, m_audioOnly);
    m_dropped = 0;
    m_stopped = false;
    m_lastError = 0;

    if (!m_audioOnly) {
        SetUseGdi(m_useGdi);
        if (paused) {
            if (DrawOneFrame(nullptr, false)) return TARQUO_OK;
            const int err = m_lastError;
            Stop();
            return err;
        }
        return StartDrawFrame(calledUs);
    }
    if (paused) {
        if (PeekSoundOnly()) return TARQUO_OK;
        const int err = m_lastError;
        Stop();
        return err;
    }
    return StartDrawFrame(calledUs);
}

void CRender::SetSoundFormat(IDecoder* dec) {
    dec->SetSoundOutFormat(AV_SAMPLE_FMT_S16, CSoundOut::kRate, CSoundOut::kChannels, 1152);
}

int CRender::OpenDecoder(CClipItem* clip, int startMs) {
    IDecoder* dec = clip->Decoder();
    if (!dec) return TARQUO_ERR_NOT_READY;
    dec->SetRange(clip->RangeStart(), clip->RangeEnd());
    return dec->Open(startMs + std::max(clip->RangeStart(), 0), true);
}

void CRender::EndDrawThread() {
    std::thread t;
    std::unique_ptr<StopSem> sem;
    {
        std::lock_guard g(m_threadLock);
        t = std::move(m_drawThread);
        sem = std::move(m_stopSem);
    }
    // The feeder's thread calls no hook, so it is never the caller. The draw thread goes on
    // leaving the sound to it until the draw thread has ended too.
    m_feeder.EndThread();
    if (!t.joinable()) {
        m_feeder.ThreadGone();
        return;
    }
    if (sem) sem->release();
    // A callback on the draw thread may stop the player: that thread ends by itself once it
    // returns to its loop, and cannot join itself.
    if (t.get_id() == std::this_thread::get_id()) {
        t.detach();
        m_selfEndedSem = std::move(sem);  // the ending thread still looks at it
        m_feeder.ThreadGone();
        return;
    }
    t.join();
    m_feeder.ThreadGone();
}

void CRender::JoinNotifiers() {
    std::vector<std::thread> others;
    {
        std::lock_guard g(m_notifyLock);
        for (auto it = m_notifiers.begin(); it != m_notifiers.end();) {
            // A notification that restarts playback reaches Stop itself; it is joined later.
            if (it->get_id() == std::this_thread::get_id()) {
                ++it;
            } else {
                others.push_back(std::move(*it));
                it = m_notifiers.erase(it);
            }
        }
    }
    for (auto& t : others)
        if (t.joinable()) t.join();
}

void CRender::Stop() {
    // Silent at once, before the threads are ended: a clip's last sound is heard before its end
    // is told, on the engine's threads, never on the caller's.
    {
        std::lock_guard o(m_outLock);
        if (m_soundOut) m_soundOut->Silence();
    }
    CloseClip();
    CloseSound();
    // A next clip queued with the feeder is the player's to close.
    m_feeder.WithdrawFollowingClip();
}

void CRender::CloseClip() {
    m_stopped = true;
    IDecoder* dec = nullptr;
    {
        EngineGuard g(m_lock);
        dec = m_clip ? m_clip->Decoder() : nullptr;
    }
    if (dec) dec->SetStopping();
    // A write waiting for a stalled device gives up at once.
    {
        std::lock_guard o(m_outLock);
        if (m_soundOut) m_soundOut->Abort();
    }
    JoinNotifiers();
    EndDrawThread();
    m_feeder.CloseClip();

    EngineGuard g(m_lock);
    if (m_clip && m_clip->Decoder()) {
        m_clip->Decoder()->Close();
        m_clip->Decoder()->SetClock(nullptr);
    }
    m_clip = nullptr;
    m_presenter.reset();
    m_window = 0;
    // What the clip wrote plays on; the next clip's writes may wait for room again.
    std::lock_guard o(m_outLock);
    if (m_soundOut) m_soundOut->Resume();
}

void CRender::CloseSound() {
    EngineGuard g(m_lock);
    CSoundOut* out = nullptr;
    {
        // Let go first: the host's pause, level and mute find no sink from here on, and never
        // wait for the play-out.
        std::lock_guard o(m_outLock);
        out = std::exchange(m_soundOut, nullptr);
    }
    m_feeder.SetSink(nullptr);
    // The stream stays open, silent and empty, for the next open.
    if (out) out->Park();
}

int CRender::SetPause(bool pause) {
    // The sound stands and goes on with the pictures: what it holds ahead waits in the output,
    // so that the resume starts both from the place of the pause.
    {
        std::lock_guard o(m_outLock);
        if (m_soundOut) m_soundOut->Pause(pause);
    }
    if (!pause) return StartDrawFrame(NowUs());
    EndDrawThread();
    // The decoder leaves out no picture past the place of the pause while it lasts.
    m_clock.Pause(NowUs());
    return TARQUO_OK;
}

int CRender::StartDrawFrame(std::int64_t soundWaitFromUs) {
    EndDrawThread();
    std::lock_guard g(m_threadLock);
    m_stopSem.reset(new (std::nothrow) StopSem(0));
    if (!m_stopSem) {
        TQ_LOG(TARQUO_LOG_ERROR, "Create draw frame semphere error.");
        return TARQUO_ERR_THREAD;
    }
    // Pictures that come late must not hold up the sound: the feeder fills the sink on a
    // thread of its own, there before the draw thread looks whether it follows it.
    if (m_soundOut) m_feeder.StartThread(soundWaitFromUs);
    try {
        m_drawThread = std::thread(&CRender::DrawThread, this, m_stopSem.get());
    } catch (const std::system_error&) {
        m_stopSem.reset();
        m_feeder.EndThread();
        m_feeder.ThreadGone();
        TQ_LOG(TARQUO_LOG_ERROR, "Create DrawFrame thread error.");
        return TARQUO_ERR_THREAD;
    }
    return TARQUO_OK;
}

void CRender::DrawThread(StopSem* stop) {
    // A clock that stood still (a pause) wants every picture again.
    m_clock.Start();
    for (;;) {
        // Late pictures never wait, so the stop is looked at on every turn, not only in waits.
        if (stop->try_acquire()) break;
        if (m_audioOnly) {
            // The feeder plays a sound-only clip; this thread follows it to its end.
            if (!FollowSoundOnly()) break;
            if (stop->try_acquire_for(std::chrono::milliseconds(CSoundFeeder::kPollMs))) break;
            continue;
        }
        const PictureWait waited = WaitForPictureInTime(stop);
        if (waited == PictureWait::Stopped) break;
        const bool inTime = waited == PictureWait::Picture;
        // The first picture of a start or a resume is shown however far the sound has run
        // meanwhile (a change the pause waited for): it is the one after the picture on screen.
        // The pictures after it keep to the sound.
        if (inTime && m_clock.Anchored()) ReadSoundClock();
        Picture pic;
        {
            EngineGuard g(m_lock);
            // What is left after the late pictures is taken at once: going round to wait for
            // the queue again would let the decoder's next pictures make it late as well.
            DropLatePictureLocked();
            if (!inTime || TimeRanOut()) {
                EndOnClockLocked();
                break;
            }
            const std::int64_t takeFromUs = NowUs();
            if (!TakePictureLocked(&pic, true)) break;
            m_clock.Took(NowUs() - takeFromUs);
        }
        if (!WaitUntilDue(pic.info, stop)) break;
        {
            EngineGuard g(m_lock);
            PresentLocked(pic, true);
        }
        m_clock.Presented(NowUs(), pic.info.ptsMs, m_speed);
        if (m_presentedHook) m_presentedHook(m_presentedUser);
        // Late pictures never wait for their targets: the thread steps aside so that the other
        // callers (snapshots, seeks) get the renderer's lock instead of it taking it back at
        // once. Not by sleeping: on a busy machine a thread that has used its share waits far
        // longer than the sleep to run again, and the pictures fall behind for it.
        std::this_thread::yield();
    }
}

bool CRender::FollowingSound() const {
    return m_soundOut && m_feeder.Running() && m_speed == 1.0f && (m_hasSound || m_runSound) && m_soundOut->Alive();
}

bool CRender::ReadSoundClock() {
    int heardMs = 0;
    if (!FollowingSound() || !m_soundOut->HeardMs(&heardMs)) return false;
    m_clock.OnSound(NowUs(), heardMs - m_timelineMs);
    return true;
}

bool CRender::TimeRanOut() {
    if (!FollowingSound() || !m_clip) return false;
    IDecoder* dec = m_clip->Decoder();
    int lengthMs = 0, clockMs = 0;
    // Sound still heard or still to come keeps the clip going, whatever its stated length.
    if (!dec || m_clip->GetRangeLength(&lengthMs) != TARQUO_OK || lengthMs <= 0 || dec->SoundQueued() ||
        ReadSoundClock())
        return false;
    return m_clock.ClockMs(NowUs(), &clockMs) && clockMs >= lengthMs;
}

CRender::PictureWait CRender::WaitForPictureInTime(StopSem* stop) {
    IDecoder* dec = nullptr;
    {
        EngineGuard g(m_lock);
        dec = m_clip ? m_clip->Decoder() : nullptr;
    }
    if (!dec) return PictureWait::Picture;
    // Short waits: a stalled source holds neither a stop nor a pause, and while the sound is
    // the clock it is looked at in between. A picture, the decoder's end or its stop is taken
    // up by the caller.
    constexpr int kLookMs = 10;
    while (!dec->WaitVideoFrame(kLookMs) && !dec->IsEnded() && !dec->IsStopping()) {
        if (stop->try_acquire()) return PictureWait::Stopped;
        if (FollowingSound() && TimeRanOut()) return PictureWait::TimeRanOut;
    }
    return PictureWait::Picture;
}

void CRender::EndOnClockLocked() {
    IDecoder* dec = m_clip ? m_clip->Decoder() : nullptr;
    int pts = 0, dur = 0;
    bool more = false;
    // The late pictures before it went already; the one left is the latest there is. A take
    // that fails has told of the end itself.
    if (dec && dec->PeekVideoFrame(&pts, &dur, &more) == TARQUO_OK) {
        Picture pic;
        if (!TakePictureLocked(&pic, true)) return;
        PresentLocked(pic, true);
    }
    m_lastError = TARQUO_OK;
    StartNotify();
}

bool CRender::DropLatePictureLocked() {
    IDecoder* dec = m_clip ? m_clip->Decoder() : nullptr;
    if (!dec || !m_presenter) return false;
    bool dropped = false;
    for (;;) {
        int pts = 0, dur = 0;
        bool more = false;
        if (dec->PeekVideoFrame(&pts, &dur, &more) != TARQUO_OK) break;
        m_feeder.NotePicture(pts);
        // The last picture at hand is shown however late: a renderer that cannot keep up at
        // all still shows what it can. All the late ones before it go at once, so that a
        // decoder that fills the queue meanwhile cannot keep every picture late.
        const std::int64_t nowUs = NowUs();
        if (!m_clock.TooLate(nowUs, pts, dur, m_speed)) break;
        // Late even when it is the only one: the decoder skips what is behind the clock.
        m_clock.MarkBehind(nowUs, m_speed);
        if (!more) break;
        dec->ReleaseVideoFrame();
        ++m_dropped;
        dropped = true;
    }
    return dropped;
}

bool CRender::WaitUntilDue(const MediaFrameInfo& pic, StopSem* stop) {
    // While the sound is the clock, the wait is cut into slices that read it again.
    constexpr std::int64_t kSliceUs = 10000;
    // The run's first picture waits for its sound to be heard, but not for a silent device:
    // a sink can take a second and more to start.
    constexpr std::int64_t kFirstSoundWaitUs = 2000000;
    const std::int64_t startUs = NowUs();
    for (;;) {
        const float speed = m_speed;
        const bool following = FollowingSound();
        ReadSoundClock();
        const std::int64_t nowUs = NowUs();
        std::int64_t waitUs = m_clock.WaitUs(nowUs, pic.ptsMs, speed);
        if (following && !m_clock.Anchored() && nowUs - startUs < kFirstSoundWaitUs) waitUs = kSliceUs;
        if (waitUs <= 0) return true;
        if (following) waitUs = std::min(waitUs, kSliceUs);
        if (stop->try_acquire_for(std::chrono::microseconds(waitUs))) return false;
    }
}

void CRender::StartNotify() {
    std::lock_guard g(m_notifyLock);
    // Notifications that have finished are collected here.
    try {
        m_notifiers.emplace_back([this] {
            if (m_endHook && !m_stopped) m_endHook(0, m_lastError, m_endUser, 0);
        });
    } catch (const std::system_error&) {
        TQ_LOG(TARQUO_LOG_ERROR, "create notify end thread error.");
    }
}

void CRender::WaitForPicture() {
    IDecoder* dec = nullptr;
    {
        EngineGuard g(m_lock);
        dec = m_clip ? m_clip->Decoder() : nullptr;
    }
    // The decoder outlives the renderer's use of it; Stop marks it stopping before closing it.
    if (dec) dec->WaitVideoFrame();
}

bool CRender::DrawOneFrame(int* frameMs, bool fromThread) {
    WaitForPicture();
    EngineGuard g(m_lock);
    Picture pic;
    if (!TakePictureLocked(&pic, fromThread)) return false;
    PresentLocked(pic, fromThread);
    if (frameMs) *frameMs = pic.info.durationMs;
    return true;
}

bool CRender::TakePictureLocked(Picture* pic, bool fromThread) {
    IDecoder* dec = m_clip ? m_clip->Decoder() : nullptr;
    if (!m_clip || !m_presenter || !dec) {
        m_lastError = TARQUO_ERR_NO_OBJECT;
        if (fromThread) StartNotify();
        return false;
    }
    MediaFrameInfo* info = nullptr;
    bool ended = false;
    const int rc = dec->PopVideoFrame(&info, &pic->data, &pic->len, &ended);
    m_lastError = rc;
    if (rc != TARQUO_OK || ended) {
        if (fromThread) StartNotify();
        return false;
    }
    if (!info || !pic->data || pic->len <= 0) return false;
    pic->info = *info;
    m_feeder.NotePicture(info->ptsMs);
    return true;
}

void CRender::PresentLocked(const Picture& pic, bool fromThread) {
    int present = 1;
    if (!m_showFirstFrames && ++m_framesPresented <= 25) present = g_presentFlag.load();
    if (present) g_presentFlag = 1;
    const MediaFrameInfo& info = pic.info;
    m_curTime = info.ptsMs;
    m_curFrame = info.frameNo;
    m_presenter->Draw(info.pixFmt, info.width, info.height, pic.data, pic.len, present != 0);
    if (fromThread) {
        m_clip->Decoder()->ReleaseVideoFrame();
        // Only a shown picture's sound plays at other speeds: a redraw of a paused picture must
        // not use it up.
        m_feeder.NotePresented(info.ptsMs, info.durationMs);
    }
}

bool CRender::FollowSoundOnly() {
    EngineGuard g(m_lock);
    if (!m_clip || !m_soundOut || !m_clip->Decoder()) {
        m_lastError = TARQUO_ERR_NO_OBJECT;
        StartNotify();
        return false;
    }
    int heardMs = 0;
    const bool heard = m_soundOut->HeardMs(&heardMs);
    if (heard) {
        // The next clip's sound, heard after this one's, is not this clip's time.
        m_curTime = InClipLocked(heardMs - m_timelineMs);
        m_heardOnce = true;
    }
    // A lost sink holds the clip where it was heard: its sound was not heard to the end.
    if (!m_soundOut->Alive() || !m_feeder.ClipDone()) return true;
    if (!m_endTold) {
        // Its sound is all in the sink: the next clip's follows on, and the run's last plays out
        // before its end is told.
        m_endTold = true;
        m_endToldUs = NowUs();
        m_lastError = TARQUO_OK;
        StartNotify();
    }
    // The time follows what is heard to the sound's end (a sound not heard yet is waited for a while).
    constexpr std::int64_t kNotHeardUs = 2000000;
    if (heard || (!m_heardOnce && NowUs() - m_endToldUs < kNotHeardUs)) return true;
    TimeToSoundEndLocked();
    return false;
}

int CRender::InClipLocked(int ms) const {
    int lengthMs = 0;
    if (!m_clip || m_clip->GetRangeLength(&lengthMs) != TARQUO_OK || lengthMs <= 0) return std::max(0, ms);
    return std::clamp(ms, 0, lengthMs);
}

void CRender::TimeToSoundEndLocked() {
    int untilMs = 0;
    if (m_soundOut && m_soundOut->WrittenUntilMs(&untilMs))
        m_curTime = std::max(m_curTime.load(), InClipLocked(untilMs - m_timelineMs));
}

void CRender::SoundPlayedOut() {
    EngineGuard g(m_lock);
    if (m_audioOnly && m_clip) TimeToSoundEndLocked();
}

bool CRender::PeekSoundOnly() {
    EngineGuard g(m_lock);
    IDecoder* dec = m_clip ? m_clip->Decoder() : nullptr;
    if (!m_clip || !m_soundOut || !dec) {
        m_lastError = TARQUO_ERR_NO_OBJECT;
        StartNotify();
        return false;
    }
    MediaFrameInfo* ai = nullptr;
    std::uint8_t* ad = nullptr;
    int al = 0;
    bool ended = false;
    const int rc = dec->PopAudioFrame(&ai, &ad, &al, &ended);
    m_lastError = rc;
    if (rc != TARQUO_OK || ended) {
        // A sound-only clip's end is reported also from a paused start.
        StartNotify();
        return false;
    }
    if (!ai || !ad || al <= 0) return false;
    // The block stays queued: the feeder plays it once the clip goes on.
    m_curTime = ai->ptsMs;
    m_curFrame = 0;
    return true;
}

int CRender::SetDisplayRegion(int x, int y, int w, int h) {
    EngineGuard g(m_lock);
    if (!m_presenter) return TARQUO_ERR_NOT_READY;
    m_presenter->SetDisplayRegion(CDrawView::Region{x, y, x + w, y + h});
    return TARQUO_OK;
}

int CRender::CopyCurrentFrame(MediaFrameInfo* info, std::uint8_t** picture, int* len) {
    EngineGuard g(m_lock);
    if (!m_clip) return TARQUO_ERR_NOT_READY;
    IDecoder* dec = m_clip->Decoder();
    if (!dec) return TARQUO_ERR_NO_OBJECT;
    MediaFrameInfo* fi = nullptr;
    std::uint8_t* data = nullptr;
    int n = 0;
    bool ended = false;
    const int rc = dec->PopVideoFrame(&fi, &data, &n, &ended);
    if (rc != TARQUO_OK) return rc;
    if (!fi || !data || n <= 0) return TARQUO_ERR_NO_OBJECT;
    std::uint8_t* copy = new (std::nothrow) std::uint8_t[std::size_t(n)];
    if (!copy) return TARQUO_ERR_NOMEM;
    std::memcpy(copy, data, std::size_t(n));
    *info = *fi;
    *picture = copy;
    *len = n;
    return TARQUO_OK;
}
