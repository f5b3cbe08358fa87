#include "platform/qt/WindowTimers.h"

#include <QTimer>

namespace platform {

WindowTimerSet::WindowTimerSet(Callback callback, QObject* parent) : QObject(parent), callback_(std::move(callback)) {}

WindowTimerSet::~WindowTimerSet() { KillAll(); }

unsigned WindowTimerSet::SetTimer(unsigned id, int milliseconds) {
    if (id == 0) return 0;
    QTimer*& timer = timers_[id];
    if (!timer) {
        timer = new QTimer(this);
        QObject::connect(timer, &QTimer::timeout, this, [this, id] {
            // The callback may kill or restart this very timer, or destroy the owner's window.
            if (callback_) callback_(id);
        });
    }
    timer->start(milliseconds < 0 ? 0 : milliseconds);
    return id;
}

bool WindowTimerSet::KillTimer(unsigned id) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return false;
    QTimer* timer = it->second;
    timers_.erase(it);
    timer->stop();
    timer->deleteLater();  // a timeout handler of this timer may still be on the stack
    return true;
}

void WindowTimerSet::KillAll() {
    while (!timers_.empty()) KillTimer(timers_.begin()->first);
}

bool WindowTimerSet::IsRunning(unsigned id) const {
    auto it = timers_.find(id);
    return it != timers_.end() && it->second->isActive();
}

}  // namespace platform
