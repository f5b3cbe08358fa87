#pragma once
// One connection to the sound server on its own threaded main loop. Internal to the
// platform library: the sound device functions and the capture stream share it.
#include <pulse/pulseaudio.h>

#include <memory>

namespace platform {

class PulseLoop {
public:
    PulseLoop() = default;
    ~PulseLoop();
    PulseLoop(const PulseLoop&) = delete;
    PulseLoop& operator=(const PulseLoop&) = delete;

    // Connects without spawning a server; false when none answers within timeoutMs.
    bool Connect(const char* clientName, int timeoutMs);

    pa_threaded_mainloop* Loop() const { return loop_.get(); }
    pa_context* Context() const { return context_.get(); }

    // Holds the main loop's lock; callbacks of this connection run with it held.
    class Lock {
    public:
        explicit Lock(const PulseLoop& l) : loop_(l.Loop()) { pa_threaded_mainloop_lock(loop_); }
        ~Lock() { pa_threaded_mainloop_unlock(loop_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // With the lock held: waits until done(user) is true or timeoutMs passed. Callbacks
    // that change what done() looks at must call Signal().
    bool WaitLocked(bool (*done)(void* user), void* user, int timeoutMs) const;
    // Waits for an operation to finish (and unrefs it); false on timeout or a null op.
    bool WaitOperationLocked(pa_operation* op, int timeoutMs) const;
    void Signal() const { pa_threaded_mainloop_signal(loop_.get(), 0); }

private:
    struct LoopFree {
        void operator()(pa_threaded_mainloop* l) const {
            pa_threaded_mainloop_stop(l);
            pa_threaded_mainloop_free(l);
        }
    };
    struct ContextFree {
        void operator()(pa_context* c) const { pa_context_unref(c); }
    };
    // Declared in this order so the context goes before its loop.
    std::unique_ptr<pa_threaded_mainloop, LoopFree> loop_;
    std::unique_ptr<pa_context, ContextFree> context_;
    bool started_ = false;
};

// Bounded waits of the device functions.
constexpr int kPulseTimeoutMs = 3000;

}  // namespace platform
