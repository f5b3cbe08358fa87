#include "platform/VideoTarget.h"

#include <condition_variable>
#include <mutex>

namespace platform {

namespace {

// A registered target behind a gate. The engine gets callbacks that pass the gate: each call
// counts as in flight, and once the target is unregistered no call reaches its owner any more.
struct Gate {
    VideoTarget owner;   // what the program registered
    VideoTarget guarded; // what the engine is handed: the trampolines below, user = this gate
    std::mutex mutex;
    std::condition_variable idle;
    int inFlight = 0;  // guarded by mutex
    bool gone = false; // guarded by mutex
};

// The gate whose callback this thread is inside, so that a callback that unregisters its own
// target does not wait for itself.
thread_local const Gate* t_calling = nullptr;

// Runs call(owner) unless the target is gone; returns fallback then.
template <typename R, typename F>
R Pass(void* user, R fallback, F call) {
    auto* gate = static_cast<Gate*>(user);
    {
        std::lock_guard lock(gate->mutex);
        if (gate->gone) return fallback;
        ++gate->inFlight;
    }
    const Gate* outer = t_calling;
    t_calling = gate;
    const R result = call(gate->owner);
    t_calling = outer;
    {
        std::lock_guard lock(gate->mutex);
        if (--gate->inFlight == 0) gate->idle.notify_all();
    }
    return result;
}

bool ClientSize(void* user, int* width, int* height) {
    return Pass(user, false, [&](const VideoTarget& t) { return t.clientSize && t.clientSize(t.user, width, height); });
}

void Present(void* user, const std::uint8_t* bgra, int width, int height, int stride) {
    Pass(user, false, [&](const VideoTarget& t) {
        if (t.present) t.present(t.user, bgra, width, height, stride);
        return true;
    });
}

bool Alive(void* user) {
    return Pass(user, false, [](const VideoTarget& t) { return !t.alive || t.alive(t.user); });
}

HandleTable<const VideoTarget>& Targets() {
    static HandleTable<const VideoTarget> table(HandleKind::VideoTarget);
    return table;
}

}  // namespace

Handle RegisterVideoTarget(const VideoTarget& target) {
    auto gate = std::make_shared<Gate>();
    gate->owner = target;
    gate->guarded.user = gate.get();
    gate->guarded.clientSize = &ClientSize;
    gate->guarded.present = &Present;
    gate->guarded.alive = &Alive;
    // The engine's reference keeps the gate, never the owner, alive.
    return Targets().Insert(std::shared_ptr<const VideoTarget>(gate, &gate->guarded));
}

bool UnregisterVideoTarget(Handle h) {
    const std::shared_ptr<const VideoTarget> found = Targets().Remove(h);
    if (!found) return false;
    auto* gate = static_cast<Gate*>(found->user);
    std::unique_lock lock(gate->mutex);
    gate->gone = true;
    const int own = t_calling == gate ? 1 : 0;
    gate->idle.wait(lock, [&] { return gate->inFlight <= own; });
    return true;
}

std::shared_ptr<const VideoTarget> FindVideoTarget(Handle h) { return Targets().Find(h); }

}  // namespace platform
