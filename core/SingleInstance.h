#pragma once
// CSingleInstance: tells whether another copy of a program runs for this user. The first copy
// holds an exclusive lock on the per-user file of the instance name until the object is
// deleted or the process dies; a dead copy therefore never blocks the next start.
#include <QString>

#include <string>

class CSingleInstance {
public:
    // name: the instance mutex name, e.g. "Global\KORVANMORLA_593AFE6B-FD11-4bd6-9D75-DEFE14291CDB".
    explicit CSingleInstance(const QString& name);
    ~CSingleInstance();
    CSingleInstance(const CSingleInstance&) = delete;
    CSingleInstance& operator=(const CSingleInstance&) = delete;

    // True when another copy holds the name (nothing is kept). False when this object now holds
    // it, or when the lock file cannot be made or is refused (nothing is kept; Error() says why).
    bool IsAlreadyRunning();
    bool HoldsInstance() const { return fd_ >= 0; }
    // The errno value of the last IsAlreadyRunning that could neither take nor test the lock
    // (ENOENT without a private runtime folder, EACCES for a file that is a link, another
    // user's, or open to others); 0 otherwise.
    int Error() const { return error_; }
    // The lock file of the name; empty without a runtime folder.
    std::string Path() const;

    // Whether a copy holds the name, without taking, creating or changing anything.
    static bool IsInstanceRunning(const QString& name);

private:
    QString name_;
    int fd_ = -1;
    int error_ = 0;
};

// Instance names of the two programs.
QString MainInstanceName();     // "Global\KORVANMORLA_593AFE6B-FD11-4bd6-9D75-DEFE14291CDB"
QString InstanceNameFor(const QString& programPrefix);
