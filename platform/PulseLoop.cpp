/*
 * Runs a sound server connection on its own loop thread and turns its asynchronous calls into
 * waits with a time limit. Connect starts the loop and waits for the context to be ready. After
 * that a caller holds the Lock, starts an operation and hands it to WaitOperationLocked; callbacks
 * on the loop thread signal the loop, which wakes WaitLocked to test its condition again.
 */
#include "PulseLoop.h"

namespace platform {

namespace {

// Lives on the stack of WaitLocked, which frees the timer event before returning.
struct Deadline {
    bool passed = false;
    pa_threaded_mainloop* loop = nullptr;
};

void OnDeadline(pa_mainloop_api*, pa_time_event*, const struct timeval*, void* user) {
    auto* d = static_cast<Deadline*>(user);
    d->passed = true;
    pa_threaded_mainloop_signal(d->loop, 0);
}

}  // namespace

PulseLoop::~PulseLoop() {
    if (!loop_) return;
    if (context_ && started_) {
        // The lock is let go before the stop below, which joins the loop thread and would deadlock
        // with it held.
        Lock lock(*this);
        pa_context_set_state_callback(context_.get(), nullptr, nullptr);
        pa_context_disconnect(context_.get());
    }
    // The loop thread stops before the context is released.
    if (started_) pa_threaded_mainloop_stop(loop_.get());
    context_.reset();
}

bool PulseLoop::Connect(const char* clientName, int timeoutMs) {
    loop_.reset(pa_threaded_mainloop_new());
    if (!loop_) return false;
    context_.reset(pa_context_new(pa_threaded_mainloop_get_api(loop_.get()), clientName));
    if (!context_) return false;
    pa_context_set_state_callback(
        context_.get(), [](pa_context*, void* user) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0); },
        loop_.get());
    if (pa_context_connect(context_.get(), nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return false;
    if (pa_threaded_mainloop_start(loop_.get()) < 0) return false;
    started_ = true;
    // The context may be ready before the lock is taken; WaitLocked tests first, so that signal is
    // not missed.
    Lock lock(*this);
    WaitLocked(
        [](void* user) {
            const pa_context_state_t s = pa_context_get_state(static_cast<pa_context*>(user));
            // A failed or ended context stops the wait early instead of using up the time limit.
            return s == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(s);
        },
        context_.get(), timeoutMs);
    return pa_context_get_state(context_.get()) == PA_CONTEXT_READY;
}

bool PulseLoop::WaitLocked(bool (*done)(void* user), void* user, int timeoutMs) const {
    if (done(user)) return true;
    pa_mainloop_api* api = pa_threaded_mainloop_get_api(loop_.get());
    Deadline deadline{false, loop_.get()};
    struct timeval tv;
    pa_timeval_add(pa_gettimeofday(&tv), pa_usec_t(timeoutMs) * PA_USEC_PER_MSEC);
    pa_time_event* ev = api->time_new(api, &tv, &OnDeadline, &deadline);
    while (!done(user) && !deadline.passed) pa_threaded_mainloop_wait(loop_.get());
    if (ev) api->time_free(ev);
    // Asked once more, so a condition met just as the time ran out still counts.
    return done(user);
}

// Takes over the caller's reference to op. True means only that it is no longer running; whether
// it succeeded is for its own callback to tell.
bool PulseLoop::WaitOperationLocked(pa_operation* op, int timeoutMs) const {
    if (!op) return false;
    pa_operation_set_state_callback(
        op, [](pa_operation*, void* user) { pa_threaded_mainloop_signal(static_cast<pa_threaded_mainloop*>(user), 0); },
        loop_.get());
    const bool ok = WaitLocked(
        [](void* user) { return pa_operation_get_state(static_cast<pa_operation*>(user)) != PA_OPERATION_RUNNING; }, op,
        timeoutMs);
    // Cancelled so that its callback cannot run later on data the caller has given up.
    if (!ok) pa_operation_cancel(op);
    pa_operation_set_state_callback(op, nullptr, nullptr);
    pa_operation_unref(op);
    return ok;
}

}  // namespace platform
