#pragma once
// CSingleInstance: tells whether another copy of a program runs for this user. The first copy
// holds an exclusive lock on the per-user file of the instance name until the object is
// deleted or the process dies; a dead copy therefore never blocks the next start.
#include <QString>

class CSingleInstance {
public:
    // name: the instance mutex name, e.g. "Global\KORVANMORLA_593AFE6B-FD11-4bd6-9D75-DEFE14291CDB".
    explicit CSingleInstance(const QString& name);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True when another copy holds the name (nothing is kept). False when this object now holds
    // it, or when the lock file cannot be made (nothing is kept).
    bool IsAlreadyRunning();
    bool HoldsInstance() const { return fd_ >= 0; }

    // Whether a copy holds the name, without taking, creating or changing anything.
    static bool IsInstanceRunning(const QString& name);

private:
    QString name_;
    int fd_ = -1;
};

// Instance names of the two programs.
QString MainInstanceName();     // "Global\KORVANMORLA_593AFE6B-FD11-4bd6-9D75-DEFE14291CDB"
QString InstanceNameFor(const QString& programPrefix);
