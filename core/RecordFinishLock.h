#pragma once
// CRecordFinishLock: tells whether a recording's file is still being finished (its trailer
// written) on a worker thread. The recorder calls BeginFinishing on the UI thread before it
// starts that thread, the thread calls EndFinishing when the file is complete; closing and
// quitting the program wait for it, bounded. Waits never hold the lock the finisher needs.
#include <chrono>
#include <condition_variable>
#include <mutex>

class CRecordFinishLock {
public:
    void BeginFinishing();
    void EndFinishing();
    bool IsFinished();
    // True once no recording is being finished, waiting at most `timeout`.
    bool WaitFinished(std::chrono::milliseconds timeout);

private:
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_bRecordFinished = true;  // guarded by m_mutex
};
