#pragma once
// The sound sink of a window player, made once and kept for the player's life: one stream of
// 16-bit stereo at 44100 Hz on the default sink, with mute and a level. Written by one thread
// (the sound feeder's); every other call may come from any thread, Start included: the stream
// it replaces is swapped out whole, never left empty under a reader. Between runs, and across a
// seek, it stays open, silent and empty (Park), and the next Start takes the same stream on;
// Warm makes that stream ahead of the first run, so that the first starts as a later one does.
// A server that goes away is a state of the sink (Lost): a thread of its own asks for the server
// again and, once it answers on the same socket, opens a new stream in the old one's place,
// paused when the sink was, so that the writes are heard again.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "WakeThread.h"

namespace platform {
class SoundPlayback;
}

// Mixes a background block into a block of the same sound format and byte length, in
// place: each sample becomes the mean of the two, computed in the samples' own format
// (integers as (a >> 1) + (b >> 1)). False, and nothing changed, for another length or a
// sample format the engine does not know.
bool MixSoundBlocks(int sampleFmt, std::uint8_t* own, const std::uint8_t* background, int len);

class CSoundOut {
public:
    // The device format, and the ring the server holds: 20 blocks of 1152 frames (~0.5 s).
    static constexpr int kRate = 44100;
    static constexpr int kChannels = 2;
    static constexpr int kBlockBytes = 1152 * 4;
    static constexpr int kBlocks = 20;
    // Bytes of sound to a millisecond, and a block's length in milliseconds.
    static constexpr double kBytesPerMs = kRate * kChannels * 2 / 1000.0;
    static constexpr double kBlockMs = kBlockBytes / kBytesPerMs;

    CSoundOut();
    ~CSoundOut();
    CSoundOut(const CSoundOut&) = delete;
    CSoundOut& operator=(const CSoundOut&) = delete;

    // Opens the default sink, or starts a parked stream over. 14 when it cannot be opened.
    int Start(int volume, bool mute);
    // Opens the stream on a thread of its own, plays kWarmMs of silence and parks it, unless it
    // is open already; a Start meanwhile cuts the silence short and takes the stream on.
    void Warm();
    static constexpr int kWarmMs = 1200;
    // Plays one block of interleaved 16-bit stereo, or drops it at once when the ring is full
    // (paused or not) or the server is lost: it never waits. timeMs is the block's clip time
    // (-1: none), which HeardMs reports back when the block is heard. False when the block was
    // not played.
    bool Write(const std::uint8_t* data, int len, int timeMs = -1);
    // Milliseconds of sound written that the listener has yet to hear (0 when none or no stream).
    int QueuedMs() const;
    // True when a block of len bytes would be taken now without waiting.
    bool HasRoom(int len) const;
    // The clip time the listener hears now (output latency included): false before the
    // first written block is heard, after everything written has played, or in a block
    // without a time.
    bool HeardMs(int* ms);
    // Where the sound written so far ends, in the time of its last block: false when that
    // block had no time.
    bool WrittenUntilMs(int* ms);
    // Lets the queued sound play out (bounded), unless told not to or paused, and closes the
    // stream; what is left unplayed is dropped.
    void Close(bool playOut = true);
    // Silent and empty at once, the stream kept open for the next Start.
    void Park();
    // Ends a waiting PlayOut at once and lets no later one wait.
    void Abort();
    // Silent at once: paused where the listener is, and aborted. A stop's first step.
    void Silence() {
        Pause(true);
        Abort();
    }
    // Waits, at most boundMs, until everything written has been heard; at once when nothing is
    // queued, the stream is paused or gone, or on Abort. The stream stays as it is.
    void PlayOut(int boundMs);
    // Open, and the server still serves it: a sink it lost takes writes no more.
    bool Alive() const;
    // Closed: no stream (before the first Start or Warm, after Close); Open: a stream the server
    // serves; Lost: the server went away and the sink waits for it to answer again.
    enum class SinkState { Closed, Open, Lost };
    SinkState State() const;
    // Told on the sink's own thread, no lock of the sink held, when the server is lost and when
    // the sink has a stream again after a loss. Kept until set again.
    using StateHook = void (*)(void* user, SinkState state);
    void SetStateHook(StateHook hook, void* user);
    // Losses come back from so far: a reader can tell that the stream was new since it looked.
    int Returns() const { return m_returns.load(); }
    // How often the lost server is asked for again.
    static constexpr int kRetryMs = 100;
    // Lets a PlayOut wait again after an Abort.
    void Resume() { m_abort = false; }
    // Stops the sound where the listener is, what was written kept for later, or lets it go on
    // from there. Writes are taken meanwhile, and the heard time stands still.
    void Pause(bool on);

    // Volume 0..100 scales the samples by volume / 100 (values above 100 play at full level).
    void SetVolume(int volume);
    float Level() const { return m_level.load(); }
    void SetMute(bool mute) { m_mute = mute; }
    bool Mute() const { return m_mute.load(); }
    bool IsOpen() const;

    // How long Close lets the ring play out.
    static constexpr int kCloseWaitMs = 1000;

private:
    struct Written {
        std::int64_t startByte;
        int len;
        int timeMs;
    };

    void JoinWarm();
    // A new stream of the device format that tells this sink of its loss.
    std::unique_ptr<platform::SoundPlayback> NewPlayback();
    // With m_clockLock held: nothing written yet.
    void ResetClockLocked();
    // From a stream's own thread (its lock held): its server is gone.
    static void OnLost(void* user);
    void NoteLost();
    // The keeper's turn after a loss: asks for the lost server again until it answers.
    void KeepTurn();
    // A new stream after a loss, warmed while no run plays into it; false when there is none.
    bool Return();
    void TellState(SinkState state);

    // The stream; swapped whole under the lock's exclusive hold, used under its shared one.
    mutable std::shared_mutex m_streamLock;
    std::unique_ptr<platform::SoundPlayback> m_playback;
    std::mutex m_warmLock;  // guards m_warm
    std::thread m_warm;
    std::atomic<bool> m_warmStop{false};
    // Guards the written blocks and the heard position below (the writer and the clock's
    // reader are different threads).
    std::mutex m_clockLock;
    // The blocks not yet heard, by their place in the stream.
    std::deque<Written> m_written;
    std::int64_t m_writtenBytes = 0;
    int m_writtenUntilMs = -1;  // m_clockLock
    // The last heard position read and when it last moved.
    static constexpr int kStallMs = 100;
    std::int64_t m_lastPlayed = -1;
    std::chrono::steady_clock::time_point m_lastPlayedAt;
    std::vector<std::uint8_t> m_scaled;  // the block at its level; reused while its size stays
    std::atomic<float> m_level{1.0f};
    std::atomic<bool> m_mute{false};
    std::atomic<bool> m_abort{false};
    std::mutex m_abortLock;  // with m_abortCv, wakes a PlayOut on Abort
    std::condition_variable m_abortCv;
    // Paused by a run, and parked between runs: a new stream after a loss is paused as well,
    // and warmed while either holds.
    std::atomic<bool> m_paused{false};
    std::atomic<bool> m_parked{false};
    // The lost server: noted by the stream's thread, ended by a new stream or a Close.
    std::atomic<bool> m_lost{false};
    std::atomic<int> m_returns{0};
    // Asks for a lost server again; it lives from the first loss to the end.
    CWakeThread m_keeper{[this] { KeepTurn(); }};
    std::mutex m_hookLock;  // guards the hook
    StateHook m_stateHook = nullptr;
    void* m_stateUser = nullptr;
};
