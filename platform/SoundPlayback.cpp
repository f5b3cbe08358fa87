#include "platform/SoundPlayback.h"

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstring>

#include "PulseLoop.h"

namespace platform {

namespace {

bool StreamDone(pa_stream* s) {
    const pa_stream_state_t st = pa_stream_get_state(s);
    return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
}

struct RoomWait {
    const SoundPlayback* self;
    long want;
    unsigned interrupts;  // at the write's start
};

}  // namespace

// Room for new sound: what the stream buffer takes, but never more than keeps the sound
// queued ahead of the speaker within the ring. Some sinks pull seconds ahead of time, so
// what is queued is counted from the bytes written and the time they take to play.
long SoundPlayback::RoomLocked() const {
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return -1;
    const std::size_t writable = pa_stream_writable_size(stream_);
    if (writable == std::size_t(-1)) return -1;
    // Paused, what is queued stays queued.
    const double now = corked_ ? corkedAt_ : NowSeconds();
    const double queued = playedUntil_ > now ? (playedUntil_ - now) * bytesPerSecond_ : 0.0;
    const double ahead = std::max(0.0, double(ringBytes_) - queued);
    const long frame = long(frameBytes_);
    // Rounded, not cut: the seconds the queue is counted in carry a rounding error that would
    // otherwise take a whole frame, and so a whole block, off a ring that is exactly full.
    return std::lround(std::min(double(writable), ahead)) / frame * frame;
}

double SoundPlayback::NowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

namespace {

bool RoomOrEnd(void* user) {
    auto* w = static_cast<RoomWait*>(user);
    // A paused stream makes no room: the write ends at once rather than wait out its time.
    if (w->self->Interrupts() != w->interrupts || w->self->Corked()) return true;
    const long room = w->self->RoomLocked();
    return room < 0 || room >= w->want;
}

}  // namespace

SoundPlayback::SoundPlayback() = default;

SoundPlayback::~SoundPlayback() { Close(); }

SoundStatus SoundPlayback::Open(int rate, int channels, int blockBytes, int blocks) {
    if (blockBytes <= 0 || blocks <= 0) return SoundStatus::Failed;
    if (stream_ && rate == rate_ && channels == channels_ && std::size_t(blockBytes) == blockBytes_ &&
        std::size_t(blockBytes) * std::size_t(blocks) == ringBytes_) {
        PulseLoop::Lock lock(*loop_);
        if (RestartLocked()) return SoundStatus::Ok;
    }
    Close();
    const pa_sample_spec spec{PA_SAMPLE_S16LE, std::uint32_t(rate), std::uint8_t(channels)};
    if (!pa_sample_spec_valid(&spec)) return SoundStatus::Failed;
    auto loop = std::make_unique<PulseLoop>();
    if (!loop->Connect("Tarquo playback", kPulseTimeoutMs)) return SoundStatus::NoServer;

    PulseLoop::Lock lock(*loop);
    pa_stream* s = pa_stream_new(loop->Context(), "Playback", &spec, nullptr);
    if (!s) return SoundStatus::Failed;
    pa_stream_set_state_callback(s, &SoundPlayback::OnConnectState, loop->Loop());
    pa_stream_set_write_callback(s, &SoundPlayback::OnWritable, loop->Loop());
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // (uint32_t)-1: the server's choice
    // The sink holds one block (early requests), the ring waits in the stream: a sink left to
    // take a share of the latency takes it at every write, and while the sound ahead is less
    // than that share the stream runs dry again and again, so that the server's position
    // stands still and what was written is not heard. Twice the ring lets the whole ring
    // wait in the stream however late the sink starts; the ring itself is kept below.
    attr.tlength = 2 * std::uint32_t(blockBytes) * std::uint32_t(blocks);
    attr.prebuf = std::uint32_t(blockBytes);
    attr.minreq = std::uint32_t(blockBytes);
    // The server's timing reports tell where the listener is (PlayedBytes runs on between them).
    const auto flags = pa_stream_flags_t(PA_STREAM_EARLY_REQUESTS | PA_STREAM_AUTO_TIMING_UPDATE);
    bool ok = pa_stream_connect_playback(s, nullptr, &attr, flags, nullptr, nullptr) == 0;
    if (ok) {
        ok = loop->WaitLocked([](void* user) { return StreamDone(static_cast<pa_stream*>(user)); }, s, kPulseTimeoutMs);
        ok = ok && pa_stream_get_state(s) == PA_STREAM_READY;
    }
    if (!ok) {
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_set_write_callback(s, nullptr, nullptr);
        pa_stream_disconnect(s);
        pa_stream_unref(s);
        return SoundStatus::Failed;
    }
    stream_ = s;
    // From here on a failure of the connection or the stream is the server lost.
    lostTold_ = false;
    pa_stream_set_state_callback(s, &SoundPlayback::OnState, this);
    pa_context_set_state_callback(loop->Context(), &SoundPlayback::OnContextState, this);
    ringBytes_ = std::size_t(blockBytes) * std::size_t(blocks);
    blockBytes_ = std::size_t(blockBytes);
    rate_ = rate;
    channels_ = channels;
    bytesPerSecond_ = double(pa_bytes_per_second(&spec));
    frameBytes_ = pa_frame_size(&spec);
    baseIndex_ = 0;
    ResetCountsLocked();
    loop_ = std::move(loop);
    return SoundStatus::Ok;
}

void SoundPlayback::ResetCountsLocked() {
    playedUntil_ = 0.0;
    writtenBytes_ = 0;
    heardBytes_ = 0;
    firstWriteAt_ = 0.0;
    firstWriteWallUs_ = 0;
    started_ = false;
    lastReportUs_ = 0;
    firstReportHeard_ = -1.0;
    lastAskAt_ = 0.0;
    corked_ = false;
    corkedAt_ = uncorkedAt_ = 0.0;
    uncorkedWallUs_ = 0;
}

bool SoundPlayback::RestartLocked() {
    if (pa_stream_get_state(stream_) != PA_STREAM_READY) return false;
    // Paused before the flush: the sink hands back what it took ahead of the listener, so
    // that the new sound follows on from where the old one was cut off.
    if (!corked_ && !loop_->WaitOperationLocked(pa_stream_cork(stream_, 1, nullptr, nullptr), kPulseTimeoutMs))
        return false;
    corked_ = true;
    if (!loop_->WaitOperationLocked(pa_stream_flush(stream_, nullptr, nullptr), kPulseTimeoutMs)) return false;
    // A report from after the flush tells where the new sound begins in the stream.
    if (!loop_->WaitOperationLocked(pa_stream_update_timing_info(stream_, nullptr, nullptr), kPulseTimeoutMs))
        return false;
    const pa_timing_info* ti = pa_stream_get_timing_info(stream_);
    if (!ti || (ti->write_index_corrupt && ti->read_index_corrupt)) return false;
    // The flush leaves the write index at the read index.
    baseIndex_ = ti->write_index_corrupt ? ti->read_index : ti->write_index;
    ResetCountsLocked();
    // Not waited for: the request goes out at once, ahead of any later write; the sound
    // starts once its first block is in, as on a new stream.
    if (pa_operation* op = pa_stream_cork(stream_, 0, nullptr, nullptr)) pa_operation_unref(op);
    return true;
}

bool SoundPlayback::Restart() {
    if (!stream_) return false;
    PulseLoop::Lock lock(*loop_);
    return RestartLocked();
}

bool SoundPlayback::Alive() const {
    if (!stream_) return false;
    PulseLoop::Lock lock(*loop_);
    return PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) &&
           PA_CONTEXT_IS_GOOD(pa_context_get_state(loop_->Context()));
}

void SoundPlayback::OnWritable(pa_stream*, std::size_t, void* user) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
}

void SoundPlayback::OnConnectState(pa_stream*, void* user) {
    pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0);
}

void SoundPlayback::OnState(pa_stream* s, void* user) {
    auto* self = static_cast<SoundPlayback*>(user);
    self->loop_->Signal();
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) self->NoteLostLocked();
}

void SoundPlayback::OnContextState(pa_context* c, void* user) {
    auto* self = static_cast<SoundPlayback*>(user);
    self->loop_->Signal();
    if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(c))) self->NoteLostLocked();
}

void SoundPlayback::NoteLostLocked() {
    if (lostTold_) return;
    lostTold_ = true;
    if (lostHook_) lostHook_(lostUser_);
}

int SoundPlayback::Write(const std::uint8_t* data, int len, int timeoutMs) {
    if (!stream_ || !data || len <= 0) return -1;
    // An interrupt from before the call is no concern of this write: only a wait ends early.
    RoomWait w{this, len, interrupts_.load()};
    PulseLoop::Lock lock(*loop_);
    // The queue ahead of the speaker shrinks without a callback: look again every few ms.
    constexpr int kPollMs = 5;
    for (int left = timeoutMs < 0 ? 0 : timeoutMs; !RoomOrEnd(&w) && left > 0; left -= kPollMs)
        loop_->WaitLocked(&RoomOrEnd, &w, std::min(left, kPollMs));
    if (interrupts_ != w.interrupts) return 0;
    const long room = RoomLocked();
    if (room < 0) return -1;
    if (room < len) return 0;
    if (pa_stream_write(stream_, data, std::size_t(len), nullptr, 0, PA_SEEK_RELATIVE) != 0) return -1;
    const double now = NowSeconds();
    if (firstWriteAt_ <= 0) {
        firstWriteAt_ = now;
        timeval tv;
        pa_gettimeofday(&tv);
        firstWriteWallUs_ = pa_timeval_load(&tv);
        if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
    }
    playedUntil_ = std::max(playedUntil_, corked_ ? corkedAt_ : now) + double(len) / bytesPerSecond_;
    writtenBytes_ += len;
    return 1;
}

int SoundPlayback::FreeBytes() const {
    if (!stream_) return -1;
    PulseLoop::Lock lock(*loop_);
    return int(RoomLocked());
}

std::int64_t SoundPlayback::PlayedBytes() const {
    if (!stream_) return -1;
    PulseLoop::Lock lock(*loop_);
    if (firstWriteAt_ <= 0 || !StartedLocked()) return -1;
    const pa_timing_info* ti = pa_stream_get_timing_info(stream_);
    if (!ti || ti->read_index_corrupt) return -1;
    // The listener at the report: what the sink has taken less what it still holds, run on in
    // real time since, but not past a fresh report's distance: a stream that ran dry stands
    // still until the next one says so. Not the library's own interpolation: that stands
    // still whenever the server calls the stream underrun, which a sink that takes every
    // write at once does, though the sound plays on.
    constexpr double kReportSeconds = 0.05;
    timeval tv;
    pa_gettimeofday(&tv);
    double sinceReport =
        double(std::int64_t(pa_timeval_load(&tv)) - std::int64_t(pa_timeval_load(&ti->timestamp))) / 1e6;
    // Paused, the listener stands; after the pause it moves on only from a report made since
    // the uncork: the sink takes its own time to sound again, which no earlier one tells.
    sinceReport = corked_ || pa_timeval_load(&ti->timestamp) < uncorkedWallUs_
                      ? 0.0
                      : std::min(sinceReport, NowSeconds() - uncorkedAt_);
    double seconds = double(std::max<std::int64_t>(ti->read_index - baseIndex_, 0)) / bytesPerSecond_ -
                     double(ti->sink_usec) / 1e6 + double(ti->transport_usec) / 1e6 +
                     std::clamp(sinceReport, 0.0, 2 * kReportSeconds);
    // Nothing can be heard that was not written, nor longer than since the first write.
    seconds = std::min({seconds, double(writtenBytes_) / bytesPerSecond_, NowSeconds() - firstWriteAt_});
    const std::int64_t bytes = std::int64_t(std::max(0.0, seconds) * bytesPerSecond_);
    // Reports a little apart may disagree by their rounding: the position never goes back.
    heardBytes_ = std::max(heardBytes_, bytes / std::int64_t(frameBytes_) * std::int64_t(frameBytes_));
    // The server spaces its own reports ever wider; it is asked for them as often as that.
    const double now = NowSeconds();
    if (now - lastAskAt_ >= kReportSeconds) {
        lastAskAt_ = now;
        if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
    }
    return heardBytes_;
}

// The position runs on between the server's reports, so alone it cannot tell a sink that
// plays from one that took the first block and waits: the reports themselves must show the
// listener moving on.
bool SoundPlayback::StartedLocked() const {
    if (started_) return true;
    const pa_timing_info* ti = pa_stream_get_timing_info(stream_);
    if (ti && !ti->write_index_corrupt && !ti->read_index_corrupt) {
        const std::uint64_t at = pa_timeval_load(&ti->timestamp);
        if (at >= firstWriteWallUs_ && at != lastReportUs_) {
            lastReportUs_ = at;
            const double heard = double(std::max<std::int64_t>(ti->read_index - baseIndex_, 0)) / bytesPerSecond_ -
                                 double(ti->sink_usec) / 1e6;
            // A few milliseconds between two reports are more than their rounding.
            constexpr double kMovedSeconds = 0.004;
            if (firstReportHeard_ < 0.0)
                firstReportHeard_ = std::max(heard, 0.0);
            else if (heard > firstReportHeard_ + kMovedSeconds)
                started_ = true;
        }
    }
    // The server spaces its own reports ever wider; until the start is seen, ask often.
    constexpr double kAskSeconds = 0.005;
    const double now = NowSeconds();
    if (!started_ && now - lastAskAt_ >= kAskSeconds) {
        lastAskAt_ = now;
        if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
    }
    return started_;
}

void SoundPlayback::Interrupt() {
    ++interrupts_;
    if (!loop_) return;
    PulseLoop::Lock lock(*loop_);
    loop_->Signal();
}

void SoundPlayback::Pause(bool on) {
    if (!stream_) return;
    PulseLoop::Lock lock(*loop_);
    if (corked_ == on) return;
    const double now = NowSeconds();
    if (on) {
        corkedAt_ = now;
    } else {
        // What was still queued at the pause plays from now on.
        if (playedUntil_ > corkedAt_) playedUntil_ += now - corkedAt_;
        uncorkedAt_ = now;
        timeval tv;
        pa_gettimeofday(&tv);
        uncorkedWallUs_ = pa_timeval_load(&tv);
    }
    corked_ = on;
    // Not waited for: the request goes out at once, ahead of any later write.
    if (pa_operation* op = pa_stream_cork(stream_, on ? 1 : 0, nullptr, nullptr)) pa_operation_unref(op);
    if (pa_operation* op = pa_stream_update_timing_info(stream_, nullptr, nullptr)) pa_operation_unref(op);
}

bool SoundPlayback::Drain(int timeoutMs) {
    if (!stream_) return true;
    PulseLoop::Lock lock(*loop_);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_)) || corked_) return false;
    // What is still queued plays in real time; the server's drain confirms it.
    const double left = playedUntil_ - NowSeconds();
    const int waitMs = std::min(timeoutMs, left > 0 ? int(left * 1000) + 1 : 0);
    if (waitMs > 0) {
        loop_->WaitLocked([](void*) { return false; }, nullptr, waitMs);
    }
    return loop_->WaitOperationLocked(pa_stream_drain(stream_, nullptr, nullptr), std::max(1, timeoutMs - waitMs));
}

void SoundPlayback::Flush() {
    if (!stream_) return;
    PulseLoop::Lock lock(*loop_);
    if (!corked_) {
        corkedAt_ = NowSeconds();
        corked_ = true;
        if (pa_operation* op = pa_stream_cork(stream_, 1, nullptr, nullptr)) pa_operation_unref(op);
    }
    if (pa_operation* op = pa_stream_flush(stream_, nullptr, nullptr)) pa_operation_unref(op);
}

void SoundPlayback::Close() {
    if (stream_ && loop_) {
        PulseLoop::Lock lock(*loop_);
        // Our own leaving is no loss.
        pa_context_set_state_callback(loop_->Context(), nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    loop_.reset();
}

}  // namespace platform
