#pragma once
// A thread of its own for work that comes now and then from threads that must not do it
// themselves: started at the first wake, it runs its turn once per wake (wakes during a turn
// make one more turn) until it is ended. Wake never waits for a turn.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

class CWakeThread {
public:
    explicit CWakeThread(std::function<void()> turn) : m_turn(std::move(turn)) {}
    ~CWakeThread() { End(); }
    CWakeThread(const CWakeThread&) = delete;
    CWakeThread& operator=(const CWakeThread&) = delete;

    // False only when the thread could not be started: the turn does not come.
    bool Wake();
    // No turn from here on; a turn under way is waited for.
    void End();
    bool Ended() const { return m_end.load(); }
    // For a turn: waits up to the time given; true when it was ended meanwhile.
    bool WaitEnded(std::chrono::milliseconds most);

private:
    void Loop();

    const std::function<void()> m_turn;
    std::mutex m_lock;  // guards the thread and the wake, with m_cv
    std::condition_variable m_cv;
    std::thread m_thread;
    bool m_wake = false;
    std::atomic<bool> m_end{false};  // written under m_lock
};
