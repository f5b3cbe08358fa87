#include "platform/SoundCapture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>

#include "PulseLoop.h"

namespace platform {

namespace {

std::int64_t NowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

std::int64_t BytesToUs(std::uint64_t bytes, std::size_t perSecond) {
    return perSecond ? std::int64_t(bytes * 1000000 / perSecond) : 0;
}

// How far past a block Read waits for the arrivals that bound its capture time.
constexpr std::size_t kLookAheadMs = 60;
// Some sources hand over seconds of sound ahead of its time, all at once (the server's sine
// source two seconds every two seconds): the queue holds that and more before it drops any.
constexpr std::size_t kQueueSeconds = 10;
// Sound the arrivals put this much later than the count, beyond the source's usual delay,
// was lost on the way (a device that stopped delivering for a while): the count jumps there.
constexpr std::int64_t kLostUs = 15000;
// Before such a jump the server gets this long, from the late sound's arrival, to hand over
// what follows it: arrivals that put the sound back in its place show it was only held up on
// its way. A busy machine holds deliveries back that long (the sound server, or the reader's
// own thread), and a stretch taken for lost would stay out of place for the rest of the
// recording.
constexpr std::int64_t kSettleUs = 300000;
// Sound that comes this much less late than all the sound after it was held up on its way, not
// lost: a stretch lost after it makes everything after it late, and the count jumps there.
constexpr std::int64_t kHeldUs = 10000;
// The time given moves towards the drift measured by at most this share of each block's length.
constexpr double kDriftSlew = 0.005;
// The usual delay is the least one seen over this long (every delivery pattern repeats
// within it; a busy moment only makes single deliveries later).
constexpr std::int64_t kDelayWindowUs = 3000000;

}  // namespace

SoundCapture::SoundCapture() = default;

SoundCapture::~SoundCapture() { Close(); }

SoundStatus SoundCapture::Open(int devId, int bits, int rate, int channels, int fragmentBytes, int buffers) {
    Close();
    if (bits != 8 && bits != 16) return SoundStatus::Failed;
    SoundSourceInfo source;
    if (devId != kDefaultSoundSource) {
        const SoundStatus st = FindSoundSource(devId, source);
        if (st != SoundStatus::Ok) return st;
    }
    auto loop = std::make_unique<PulseLoop>();
    if (!loop->Connect("Tarquo capture", kPulseTimeoutMs)) return SoundStatus::NoServer;

    const pa_sample_spec spec{bits == 8 ? PA_SAMPLE_U8 : PA_SAMPLE_S16LE, std::uint32_t(rate), std::uint8_t(channels)};
    if (!pa_sample_spec_valid(&spec) || fragmentBytes <= 0) return SoundStatus::Failed;

    PulseLoop::Lock lock(*loop);
    pa_stream* s = pa_stream_new(loop->Context(), "Microphone", &spec, nullptr);
    if (!s) return SoundStatus::Failed;
    {
        std::lock_guard g(mutex_);
        queue_.clear();
        arrivals_.clear();
        received_ = 0;
        counting_ = false;
        delay_ = Delay{};
        driftUs_ = 0;
        failed_ = false;
        interrupted_ = false;
        maxQueued_ = std::max(std::size_t(fragmentBytes) * std::size_t(std::max(buffers, 1)),
                              kQueueSeconds * pa_bytes_per_second(&spec));
        bytesPerSecond_ = pa_bytes_per_second(&spec);
        silenceByte_ = bits == 8 ? 0x80 : 0;
    }
    pa_stream_set_read_callback(s, &SoundCapture::OnRead, this);
    rawLoop_ = loop->Loop();
    pa_stream_set_state_callback(s, &SoundCapture::OnState, this);
    pa_buffer_attr attr;
    std::memset(&attr, 0xff, sizeof attr);  // (uint32_t)-1: the server's choice
    attr.fragsize = std::uint32_t(fragmentBytes);
    const char* device = devId == kDefaultSoundSource ? nullptr : source.name.c_str();
    // Timing updates let every read know how long ago its sound was captured.
    const auto flags = pa_stream_flags_t(PA_STREAM_START_CORKED | PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                         PA_STREAM_AUTO_TIMING_UPDATE);
    bool ok = pa_stream_connect_record(s, device, &attr, flags) == 0;
    if (ok) {
        ok = loop->WaitLocked(
            [](void* user) {
                const pa_stream_state_t st = pa_stream_get_state(static_cast<pa_stream*>(user));
                return st == PA_STREAM_READY || !PA_STREAM_IS_GOOD(st);
            },
            s, kPulseTimeoutMs);
        ok = ok && pa_stream_get_state(s) == PA_STREAM_READY;
    }
    if (!ok) {
        pa_stream_set_read_callback(s, nullptr, nullptr);
        pa_stream_set_state_callback(s, nullptr, nullptr);
        pa_stream_disconnect(s);
        pa_stream_unref(s);
        return SoundStatus::Failed;
    }
    stream_ = s;
    loop_ = std::move(loop);  // the lock keeps naming the same main loop
    return SoundStatus::Ok;
}

bool SoundCapture::Start() {
    if (!stream_) return false;
    PulseLoop::Lock lock(*loop_);
    int ok = 0;
    auto onDone = [](pa_stream*, int success, void* user) { *static_cast<int*>(user) = success; };
    return loop_->WaitOperationLocked(pa_stream_cork(stream_, 0, onDone, &ok), kPulseTimeoutMs) && ok;
}

void SoundCapture::OnRead(pa_stream* s, std::size_t, void* user) {
    auto* self = static_cast<SoundCapture*>(user);
    const void* data = nullptr;
    std::size_t n = 0;
    const std::int64_t nowUs = NowUs();
    std::int64_t firstUs = nowUs;
    {
        std::lock_guard g(self->mutex_);
        if (!self->counting_) {
            // The first sound of the stream was captured one stream latency ago (the source's
            // own delay and what waits in the stream). From here on its samples count the time.
            const std::size_t readable = pa_stream_readable_size(s);
            pa_usec_t latency = 0;
            int negative = 0;
            if (pa_stream_get_latency(s, &latency, &negative) == 0)
                firstUs += negative ? std::int64_t(latency) : -std::int64_t(latency);
            else if (readable != std::size_t(-1))
                firstUs -= BytesToUs(readable, self->bytesPerSecond_);
        }
    }
    while (pa_stream_readable_size(s) > 0) {
        if (pa_stream_peek(s, &data, &n) < 0) break;
        if (n == 0) break;
        {
            std::lock_guard g(self->mutex_);
            if (!self->counting_) {
                self->counting_ = true;
                self->countBaseUs_ = firstUs;
                self->countBytes_ = 0;
            }
            if (data) {
                const auto* p = static_cast<const std::uint8_t*>(data);
                self->queue_.insert(self->queue_.end(), p, p + n);
            } else {
                // A hole the server marks in the stream: sound lost on its way, kept as silence.
                self->queue_.insert(self->queue_.end(), n, self->silenceByte_);
            }
            self->received_ += n;
            if (self->queue_.size() > self->maxQueued_) {
                // The reader fell that far behind: the oldest sound goes, and its time with it.
                const std::size_t drop = self->queue_.size() - self->maxQueued_;
                self->queue_.erase(self->queue_.begin(), self->queue_.begin() + std::ptrdiff_t(drop));
                self->countBytes_ += drop;
            }
        }
        pa_stream_drop(s);
    }
    {
        // Sound that arrives now was captured by now, however late the server says it is:
        // a bound on every byte up to here that no loss before it can break.
        std::lock_guard g(self->mutex_);
        if (self->arrivals_.empty() || self->arrivals_.back().end != self->received_)
            self->arrivals_.push_back(
                {self->received_, nowUs - BytesToUs(self->received_, self->bytesPerSecond_), nowUs});
        const std::uint64_t front = self->received_ - self->queue_.size();
        while (!self->arrivals_.empty() && self->arrivals_.front().end <= front) self->arrivals_.pop_front();
    }
    self->ready_.notify_all();
}

void SoundCapture::OnState(pa_stream* s, void* user) {
    auto* self = static_cast<SoundCapture*>(user);
    if (!PA_STREAM_IS_GOOD(pa_stream_get_state(s))) {
        {
            std::lock_guard g(self->mutex_);
            self->failed_ = true;
        }
        self->ready_.notify_all();
    }
    pa_threaded_mainloop_signal(self->rawLoop_, 0);
}

std::int64_t SoundCapture::BoundLocked(std::uint64_t index, std::int64_t* arrivedUs) const {
    bool bounded = false;
    std::int64_t bound = 0;
    for (const Arrival& a : arrivals_) {
        if (a.end <= index) continue;
        if (!bounded && arrivedUs) *arrivedUs = a.atUs;
        bound = bounded ? std::min(bound, a.offsetUs) : a.offsetUs;
        bounded = true;
    }
    return bounded ? bound + BytesToUs(index, bytesPerSecond_) : QueueStartLocked();
}

bool SoundCapture::HeldUpLocked(std::uint64_t index) const {
    const Arrival* first = nullptr;
    std::int64_t after = std::numeric_limits<std::int64_t>::max();
    for (const Arrival& a : arrivals_) {
        if (a.end <= index) continue;
        if (!first)
            first = &a;
        else
            after = std::min(after, a.offsetUs);
    }
    return first && after != std::numeric_limits<std::int64_t>::max() && after >= first->offsetUs + kHeldUs;
}

int SoundCapture::Read(std::uint8_t* buf, int bytes, int timeoutMs, std::int64_t* captureUs) {
    if (!stream_ || bytes <= 0) return -1;
    std::unique_lock g(mutex_);
    const auto want = std::size_t(bytes);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Waits for a little of what follows too: its arrival bounds the block's capture time.
    const std::size_t ahead = want + bytesPerSecond_ * kLookAheadMs / 1000;
    ready_.wait_until(g, deadline, [&] { return queue_.size() >= ahead || failed_ || interrupted_; });
    if (interrupted_) {
        interrupted_ = false;
        return 0;
    }
    if (queue_.size() < want) {
        return failed_ ? -1 : 0;
    }
    // The count puts the block at QueueStartLocked(); the arrivals say it was captured no later
    // than `bound`. Sound that arrives ahead of its time (a source that renders ahead) leaves
    // the bound earlier than the count, and the count stands.
    const std::uint64_t index = received_ - queue_.size();
    std::int64_t arrivedUs = 0;
    std::int64_t late = BoundLocked(index, &arrivedUs) - QueueStartLocked();
    // The usual lateness: the source's own delay, and the drift of its clock since. A source
    // that renders ahead usually hands its sound over before the count's time (a delay below
    // 0); a loss shows against that, not against 0, or one shorter than the lead goes unseen.
    const std::int64_t usual = delay_.known ? delay_.baseUs + DriftLocked() : 0;
    // Late beyond the usual, and no sign of having been only held up: perhaps lost.
    const auto lateNow = [&] { return BoundLocked(index, nullptr) - QueueStartLocked(); };
    const auto lost = [&] { return lateNow() > usual + kLostUs && !HeldUpLocked(index); };
    if (lost()) {
        // Perhaps held up on its way: what arrives next may put the block back in its place.
        const std::chrono::steady_clock::time_point settled{std::chrono::microseconds(arrivedUs + kSettleUs)};
        ready_.wait_until(g, std::min(deadline, settled), [&] { return failed_ || interrupted_ || !lost(); });
        if (interrupted_) {
            interrupted_ = false;
            return 0;
        }
        if (lost()) {
            // Not settled within this read's wait: the next read looks again.
            if (!failed_ && std::chrono::steady_clock::now() < settled) return 0;
            // Not delivered and never coming: the device stopped for that long. The count goes
            // on from where the sound was captured, at the source's usual lateness.
            countBaseUs_ += lateNow() - usual;
        }
        late = lateNow();
    }
    MeasureDrift(late);
    // The drift measured moves in steps, as a window ends; the time given moves towards it by
    // a small share of each block, so that the reader's rate follows it without a jerk.
    const auto slew = std::int64_t(double(BytesToUs(want, bytesPerSecond_)) * kDriftSlew);
    driftUs_ += std::clamp(DriftLocked() - driftUs_, -slew, slew);
    std::memcpy(buf, queue_.data(), want);
    queue_.erase(queue_.begin(), queue_.begin() + std::ptrdiff_t(want));
    if (captureUs) *captureUs = QueueStartLocked() + driftUs_;
    countBytes_ += want;
    return bytes;
}

std::int64_t SoundCapture::DriftLocked() const {
    if (!delay_.known || delay_.lastMinUs == std::numeric_limits<std::int64_t>::max()) return 0;
    return std::min(delay_.lastMinUs, delay_.windowMinUs) - delay_.baseUs;
}

void SoundCapture::MeasureDrift(std::int64_t lateUs) {
    // The least lateness over a window is the source's own delay, whatever its pattern: it
    // settles in the first window, and a later change of it is the device's clock drifting.
    // The count itself never follows it: a step of the count is a stretch heard twice or
    // left out, and the drift is a rate, which the reader follows as one.
    const std::int64_t now = NowUs();
    if (delay_.windowStartUs == 0) delay_.windowStartUs = now;
    delay_.windowMinUs = std::min(delay_.windowMinUs, lateUs);
    if (now - delay_.windowStartUs >= kDelayWindowUs) {
        if (!delay_.known) {
            delay_.baseUs = delay_.windowMinUs;
            delay_.known = true;
        }
        delay_.lastMinUs = delay_.windowMinUs;
        delay_.windowStartUs = now;
        delay_.windowMinUs = std::numeric_limits<std::int64_t>::max();
    }
}

void SoundCapture::Interrupt() {
    {
        std::lock_guard g(mutex_);
        interrupted_ = true;
    }
    ready_.notify_all();
}

void SoundCapture::Close() {
    if (stream_ && loop_) {
        PulseLoop::Lock lock(*loop_);
        pa_stream_set_read_callback(stream_, nullptr, nullptr);
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        pa_stream_unref(stream_);
        stream_ = nullptr;
    }
    loop_.reset();
    std::lock_guard g(mutex_);
    queue_.clear();
    arrivals_.clear();
    counting_ = false;
}

}  // namespace platform
