#pragma once
// The sound sink of a window player, made once and kept for the player's life: one stream of
// 16-bit stereo at 44100 Hz on the default sink, with mute and a level. Written by one thread
// (the sound feeder's); every other call may come from any thread, Start included: the stream
// it replaces is swapped out whole, never left empty under a reader. Between runs, and across a
// seek, it stays open, silent and empty (Park), and the next Start takes the same stream on;
// Warm makes that stream ahead of the first run, so that the first starts as a later one does.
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
    // Plays one block of interleaved 16-bit stereo. With wait set, waits for room in the
    // ring, but never past Abort nor past a bounded time; without it a full ring drops the
    // block. timeMs is the block's clip time (-1: none), which HeardMs reports back when
    // the block is heard. False when the block was not played.
    bool Write(const std::uint8_t* data, int len, bool wait, int timeMs = -1);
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
    // Ends a waiting Write or PlayOut at once (the block is not played) and lets no later one wait.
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
    // Lets writes wait for room again after an Abort.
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

    // How long a waiting Write waits at most, and how long Close lets the ring play out.
    static constexpr int kWriteWaitMs = 2000;
    static constexpr int kCloseWaitMs = 1000;

private:
    struct Written {
        std::int64_t startByte;
        int len;
        int timeMs;
    };

    void JoinWarm();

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
};
