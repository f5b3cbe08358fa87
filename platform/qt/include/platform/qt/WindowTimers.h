#pragma once
// Window timers keyed by the program's timer ids: starting an id that already runs replaces it
// (the new interval counts from now), as the timers of a window always did. Each timeout calls
// the owner's callback with the id on the thread that owns the set.
#include <QObject>

#include <functional>
#include <map>

class QTimer;

namespace platform {

class WindowTimerSet : public QObject {
public:
    using Callback = std::function<void(unsigned id)>;

    explicit WindowTimerSet(Callback callback, QObject* parent = nullptr);
    ~WindowTimerSet() override;

    // Starts (or restarts) timer `id` with `milliseconds` between ticks; returns id, or 0 when
    // id is 0 (0 is never a timer id).
    unsigned SetTimer(unsigned id, int milliseconds);
    // Stops timer `id`; false when it was not running.
    bool KillTimer(unsigned id);
    void KillAll();
    bool IsRunning(unsigned id) const;

private:
    Callback callback_;
    std::map<unsigned, QTimer*> timers_;
};

}  // namespace platform
