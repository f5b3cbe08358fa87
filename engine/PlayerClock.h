#pragma once
// The clock a window player's pictures follow, without a thread of its own: it decides when a
// picture is due and whether it is too late to show, anchored on the first picture shown and
// then on each reading of the heard sound, at the run's speed. It also says whether the player
// stands paused, and publishes where it stands for the decoder's skip mark.
#include <algorithm>
#include <cstdint>
#include <mutex>

// When the pictures of one draw-thread run are due. Times are steady-clock microseconds.
// Targets are absolute: a picture presented late moves no later one, and a late run stays
// on its clock (the late pictures are dropped, not the clock moved). The first picture is
// due at once and anchors the run; a sound reading (what the listener hears now) anchors
// it from then on. Without a fresh sound reading a wait is at most a second, and a picture
// presented more than kRebaseUs before its target (a capped wait, a jump in the times)
// anchors the run again.
//
// One per renderer, for all the draw-thread runs of a clip. The draw thread is its only
// writer, except for Start and Pause, which are called while no draw thread runs. Others (the
// decoder's threads) read only the published mark, a copy taken under a lock held for nothing
// else.
class CPlayerClock {
public:
    static constexpr std::int64_t kMaxWaitUs = 1000000;
    static constexpr std::int64_t kRebaseUs = 250000;

    // Where the clock stood when the player found itself behind it, and how it runs on from
    // there: a picture behind it will not be shown. Without an anchor (none behind yet, or a
    // new run after an open or a pause) every picture is wanted; paused, the clock stands at
    // its anchor.
    struct Mark {
        bool anchored = false;
        bool paused = false;
        std::int64_t anchorUs = 0;
        int anchorMs = 0;
        double rate = 1.0;  // wall time per picture time: the speed factor of the waits

        // The picture time the clock stands at, at nowUs; false without an anchor.
        bool StandsAt(std::int64_t nowUs, int* ms) const;
    };

    CPlayerClock() = default;
    CPlayerClock(const CPlayerClock&) = delete;
    CPlayerClock& operator=(const CPlayerClock&) = delete;

    // A new run (an open, a draw thread's start, a resume): nothing anchored, nothing taken,
    // not paused, and every picture wanted again.
    void Start();
    // The run stands where the clock stands at nowUs: the mark holds there, so that no picture
    // past the place of the pause is left out.
    void Pause(std::int64_t nowUs);
    bool Paused() const { return Published().paused; }

    // How long to wait before presenting the picture of time ptsMs (0: present now).
    std::int64_t WaitUs(std::int64_t nowUs, int ptsMs, float speed);
    void Presented(std::int64_t nowUs, int ptsMs, float speed);
    void OnSound(std::int64_t nowUs, int heardMs);
    // Late by more than its own duration (scaled by the speed) by the time it could be shown,
    // taking it as long as the last take took: not worth showing when a later picture is at
    // hand. Never before the run is anchored.
    bool TooLate(std::int64_t nowUs, int ptsMs, int durationMs, float speed) const;
    // The player is behind its clock at nowUs: publishes the mark where the clock will stand
    // once a picture taken now is ready, running on at the speed factor.
    void MarkBehind(std::int64_t nowUs, float speed);
    // A copy of the published mark (any thread).
    Mark Published() const;
    // How long taking a picture took (its processing included). What a take costs is the
    // smaller of the last two: a steady cost counts, a single hold-up does not.
    void Took(std::int64_t us) {
        m_takeUs = std::min(us, m_lastTakeUs);
        m_lastTakeUs = us;
    }
    std::int64_t TakeUs() const { return m_takeUs; }
    // The picture time the clock stands at now; false before the run is anchored.
    bool ClockMs(std::int64_t nowUs, int* ms) const;
    // A picture was presented or a sound reading came in this run.
    bool Anchored() const { return m_anchored; }

private:
    std::int64_t DueUs(int ptsMs) const;
    void Publish(const Mark& mark);

    bool m_anchored = false;
    std::int64_t m_anchorUs = 0;
    int m_anchorMs = 0;
    float m_speed = 1.0f;
    bool m_soundFresh = false;  // a sound reading since the last picture
    std::int64_t m_lastUs = 0;  // the last picture presented
    int m_lastMs = 0;
    std::int64_t m_takeUs = 0;
    std::int64_t m_lastTakeUs = 0;

    mutable std::mutex m_markLock;  // held only to copy m_mark in or out
    Mark m_mark;
};
