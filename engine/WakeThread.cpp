/*
 * Wake and End set flags under m_lock and signal m_cv. Loop sleeps until a flag is up, then leaves
 * or runs m_turn unlocked. WaitEnded sleeps on the same m_cv.
 */
#include "WakeThread.h"

#include <system_error>

bool CWakeThread::Wake() {
    {
        std::lock_guard g(m_lock);
        // Starting a thread after End's join would leave it unjoined.
        if (m_end) return true;
        if (!m_thread.joinable()) {
            try {
                m_thread = std::thread(&CWakeThread::Loop, this);
            } catch (const std::system_error&) {
                return false;
            }
        }
        m_wake = true;
    }
    m_cv.notify_all();
    return true;
}

void CWakeThread::End() {
    {
        std::lock_guard g(m_lock);
        m_end = true;
    }
    m_cv.notify_all();
    // Joined without m_lock, which Loop needs to see m_end and return.
    if (m_thread.joinable()) m_thread.join();
}

bool CWakeThread::WaitEnded(std::chrono::milliseconds most) {
    std::unique_lock g(m_lock);
    return m_cv.wait_for(g, most, [this] { return m_end.load(); });
}

void CWakeThread::Loop() {
    std::unique_lock g(m_lock);
    for (;;) {
        m_cv.wait(g, [this] { return m_end.load() || m_wake; });
        if (m_end) return;
        // Cleared before the turn: three wakes during it set the flag again and give one more
        // turn.
        m_wake = false;
        g.unlock();
        m_turn();
        g.lock();
    }
}
