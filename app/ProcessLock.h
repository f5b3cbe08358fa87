#pragma once
// CProcessLock: the settings database's lock between every thread of every copy of the program
// run by one user. Recursive for its owning thread. Between processes it is an flock on a
// per-user lock file, so a holder that dies releases it.
#include <QString>

#include <mutex>

class CProcessLock {
public:
    // The lock file is "<name>_PROCESSLOCK-<uid>" in the runtime folder. When it cannot be
    // opened the lock guards this process only.
    explicit CProcessLock(const QString& name = QStringLiteral("KorvanMorla_Lock"));
    ~CProcessLock();
    CProcessLock(const CProcessLock&) = delete;
    CProcessLock& operator=(const CProcessLock&) = delete;

    // Waits without time-out.
    void lock();
    void unlock();

    // True when the lock reaches other processes.
    bool IsShared() const { return fd_ >= 0; }

private:
    std::recursive_mutex mutex_;
    int depth_ = 0;  // guarded by mutex_
    int fd_ = -1;
};
