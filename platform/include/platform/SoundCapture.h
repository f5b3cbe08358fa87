#pragma once
// One recording stream from a microphone (a source of the sound server), read by the
// caller's own thread in whole buffers. The server's thread only queues what it receives.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/Export.h"
#include "platform/SoundDevices.h"

struct pa_stream;
struct pa_threaded_mainloop;

namespace platform {

class PulseLoop;

class PLATFORM_API SoundCapture {
public:
    SoundCapture();
    ~SoundCapture();
    SoundCapture(const SoundCapture&) = delete;
    SoundCapture& operator=(const SoundCapture&) = delete;

    // Opens a paused stream of interleaved samples (bits 8: unsigned, 16: signed little
    // endian) from the device id; the server delivers fragments of fragmentBytes. At most
    // `buffers` fragments (and never less than ten seconds) wait for the reader; older
    // sound is dropped beyond that.
    SoundStatus Open(int devId, int bits, int rate, int channels, int fragmentBytes, int buffers);
    // Lets the sound flow; false when the server refuses.
    bool Start();
    // Waits up to timeoutMs for `bytes` bytes and copies them. Returns bytes, 0 when they
    // did not come in time, or their place in time is not yet known (sound that came late may
    // have been lost, or only held up: what follows it tells, within a moment), or Interrupt
    // was called; -1 when the stream failed. captureUs,
    // when given, receives when the first of them was captured (steady clock, microseconds):
    // counted by samples from the stream's first sound on. The count jumps only past sound
    // that was lost (dropped from a full queue, or a device that stopped delivering for a
    // while); a hole the server marks in the stream is read as silence. The device's clock
    // runs a little apart from the machine's: how far it has drifted since the stream's first
    // seconds (later than the count when positive) is added, which changes smoothly, never by
    // the count's own steps.
    int Read(std::uint8_t* buf, int bytes, int timeoutMs, std::int64_t* captureUs = nullptr);
    // Wakes a waiting Read at once (it returns 0); for stopping from another thread.
    void Interrupt();
    void Close();
    bool IsOpen() const { return stream_ != nullptr; }

private:
    static void OnRead(::pa_stream* s, std::size_t nbytes, void* user);
    static void OnState(::pa_stream* s, void* user);
    // With mutex_ held: the latest capture time the arrivals allow for byte `index`, and when
    // the first arrival that holds it came.
    std::int64_t BoundLocked(std::uint64_t index, std::int64_t* arrivedUs) const;
    // With mutex_ held: whether the delivery that brought byte `index` came clearly less late
    // than every one after it: then it was held up on its way, and a loss lies after it.
    bool HeldUpLocked(std::uint64_t index) const;
    // With mutex_ held: measures a slow change of the source's usual lateness.
    void MeasureDrift(std::int64_t lateUs);
    // With mutex_ held: the drift measured so far (0 before the first window is over).
    std::int64_t DriftLocked() const;

    std::unique_ptr<PulseLoop> loop_;
    ::pa_threaded_mainloop* rawLoop_ = nullptr;
    ::pa_stream* stream_ = nullptr;  // owned; released in Close under the loop's lock

    // One delivery: the count of bytes received up to it, and the time it arrived less the
    // time those bytes take (the latest byte 0 can have been captured, by this delivery).
    struct Arrival {
        std::uint64_t end;
        std::int64_t offsetUs;
        std::int64_t atUs;  // when it came
    };
    // How much later the arrivals put the sound than the count: its least over a window.
    struct Delay {
        bool known = false;           // baseUs is set: the first window is over
        std::int64_t baseUs = 0;      // the first window's least: the source's own delay
        std::int64_t lastMinUs = INT64_MAX;    // the last whole window's least
        std::int64_t windowMinUs = INT64_MAX;  // the running window's least
        std::int64_t windowStartUs = 0;
    };

    std::mutex mutex_;  // guards everything below but bytesPerSecond_
    std::condition_variable ready_;
    std::vector<std::uint8_t> queue_;
    // The capture time of queue_'s first byte: countBaseUs_ and the bytes counted from it.
    std::int64_t QueueStartLocked() const {
        return countBaseUs_ + std::int64_t(countBytes_ * 1000000 / (bytesPerSecond_ ? bytesPerSecond_ : 1));
    }
    std::int64_t countBaseUs_ = 0;
    std::uint64_t countBytes_ = 0;
    std::deque<Arrival> arrivals_;   // those that bound bytes still in queue_
    std::uint64_t received_ = 0;     // bytes queued since Open: the index after queue_'s last byte
    bool counting_ = false;          // the count runs from the stream's first sound
    Delay delay_;
    std::int64_t driftUs_ = 0;       // given with the last block
    std::uint8_t silenceByte_ = 0;
    std::size_t bytesPerSecond_ = 0;
    std::size_t maxQueued_ = 0;
    bool failed_ = false;
    bool interrupted_ = false;
};

}  // namespace platform
