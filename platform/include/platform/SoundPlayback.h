#pragma once
// One playback stream of interleaved signed 16-bit samples to the default sink of the sound
// server. At most `blocks` blocks wait ahead of the speaker; a write waits (bounded) for room.
#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/Export.h"
#include "platform/SoundDevices.h"

struct pa_stream;
struct pa_context;

namespace platform {

class PulseLoop;

class PLATFORM_API SoundPlayback {
public:
    SoundPlayback();
    ~SoundPlayback();
    SoundPlayback(const SoundPlayback&) = delete;
    SoundPlayback& operator=(const SoundPlayback&) = delete;

    // Opens the stream; the server buffers blockBytes x blocks bytes and starts playing as
    // soon as one block is in. An open stream of the same format and buffer is kept and starts
    // over as if new: its queued sound dropped, its positions from nought (a sink left without
    // streams may render seconds ahead, which a new stream must wait out before it is heard).
    SoundStatus Open(int rate, int channels, int blockBytes, int blocks);
    // The open stream dropped its sound and starts over as if new (see Open); false when it
    // cannot (no stream, or one the server lost), and nothing changed then.
    bool Restart();
    // Hands over len bytes once the buffer has room for all of them, waiting at most
    // timeoutMs. 1 written, 0 no room in time (or Interrupt was called, or the stream is
    // paused: no room comes then), -1 stream failed.
    int Write(const std::uint8_t* data, int len, int timeoutMs);
    // Bytes the buffer can take now; -1 without a stream.
    int FreeBytes() const;
    // Bytes of the stream the listener has heard by now, from the server's timing (the
    // sink's latency taken off); -1 until two of the server's reports show the sound under
    // way (a sink can take the first block and then sit on it for a second or more).
    std::int64_t PlayedBytes() const;
    // Wakes a Write that waits now (it hands nothing over); a later Write is not touched.
    void Interrupt();
    // Stops the sound where the listener is, the written sound kept for later (on), or lets
    // it go on from there (off). Writes are taken meanwhile; the position stands still.
    void Pause(bool on);
    // Waits at most timeoutMs until everything written has been played; false on timeout, and
    // at once while paused.
    bool Drain(int timeoutMs);
    // Silences the stream at once and drops what is queued, keeping it open (paused) for the
    // next Open.
    void Flush();
    void Close();
    bool IsOpen() const { return stream_ != nullptr; }
    // Open and still served: false once the server is lost.
    bool Alive() const;
    // Called once when the server is lost (the connection or the stream failed), on the
    // connection's own thread with its lock held: it may only take note. Set before Open.
    using LostHook = void (*)(void* user);
    void SetLostHook(LostHook hook, void* user) {
        lostHook_ = hook;
        lostUser_ = user;
    }
    // Paused (Pause or Flush) since the last Open or uncork.
    bool Corked() const { return corked_.load(); }

    // With the loop's lock held (internal): bytes a write may hand over now, -1 on failure.
    long RoomLocked() const;
    // Interrupts so far: a write that waits ends once the count has moved from its own start.
    unsigned Interrupts() const { return interrupts_.load(); }

private:
    static double NowSeconds();
    // With the loop's lock held: the open stream dropped its sound and starts over as if new.
    bool RestartLocked();
    // With the loop's lock held: the positions and clocks of a stream with nothing written.
    void ResetCountsLocked();
    // With the loop's lock held: whether the sound has started, asking the server for
    // reports meanwhile.
    bool StartedLocked() const;
    static void OnWritable(::pa_stream* s, std::size_t nbytes, void* user);
    static void OnConnectState(::pa_stream* s, void* user);  // user: the loop
    static void OnState(::pa_stream* s, void* user);         // user: the object, once ready
    static void OnContextState(::pa_context* c, void* user);
    // With the loop's lock held: tells the lost hook, once.
    void NoteLostLocked();

    std::unique_ptr<PulseLoop> loop_;
    ::pa_stream* stream_ = nullptr;  // owned; released in Close under the loop's lock
    LostHook lostHook_ = nullptr;
    void* lostUser_ = nullptr;
    bool lostTold_ = false;  // the loop's lock
    std::size_t ringBytes_ = 0;
    std::size_t blockBytes_ = 0;
    int rate_ = 0;
    int channels_ = 0;
    // The server's stream index where this start's sound begins (the end of what was flushed):
    // positions count from it.
    std::int64_t baseIndex_ = 0;
    std::size_t frameBytes_ = 4;
    double bytesPerSecond_ = 176400.0;
    double playedUntil_ = 0.0;  // steady-clock seconds when the sound written so far has played
    std::int64_t writtenBytes_ = 0;
    mutable std::int64_t heardBytes_ = 0;  // the last position PlayedBytes gave
    double firstWriteAt_ = 0.0;  // steady-clock seconds of the first write, 0 before it
    // The server's timing as of the first write (wall-clock microseconds): reports from
    // before it leave out the sink's latency.
    std::uint64_t firstWriteWallUs_ = 0;
    // Until the start is seen: the last report read, where its listener stood (seconds of
    // the stream, -1 before the first) and when the last report was asked for.
    mutable bool started_ = false;
    mutable std::uint64_t lastReportUs_ = 0;
    mutable double firstReportHeard_ = -1.0;
    mutable double lastAskAt_ = 0.0;
    std::atomic<unsigned> interrupts_{0};
    // Paused (the stream corked), and when the pause began and last ended (steady-clock seconds).
    std::atomic<bool> corked_{false};
    double corkedAt_ = 0.0;
    double uncorkedAt_ = 0.0;
    // The server's clock at the last uncork: a report from before it says nothing of how
    // long the sink takes to sound again.
    std::uint64_t uncorkedWallUs_ = 0;
};

}  // namespace platform
