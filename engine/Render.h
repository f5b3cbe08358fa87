#pragma once
// Plays one clip of a window player at a time: opens the clip's decoder in queue mode (unless
// the player opened it ahead), takes the decoded pictures one by one on its own draw thread,
// hands each to the presenter when it is due, and has its sound fed (background sound mixed
// in) to the player's sound sink. At normal speed the sound feeder fills the sink on a thread
// of its own and the heard sound is the clock the pictures follow. A run with sound anywhere
// keeps the sink in use from clip to clip, counting in the run's time line; the next clip,
// once the player has opened it ahead, is queued with the feeder and follows with its sound as
// soon as the clip before has written all of its own. A picture that would be late by
// more than its duration by the time it is shown is dropped before any processing while a
// later one is queued, and the decoder is told to leave out what lies behind the clock, so
// that a renderer or decoder too slow for every picture shows the ones it can and keeps to
// the clock. At other speeds each picture shown brings its own sound, and the pictures follow
// the run's start time plus their time scaled by the speed. The feeder's thread writes all of
// the sound, a sound-only clip's too; the draw thread never does. When the clip ends or fails,
// a short notification thread tells the player.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "DrawView.h"
#include "EngineUtil.h"
#include "PlayerClock.h"
#include "SoundFeeder.h"
#include "Tarquo.h"

class CBgAudioReader;
class CClipItem;
class CSoundOut;
class IDecoder;

class CRender {
public:
    // Called on the notification thread with (0, last error, user, 0).
    using EndHook = void (*)(int zero, int error, void* user, int zero2);

    CRender();
    ~CRender();
    CRender(const CRender&) = delete;
    CRender& operator=(const CRender&) = delete;

    // Starts playback of the clip at startMs (counted from its range start) into the window.
    // timelineMs: where the clip's range start stands on the run's time line, which the sound
    // output's clock counts in.
    // openedAhead: the player opened the clip's decoder at startMs already.
    int Open(TarquoWindow window, CClipItem* clip, int startMs, bool paused, int volume, bool mute,
             CBgAudioReader* background, int timelineMs = 0, bool openedAhead = false);
    // Ends playback, silent at once; idempotent. A notification that has begun is waited for
    // (except by itself), one that begins later does nothing.
    void Stop();
    // Set before the first open of a run with sound anywhere in it: the sound sink is used
    // for every clip, also one without sound (it plays silence then), and kept from clip to
    // clip, so that the heard sound is the run's one clock. Stop lets it go.
    void SetRunSound(bool on) {
        m_runSound = on;
        m_feeder.SetRunSound(on);
    }
    // The player's sound sink (borrowed; it outlives the renderer), given before the first open.
    // An open with sound to play starts it; a stop or a seek leaves it open, silent and empty,
    // for the next: a sink left without streams renders seconds ahead, and a new stream is
    // heard only after that.
    void SetSoundOut(CSoundOut* sink) { m_sink = sink; }
    // Before an open at another place (a seek): the next open drops the sound still queued.
    void DropSound() { m_dropSound = true; }
    // false starts the draw thread, true ends it; the shown picture stays. The sound stops and
    // goes on with it, from the same place.
    int SetPause(bool pause);
    // Starts the draw thread (and the sound feeder's); the clip's own sound waits for the first
    // picture at most CSoundFeeder::kFirstPictureWaitUs after soundWaitFromUs.
    int StartDrawFrame(std::int64_t soundWaitFromUs);
    // Takes and presents one picture; from the draw thread it is consumed and its sound
    // played, a redraw (fromThread false) shows the head picture again and plays nothing.
    bool DrawOneFrame(int* frameMs, bool fromThread);
    // Pictures the draw threads dropped unshown for lateness since the open.
    int DroppedPictures() const { return m_dropped.load(); }

    // Speed index 1..9 (5 normal) to the factor of the waits: 16, 8, 4, 2, 1, 0.5 ... 0.0625.
    static float SpeedFactor(int index);
    // Opens the clip's decoder at startMs (from its range start) in queue mode, as Open does.
    // The player opens the next clip ahead with it, before the clip playing now has ended. A
    // run's sound output takes the decoder's sound in the format set here.
    static int OpenDecoder(CClipItem* clip, int startMs);
    static void SetSoundFormat(IDecoder* dec);
    // Kept across opens: the player gives it before the first.
    void SetSpeed(int index) {
        m_speed = SpeedFactor(index);
        m_feeder.SetSpeed(m_speed);
    }
    float Speed() const { return m_speed.load(); }

    // 4 without a presenter.
    int SetDisplayRegion(int x, int y, int w, int h);
    // A copy of the picture at the head of the clip's queue (the caller frees it with delete[]).
    int CopyCurrentFrame(MediaFrameInfo* info, std::uint8_t** picture, int* len);

    void SetEndHook(EndHook hook, void* user) {
        m_endHook = hook;
        m_endUser = user;
    }
    void SetDrawHook(CDrawView::PaintCallback hook, void* user) {
        m_drawHook = hook;
        m_drawUser = user;
    }
    // Called on the draw thread after each picture it has shown, with no lock of the renderer held.
    using PresentedHook = void (*)(void* user);
    void SetPresentedHook(PresentedHook hook, void* user) {
        m_presentedHook = hook;
        m_presentedUser = user;
    }
    // The next clip of the run, its decoder opened ahead at its start, standing at timelineMs on
    // the run's time line: its sound follows the playing clip's in the sink, and its open
    // (openedAhead) takes it on from there.
    void QueueFollowingClip(CClipItem* next, int timelineMs) { m_feeder.QueueFollowingClip(next, timelineMs); }
    // Before a queued next clip that is not taken is closed: once this returns its decoder is
    // not touched again.
    void WithdrawFollowingClip() { m_feeder.WithdrawFollowingClip(); }
    void SetShowFirstFrames(bool on) { m_showFirstFrames = on; }
    void SetUseGdi(bool on);
    void SetVolume(int volume);
    void SetMute(bool mute);

    // The run's last sound has been heard to its end: a sound-only clip's time stands at that end.
    void SoundPlayedOut();
    bool HasSoundOut() const;
    bool IsAudioOnly() const { return m_audioOnly; }
    bool IsDrawing() const;
    int CurTime() const { return m_curTime.load(); }
    int CurFrameNo() const { return m_curFrame.load(); }
    int LastError() const { return m_lastError.load(); }
    CDrawView* Presenter() const { return m_presenter.get(); }

    // The process-wide present flag of the first-frames rule (tests look at it).
    static int PresentFlag();

    static std::int64_t NowUs() { return EngineMicroClock(); }

private:
    // A picture taken from the decoder's queue, presented later.
    struct Picture {
        MediaFrameInfo info{};
        std::uint8_t* data = nullptr;
        int len = 0;
    };
    using StopSem = std::counting_semaphore<65535>;

    // Waits, without the renderer lock, until the decoder has a picture, has ended or stops.
    void WaitForPicture();
    // The draw thread's wait: the same, but it ends at once on the thread's stop, and while the
    // sound is the clock it also gives up once the clip's time has run out.
    enum class PictureWait { Picture, TimeRanOut, Stopped };
    PictureWait WaitForPictureInTime(StopSem* stop);
    // While the sound is the clock: the clip's sound has played out and the clock has passed
    // the clip's end, so whatever pictures are still queued or decoding come too late.
    bool TimeRanOut();
    // With m_lock held: the clip ends on the clock, with the latest picture at hand shown.
    void EndOnClockLocked();
    // With m_lock held: drops the head pictures unprocessed while they are too late to show
    // and a later one is queued, and tells the decoder where the clock stands when it is
    // behind. True when one was dropped.
    bool DropLatePictureLocked();
    // A reading of the sound clock for the clock (normal speed, the clip's own sound); false
    // when there was none (nothing is being heard).
    bool ReadSoundClock();
    // The sound is the clock: normal speed, the sound fed on its own thread (the clip's own, or
    // for a clip without, the background and silence of a run with sound) to a sink the server
    // still serves: a lost one leaves the pictures to their own clock.
    bool FollowingSound() const;
    // The clip's threads, decoder and presenter end; a run's sound output plays on.
    void CloseClip();
    void CloseSound();
    // The draw thread of a sound-only clip: follows the heard time, tells the end once the
    // feeder has written the clip's sound (its play-out then is the run's), and follows on until
    // the sound has been heard to its end. A lost sink holds it. False when it ended.
    bool FollowSoundOnly();
    // With m_lock held: a time in the clip's range; the time at the end of the sound written.
    int InClipLocked(int ms) const;
    void TimeToSoundEndLocked();
    // A sound-only clip opened paused: its first block is there (it stays queued).
    bool PeekSoundOnly();
    // With m_lock held. False at the end (notified from the draw thread) or without a picture.
    bool TakePictureLocked(Picture* pic, bool fromThread);
    void PresentLocked(const Picture& pic, bool fromThread);
    // Waits until the picture is due, following the sound clock. False when stopped.
    bool WaitUntilDue(const MediaFrameInfo& pic, StopSem* stop);
    void DrawThread(StopSem* stop);
    void EndDrawThread();
    void StartNotify();
    void JoinNotifiers();
    static void OnPaint(TarquoCanvas* canvas, void* user);

    std::atomic<bool> m_showFirstFrames{false};  // set by the caller, read by the draw thread
    std::uint64_t m_framesPresented = 0;
    EndHook m_endHook = nullptr;
    void* m_endUser = nullptr;
    CDrawView::PaintCallback m_drawHook = nullptr;
    void* m_drawUser = nullptr;
    PresentedHook m_presentedHook = nullptr;
    void* m_presentedUser = nullptr;
    CClipItem* m_clip = nullptr;
    std::atomic<int> m_lastError{0};
    std::atomic<float> m_speed{1.0f};
    std::atomic<bool> m_stopped{true};
    std::unique_ptr<CDrawView> m_presenter;
    CSoundOut* m_sink = nullptr;  // the player's, borrowed
    // The sink while this renderer plays into it (null: no sound). Set and cleared between the
    // clip's threads (which use it unlocked); the host's pause, level and mute take m_outLock,
    // as do its start and its letting go on the end notifier's thread.
    CSoundOut* m_soundOut = nullptr;
    mutable std::mutex m_outLock;
    // Feeds the sink from the clip, the background, silence and the queued next clip.
    CSoundFeeder m_feeder;

    mutable std::mutex m_threadLock;  // guards the draw thread and its semaphore
    std::thread m_drawThread;
    std::unique_ptr<StopSem> m_stopSem;
    std::unique_ptr<StopSem> m_selfEndedSem;  // of a draw thread that stopped its own player

    std::mutex m_notifyLock;  // guards m_notifiers
    std::vector<std::thread> m_notifiers;

    EngineLock m_lock;  // held while a picture or block is taken and presented
    bool m_runSound = false;
    std::atomic<bool> m_dropSound{false};
    std::atomic<int> m_timelineMs{0};
    std::atomic<int> m_dropped{0};
    // The pictures' clock, started at each open and each draw thread's start; the draw thread
    // writes it, a pause with the draw thread ended. The clip's decoder reads its mark.
    CPlayerClock m_clock;
    TarquoWindow m_window = 0;
    std::atomic<int> m_curTime{0};
    std::atomic<int> m_curFrame{0};
    bool m_useGdi = false;
    // A sound-only clip (m_lock): its end told, when, and whether any of it was heard.
    bool m_endTold = false;
    std::int64_t m_endToldUs = 0;
    bool m_heardOnce = false;
    std::atomic<bool> m_audioOnly{false};  // written at each clip's open, read by the host's time queries
    bool m_hasSound = false;
};
