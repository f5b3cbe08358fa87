#include "RecordFinishLock.h"

void CRecordFinishLock::BeginFinishing() {
    std::lock_guard lock(m_mutex);
    m_bRecordFinished = false;
}

void CRecordFinishLock::EndFinishing() {
    {
        std::lock_guard lock(m_mutex);
        m_bRecordFinished = true;
    }
    m_finished.notify_all();
}

bool CRecordFinishLock::IsFinished() {
    std::lock_guard lock(m_mutex);
    return m_bRecordFinished;
}

bool CRecordFinishLock::WaitFinished(std::chrono::milliseconds timeout) {
    std::unique_lock lock(m_mutex);
    // wait_for gives the lock up while it sleeps, so the finisher can always report.
    return m_finished.wait_for(lock, timeout, [this] { return m_bRecordFinished; });
}
