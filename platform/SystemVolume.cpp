/*
 * Reads and sets the loudness of PulseAudio's default sink as a percentage. Each call opens a
 * connection of its own, asks the server for the default sink's name, then for that sink's volume,
 * and, when setting, sends a changed copy of that volume back. The server answers through
 * callbacks, which run on the calling thread while it turns the main loop and which leave their
 * results in the session for the next step. So the order is fixed: connect, read, then set. A
 * failure ends the call and names the PulseAudio function it stopped at.
 */
#include "platform/SystemVolume.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

namespace platform {

namespace {

// Every wait on the server is bounded: a hung server is a failure, not a hang.
constexpr auto kTimeout = std::chrono::seconds(3);

struct MainloopFree {
    void operator()(pa_mainloop* m) const { pa_mainloop_free(m); }
};
// Dropping the reference alone does not end the connection, so the disconnect comes first.
struct ContextFree {
    void operator()(pa_context* c) const {
        pa_context_disconnect(c);
        pa_context_unref(c);
    }
};
struct OperationFree {
    void operator()(pa_operation* o) const { pa_operation_unref(o); }
};
using MainloopPtr = std::unique_ptr<pa_mainloop, MainloopFree>;
using ContextPtr = std::unique_ptr<pa_context, ContextFree>;
using OperationPtr = std::unique_ptr<pa_operation, OperationFree>;

// One short connection to the server on a private, non-threaded main loop.
class SinkSession {
public:
    bool Connect(std::string* failedStep) {
        loop_.reset(pa_mainloop_new());
        if (!loop_) return Fail(failedStep, "pa_mainloop_new");
        ctx_.reset(pa_context_new(pa_mainloop_get_api(loop_.get()), "KorvanMorla volume"));
        if (!ctx_) return Fail(failedStep, "pa_context_new");
        // Never start a sound server as a side effect of asking for a volume.
        if (pa_context_connect(ctx_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            return Fail(failedStep, "pa_context_connect");
        // A failed connection ends the wait as well as a ready one, so the state is looked at
        // again below to tell them apart.
        const bool ready = RunUntil([this] {
            const pa_context_state_t s = pa_context_get_state(ctx_.get());
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        });
        if (!ready || pa_context_get_state(ctx_.get()) != PA_CONTEXT_READY) return Fail(failedStep, "pa_context_connect");
        return true;
    }

    // The default sink's name and its current volume.
    bool ReadDefaultSink(std::string* failedStep) {
        OperationPtr op(pa_context_get_server_info(ctx_.get(), &SinkSession::OnServerInfo, this));
        if (!op || !Wait(op.get()) || sinkName_.empty()) return Fail(failedStep, "pa_context_get_server_info");
        op.reset(pa_context_get_sink_info_by_name(ctx_.get(), sinkName_.c_str(), &SinkSession::OnSinkInfo, this));
        if (!op || !Wait(op.get()) || !haveVolume_) return Fail(failedStep, "pa_context_get_sink_info_by_name");
        return true;
    }

    bool SetVolume(const pa_cvolume& v, std::string* failedStep) {
        // Cleared first, so that an earlier success cannot pass for this request's.
        success_ = false;
        OperationPtr op(pa_context_set_sink_volume_by_name(ctx_.get(), sinkName_.c_str(), &v, &SinkSession::OnSuccess, this));
        if (!op || !Wait(op.get()) || !success_) return Fail(failedStep, "pa_context_set_sink_volume_by_name");
        return true;
    }

    const pa_cvolume& volume() const { return volume_; }

private:
    static bool Fail(std::string* failedStep, const char* step) {
        if (failedStep) *failedStep = step;
        return false;
    }

    // Turns the main loop until done() holds. One deadline covers the whole wait: each pass may
    // sleep only for the microseconds still left, so stray events cannot prolong it.
    template <class Done>
    bool RunUntil(Done done) {
        const auto deadline = std::chrono::steady_clock::now() + kTimeout;
        while (!done()) {
            const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            if (pa_mainloop_prepare(loop_.get(), static_cast<int>(left.count())) < 0) return false;
            if (pa_mainloop_poll(loop_.get()) < 0) return false;
            if (pa_mainloop_dispatch(loop_.get()) < 0) return false;
        }
        return true;
    }

    // A cancelled operation stops running too, hence the second check. Done means only that the
    // reply came; callers also test what the callback stored.
    bool Wait(pa_operation* op) {
        return RunUntil([op] { return pa_operation_get_state(op) != PA_OPERATION_RUNNING; }) &&
               pa_operation_get_state(op) == PA_OPERATION_DONE;
    }

    static void OnServerInfo(pa_context*, const pa_server_info* info, void* self) {
        if (info && info->default_sink_name) static_cast<SinkSession*>(self)->sinkName_ = info->default_sink_name;
    }
    // A sink query calls back with eol 0 for the sink, then again with a nonzero eol for the end
    // or an error, when there is no info to read.
    static void OnSinkInfo(pa_context*, const pa_sink_info* info, int eol, void* self) {
        auto* s = static_cast<SinkSession*>(self);
        if (eol == 0 && info) {
            s->volume_ = info->volume;
            s->haveVolume_ = pa_cvolume_valid(&info->volume) != 0;
        }
    }
    static void OnSuccess(pa_context*, int success, void* self) { static_cast<SinkSession*>(self)->success_ = success != 0; }

    // Declared in this order so the context goes before its main loop.
    MainloopPtr loop_;
    ContextPtr ctx_;
    std::string sinkName_;
    pa_cvolume volume_{};
    bool haveVolume_ = false;
    bool success_ = false;
};

}  // namespace

bool SetDefaultSinkVolume(int percent, std::string* failedStep) {
    percent = std::clamp(percent, 0, 100);
    SinkSession s;
    if (!s.Connect(failedStep) || !s.ReadDefaultSink(failedStep)) return false;
    // 50 percent of PA_VOLUME_NORM (65536) is 32768.
    const pa_volume_t target = static_cast<pa_volume_t>(std::lround(percent / 100.0 * PA_VOLUME_NORM));
    pa_cvolume v = s.volume();
    if (pa_cvolume_max(&v) == PA_VOLUME_MUTED) {
        // A silent sink has no balance to keep.
        pa_cvolume_set(&v, v.channels, target);
    } else {
        // Brings the loudest channel to the target and the others along in proportion: 40000 and
        // 20000 with target 32768 become 32768 and 16384.
        pa_cvolume_scale(&v, target);
    }
    return s.SetVolume(v, failedStep);
}

bool GetDefaultSinkVolume(int* percent, std::string* failedStep) {
    SinkSession s;
    if (!s.Connect(failedStep) || !s.ReadDefaultSink(failedStep)) return false;
    // The loudest channel counts, matching how the volume is set. A sink amplified past the norm,
    // say to 120 percent, reads as 100.
    const double scalar = static_cast<double>(pa_cvolume_max(&s.volume())) / PA_VOLUME_NORM;
    if (percent) *percent = std::clamp(static_cast<int>(std::lround(scalar * 100.0)), 0, 100);
    return true;
}

}  // namespace platform
