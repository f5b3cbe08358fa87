#pragma once
// CProcessLock: the settings database's lock between every thread of every copy of the
// program run by one user ("<name>_PROCESSLOCK"). Recursive for its owning thread; a holder
// that dies releases it. When the lock file cannot be opened it guards this process only.
#include <QString>

#include "NamedLock.h"

class CProcessLock : public CNamedLock {
public:
    explicit CProcessLock(const QString& name = QStringLiteral("KorvanMorla_Lock"))
        : CNamedLock(name.toStdString() + "_PROCESSLOCK") {}
};
