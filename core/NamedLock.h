#pragma once
// CNamedLock: a lock shared by every thread of every process of one user that opens the same
// name: an flock on the per-user file "<name>-<uid>" in the runtime folder, paired with an
// in-process mutex (flock does not exclude threads that share one open file). Recursive for
// its owning thread. A holder that dies releases it.
#include <mutex>
#include <string>

class CNamedLock {
public:
    explicit CNamedLock(const std::string& name);
    virtual ~CNamedLock();
    CNamedLock(const CNamedLock&) = delete;
    CNamedLock& operator=(const CNamedLock&) = delete;

    // Waits without time-out.
    void lock();
    // Waits at most ms milliseconds (0: one try); false, holding nothing, when the time ran out.
    bool TryLockFor(int ms);
    void unlock();
    // Excludes the other threads of this process only, never waiting for another process: for
    // work that touches nothing the processes share.
    std::unique_lock<std::recursive_mutex> LockThreadsOnly() { return std::unique_lock<std::recursive_mutex>(mutex_); }

    // True when the lock reaches other processes; otherwise it guards this object only.
    bool IsShared() const { return fd_ >= 0; }
    // The lock file; empty without a runtime folder.
    const std::string& Path() const { return path_; }

private:
    std::recursive_mutex mutex_;
    int depth_ = 0;  // guarded by mutex_
    int fd_ = -1;
    std::string path_;
};

// Holds a CNamedLock for a scope when it could be had within a deadline.
class CNamedLockGuard {
public:
    CNamedLockGuard(CNamedLock& lock, int ms) : lock_(lock), held_(lock.TryLockFor(ms)) {}
    ~CNamedLockGuard() {
        if (held_) lock_.unlock();
    }
    CNamedLockGuard(const CNamedLockGuard&) = delete;
    CNamedLockGuard& operator=(const CNamedLockGuard&) = delete;
    bool Held() const { return held_; }

private:
    CNamedLock& lock_;
    bool held_;
};

// Strips a Windows namespace ("Global\", "Local\") from an object name.
std::string StripObjectNamespace(const std::string& name);
