#pragma once
// Feeds a window player's sound sink from a queue of sources on the run's time line: the clip
// being played (its decoder's sound from where it was opened, the lag rules against the
// pictures applied), then the background or silence up to that clip's end, then the next clip
// once the player has opened it ahead and queued it. Its thread is the sink's one writer, at
// every speed and for sound-only clips too: at normal speed it keeps the sink full whatever the
// pictures do, so the heard sound is the clock they follow and the sink never runs dry at a
// clip change; at other speeds it plays the sound up to the pictures shown. It never waits on
// the sink: what finds no room stays queued for its next turn.
//
// One lock (m_lock) orders every use of the sources' decoders and of the sink's writes: a
// source withdrawn under it is not touched again.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

#include "Tarquo.h"

class CBgAudioReader;
class CClipItem;
class CSoundOut;
class IDecoder;

class CSoundFeeder {
public:
    // Before the first picture of a clip.
    static constexpr int kNoPicture = -0x7fffffff;
    // How often the thread tops the sink up (its ring holds about half a second).
    static constexpr int kPollMs = 10;
    // How long the clip's own sound waits for the first picture before it starts without it.
    static constexpr std::int64_t kFirstPictureWaitUs = 400000;

    CSoundFeeder() = default;
    ~CSoundFeeder();
    CSoundFeeder(const CSoundFeeder&) = delete;
    CSoundFeeder& operator=(const CSoundFeeder&) = delete;

    // The sink written to (borrowed; null: none). Changed only while the thread does not run.
    void SetSink(CSoundOut* sink);
    void SetBackground(CBgAudioReader* background) { m_background = background; }
    // A run with sound anywhere: a clip without sound of its own is fed the background or
    // silence to its end, and the queued next clip follows on.
    void SetRunSound(bool on) { m_runSound = on; }
    void SetSpeed(float factor) { m_speed = factor; }

    // The clip becomes the current source, standing at timelineMs on the run's time line and
    // opened at openMs (clip time). When it is the queued next clip, the sound of it already
    // written stays and the feeding goes on from there. catchUp: the playing starts after the
    // media's start (the first sound blocks may be dropped to meet the first picture).
    // soundOnly: no pictures to wait for or to keep to; it plays at normal speed.
    void SetClip(CClipItem* clip, int timelineMs, int openMs, bool hasSound, bool catchUp, bool soundOnly);
    // The current source is closed; the queued next clip stays.
    void CloseClip();
    // Queues the next clip, its decoder open at its start, at timelineMs on the run's time line.
    void QueueFollowingClip(CClipItem* next, int timelineMs);
    // The queued next clip is taken off: once this returns, its decoder is not touched again.
    void WithdrawFollowingClip();

    // The time of the picture last taken: where the sound starts and what the lag rules measure.
    void NotePicture(int ms) { m_pictureMs = ms; }
    // At other speeds: a picture shown, whose sound is played up to its end.
    void NotePresented(int ms, int durationMs) {
        int none = kNoPicture;
        m_firstShownMs.compare_exchange_strong(none, ms);
        m_presentedUntil = ms + durationMs;
    }
    // The current clip's sound is written to its end (with the fill a run wants after it), or,
    // for a clip with pictures, dropped to its end where the sink was lost.
    bool ClipDone() const { return m_clipDone.load(); }

    // The thread that keeps the sink full at normal speed; the clip's own sound waits for the
    // first picture at most kFirstPictureWaitUs after waitFromUs. False when it cannot start.
    bool StartThread(std::int64_t waitFromUs);
    // Ends the thread; Running stays true until ThreadGone (the draw thread still leaves the
    // sound to it until that thread has ended too).
    void EndThread();
    void ThreadGone() { m_running = false; }
    bool Running() const { return m_running.load(); }

    // For tests: every turn of the thread comes this much later, as on a busy machine a thread
    // waits for its share of the processor.
    static void SetTurnDelayForTests(int ms);

private:
    using StopSem = std::counting_semaphore<65535>;

    void Thread(StopSem* stop, std::int64_t waitFromUs);
    // With m_lock held: one turn of the thread.
    void Feed(std::int64_t waitFromUs);
    // With m_lock held, at other speeds: the current clip's sound up to the end of the last
    // picture shown; faster than normal, what finds no room is dropped.
    void FeedWithPictures(IDecoder* dec);
    // With m_lock held, slower than normal: silence, as far as the sink holds less than
    // kGapFillMs, so that it never runs dry between the pictures' sound; also ahead of each
    // block, so that a block never goes into a sink that ran dry meanwhile (the server's
    // restart would take its first milliseconds).
    void KeepFromRunningDry();
    static constexpr int kGapFillMs = 50;
    static constexpr int kGapBytes = 220 * 4;  // 5 ms
    // With m_lock held, the sink lost: the sound the listener can no longer hear is let go up to
    // the pictures, so that the decoder goes on; a sound-only clip's waits for the sink.
    void DropUnheard(IDecoder* dec);
    // With m_lock held: at normal speed, as much sound as the sink takes without waiting, from
    // the current source on through the queue; pictureMs is the time of the picture last taken.
    void FeedAhead(int pictureMs);
    // With m_lock held: the next clip's sound after the current clip's, as far as the sink takes it.
    void FeedFollowing();
    // With m_lock held: the decoder's next sound block, the ones before it that the lag rules
    // drop (against pictureMs, where given) released unplayed; false when there is none yet or
    // the sound has ended. The block stays queued until the caller releases it.
    bool NextSoundBlock(IDecoder* dec, const int* pictureMs, MediaFrameInfo** ai, std::uint8_t** ad, int* al);
    // Where a clip's own sound stops: at the clip's length, to the sample, so that what an
    // encoder pads after the last sound (silence, to its block) is not heard between touching
    // clips. A sound-only clip plays whole.
    struct SoundEnd {
        std::int64_t limitBytes = -1;  // -1: none
        std::int64_t atBytes = -1;     // where the sound written so far ends; -1 before the first
    };
    static SoundEnd SoundEndOf(CClipItem* clip);
    static std::int64_t BytesAt(int ms);
    // With m_lock held: the decoder's sound blocks as far as the sink takes them and up to the
    // clip's end, mixed with the background at place and stamped from timelineMs. False once
    // the sound has ended.
    bool FeedDecoderSound(IDecoder* dec, int place, int timelineMs, const int* pictureMs, SoundEnd& end);
    // With m_lock held: the background, or silence, from m_fillNextMs up to the clip's end as
    // far as the sink takes it; false once it reaches that end.
    bool FillToClipEnd(int place);
    // The catch-up and lag rules for a block against the picture's time: true to drop it.
    bool DropSoundBlock(int pictureMs, const MediaFrameInfo& block);
    bool WriteSound(const std::uint8_t* data, int len, int clipMs);
    // Mixes the background sound at the timeline's time into a block, where there is one.
    void MixBackground(int timelineMs, std::uint8_t* block, int len);

    std::mutex m_lock;
    CSoundOut* m_sink = nullptr;                 // m_lock
    std::atomic<CBgAudioReader*> m_background{nullptr};
    std::atomic<bool> m_runSound{false};
    std::atomic<float> m_speed{1.0f};

    // The current source (m_lock; the clip and its times are written only while no thread runs).
    CClipItem* m_clip = nullptr;
    std::atomic<int> m_timelineMs{0};
    std::atomic<int> m_openMs{0};
    std::atomic<bool> m_hasSound{false};
    std::atomic<bool> m_soundOnly{false};
    bool m_catchUp = false;
    SoundEnd m_clipEnd;  // m_lock
    std::atomic<bool> m_clipDone{false};
    std::atomic<int> m_presentedUntil{kNoPicture};
    std::atomic<int> m_firstShownMs{kNoPicture};  // the clip's first picture shown at other speeds
    double m_fillNextMs = kNoPicture;  // the next time of the fill after the clip's sound
    std::atomic<int> m_pictureMs{kNoPicture};

    // The queued next clip (m_lock).
    CClipItem* m_following = nullptr;
    int m_followingAt = 0;
    SoundEnd m_followingEnd;

    std::mutex m_threadLock;  // guards the thread and its semaphore
    std::thread m_thread;
    std::unique_ptr<StopSem> m_stop;
    std::atomic<bool> m_running{false};
};
